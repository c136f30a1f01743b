/*
 * Shows a dialog as a widget that covers an overlay, paints a barrier and reports a result through
 * a callback. Escape, barrier presses and pop() lead to DialogRoute::close(), which gives the
 * answer. A movable dialog has a MovableDialogFrame between route and content; it centres the
 * content, shifts it by the offset kept in m_placement and feeds drags into that placement. The
 * open functions build these layers, and the show functions wrap the same callback in a coroutine.
 */
#include "ui/common/movable_dialog.h"

#include "ui/common/covering_route_watcher.h"

#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace zd {

namespace {

constexpr double kTouchPanSlop = 36;

// Searches in the order of the child tree, not of the tab chain, and does not consider `root`
// itself. The fallback is a frame or a route; both accept focus, so Escape still reaches their key
// handlers.
void focusFirstIn(QWidget *root, QWidget *fallback) {
    QWidget *target = nullptr;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            target = w;
            break;
        }
    }
    (target ? target : fallback)->setFocus(Qt::OtherFocusReason);
}

QWidget *wrapSides(QWidget *content, QWidget *parent) {
    // Left/right safe-area insets only; a desktop window has none, so the margins are 0.
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(holder);
    layout->addWidget(content);
    return holder;
}

} // namespace

// The overlay must not be null. The route is shown, raised and announced to the watcher before it
// has a body; close() takes the announcement back.
DialogRoute::DialogRoute(QWidget *overlay, bool barrierDismissible, std::optional<QColor> barrierColor, DialogDone done)
    : QWidget(overlay), m_overlay(overlay), m_barrierDismissible(barrierDismissible),
      m_barrierColor(barrierColor.value_or(QColor::fromRgba(kDefaultBarrier))), m_done(std::move(done)) {
    setObjectName(QStringLiteral("dialogRoute"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
    show();
    raise();
    coveringRouteWatcher().didPush(this, RouteKind::dialog);
}

// Covers a route deleted without close(), for example along with its parent overlay: whoever waits
// still gets an answer, an empty one.
DialogRoute::~DialogRoute() {
    if (!m_closed) {
        m_closed = true;
        if (auto done = std::move(m_done))
            done(std::nullopt);
    }
}

DialogRoute *DialogRoute::of(const QWidget *inside) {
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<DialogRoute *>(const_cast<QWidget *>(w)))
            return route;
    }
    return nullptr;
}

void DialogRoute::pop(const QWidget *inside, std::optional<QVariant> value) {
    if (DialogRoute *route = of(inside))
        route->close(std::move(value));
}

// Setting m_closed first makes a second or nested close() do nothing, so the first value wins. The
// callback runs last, after finished(). deleteLater() keeps the route alive until control is back
// in the event loop, so the handlers that called close() can still return through it.
void DialogRoute::close(std::optional<QVariant> value) {
    if (m_closed)
        return;
    m_closed = true;
    hide();
    coveringRouteWatcher().didRemove(this);
    if (m_overlay)
        m_overlay->removeEventFilter(this);
    auto done = std::move(m_done);
    emit finished();
    deleteLater();
    if (done)
        done(std::move(value));
}

void DialogRoute::setBody(QWidget *body, bool centre) {
    m_body = body;
    m_centreBody = centre;
    body->setParent(this);
    body->show();
    layoutBody();
}

// A centred body gets its size hint, capped to the route: a 400 x 300 hint in a 1000 x 800 route
// lands at (300, 250). An invalid hint becomes 0 x 0.
void DialogRoute::layoutBody() {
    if (!m_body)
        return;
    if (!m_centreBody) {
        m_body->setGeometry(rect());
        return;
    }
    QSize size = m_body->sizeHint().boundedTo(this->size());
    if (!size.isValid())
        size = QSize(0, 0);
    m_body->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void DialogRoute::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), m_barrierColor);
}

void DialogRoute::mousePressEvent(QMouseEvent *event) {
    event->accept();
    // A press that the dialog's own content did not take is still on the dialog, not on
    // the barrier.
    QWidget *panel = m_body;
    // A MovableDialogFrame fills the whole route, so testing its own rectangle would count a press
    // anywhere as inside. The content's rectangle, mapped to the route, is what separates dialog
    // from barrier.
    if (auto *frame = qobject_cast<MovableDialogFrame *>(m_body))
        panel = frame->content();
    if (panel && QRect(panel->mapTo(this, QPoint(0, 0)), panel->size()).contains(event->position().toPoint()))
        return;
    if (m_barrierDismissible)
        close(std::nullopt);
}

void DialogRoute::keyPressEvent(QKeyEvent *event) {
    const auto *frame = qobject_cast<MovableDialogFrame *>(m_body);
    // The frame handles its own Escape while focus is inside it; asking it here covers focus on
    // the route itself. A dismissible barrier makes Escape close the dialog whatever the frame
    // says.
    if (event->key() == Qt::Key_Escape && (m_barrierDismissible || (frame && frame->handlesEscape()))) {
        event->accept();
        close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogRoute::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutBody();
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_overlay && event->type() == QEvent::Resize)
        setGeometry(m_overlay->rect());
    return QWidget::eventFilter(watched, event);
}

MovableDialogFrame::MovableDialogFrame(QWidget *content, std::optional<QRectF> avoidRect, bool handlesEscape,
                                       QWidget *parent, DialogFirstPlacement firstPlacement)
    : QWidget(parent), m_content(content), m_handlesEscape(handlesEscape),
      m_placement(avoidRect, std::move(firstPlacement)) {
    setObjectName(QStringLiteral("movableDialogFrame"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    // Until the placement has a position the content is drawn with opacity 0 instead of being
    // hidden, so it can still be laid out and take focus. measure() removes the effect.
    if (!m_placement.placed()) {
        auto *hidden = new QGraphicsOpacityEffect(content);
        hidden->setOpacity(0);
        content->setGraphicsEffect(hidden);
    }
    // Filtering on the application lets the frame see presses that the content's own children
    // handle, so a drag can start on a button or a label.
    qApp->installEventFilter(this);
}

MovableDialogFrame::~MovableDialogFrame() { qApp->removeEventFilter(this); }

MovableDialogFrame *MovableDialogFrame::of(const QWidget *context) {
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<MovableDialogFrame *>(const_cast<QWidget *>(w)))
            return frame;
    }
    return nullptr;
}

void MovableDialogFrame::recenter(const QWidget *context) {
    if (MovableDialogFrame *frame = of(context)) {
        if (frame->m_placement.recenter())
            frame->relayout();
    }
}

bool MovableDialogFrame::contentVisible() const { return m_placement.placed() && !m_content->graphicsEffect(); }

void MovableDialogFrame::setKeyboardInsetForTesting(std::optional<double> inset) {
    m_keyboardForTesting = inset;
    buildEnvironment();
    scheduleMeasure();
}

// The centred place without the offset: 400 x 300 in a 1000 x 800 frame gives (300, 250).
// relayout() then adds the offset, so (20, -10) draws it at (320, 240), and rounds halves after
// that.
QRectF MovableDialogFrame::naturalRect() const {
    QSize size = m_content->sizeHint();
    if (!size.isValid())
        size = QSize(0, 0);
    size = size.boundedTo(this->size());
    return QRectF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());
}

void MovableDialogFrame::relayout() {
    const QRectF natural = naturalRect();
    m_content->setGeometry(natural.translated(m_placement.offset()).toRect());
}

void MovableDialogFrame::buildEnvironment() {
    DialogEnvironment env;
    env.windowSize = QSizeF(size());
    double keyboard = 0;
    if (m_keyboardForTesting) {
        keyboard = *m_keyboardForTesting;
    } else if (QInputMethod *im = QGuiApplication::inputMethod(); im && im->isVisible()) {
        keyboard = im->keyboardRectangle().height();
    }
    env.keyboardInset = keyboard;
    env.textScale = font().pointSizeF();
    m_placement.build(env);
}

void MovableDialogFrame::scheduleMeasure() {
    // A burst of resize, show and layout events ends in one measurement, on a later turn of the
    // event loop.
    if (m_measurePending)
        return;
    m_measurePending = true;
    QPointer<MovableDialogFrame> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before measure(), so layout changes it causes can ask for another pass.
        self->m_measurePending = false;
        self->measure();
    });
}

// Hands the placement the rectangle the content now occupies, or none while its size is empty. The
// new offset is laid out before the hiding effect goes, so the content does not first appear at
// its old place. placed() is emitted just on the change from unplaced to placed.
void MovableDialogFrame::measure() {
    const QRectF natural = naturalRect();
    std::optional<QRectF> drawn;
    if (!natural.isEmpty())
        drawn = natural.translated(m_placement.offset());
    const bool wasPlaced = m_placement.placed();
    if (m_placement.measure(drawn))
        relayout();
    if (m_placement.placed() && m_content->graphicsEffect())
        m_content->setGraphicsEffect(nullptr);
    if (!wasPlaced && m_placement.placed())
        emit placed();
}

bool MovableDialogFrame::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::LayoutRequest:
        buildEnvironment();
        relayout();
        scheduleMeasure();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MovableDialogFrame::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_handlesEscape) {
        event->accept();
        DialogRoute::pop(this);
        return;
    }
    // Left to bubble up to the route, which applies its own Escape rule.
    event->ignore();
}

bool MovableDialogFrame::eventFilter(QObject *watched, QEvent *event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !(w == m_content || m_content->isAncestorOf(w)))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    const QPointF pos = me->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        if (me->button() == Qt::LeftButton && !m_tracking) {
            m_tracking = true;
            m_dragging = false;
            m_touch = me->source() != Qt::MouseEventNotSynthesized;
            m_downPos = m_lastPos = pos;
        }
        // Presses and releases go on to the content, so its controls still receive them; only the
        // moves of a running drag are swallowed.
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (me->button() == Qt::LeftButton) {
            m_tracking = false;
            m_dragging = false;
        }
        return false;
    }
    if (!m_tracking || !(me->buttons() & Qt::LeftButton))
        return false;
    if (!m_dragging) {
        if (!m_placement.dragEnabled())
            return false;
        const QPointF d = pos - m_downPos;
        const double slop = m_touch ? kTouchPanSlop : kDialogMouseDragSlop;
        if (std::hypot(d.x(), d.y()) <= slop)
            return false;
        m_dragging = true;
    }
    // m_lastPos still equals the press position when the slop is crossed, so the first delta holds
    // the whole travel. By touch from x = 100, a move to 130 is within 36 and passes through; a
    // move to 140 starts the drag with a delta of 40.
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    if (m_placement.onDragUpdate(delta))
        relayout();
    return true;
}

namespace {

// The overlay a dialog opens in; without one, `done` is answered with no result on the next turn.
QWidget *contextOverlay(QWidget *context, const DialogDone &done) {
    QWidget *overlay = overlayFor(context);
    // Deferred so that the callback does not run before the open function has returned.
    if (!overlay && done)
        QTimer::singleShot(0, qApp, [done] { done(std::nullopt); });
    return overlay;
}

} // namespace

DialogRoute *openMovableDialog(QWidget *context, DialogBuilder builder, const MovableDialogOptions &options,
                               DialogDone done) {
    QWidget *overlay = contextOverlay(context, done);
    if (!overlay)
        return nullptr;
    const double width = overlay->width();
    bool dismissible;
    bool handlesEscape;
    // Decided once, from the overlay's width at opening; a later resize does not change it. In
    // this branch barrier presses do not close the dialog.
    if (options.workbench && width >= kDialogDragMinWindowWidth) {
        dismissible = false;
        handlesEscape = options.workbenchEscape;
    } else {
        dismissible = options.barrierDismissible;
        // With a dismissible barrier the route already closes on Escape, so escapeCloses matters
        // just when the barrier is not dismissible.
        handlesEscape = options.escapeCloses && !options.barrierDismissible;
    }
    auto *route = new DialogRoute(overlay, dismissible, options.barrierColor, std::move(done));
    QWidget *content = builder(route);
    if (options.avoidSideSafeArea)
        content = wrapSides(content, route);
    auto *frame = new MovableDialogFrame(content, options.avoidRect, handlesEscape, route, options.firstPlacement);
    frame->setKeepInside(options.keepInside);
    route->setBody(frame, false);
    focusFirstIn(content, frame);
    return route;
}

DialogRoute *openFixedDialog(QWidget *context, DialogBuilder builder, const FixedDialogOptions &options,
                             DialogDone done) {
    QWidget *overlay = contextOverlay(context, done);
    if (!overlay)
        return nullptr;
    auto *route = new DialogRoute(overlay, options.barrierDismissible, std::nullopt, std::move(done));
    QWidget *content = builder(route);
    // The content is the body itself, with no frame around it, so it stays centred and cannot be
    // dragged.
    route->setBody(content, true);
    focusFirstIn(content, route);
    return route;
}

namespace {

// The promise sits behind a shared_ptr because QPromise cannot be copied, while the callback is
// copied in contextOverlay. It must be called once: the route's m_closed flag sees to that, and
// without an overlay no route exists to answer a second time.
template <typename Open>
QCoro::Task<std::optional<QVariant>> awaitDialog(Open open) {
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    QFuture<std::optional<QVariant>> future = promise->future();
    promise->start();
    open([promise](std::optional<QVariant> value) {
        promise->addResult(std::move(value));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace

QCoro::Task<std::optional<QVariant>> showMovableDialog(QWidget *context, DialogBuilder builder,
                                                       MovableDialogOptions options) {
    // The reference captures are used while awaitDialog runs `open`, before it first suspends;
    // builder and options are parameters by value and live in this coroutine's frame.
    co_return co_await awaitDialog([&](DialogDone done) {
        openMovableDialog(context, std::move(builder), options, std::move(done));
    });
}

QCoro::Task<std::optional<QVariant>> showFixedDialog(QWidget *context, DialogBuilder builder,
                                                     FixedDialogOptions options) {
    // A missing overlay and a dialog closed without a value both give an empty result, so the
    // awaiting code cannot tell them apart.
    co_return co_await awaitDialog([&](DialogDone done) {
        openFixedDialog(context, std::move(builder), options, std::move(done));
    });
}

} // namespace zd
