/*
 * Provides the drawing and small widget helpers of the page tab: colour mixing, titles, icon
 * buttons, the paper thumbnail, the colour dialog body and the switch. The two paint handlers draw
 * purely from member values and widget state, with positions derived from the current size. The
 * dialog body stores nothing itself: a clicked dot closes the dialog with its hex string, and
 * whoever opened it decides what to do with that.
 */
#include "views/toolbox/page_tab/page_tab_parts.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::page_tab_parts {

QString css(const QColor &c) { return cssColor(c); }

// Blends each channel, alpha included, in a straight line: t = 0 gives from and t = 1 gives to.
// Red going from 0.2 to 0.6 at t = 0.25 becomes 0.3. t is not clamped, so callers should keep it
// within 0 to 1.
QColor mixColor(const QColor &from, const QColor &to, double t) {
    const auto at = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()), at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

QLabel *sectionTitle(const QString &text, const QColor &ink, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    // Scales the ink's own alpha instead of replacing it: an ink at 0.5 gives a title at 0.3.
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, ink.alphaF() * 0.6))));
    return label;
}

QToolButton *iconButton(char32_t icon, int px, const QColor &color, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setText(MaterialIcons::text(icon));
    b->setFont(MaterialIcons::font(px));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;padding:2px;border-radius:8px;}"
                                    "QToolButton:hover{background:%2;}")
                         .arg(css(color), css(colorWithOpacity(color, 0.12))));
    return b;
}

// Paints in layers: rounded clip, paper, the pattern of the style, then the optional text sample.
// A style that none of the branches knows, "blank" included, leaves the plain paper.
void PaperThumbnail::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    QPainterPath clip;
    clip.addRoundedRect(rect(), 5, 5);
    // Must come before the fill, or the paper would cover the rounded corners.
    p.setClipPath(clip);
    p.fillRect(rect(), m_paper);
    QColor line = m_line;
    line.setAlphaF(line.alphaF() * 0.45);
    QPen thin(line, 0.7);
    if (m_style == QLatin1String("line")) {
        // Only this style depends on the lined flag; the other patterns are drawn regardless.
        if (m_lined) {
            p.setPen(thin);
            // Five rules divide the height into six equal bands. At a height of 56 they are about
            // 9.3 px apart, and none lies on the edge.
            for (int i = 1; i <= 5; ++i)
                p.drawLine(QPointF(0, h / 6 * i), QPointF(w, h / 6 * i));
        }
    } else if (m_style == QLatin1String("grid")) {
        p.setPen(QPen(line, 1.0));
        for (int i = 1; i <= 4; ++i)
            p.drawLine(QPointF(w / 5 * i, 0), QPointF(w / 5 * i, h));
        for (int i = 1; i <= 5; ++i)
            p.drawLine(QPointF(0, h / 6 * i), QPointF(w, h / 6 * i));
    } else if (m_style == QLatin1String("dotgrid")) {
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 5; ++j)
                p.drawEllipse(QPointF(w / 5 * i, h / 6 * j), 0.8, 0.8);
    } else if (m_style == QLatin1String("cornell")) {
        p.setPen(QPen(line, 1.0));
        // The vertical line ends at 82 % of the height, where the horizontal one separates the
        // bottom strip. The five rules fill only the area to the right and above, so their spacing
        // is a sixth of that 82 %.
        p.drawLine(QPointF(0.28 * w, 0), QPointF(0.28 * w, 0.82 * h));
        p.setPen(thin);
        p.drawLine(QPointF(0, 0.82 * h), QPointF(w, 0.82 * h));
        for (int i = 1; i <= 5; ++i)
            p.drawLine(QPointF(0.28 * w + 2, 0.82 * h / 6 * i), QPointF(w, 0.82 * h / 6 * i));
    } else if (m_style == QLatin1String("todo")) {
        p.setPen(thin);
        const double side = 0.1 * w;
        for (int i = 1; i <= 5; ++i) {
            const double y = h / 6 * i;
            p.drawRoundedRect(QRectF(0.06 * w, y - side / 2, side, side), 1.5, 1.5);
            p.drawLine(QPointF(0.06 * w + side + 4, y), QPointF(0.9 * w, y));
        }
    }
    if (m_textSample && m_style != QLatin1String("blank")) {
        QColor heading = m_text;
        // Here the alpha is replaced, not scaled, so the sample has the same strength whatever the
        // alpha of the text colour.
        heading.setAlphaF(0.38);
        QPen pen(heading, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0.12 * w, 0.13 * h), QPointF(0.72 * w, 0.13 * h));
        QColor body = m_text;
        body.setAlphaF(0.22);
        pen = QPen(body, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Paired by index: each body line has its height and its right end, and the unequal ends
        // give the look of running text.
        const double ys[] = {0.29, 0.46, 0.63}, ends[] = {0.88, 0.70, 0.82};
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(0.12 * w, ys[i] * h), QPointF(ends[i] * w, ys[i] * h));
    }
}

// Builds the dialog content with one grid of dots per group and rings the current colour. The
// result reaches the opener through DialogRoute::pop, which pickColor in the page tab turns into a
// model edit.
QWidget *colorDotsDialog(QWidget *parent, const QString &title, const std::vector<std::pair<QString, std::vector<PaperColorOption>>> &groups,
                         const QString &current, const QColor &ink, const QColor &background, int dot) {
    auto *body = new QFrame(parent);
    body->setObjectName(QStringLiteral("colorDialog"));
    body->setStyleSheet(QStringLiteral("#colorDialog{background:%1;border-radius:18px;} QLabel{color:%2;}")
                            .arg(css(background), css(ink)));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 18, 20, 18);
    col->addWidget(new QLabel(title, body));
    col->addSpacing(16);
    for (const auto &[label, options] : groups) {
        // Skipped before the heading is made, so an empty group leaves no stray title.
        if (options.empty())
            continue;
        if (!label.isEmpty()) {
            auto *l = new QLabel(label, body);
            l->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(css(colorWithOpacity(ink, 0.45))));
            col->addWidget(l);
        }
        auto *grid = new QGridLayout;
        grid->setSpacing(8);
        int i = 0;
        for (const PaperColorOption &o : options) {
            const QString hex = QString::fromLatin1(o.hex);
            const bool selected = hex.compare(current, Qt::CaseInsensitive) == 0;
            auto *b = new QToolButton(body);
            b->setObjectName(QStringLiteral("colorDot_") + hex.mid(1).toUpper());
            b->setFixedSize(dot, dot);
            b->setToolTip(PickerConfig::paperDisplayName(hex).value_or(QString::fromUtf8(o.name)));
            if (selected) {
                b->setText(MaterialIcons::text(kIconCheck));
                b->setFont(MaterialIcons::font(dot / 2));
            }
            b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:%3px solid %4;color:%5;}")
                                 .arg(css(colorOfHex(hex))).arg(dot / 2).arg(selected ? 2 : 1)
                                 .arg(css(selected ? ink : QColor(128, 128, 128, 77)),
                                      css(inkOnColor(colorOfHex(hex), background))));
            // The hex is copied into the handler, since the loop variable is gone by the time of
            // the click.
            QObject::connect(b, &QToolButton::clicked, b, [b, hex] { DialogRoute::pop(b, hex); });
            // Seven dots per row; i starts again at 0 for each group, because every group has its
            // own grid.
            grid->addWidget(b, i / 7, i % 7);
            ++i;
        }
        col->addLayout(grid);
    }
    return body;
}

SwitchBox::SwitchBox(QColor accent, QColor ink, QWidget *parent) : QCheckBox(parent), m_accent(accent), m_ink(ink) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Replaces the check box drawing completely, so a text set on the box would not appear.
void SwitchBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    const QRectF track(2, 4, width() - 4, height() - 8);
    p.setPen(Qt::NoPen);
    QColor off = m_ink;
    off.setAlphaF(off.alphaF() * 0.25);
    p.setBrush(isChecked() ? m_accent : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 px to the track on each side. In a 44 by 24 widget the track is 40 by 16
    // and the knob 12 wide; it starts at x = 4 when off and at 28 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // Since the normal drawing is replaced, keyboard focus has to be shown here, as a ring 1 px
    // outside the track.
    if (hasFocus()) {
        QColor ring = m_accent;
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

} // namespace zd::page_tab_parts
