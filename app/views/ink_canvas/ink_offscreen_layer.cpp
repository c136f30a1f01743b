#include "views/ink_canvas/ink_offscreen_layer.h"

#include <QPaintDevice>
#include <cmath>

namespace zd {

namespace {

// Largest side of an offscreen image when the target tells nothing of its extent.
constexpr int kMaxUnclippedSide = 8192;

bool isFinite(const QRectF &r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

std::optional<QRectF> InkOffscreenLayer::reachableDeviceRect(const QPainter &target) {
    std::optional<QRectF> device;
    QPaintDevice *d = target.device();
    // A picture's extent is only what has been recorded so far.
    if (d && d->devType() != QInternal::Picture) {
        const double dpr = d->devicePixelRatioF();
        // Widgets and pixmaps measure in logical pixels, images in device pixels; the larger
        // of the two readings is a safe bound.
        device = QRectF(0, 0, d->width() * std::max(1.0, dpr), d->height() * std::max(1.0, dpr));
        // A widget paints into its window's buffer at its place there: its extent in device
        // coordinates is its own rectangle moved by that offset, which the device transform
        // holds beyond the painter's own transforms.
        if (d->devType() == QInternal::Widget) {
            bool invertible = false;
            const QTransform painterOwn = target.combinedTransform().inverted(&invertible);
            if (invertible)
                device = (painterOwn * target.deviceTransform()).mapRect(*device);
        }
    }
    if (device && device->isEmpty())
        device.reset();
    if (target.hasClipping()) {
        const QRectF clip = target.deviceTransform().mapRect(target.clipBoundingRect());
        if (!isFinite(clip))
            return QRectF();
        return device ? clip.intersected(*device) : clip;
    }
    return device;
}

std::optional<QRectF> InkOffscreenLayer::reachableRect(const QPainter &target) {
    const std::optional<QRectF> device = reachableDeviceRect(target);
    if (!device)
        return std::nullopt;
    bool invertible = false;
    const QTransform inverse = target.deviceTransform().inverted(&invertible);
    if (!invertible)
        return QRectF();
    return inverse.mapRect(*device);
}

InkOffscreenLayer::InkOffscreenLayer(QPainter &target, std::optional<QRectF> bounds, double opacity)
    : m_target(target), m_opacity(std::clamp(opacity, 0.0, 1.0)) {
    QRectF area = reachableDeviceRect(target).value_or(
        QRectF(-kMaxUnclippedSide / 2.0, -kMaxUnclippedSide / 2.0, kMaxUnclippedSide, kMaxUnclippedSide));
    if (bounds) {
        const QRectF mapped = target.deviceTransform().mapRect(*bounds);
        area = isFinite(mapped) ? area.intersected(mapped) : QRectF();
    }
    m_deviceRect = area.toAlignedRect();
    if (m_deviceRect.isEmpty() || m_opacity <= 0)
        return;
    m_image = QImage(m_deviceRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull())
        return;
    m_image.fill(Qt::transparent);
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHints(target.renderHints());
    m_painter->setTransform(target.deviceTransform() *
                            QTransform::fromTranslate(-m_deviceRect.left(), -m_deviceRect.top()));
}

InkOffscreenLayer::~InkOffscreenLayer() { end(); }

void InkOffscreenLayer::end() {
    if (!m_painter)
        return;
    m_painter->end();
    m_painter.reset();
    m_target.save();
    // Back to device pixels: undo the device's own scale, then place the image.
    bool invertible = false;
    const QTransform toLogical = m_target.deviceTransform().inverted(&invertible) * m_target.transform();
    m_target.setTransform(invertible ? toLogical : QTransform());
    m_target.setOpacity(m_target.opacity() * m_opacity);
    m_target.drawImage(QPointF(m_deviceRect.topLeft()), m_image);
    m_target.restore();
    m_image = QImage();
}

} // namespace zd
