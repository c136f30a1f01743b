#pragma once
// Draws a typeset formula's SVG into an image through librsvg (Qt's own SVG renderer
// mis-draws the nested pictures the typesetter writes).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <variant>

namespace zd {

// Renders `svg` scaled into a transparent image of `pixelSize`; a text on failure.
std::variant<QImage, QString> rasterizeMathSvg(const QByteArray &svg, QSize pixelSize);

} // namespace zd
