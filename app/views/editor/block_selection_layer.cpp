/*
 * Tracks whole-block selection and shows it around a block's own widget. A selection change in the
 * composer reaches a SelectionFollower, whose callback makes the overlay or the rebuilding widget
 * compute its state again and act only when the result differs. The layer sizes the block's view
 * and the overlay, and drops the overlay while a notification sent up the parent chain says the
 * user edits inside. Followers keep a raw composer pointer, so a new build of the editor has to
 * pass its context down through setContext. The tap filter stands apart and only watches raw mouse
 * and touch events.
 */
#include "views/editor/block_selection_layer.h"

#include "views/editor/custom_blocks.h"

#include "folivane/editor/composer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace zd {

// ---------------------------------------------------------------------------------------

void RectNotifier::setValue(std::optional<QRectF> rect) {
    // An equal value, or none after none, notifies nobody, so a listener that leads back here with
    // the same rectangle ends the chain. QRectF compares approximately, so rounding noise counts
    // as equal.
    if (rect == m_value)
        return;
    m_value = rect;
    // The round runs over a copy, since a listener may add or remove listeners and so reallocate
    // the vector. One removed during the round is still called in it.
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners)
        listener();
}

int RectNotifier::addListener(std::function<void()> listener) {
    // Ids start at 1 and are not reused, which lets an owner keep 0 for "no listener".
    const int id = m_next++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void RectNotifier::removeListener(int id) {
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const auto &l) { return l.first == id; }),
                      m_listeners.end());
}

// ---------------------------------------------------------------------------------------

SelectionFollower::SelectionFollower(std::shared_ptr<BlockSelectionContext> context, std::function<void()> onChange)
    : m_context(std::move(context)), m_onChange(std::move(onChange)) {
    subscribe();
}

SelectionFollower::~SelectionFollower() { unsubscribe(); }

void SelectionFollower::setContext(std::shared_ptr<BlockSelectionContext> context) {
    // A new context around the same composer only replaces the pointer and leaves the listener
    // registered. When the composer differs, unsubscribing has to come before m_context changes,
    // because unsubscribe compares the composer with the old context. The callback is not run from
    // here.
    const bool moved = !context || !m_context || context->composer != m_context->composer;
    if (moved)
        unsubscribe();
    m_context = std::move(context);
    if (moved)
        subscribe();
}

void SelectionFollower::subscribe() {
    m_composer = m_context ? m_context->composer : nullptr;
    if (!m_composer)
        return;
    // The listener can stay on its composer after this object is gone. m_alive dies with the
    // follower, and the expired weak pointer then keeps the lambda from touching `this`.
    std::weak_ptr<int> alive = m_alive;
    m_listener = m_composer->selectionNotifier().addListener([this, alive] {
        if (!alive.expired() && m_onChange)
            m_onChange();
    });
}

void SelectionFollower::unsubscribe() {
    // A composer replaced by a new build may be gone: its listener stays with it, guarded.
    if (m_composer && m_context && m_context->composer == m_composer && m_listener)
        m_composer->selectionNotifier().removeListener(m_listener);
    m_composer = nullptr;
    m_listener = 0;
}

// ---------------------------------------------------------------------------------------

BlockSelectionOverlay::BlockSelectionOverlay(std::shared_ptr<BlockSelectionContext> context, QString blockId,
                                                 bool caretCounts, double radius, QWidget *parent)
    : QWidget(parent), m_blockId(std::move(blockId)), m_caretCounts(caretCounts), m_radius(radius) {
    // Presses go through to the block's view underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
    // The follower comes before the first compute(), which reads the context through it. The first
    // state is taken over at opacity 0 or 1, so a block already selected when its overlay is built
    // appears without a fade.
    m_follower = std::make_unique<SelectionFollower>(std::move(context), [this] { recompute(); });
    m_state = compute();
    m_painted = m_state;
    m_opacity = m_state == BlockSelectionState::none ? 0 : 1;
}

BlockSelectionOverlay::~BlockSelectionOverlay() = default;

void BlockSelectionOverlay::setContext(std::shared_ptr<BlockSelectionContext> context) {
    m_follower->setContext(std::move(context));
    // The follower raises no callback for a new context, so the state is computed again here.
    recompute();
}

BlockSelectionState BlockSelectionOverlay::compute() const {
    const auto &context = m_follower ? m_follower->context() : nullptr;
    if (!context || !context->document)
        return BlockSelectionState::none;
    return blockSelectionState(m_caretCounts, *context->document, m_blockId, context->currentSelection());
}

void BlockSelectionOverlay::recompute() {
    const BlockSelectionState next = compute();
    if (next == m_state)
        return;
    const bool wasShown = m_state != BlockSelectionState::none;
    const bool shown = next != BlockSelectionState::none;
    m_state = next;
    if (shown)
        m_painted = next; // fading out keeps the last look
    // The fade runs only when visibility flips; a change between two shown states just repaints
    // with the new look.
    if (wasShown != shown) {
        m_fade->stop();
        // Starting from the present opacity avoids a jump on reversal: a block unselected at 0.6
        // while fading in goes from 0.6 to 0, still over the full 90 ms.
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(shown ? 1.0 : 0.0);
        m_fade->start();
    }
    update();
}

void BlockSelectionOverlay::paintEvent(QPaintEvent *) {
    const auto &context = m_follower->context();
    // m_painted is tested rather than m_state, which is already none while the overlay fades out.
    if (m_opacity <= 0 || !context || m_painted == BlockSelectionState::none)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    paintBlockSelection(painter, QRectF(rect()), m_painted, context->color, m_radius);
}

// ---------------------------------------------------------------------------------------

bool BlockEditingNotification::dispatch(QWidget *from, bool editing) {
    // The search begins at the parent, so a layer passed as `from` is not asked itself. With
    // layers nested, the inner one takes the message and the outer one keeps its overlay.
    for (QWidget *w = from ? from->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *layer = dynamic_cast<BlockSelectionLayer *>(w)) {
            layer->onEditingNotification(editing);
            return true;
        }
    }
    return false;
}

BlockSelectionLayer::BlockSelectionLayer(std::shared_ptr<BlockSelectionContext> context, QString blockId,
                                             bool caretCounts, double radius, QWidget *child,
                                             std::shared_ptr<RectNotifier> rect, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_blockId(std::move(blockId)), m_caretCounts(caretCounts),
      m_radius(radius), m_child(child), m_rect(std::move(rect)) {
    if (m_child)
        m_child->setParent(this);
    if (m_rect)
        m_rectListener = m_rect->addListener([this] { placeOverlay(); });
    syncOverlay();
}

BlockSelectionLayer::~BlockSelectionLayer() {
    // The notifier is shared and may outlive the layer, while its listener captures `this`.
    if (m_rect && m_rectListener)
        m_rect->removeListener(m_rectListener);
}

void BlockSelectionLayer::onEditingNotification(bool editing) {
    if (editing == m_editing)
        return;
    m_editing = editing;
    syncOverlay();
}

void BlockSelectionLayer::setContext(std::shared_ptr<BlockSelectionContext> context) {
    // Kept even while there is no overlay, so that the one built when editing ends starts with the
    // new context.
    m_context = std::move(context);
    if (m_overlay)
        m_overlay->setContext(m_context);
}

void BlockSelectionLayer::syncOverlay() {
    if (m_editing) {
        // Deleting the overlay also ends its subscription. The one built after editing computes
        // its state afresh and shows it at once, without a fade.
        delete m_overlay;
        m_overlay = nullptr;
        return;
    }
    if (!m_overlay) {
        m_overlay = new BlockSelectionOverlay(m_context, m_blockId, m_caretCounts, m_radius, this);
        m_overlay->show();
    }
    placeOverlay();
}

void BlockSelectionLayer::placeOverlay() {
    if (m_child)
        m_child->setGeometry(rect());
    if (!m_overlay)
        return;
    const std::optional<QRectF> part = m_rect ? m_rect->value() : std::nullopt;
    // toAlignedRect rounds outwards so that no edge is cut: a part from x 10.4 to 30.6 gives an
    // overlay from 10 to 31.
    m_overlay->setGeometry(part ? part->toAlignedRect() : rect());
    m_overlay->raise();
}

void BlockSelectionLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

// ---------------------------------------------------------------------------------------

BlockSelectedBuilder::BlockSelectedBuilder(std::shared_ptr<BlockSelectionContext> context, QString blockId,
                                               Builder builder, QWidget *parent)
    : QWidget(parent), m_blockId(std::move(blockId)), m_builder(std::move(builder)) {
    m_follower = std::make_unique<SelectionFollower>(std::move(context), [this] {
        // Selection changes that leave this block's answer as it was cost no rebuild.
        if (compute() != m_selected) {
            m_selected = !m_selected;
            rebuild();
        }
    });
    m_selected = compute();
    rebuild();
}

bool BlockSelectedBuilder::compute() const {
    const auto &context = m_follower ? m_follower->context() : nullptr;
    if (!context || !context->document)
        return false;
    // Passes true where the overlay passes its own m_caretCounts, and takes every state but none
    // as selected.
    return blockSelectionState(true, *context->document, m_blockId, context->currentSelection()) !=
           BlockSelectionState::none;
}

void BlockSelectedBuilder::rebuild() {
    // The old view goes before the builder runs, so the two never exist together and state kept
    // only in the widget is lost. A builder that returns null leaves the area empty but still
    // counts as a build.
    delete m_built.data();
    m_built = m_builder ? m_builder(this, m_selected) : nullptr;
    ++m_builds;
    if (m_built) {
        m_built->setGeometry(rect());
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_built->show();
    }
}

void BlockSelectedBuilder::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_built)
        m_built->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------

ImmediateTap::ImmediateTap(QWidget *child, std::function<void(QPointF)> onTap)
    : QObject(child), m_onTap(std::move(onTap)) {
    if (child) {
        child->installEventFilter(this);
        // Without this attribute Qt delivers no touch events to the widget, and the filter would
        // see only mouse events.
        child->setAttribute(Qt::WA_AcceptTouchEvents, true);
    }
}

// m_down counts the pressed pointers and m_tracked names the one that can still become a tap: -1
// for the mouse, the point's id for a finger. The result is false in every case, so the child gets
// each event as well.
bool ImmediateTap::eventFilter(QObject *, QEvent *event) {
    const auto down = [this](int pointer, QPointF global, bool primaryOnly) {
        if (pointer == -1 && !m_touchSequence && m_down > 0 && !m_tracked)
            m_down = 0; // a mouse press after a touch sequence that ended unseen
        ++m_down;
        // A second pointer ends the tap for both: with one finger down and another landing, m_down
        // is 2 and neither release reports. Tracking starts again only with a press counted from
        // zero.
        if (m_down > 1 || !primaryOnly) {
            m_tracked.reset();
            return;
        }
        m_tracked = pointer;
        m_pressAt = global;
    };
    const auto move = [this](int pointer, QPointF global) {
        // Measured in global coordinates, so a child that moves under the pointer does not distort
        // it: 10 across and 14 down is about 17.2 and stays a tap, 10 and 15 is about 18.03 and
        // ends it.
        if (m_tracked == pointer && QLineF(m_pressAt, global).length() > kSlop)
            m_tracked.reset();
    };
    const auto up = [this](int pointer, QPointF global) {
        // A release can come without a counted press, as after a double click, whose second press
        // is another event type; the clamp keeps the count from going below zero.
        m_down = std::clamp(m_down - 1, 0, 99);
        if (m_tracked != pointer)
            return;
        // Cleared before the callback, so events handled inside it find no tap pending.
        m_tracked.reset();
        if (m_onTap)
            m_onTap(global);
    };
    // A touch the child does not take comes on as mouse events made from its first point: those
    // carry the tracked finger on (the touch sequence itself stops at its first event then).
    const auto synthesized = [](QMouseEvent *mouse) { return mouse->source() != Qt::MouseEventNotSynthesized; };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!synthesized(mouse))
            down(-1, mouse->globalPosition(), mouse->buttons() == Qt::MouseButtons(Qt::LeftButton));
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A synthesized move is credited to the finger being tracked, whatever its id.
        if (m_tracked)
            move(synthesized(mouse) ? *m_tracked : -1, mouse->globalPosition());
        break;
    }
    case QEvent::MouseButtonRelease: {
        // With no finger tracked, -2 matches nothing, so a synthesized release only lowers the
        // count.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!synthesized(mouse))
            up(-1, mouse->globalPosition());
        else if (m_touchSequence)
            up(m_tracked.value_or(-2), mouse->globalPosition());
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto *touch = static_cast<QTouchEvent *>(event);
        if (event->type() == QEvent::TouchBegin) {
            // A new sequence: nothing of an earlier one that ended unseen is still down.
            m_down = 0;
            m_tracked.reset();
        }
        m_touchSequence = true;
        // One event can carry several fingers, and each is handled by its own state; stationary
        // ones match no branch.
        for (const QEventPoint &point : touch->points()) {
            if (point.state() == QEventPoint::Pressed)
                down(point.id(), point.globalPosition(), true);
            else if (point.state() == QEventPoint::Updated)
                move(point.id(), point.globalPosition());
            else if (point.state() == QEventPoint::Released)
                up(point.id(), point.globalPosition());
        }
        if (event->type() == QEvent::TouchEnd)
            m_touchSequence = false;
        break;
    }
    case QEvent::TouchCancel:
        m_down = std::clamp(m_down - 1, 0, 99);
        m_tracked.reset();
        m_touchSequence = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace zd
