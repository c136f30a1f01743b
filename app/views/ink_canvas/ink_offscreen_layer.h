#pragma once
// A group painted offscreen and composited as a whole with one opacity, so overlapping
// paint inside it does not build up. The image covers only the part of the group's
// bounds that the target painter can show (its clip, else its device), in device pixels,
// so a huge or unbounded group costs no more than the visible area.
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <memory>
#include <optional>

namespace zd {

class InkOffscreenLayer {
public:
    // `bounds` in the target's current coordinates; none for an unbounded layer.
    InkOffscreenLayer(QPainter &target, std::optional<QRectF> bounds, double opacity);
    ~InkOffscreenLayer();
    InkOffscreenLayer(const InkOffscreenLayer &) = delete;
    InkOffscreenLayer &operator=(const InkOffscreenLayer &) = delete;

    // The painter to paint the group with, in the target's coordinates; none when nothing
    // of the group can show.
    QPainter *painter() { return m_painter.get(); }
    // Composites the group onto the target (also done by the destructor).
    void end();
    // The device pixels the layer's image covers.
    QRect deviceRect() const { return m_deviceRect; }

    // The device-pixel area of `target` that painting can reach: its clip, else its
    // device; none when the target has no clip and its device no known extent.
    static std::optional<QRectF> reachableDeviceRect(const QPainter &target);
    // The same area in the target's current coordinates.
    static std::optional<QRectF> reachableRect(const QPainter &target);

private:
    QPainter &m_target;
    double m_opacity;
    QRect m_deviceRect;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace zd
