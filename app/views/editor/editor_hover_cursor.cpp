/*
 * Settles which mouse cursor shows over the editor and draws the resize pill that uses it. Regions
 * set a hover cursor on enter and clear it on leave, and a press can add a hold that outranks it
 * until the button comes up; both reach the controller through a property on an enclosing widget.
 * Listeners are then told to read the new state. Regions and holds may outlive the controller, so
 * they check its life token before calling it, and work queued for a later turn checks a second
 * token that ends at disposal.
 */
#include "views/editor/editor_hover_cursor.h"

#include "ui/common/backdrop_blur.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const char *const kHoverControllerProperty = "zdEditorHoverCursorController";
const char *const kViewportWidthProperty = "zdEditorViewportWidth";

// Runs after the current frame: on the next turn of the event loop.
void hoverAfterFrame(std::function<void()> work) { QTimer::singleShot(0, qApp, std::move(work)); }

} // namespace

// ---------------------------------------------------------------------------------------

EditorHoverCursorController::~EditorHoverCursorController() { dispose(); }

// Holds are kept oldest first, so the last entry is the one in force.
std::optional<Qt::CursorShape> EditorHoverCursorController::held() const {
    if (m_holds.empty())
        return std::nullopt;
    return m_holds.back().second;
}

// Only a change of the last hold is announced. With A held and then B, releasing A leaves B in
// force and tells nobody, while releasing B instead brings A's cursor back and notifies.
void EditorHoverCursorController::hold(const void *owner, std::optional<Qt::CursorShape> cursor) {
    if (m_disposed)
        return;
    // Must be read before the list changes, since it is compared with the result below.
    const std::optional<Qt::CursorShape> previous = held();
    // The owner's old entry goes first, so an owner has at most one hold and taking it again moves
    // it to the end.
    m_holds.erase(std::remove_if(m_holds.begin(), m_holds.end(), [owner](const auto &h) { return h.first == owner; }),
                  m_holds.end());
    if (cursor)
        m_holds.emplace_back(owner, *cursor);
    if (held() == previous)
        return;
    // During layout and paint the listeners must wait for the next turn; otherwise they run before
    // this call returns.
    if (inFramePhase())
        notifyAfterFrame();
    else
        notify();
}

void EditorHoverCursorController::set(std::optional<Qt::CursorShape> cursor) {
    if (m_disposed || cursor == m_value)
        return;
    m_value = cursor;
    notify();
}

// The owner's address is only compared, not dereferenced, so the owner may already be gone when
// the queued release runs. An owner without a hold queues nothing.
void EditorHoverCursorController::releaseAfterDispose(const void *owner) {
    const bool holds = std::any_of(m_holds.begin(), m_holds.end(), [owner](const auto &h) { return h.first == owner; });
    if (!holds)
        return;
    // A weak copy, so that the queued work does not keep the token alive and can tell that the
    // controller was disposed of before touching `this`.
    std::weak_ptr<int> alive = m_alive;
    hoverAfterFrame([this, alive, owner] {
        if (!alive.expired())
            hold(owner, std::nullopt);
    });
}

void EditorHoverCursorController::clearAfterDispose() {
    std::weak_ptr<int> alive = m_alive;
    hoverAfterFrame([this, alive] {
        if (!alive.expired())
            set(std::nullopt);
    });
}

// Can be called more than once; the destructor calls it too. Afterwards hold() and set() do
// nothing, but the last hover cursor and holds stay readable.
void EditorHoverCursorController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Turns work that is already queued into a no-op. The life token is left alone, as it marks
    // destruction and not disposal.
    m_alive.reset();
    m_listeners.clear();
}

Qt::CursorShape EditorHoverCursorController::inForce(Qt::CursorShape editorDefault) const {
    if (const auto h = held())
        return *h;
    return m_value.value_or(editorDefault);
}

// Ids count up from 1 and are not reused, so removing an old id cannot hit a later listener; an
// unknown id is ignored.
int EditorHoverCursorController::addListener(std::function<void()> listener) {
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void EditorHoverCursorController::removeListener(int id) {
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const auto &l) { return l.first == id; }),
                      m_listeners.end());
}

void EditorHoverCursorController::notify() {
    const auto listeners = m_listeners; // a listener may remove itself
    for (const auto &[id, listener] : listeners)
        if (listener)
            listener();
}

// Each call queues its own round, and listeners see the state as it is when that round runs, not
// as it was when queued.
void EditorHoverCursorController::notifyAfterFrame() {
    std::weak_ptr<int> alive = m_alive;
    hoverAfterFrame([this, alive] {
        if (!alive.expired() && !m_disposed)
            notify();
    });
}

// Phases may nest: each object raises the count by one and lowers it again on destruction, and
// notifications wait while it is above zero. The controller must outlive the object.
EditorHoverCursorController::FramePhase::FramePhase(EditorHoverCursorController &controller) : m_controller(controller) {
    m_controller.beginFramePhase();
}

EditorHoverCursorController::FramePhase::~FramePhase() { m_controller.endFramePhase(); }

// ---------------------------------------------------------------------------------------

void EditorHoverCursorScope::install(QWidget *host, EditorHoverCursorController *controller) {
    if (host)
        host->setProperty(kHoverControllerProperty, QVariant::fromValue(static_cast<void *>(controller)));
}

// Starts at the widget itself and climbs through its parents, so the innermost host wins. A host
// with a null controller installed also ends the search and hides the outer ones.
EditorHoverCursorController *EditorHoverCursorScope::maybeRead(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kHoverControllerProperty);
        if (v.isValid())
            return static_cast<EditorHoverCursorController *>(v.value<void *>());
    }
    return nullptr;
}

void EditorViewportScope::install(QWidget *host, double width) {
    if (host)
        host->setProperty(kViewportWidthProperty, width);
}

std::optional<double> EditorViewportScope::maybeOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kViewportWidthProperty);
        if (v.isValid())
            return v.toDouble();
    }
    return std::nullopt;
}

// For example, 800 to 800 answers false, 800 to 640 true, and NaN to NaN true.
bool EditorViewportScope::updateShouldNotify(double oldWidth, double newWidth) {
    return std::isnan(oldWidth) || std::isnan(newWidth) || oldWidth != newWidth;
}

// ---------------------------------------------------------------------------------------

EditorHoverCursorRegion::EditorHoverCursorRegion(QWidget *target, Qt::CursorShape cursor, std::function<void()> onEnter,
                                                 std::function<void()> onExit)
    : m_target(target), m_cursor(cursor), m_onEnter(std::move(onEnter)), m_onExit(std::move(onExit)) {
    if (m_target) {
        m_target->setCursor(cursor);
        // Enter and Leave of the target are watched from outside, so any widget can be a region
        // without being subclassed.
        m_target->installEventFilter(this);
    }
}

EditorHoverCursorRegion::~EditorHoverCursorRegion() {
    // Removed under the pointer, the region gets no exit: the hover cursor goes after the frame.
    if (EditorHoverCursorController *controller = liveController(); m_inside && controller && !controller->disposed())
        controller->clearAfterDispose();
}

void EditorHoverCursorRegion::setCursorShape(Qt::CursorShape cursor) {
    if (cursor == m_cursor)
        return;
    m_cursor = cursor;
    if (m_target)
        m_target->setCursor(cursor);
    if (EditorHoverCursorController *controller = liveController(); m_inside && controller)
        controller->set(cursor);
}

bool EditorHoverCursorRegion::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_target)
        return false;
    if (event->type() == QEvent::Enter) {
        m_inside = true;
        // Looked up on each enter, so a target moved under another editor uses that editor's
        // controller. It is remembered together with its life token so that the leave clears the
        // same controller.
        m_controller = EditorHoverCursorScope::maybeRead(m_target);
        m_controllerLife = m_controller ? m_controller->life() : std::weak_ptr<const bool>();
        if (m_controller)
            m_controller->set(m_cursor);
        if (m_onEnter)
            m_onEnter();
    } else if (event->type() == QEvent::Leave) {
        m_inside = false;
        if (EditorHoverCursorController *controller = liveController())
            controller->set(std::nullopt);
        if (m_onExit)
            m_onExit();
    }
    // The events are only observed; the target still gets them.
    return false;
}

// ---------------------------------------------------------------------------------------

namespace {

// Releases one hold when its pointer's button comes up (or the press is cancelled).
class HoldUntilUp final : public QObject {
public:
    HoldUntilUp(EditorHoverCursorController *controller, Qt::MouseButton button)
        : m_controller(controller), m_life(controller ? controller->life() : std::weak_ptr<const bool>()),
          m_button(button) {}

    const void *token() const { return this; }

protected:
    // Installed on the application, this sees the release whichever widget receives it. Releases
    // of other buttons leave the hold in place.
    bool eventFilter(QObject *, QEvent *event) override {
        const auto type = event->type();
        const bool up = type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == m_button;
        const bool cancelled = type == QEvent::TouchCancel || type == QEvent::UngrabMouse ||
                               (type == QEvent::ApplicationStateChange && qApp->applicationState() != Qt::ApplicationActive);
        if ((up || cancelled) && !m_done) {
            // One release can pass through an application filter several times before the deferred
            // deletion runs, so the flag lets the hold end only once.
            m_done = true;
            qApp->removeEventFilter(this);
            if (m_controller && !m_life.expired() && !m_controller->disposed())
                m_controller->hold(token(), std::nullopt);
            deleteLater();
        }
        return false;
    }

private:
    EditorHoverCursorController *m_controller;
    std::weak_ptr<const bool> m_life;
    Qt::MouseButton m_button;
    bool m_done = false;
};

} // namespace

bool holdCursorUntilUp(const QWidget *context, const QMouseEvent &press, Qt::CursorShape cursor) {
    // buttons() must be the left button alone: a press made while another button is down takes no
    // hold.
    if (press.type() != QEvent::MouseButtonPress || press.buttons() != Qt::MouseButtons(Qt::LeftButton))
        return false;
    EditorHoverCursorController *controller = EditorHoverCursorScope::maybeRead(context);
    if (!controller)
        return false;
    // Has no parent and deletes itself once the press ends. Its address is the owner key, so each
    // press has a hold of its own.
    auto *route = new HoldUntilUp(controller, Qt::LeftButton);
    qApp->installEventFilter(route);
    controller->hold(route->token(), cursor);
    return true;
}

// ---------------------------------------------------------------------------------------

EdgeResizeHandle::EdgeResizeHandle(Params params, QWidget *parent)
    : QWidget(parent), m_params(std::move(params)),
      m_pill(m_params.active ? m_params.thickness + 2 : m_params.thickness) {
    // The widget is the full hit box, 16 by 48 by default for a vertical handle, while only the
    // thin pill inside it is painted. A handle created active starts at its wider thickness
    // without animating.
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_params.axis == Axis::vertical)
        setFixedSize(int(std::ceil(m_params.hitThickness)), int(kLength));
    else
        setFixedSize(int(kLength), int(std::ceil(m_params.hitThickness)));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pill = v.toDouble();
        update();
    });
    m_region = std::make_unique<EditorHoverCursorRegion>(this, resizeCursor());
}

void EdgeResizeHandle::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshBackdrop();
}

void EdgeResizeHandle::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (m_backdropQueued || !isVisible())
        return;
    // Once per turn, however often the handle moves in it.
    m_backdropQueued = true;
    // By the time this runs, the moves of the current turn are done, so the blur is computed once
    // for the final place.
    QTimer::singleShot(0, this, [this] {
        m_backdropQueued = false;
        refreshBackdrop();
        update();
    });
}

// Centred in the hit box: with the defaults, a vertical pill is 4 by 48 at x = 6, and 6 by 48 at x
// = 5 once active.
QRectF EdgeResizeHandle::pillRect() const {
    const double t = m_pill;
    const QSizeF pill = m_params.axis == Axis::vertical ? QSizeF(t, kLength) : QSizeF(kLength, t);
    return QRectF(QPointF((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
}

void EdgeResizeHandle::refreshBackdrop() {
    if (!window() || !isVisible()) {
        // A hidden handle drops its picture; the next show takes a new one.
        m_backdrop = QImage();
        return;
    }
    // The whole hit box: the pill grows inside it while active.
    const QRect inWindow(mapTo(window(), QPoint(0, 0)), size());
    const QImage beneath = renderBeneath(this, inWindow);
    // The blur works on device pixels, so its radius grows with the pixel ratio: 5 at ratio 1, 10
    // at ratio 2.
    m_backdrop = beneath.isNull() ? QImage() : gaussianBlur(beneath, 5 * beneath.devicePixelRatio());
}

Qt::CursorShape EdgeResizeHandle::resizeCursor() const {
    return m_params.axis == Axis::vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

void EdgeResizeHandle::setActive(bool active) {
    if (active == m_params.active)
        return;
    m_params.active = active;
    m_animation->stop();
    // Starts from the thickness shown now, so a change of mind halfway, say at 5, runs back to 4
    // without a jump.
    m_animation->setStartValue(m_pill);
    m_animation->setEndValue(active ? m_params.thickness + 2 : m_params.thickness);
    m_animation->start();
    update();
}

QColor EdgeResizeHandle::pillFill() const {
    QColor fill;
    if (m_params.fillColor) {
        fill = *m_params.fillColor;
    } else {
        // The default fill stands against the border colour: near black for a light border.
        const double luminance = 0.2126 * m_params.color.redF() + 0.7152 * m_params.color.greenF() +
                                 0.0722 * m_params.color.blueF();
        // Pure green weighs 0.7152 and gets the dark fill; pure red weighs 0.2126 and gets white.
        fill = luminance > 0.5 ? QColor(0x1B, 0x1B, 0x1B) : QColor(Qt::white);
    }
    fill.setAlphaF(m_params.active ? 0.66f : 0.5f);
    return fill;
}

QColor EdgeResizeHandle::pillBorder() const {
    QColor border = m_params.color;
    border.setAlphaF(m_params.active ? 1.0f : 0.9f);
    return border;
}

void EdgeResizeHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = pillRect();
    // One more than half the short side, which Qt cuts back to half, so the ends are fully round.
    const double radius = box.width() < box.height() ? box.width() / 2 + 1 : box.height() / 2 + 1;
    // A soft shadow under the pill.
    QPainterPath shadow;
    // The pill's box grown by half a pixel on each side and moved down by one.
    shadow.addRoundedRect(box.adjusted(-0.5, 0.5, 0.5, 1.5), radius, radius);
    painter.fillPath(shadow, QColor(0, 0, 0, int(0.22 * 255 / 2)));
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.save();
    // Keeps the backdrop, drawn at the size of the whole hit box, inside the pill. The clip is
    // lifted before the border is drawn, as it would cut off the outer half of the line.
    painter.setClipPath(path);
    if (!m_backdrop.isNull())
        painter.drawImage(QRectF(rect()), m_backdrop); // what lies behind, blurred
    painter.fillPath(path, pillFill());
    painter.restore();
    QPen pen(pillBorder());
    pen.setWidthF(1.3);
    painter.setPen(pen);
    painter.drawPath(path);
}

void EdgeResizeHandle::mousePressEvent(QMouseEvent *event) {
    // The hold comes before the callback, so the resize cursor is already in force when the drag
    // begins. Other buttons take no hold but still reach the callback.
    holdCursorUntilUp(this, *event, resizeCursor());
    if (m_params.onPointerDown)
        m_params.onPointerDown(*event);
    event->accept();
}

} // namespace zd
