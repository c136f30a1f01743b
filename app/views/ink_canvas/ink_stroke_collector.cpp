/*
 * Turns Qt mouse, touch and tablet events into `InkPointerSample` values and passes them to the
 * state object as begin, update and end calls. Each handler builds its sample with `sampleOf`,
 * sends the position through the optional map and adds what only that kind of event knows, such as
 * button, pressure or tilt. Mouse events that Qt synthesizes from touch or tablet input are
 * accepted but not forwarded, so one contact is not fed in twice. Touch goes through `event()`,
 * where the owner's hook runs after the state has been updated.
 */
#include "views/ink_canvas/ink_stroke_collector.h"

#include <QHash>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

namespace zd {

namespace {

// An event without a device counts as mouse input. Only a stylus or airbrush is asked for its
// pointer type, which is how the eraser end becomes `invertedPen`.
InkPointerKind kindOf(const QPointingDevice *device) {
    if (!device)
        return InkPointerKind::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
        return InkPointerKind::mouse;
    case QInputDevice::DeviceType::TouchScreen:
    case QInputDevice::DeviceType::TouchPad:
        return InkPointerKind::touch;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        return device->pointerType() == QPointingDevice::PointerType::Eraser ? InkPointerKind::invertedPen
                                                                             : InkPointerKind::pen;
    default:
        return InkPointerKind::other;
    }
}

// Point ids are unique only within one device, so the device address is hashed in: point 0 of the
// mouse and point 0 of a touch screen get separate ids. The seed is fixed at 0, so a contact keeps
// its id from press to release.
quint64 pointerIdOf(const QPointingDevice *device, int pointId) {
    return quint64(qHashMulti(0, static_cast<const void *>(device), pointId));
}

InkPointerSample sampleOf(const QPointerEvent &event, const QEventPoint &point) {
    InkPointerSample s;
    s.pointerId = pointerIdOf(event.pointingDevice(), point.id());
    s.kind = kindOf(event.pointingDevice());
    s.position = point.position();
    // Qt stamps events in milliseconds and the sample counts microseconds, so 1500 becomes
    // 1500000.
    s.timestampUs = qint64(event.timestamp()) * 1000;
    return s;
}

} // namespace

InkStrokeCollector::InkStrokeCollector(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller,
                                       QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child),
      m_state(std::make_unique<InkStrokeCollectorState>(std::move(config), controller)) {
    // Without this attribute Qt sends no touch events here and offers the touches as synthesized
    // mouse events, which the mouse handlers ignore.
    setAttribute(Qt::WA_AcceptTouchEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child) {
        // Every pointer in the area is the collector's, also over the surface's own parts.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_child);
    }
}

InkStrokeCollector::~InkStrokeCollector() = default;

InkPointerSample InkStrokeCollector::mapped(InkPointerSample sample) const {
    if (m_positionMap)
        sample.position = m_positionMap(sample.position);
    return sample;
}

void InkStrokeCollector::reconfigure(InkStrokeCollectorConfig config, InkStrokeCollectorController *controller) {
    m_state->reconfigure(std::move(config), controller);
}

bool InkStrokeCollector::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touch(static_cast<QTouchEvent *>(event));
        if (m_afterTouch)
            m_afterTouch(static_cast<QTouchEvent *>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void InkStrokeCollector::touch(QTouchEvent *event) {
    event->accept();
    // Cancelled points are ended with the flag set to true, where a normal release passes false.
    // The event need not list the finger that is drawing, so a touch stroke still open afterwards
    // is aborted; a mouse or pen stroke in progress goes on.
    if (event->type() == QEvent::TouchCancel) {
        for (const QEventPoint &point : event->points())
            m_state->end(mapped(sampleOf(*event, point)), true);
        if (m_state->isDrawing() && m_state->activeKind() == InkPointerKind::touch)
            m_state->abortActiveStroke();
        return;
    }
    for (const QEventPoint &point : event->points()) {
        const InkPointerSample sample = mapped(sampleOf(*event, point));
        switch (point.state()) {
        case QEventPoint::Pressed:
            m_state->begin(sample);
            break;
        case QEventPoint::Updated:
            m_state->update(sample);
            break;
        case QEventPoint::Released:
            m_state->end(sample, false);
            break;
        // A stationary finger is listed along with the moving ones but has nothing new to report.
        default:
            break;
        }
    }
}

void InkStrokeCollector::mousePressEvent(QMouseEvent *event) {
    event->accept();
    // Presses that Qt makes from touch or tablet input reach the collector as those.
    if (event->source() != Qt::MouseEventNotSynthesized)
        return;
    InkPointerSample s = mapped(sampleOf(*event, event->point(0)));
    // A press of another button still reaches `begin`, with the flag false, and the state decides
    // what to do with it.
    s.primaryButton = event->button() == Qt::LeftButton;
    m_state->begin(s);
}

void InkStrokeCollector::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (event->source() == Qt::MouseEventNotSynthesized)
        m_state->update(mapped(sampleOf(*event, event->point(0))));
}

void InkStrokeCollector::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // Letting go of another button while the left one is held must not end the stroke.
    if (event->source() == Qt::MouseEventNotSynthesized && event->button() == Qt::LeftButton)
        m_state->end(mapped(sampleOf(*event, event->point(0))), false);
}

void InkStrokeCollector::tabletEvent(QTabletEvent *event) {
    // Qt makes a mouse event out of a tablet event that nobody accepts.
    event->accept();
    InkPointerSample s = mapped(sampleOf(*event, event->point(0)));
    s.pressure = event->pressure();
    s.tiltX = event->xTilt();
    switch (event->type()) {
    case QEvent::TabletPress:
        m_state->begin(s);
        break;
    case QEvent::TabletMove:
        m_state->update(s);
        break;
    case QEvent::TabletRelease:
        m_state->end(s, false);
        break;
    default:
        break;
    }
}

} // namespace zd
