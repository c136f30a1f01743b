/*
 * Turns the scroll state of the note into a fraction between 0 and 1, picks the ink and paper
 * colours of the status row, and paints the fraction as a thin rounded bar. The free functions
 * keep no state; the bar holds just the last fraction and colour it was given, and each paint
 * derives both the track and the fill from those two.
 */
#include "views/pane/reading_progress.h"

#include "folivane/view/scroll_position.h"
#include "theme/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zd {

std::optional<double> editorReadingFraction(const folivane::ScrollController *controller) {
    if (!controller || controller->positions().size() != 1)
        return std::nullopt;
    const folivane::ScrollPosition &position = *controller->positions().front();
    // A position that has not been laid out has no viewport yet: its extents are unknown.
    if (position.viewportDimension() <= 0)
        return std::nullopt;
    const double max = position.maxScrollExtent();
    if (max <= 0)
        return std::nullopt;
    // An offset beyond either end still gives a value in range: with a furthest offset of 400, 100
    // gives 0.25 and 430 gives 1.
    return std::clamp(position.pixels() / max, 0.0, 1.0);
}

QColor readableStatusInk(const QColor &background) {
    QColor ink = getHighContrastInkColor(background);
    ink.setAlphaF(0.62f);
    return ink;
}

QColor statusPaperColor(const QString &paperColorHex) {
    if (paperColorHex.trimmed().isEmpty())
        return Qt::white;
    return parseHexColorText(paperColorHex).value_or(QColor(Qt::white));
}

EditorReadingProgress::EditorReadingProgress(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editorReadingProgress"));
    setFixedSize(24, 2);
}

void EditorReadingProgress::set(double fraction, const QColor &color) {
    if (fraction == m_fraction && color == m_color)
        return;
    m_fraction = fraction;
    m_color = color;
    update();
}

QColor EditorReadingProgress::trackColor() const {
    QColor track = m_color;
    track.setAlphaF(m_color.alphaF() * 0.5f);
    return track;
}

void EditorReadingProgress::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    const double f = std::clamp(m_fraction, 0.0, 1.0);
    const double radius = h / 2;
    // The track shows only right of the filled part.
    painter.save();
    // With a width of 24 and a fraction of 0.25, the fill covers 0 to 6 and the clip leaves the
    // track 6 to 24. Without the clip a translucent fill would let the track show through.
    painter.setClipRect(QRectF(w * f, 0, w - w * f, h));
    painter.setBrush(trackColor());
    painter.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    painter.restore();
    if (f > 0) {
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(0, 0, w * f, h), radius, radius);
    }
}

} // namespace zd
