#pragma once
// Turning a note's picture: by quarter turns exactly, or by any angle onto a larger canvas
// cut back to the largest upright rectangle inside the turned picture (no empty corners).
// Outside bytes are decoded with the shared pixel limits; whatever cannot be decoded, turned
// or encoded comes back unchanged.
#include <QByteArray>
#include <QFuture>
#include <QSizeF>

namespace zd {

// The largest upright rectangle inside a width × height rectangle turned by `radians`.
QSizeF largestInscribedRect(double width, double height, double radians);

// `degrees` clockwise; PNG output. The bytes unchanged for a whole turn and on any failure.
QByteArray rotateAndAutoCropImageBytes(const QByteArray &bytes, double degrees);

// The same on a worker thread, on its own copy of the bytes.
QFuture<QByteArray> rotateAndCropInBackground(QByteArray bytes, double degrees);

} // namespace zd
