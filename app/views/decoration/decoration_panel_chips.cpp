/*
 * Paints and runs the small choice buttons of the edit panels. ChipShell draws its frame first and
 * then, by its content kind, a sample text or a glyph with or without a label; for the glyphs it
 * builds a throwaway painter struct and hands it an 18 × 18 box at a translated origin. FxChip
 * instead prepares its swatch once in the constructor and only copies it when painting. Colours
 * come from one ink passed in by the caller, weakened through decorationInkAt() to show the
 * selected, pressed, hovered and disabled states.
 */
#include "views/decoration/decoration_panel_chips.h"

#include "views/decoration/decoration_color_matrix.h"
#include "views/decoration/decoration_panel_frame.h"
#include "views/decoration/stamp_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zd {

namespace {

QPen roundPen(const QColor &c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The stamp painter's outline of a shape, at radius r about the centre.
QPainterPath stampOutline(const QString &shape, QPointF c, double r) {
    // Borrowing the outline from the stamp painter keeps the chip's picture in step with the stamp
    // it stands for.
    StampPainter stamp;
    stamp.shape = shape;
    return stamp.framePath(c, r, 2 * r);
}

} // namespace

QPolygonF ChipGlyphPainter::star(QPointF c, double r) {
    QPolygonF points;
    for (int i = 0; i < 24; ++i) {
        // Steps of 15° starting at the top, as y grows downwards. Even points lie at r and odd
        // ones at 0.62 r, which makes 12 tips; with r = 8 the notches are at 4.96.
        const double a = (-90.0 + i * 15.0) * M_PI / 180.0;
        const double rr = i % 2 == 0 ? r : 0.62 * r;
        points << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
    }
    // paint() draws this as an open polyline, so the first point is repeated as a 25th to close
    // the outline.
    points << points.first();
    return points;
}

bool ChipGlyphPainter::shouldRepaint(const ChipGlyphPainter &o) const {
    // Compares the four fields paint() reads; a new field that changes the picture has to be added
    // here too.
    return o.glyphId != glyphId || o.color != color || o.selected != selected || o.disabled != disabled;
}

void ChipGlyphPainter::paint(QPainter &p, const QSizeF &size) const {
    const double w = size.width(), h = size.height();
    const QPointF c(w / 2, h / 2);
    // The 1 px taken off leaves room for the pen: in an 18 × 18 box r is 8, and half of the 1.5
    // pen reaches 8.75, still inside the half width of 9.
    const double r = std::min(w, h) / 2 - 1;
    const double a = penOpacity();
    const QColor pc = decorationInkAt(color, a);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(roundPen(pc, 1.5));
    p.setBrush(Qt::NoBrush);
    const QString &g = glyphId;
    if (g == QLatin1String("circle")) {
        p.drawEllipse(c, r, r);
    } else if (g == QLatin1String("oval")) {
        p.drawEllipse(c, r, 0.66 * r);
    } else if (g == QLatin1String("rounded_rect")) {
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 0.34 * r, 0.34 * r);
    } else if (g == QLatin1String("hexagon") || g == QLatin1String("shield")) {
        p.drawPath(stampOutline(g, c, r));
    } else if (g == QLatin1String("starburst")) {
        p.drawPolyline(star(c, r));
    } else if (g == QLatin1String("square")) {
        p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
    } else if (g == QLatin1String("none")) {
        const double l = 0.5 * r;
        // Four corner brackets: sx and sy turn each arm inwards from its corner. With r = 8 an arm
        // is 4 long.
        for (const QPointF corner : {QPointF(-r, -r), QPointF(r, -r), QPointF(r, r), QPointF(-r, r)}) {
            const QPointF k = c + corner;
            const double sx = corner.x() < 0 ? 1 : -1, sy = corner.y() < 0 ? 1 : -1;
            p.drawLine(k, k + QPointF(sx * l, 0));
            p.drawLine(k, k + QPointF(0, sy * l));
        }
    } else if (g == QLatin1String("ink_relief") || g == QLatin1String("ink_intaglio")) {
        const double s = 1.7 * r;
        const QRectF box(c.x() - s / 2, c.y() - s / 2, s, s);
        // Both seal styles use the same box, 13.6 wide for r = 8; relief keeps the outline pen set
        // above, intaglio swaps it for a solid fill.
        if (g == QLatin1String("ink_intaglio")) {
            p.setPen(Qt::NoPen);
            p.setBrush(pc);
        }
        p.drawRect(box);
    } else if (g == QLatin1String("pos_center")) {
        // The circle is only a faint hint of the stamp's edge; the heavier bar across the middle
        // marks where the text sits.
        p.setPen(roundPen(decorationInkAt(color, 0.45 * a), 1.2));
        p.drawEllipse(c, r, r);
        p.setPen(roundPen(pc, 2));
        p.drawLine(QPointF(c.x() - 0.55 * r, c.y()), QPointF(c.x() + 0.55 * r, c.y()));
    } else if (g == QLatin1String("pos_arc")) {
        p.setPen(roundPen(pc, 2));
        // Qt's angles run counter-clockwise: 207° clockwise from +x sweeping 126° clockwise.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(-207 * 16), int(-126 * 16));
        // The arc passes over the top, from 207° to 333°, and the fainter line below it stands
        // apart from the text position being shown.
        p.setPen(roundPen(decorationInkAt(color, 0.55 * a), 1.4));
        p.drawLine(QPointF(c.x() - 0.35 * r, c.y() + 0.5 * r), QPointF(c.x() + 0.35 * r, c.y() + 0.5 * r));
    }
    p.restore();
}

bool PolaroidGlyphPainter::shouldRepaint(const PolaroidGlyphPainter &o) const {
    return o.frame != frame || o.color != color || o.selected != selected;
}

void PolaroidGlyphPainter::paint(QPainter &p, const QSizeF &size) const {
    const double w = size.width(), h = size.height();
    const QPointF c(w / 2, h / 2);
    const double r = std::min(w, h) / 2 - 1;
    const double a = selected ? 0.95 : 0.6;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(decorationInkAt(color, a), 1.4);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (!frame) {
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - 0.85 * r, 2 * r, 1.7 * r), 2, 2);
    } else {
        const QRectF card(c.x() - 0.95 * r, c.y() - 1.05 * r, 1.9 * r, 2.1 * r);
        p.drawRoundedRect(card, 1.5, 1.5);
        // The photo area sits 0.28 r in from the left, right and top but 0.62 r up from the
        // bottom, for the wide lower edge of an instant photo. With r = 8 the 15.2 × 16.8 card
        // holds a window of 10.72 × 9.6.
        const QRectF window(card.left() + 0.28 * r, card.top() + 0.28 * r, card.width() - 0.56 * r,
                            card.height() - 0.28 * r - 0.62 * r);
        p.setPen(Qt::NoPen);
        p.setBrush(decorationInkAt(color, 0.55 * a));
        p.drawRect(window);
        // Halfway down the strip under the photo, where a caption would be written.
        const double y = (window.bottom() + card.bottom()) / 2;
        p.setPen(roundPen(decorationInkAt(color, 0.5 * a), 1.2));
        p.drawLine(QPointF(card.left() + 0.28 * r, y), QPointF(card.right() - 0.28 * r, y));
    }
    p.restore();
}

ChipShell::ChipShell(QString label, bool selected, QColor color, std::function<void()> onTap, bool wide, QWidget *parent)
    : QAbstractButton(parent), m_label(std::move(label)), m_selected(selected), m_color(std::move(color)),
      m_onTap(std::move(onTap)), m_wide(wide) {
    setToolTip(m_label);
    setAccessibleName(m_label);
    // A tap leaves the focus in the text field, so its pending text goes with the choice.
    setFocusPolicy(Qt::NoFocus);
    // m_onTap is set only here, so the widget's enabled state and disabled() agree as long as no
    // caller uses setEnabled().
    setEnabled(bool(m_onTap));
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedHeight(30);
    if (!wide)
        setFixedWidth(30);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

QSize ChipShell::sizeHint() const { return {30, 30}; }

void ChipShell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the widest pen, 1.4, so that the outline is not cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    if (m_selected) {
        p.setBrush(decorationInkAt(m_color, 0.10));
        p.setPen(QPen(decorationInkAt(m_color, 0.55), 1.4));
    } else {
        // Pressed wins over hovered, and a chip without an action shows no hover tint. Selected
        // chips take the branch above and keep their look under the mouse.
        p.setBrush(isDown() ? decorationInkAt(m_color, 0.08) : underMouse() && isEnabled() ? decorationInkAt(m_color, 0.05)
                                                                                           : QColor(Qt::transparent));
        p.setPen(QPen(decorationInkAt(m_color, disabled() ? 0.08 : 0.16), 1.0));
    }
    p.drawRoundedRect(box, 6, 6);
    // Saving and restoring confines the shift to the glyph, so text drawn afterwards still uses
    // widget coordinates.
    const auto glyphAt = [&](QPointF topLeft, const QString &id) {
        p.save();
        p.translate(topLeft);
        ChipGlyphPainter{id, m_color, m_selected, disabled()}.paint(p, QSizeF(18, 18));
        p.restore();
    };
    switch (m_content) {
    case Content::glyph:
        glyphAt(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), m_glyph);
        break;
    case Content::specimen:
        p.setFont(m_font);
        p.setPen(decorationInkAt(m_color, m_selected ? 0.95 : 0.60));
        p.drawText(rect(), Qt::AlignCenter, m_text);
        break;
    case Content::glyphAndLabel:
    case Content::polaroidGlyphAndLabel: {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
        const QFontMetricsF fm(f);
        // Takes off the glyph (18), the gap (6) and 12 of side space: a chip 100 wide leaves 64
        // for the text. The floor of 0 covers chips narrower than 36.
        const double room = std::max(0.0, width() - 18.0 - 6.0 - 12.0);
        const QString text = fm.elidedText(m_label, Qt::ElideRight, room);
        const double total = 18 + 6 + fm.horizontalAdvance(text);
        // Glyph, gap and shortened text are centred as one group, so the measuring must use the
        // same font the text is drawn with.
        const double x = (width() - total) / 2;
        if (m_content == Content::glyphAndLabel) {
            glyphAt(QPointF(x, height() / 2.0 - 9), m_glyph);
        } else {
            p.save();
            p.translate(x, height() / 2.0 - 9);
            PolaroidGlyphPainter{m_frame, m_color, m_selected}.paint(p, QSizeF(18, 18));
            p.restore();
        }
        p.setFont(f);
        // Disabled is tested before selected, so a chip that is both shows the faint text.
        p.setPen(decorationInkAt(m_color, disabled() ? 0.30 : m_selected ? 0.95 : 0.62));
        p.drawText(QRectF(x + 24, 0, width() - x - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    }
    }
}

FxChip::FxChip(QString filter, QString label, bool selected, QColor color, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_filter(std::move(filter)), m_selected(selected), m_color(std::move(color)) {
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // A virtual call in a constructor reaches this class's own sizeHint(), hence 40 × 30 whatever
    // a subclass returns.
    setFixedSize(sizeHint());
    QImage swatch(34, 24, QImage::Format_ARGB32_Premultiplied);
    {
        // The block ends the painter before the picture is filtered and replaced below.
        QPainter p(&swatch);
        QLinearGradient g(0, 0, 34, 0);
        g.setColorAt(0, QColor(0x3C7DD9));
        g.setColorAt(0.5, QColor(0x4FB477));
        g.setColorAt(1, QColor(0xE08A3C));
        p.fillRect(swatch.rect(), g);
    }
    // Without a matrix for this filter the plain gradient stays, which serves as the unfiltered
    // sample.
    if (const std::optional<ColorMatrix> m = polaroidColorFilter(m_filter))
        swatch = applyColorMatrixTo(swatch, *m);
    m_swatch = swatch;
    // The action lives only in this connection. Unlike ChipShell, a chip without one stays enabled
    // and its click does nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void FxChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8);
    if (m_selected) {
        p.setBrush(decorationInkAt(m_color, 0.06));
        p.setPen(QPen(decorationInkAt(m_color, 0.70), 1.6));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(decorationInkAt(m_color, 0.16), 1.0));
    }
    p.drawRoundedRect(box, 6, 6);
    QPainterPath clip;
    const QRectF inner((width() - 34) / 2.0, (height() - 24) / 2.0, 34, 24);
    clip.addRoundedRect(inner, 3, 3);
    // Set after the frame is drawn, since the clip would cut the frame away. The swatch lies 3 px
    // inside the 40 × 30 chip on each side.
    p.setClipPath(clip);
    p.drawImage(inner, m_swatch);
}

SectionLabel::SectionLabel(const QString &text, const QColor &color, QWidget *parent) : QLabel(text, parent) {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    setFont(f);
    // HexArgb carries the 50 % opacity into the style sheet; the plain colour name would drop it.
    setStyleSheet(QStringLiteral("color: %1;").arg(decorationInkAt(color, 0.5).name(QColor::HexArgb)));
}

} // namespace zd
