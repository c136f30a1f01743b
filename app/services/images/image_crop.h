#pragma once
// Cutting a rectangle out of a picture: the selection is held normalised to the picture
// (0 to 1 on both axes), turned into pixels only when confirmed; the cut itself decodes,
// cuts and writes PNG, in a background worker.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace zd {

// A selection normalised to the picture.
struct NormRect {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const NormRect &) const = default;
};

// The pixel rectangle of a normalised one on a picture of `width` × `height`: edges clamped
// to 0..1, rounded half away from zero, at least one pixel and inside the picture.
QRect cropNormToPixels(const NormRect &rect, int width, int height);

// The PNG of the rectangle cut out of the picture; the input unchanged when nothing decodes,
// when the rectangle (clamped to the decoded picture) is the whole picture, or on any error.
QByteArray cropImageBytes(const QByteArray &bytes, int x, int y, int width, int height);

// The worker's message, copied across.
struct CropMessage {
    QByteArray bytes;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
QByteArray cropForCompute(const CropMessage &message);
// cropForCompute in a background worker.
QCoro::Task<QByteArray> cropInBackground(CropMessage message);

// The rectangle in which a picture of `image` size fits the box, centred; the whole box for
// a picture without size.
QRectF fitContainRect(QSizeF image, QSizeF box);

} // namespace zd
