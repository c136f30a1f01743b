/*
 * Draws a small card that hints at a header style with bars, chips and boxes in one ink at varying
 * opacity. The drawing happens in paintCard, which both the widget's paint event and the image
 * renderer call, so the two share one picture. Inside it a Sketch keeps a running y position: a
 * bar, a chip row or a gap moves it down, so the order of the calls is the order from top to
 * bottom.
 */
#include "views/header/header_style_preview.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zd {

namespace {

constexpr double kInset = 8;
constexpr double kImageIcon = 10;

// The ink comes by value, so the caller's colour stays as it was. The opacity replaces the ink's
// own alpha instead of being multiplied with it.
QColor inkAt(QColor ink, double opacity) {
    ink.setAlphaF(opacity);
    return ink;
}

// Draws the sketch top to bottom inside `inner`; `centred` lays each bar out in the middle.
class Sketch {
public:
    Sketch(QPainter &painter, const QColor &ink, const QRectF &inner, bool centred)
        : m_p(painter), m_ink(ink), m_inner(inner), m_centred(centred), m_y(inner.top()) {}
    void gap(double h) { m_y += h; }
    // Cuts the width to the inner area but not the height: a 100 wide bar in a 64 wide area
    // becomes 64. Centred, a 40 wide bar there starts 12 from the left. The rectangle is returned
    // so that a caller can still draw on the bar after y has moved on.
    QRectF bar(double w, double h, double r, double opacity) {
        w = std::min(w, m_inner.width());
        const double x = m_centred ? m_inner.left() + (m_inner.width() - w) / 2 : m_inner.left();
        const QRectF rect(x, m_y, w, h);
        fill(rect, r, opacity);
        m_y += h;
        return rect;
    }
    // Both chips share one row, so y moves once. With 20 and 16 the second starts at 24 and ends
    // at 40.
    void chips(double first, double second) {
        const double x = m_inner.left();
        fill(QRectF(x, m_y, first, 6), 3, 0.30);
        fill(QRectF(x + first + 4, m_y, second, 6), 3, 0.30);
        m_y += 6;
    }
    // Leaves y alone, so it suits shapes placed by their own rectangle.
    void fill(const QRectF &rect, double r, double opacity) const {
        QPainterPath path;
        if (r > 0)
            path.addRoundedRect(rect, r, r);
        else
            path.addRect(rect);
        m_p.fillPath(path, inkAt(m_ink, opacity));
    }
    // A small picture glyph: a frame with a hill, centred in a band.
    void imageIcon(const QRectF &band) const {
        const QRectF icon(band.center().x() - kImageIcon / 2, band.center().y() - kImageIcon / 2, kImageIcon, kImageIcon);
        fill(icon, 1.5, 0.30);
    }
    double y() const { return m_y; }
    const QRectF &inner() const { return m_inner; }

private:
    QPainter &m_p;
    QColor m_ink;
    QRectF m_inner;
    bool m_centred;
    double m_y;
};

} // namespace

void HeaderStylePreviewCard::paintCard(QPainter &painter, const QColor &ink, const QColor &paper, HeaderStyle style,
                                       const QSizeF &size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel border is stroked along the middle of this path; the half-pixel inset makes it
    // fill whole pixels on an unscaled painter.
    const QRectF box(0.5, 0.5, size.width() - 1, size.height() - 1);
    QPainterPath outline;
    outline.addRoundedRect(box, 6, 6);
    painter.fillPath(outline, paper);
    painter.setPen(QPen(inkAt(ink, 0.10), 1));
    painter.drawPath(outline);
    // Set after the border is drawn, because the path runs through the middle of that line and
    // would cut off its outer half. Bars that run past the card are cut here.
    painter.setClipPath(outline);
    const QRectF inner(kInset, kInset, std::max(0.0, size.width() - 2 * kInset), std::max(0.0, size.height() - 2 * kInset));
    switch (style) {
    case HeaderStyle::minimal: {
        // Only the title bar, vertically centred.
        Sketch s(painter, ink, inner, false);
        // An inner height of 44 gives a gap of 17, which leaves 17 below the bar as well.
        s.gap((inner.height() - 10) / 2);
        s.bar(70, 10, 2, 0.80);
        break;
    }
    case HeaderStyle::classic: {
        Sketch s(painter, ink, inner, false);
        s.gap(4);
        s.bar(75, 10, 2, 0.80);
        s.gap(6);
        s.chips(20, 16);
        break;
    }
    case HeaderStyle::magazine: {
        Sketch s(painter, ink, inner, false);
        const QRectF band = s.bar(inner.width(), 20, 3, 0.10);
        s.imageIcon(band);
        s.gap(4);
        s.bar(90, 12, 2, 0.85);
        s.gap(3);
        s.bar(60, 6, 1, 0.40);
        s.gap(4);
        s.bar(24, 2, 1, 0.15);
        break;
    }
    case HeaderStyle::newspaper: {
        Sketch s(painter, ink, inner, false);
        const QRectF band = s.bar(inner.width(), 18, 0, 0.10);
        s.imageIcon(band);
        s.gap(3);
        s.bar(30, 5, 1, 0.40);
        s.gap(3);
        s.bar(100, 11, 2, 0.90);
        s.gap(3);
        s.bar(70, 6, 1, 0.50);
        s.gap(4);
        s.bar(inner.width(), 1, 0, 0.10);
        break;
    }
    case HeaderStyle::academic: {
        Sketch s(painter, ink, inner, true);
        s.gap(2);
        s.bar(70, 10, 2, 0.80);
        s.gap(3);
        s.bar(40, 5, 1, 0.50);
        s.gap(4);
        // The box starts where the centred bars end, 24 below the inner top (2 + 10 + 3 + 5 + 4).
        const QRectF box(inner.left(), s.y(), inner.width(), 28);
        s.fill(box, 2, 0.05);
        painter.setPen(QPen(inkAt(ink, 0.15), 1));
        QPainterPath frame;
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.drawPath(frame);
        // A second sketch with its own y, so the lines in the box run from the left although the
        // bars above are centred.
        Sketch inside(painter, ink, box.adjusted(4, 4, -4, -4), false);
        inside.bar(30, 4, 1, 0.40);
        inside.gap(3);
        inside.bar(box.width() - 8, 3, 1, 0.20);
        inside.gap(2);
        inside.bar(60, 3, 1, 0.20);
        break;
    }
    case HeaderStyle::defaultStyle:
    case HeaderStyle::creative: {
        Sketch s(painter, ink, inner, false);
        s.gap(4);
        s.bar(80, 10, 2, 0.80);
        s.gap(6);
        s.chips(24, 20);
        break;
    }
    }
    painter.restore();
}

HeaderStylePreviewCard::HeaderStylePreviewCard(QColor ink, QColor paper, HeaderStyle style, double height, double width,
                                               QWidget *parent)
    : QWidget(parent), m_ink(std::move(ink)), m_paper(std::move(paper)), m_style(style) {
    setFixedSize(int(std::lround(width)), int(std::lround(height)));
    setAttribute(Qt::WA_TranslucentBackground);
}

void HeaderStylePreviewCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintCard(painter, m_ink, m_paper, m_style, size());
}

HeaderStylePreviewCard *HeaderStylePreviewBuilder::build(const QColor &ink, const QColor &paper, HeaderStyle style,
                                                         double height, double width, QWidget *parent) {
    return new HeaderStylePreviewCard(ink, paper, style, height, width, parent);
}

QImage HeaderStylePreviewBuilder::render(const QColor &ink, const QColor &paper, HeaderStyle style, double height,
                                         double width) {
    QImage image(int(std::lround(width)), int(std::lround(height)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the card does not paint outside its rounded
    // corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    HeaderStylePreviewCard::paintCard(painter, ink, paper, style, image.size());
    return image;
}

} // namespace zd
