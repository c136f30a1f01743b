/*
 * Turns mouse events on the document widget into selection edits. Presses, moves and releases
 * become pointer events that feed a tap and a pan recognizer side by side, and the callbacks of
 * these two place carets, select words or paragraphs and follow drags. Screen points are converted
 * to document offsets, which the layout resolves to document positions. m_selectionType carries
 * the granularity of a multiple click over to the drag that follows it. Apart from that, selection
 * changes made by the user scroll the extent into view, and hovering picks the cursor.
 */
#include "folivane/input/mouse_interactor.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/text_tools.h"
#include "folivane/input/keyboard_action.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/notifiers.h"
#include "folivane/model/document_inspect.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>

#include <cmath>

namespace folivane {

namespace {
// Passed to askDelegates as an int, where every value other than the first two is handled as a
// triple tap.
enum TapKind { single = 0, doubleTap = 1, tripleTap = 2 };
}

// The recognizers read m_config.clock while they are built, so m_config has to be initialised
// before them. Both use the same clock, the system one when the config names none.
DocumentMouseInteractor::DocumentMouseInteractor(DocumentMouseInteractorConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)),
      m_tap(m_config.clock ? *m_config.clock : InputClock::system()),
      m_pan(m_config.clock ? *m_config.clock : InputClock::system()) {
    m_tap.onTapUp = [this](const TapDetails &d) { onTapUp(d); };
    m_tap.onDoubleTapDown = [this](const TapDetails &d) { onDoubleTapDown(d); };
    m_tap.onDoubleTap = [this] { onDoubleTap(); };
    m_tap.onTripleTapDown = [this](const TapDetails &d) { onTripleTapDown(d); };
    m_tap.onTripleTap = [this] { onTripleTap(); };
    // Trackpad and stylus are left out of the devices that may drag a selection.
    m_pan.supportedDevices = {PointerDeviceKind::mouse, PointerDeviceKind::touch};
    m_pan.onStart = [this](const DragStartDetails &d) { onPanStart(d); };
    m_pan.onUpdate = [this](const DragUpdateDetails &d) { onPanUpdate(d); };
    m_pan.onEnd = [this](const DragEndDetails &d) { onPanEnd(d); };
    m_pan.onCancel = [this] { onPanCancel(); };

    m_lastUserSelection = currentSelection();
    attachListeners();
    m_child = m_config.child;
    if (m_child) {
        // Without mouse tracking Qt sends move events only while a button is down, and the hover
        // cursor would not follow the pointer.
        m_child->setMouseTracking(true);
        m_child->setCursor(m_mouseCursor);
        // When the filter is turned off, the widget's events have to reach handleEvent by another
        // route.
        if (m_config.filterWidgetEvents)
            m_child->installEventFilter(this);
    }
}

DocumentMouseInteractor::~DocumentMouseInteractor() {
    detachListeners();
    m_tap.dispose();
    if (m_child)
        m_child->removeEventFilter(this);
}

void DocumentMouseInteractor::attachListeners() {
    if (m_config.composer)
        m_selectionSubscription = connect(m_config.composer, &MutableDocumentComposer::selectionChanges, this,
                                          &DocumentMouseInteractor::onSelectionChange);
    if (m_config.autoScroller) {
        // While the view scrolls under a resting pointer no mouse move arrives, so the scroller's
        // notifications extend the drag and refresh the hover cursor.
        m_autoScrollListenerA = m_config.autoScroller->addListener([this] { updateDragSelection(); });
        m_autoScrollListenerB = m_config.autoScroller->addListener([this] { updateMouseCursorAtLatestOffset(); });
    }
    for (auto *delegate : m_config.contentTapHandlers)
        m_delegateConnections.push_back(
            connect(delegate, &ContentTapDelegate::changed, this, [this] { updateMouseCursorAtLatestOffset(); }));
}

// Has to run against the same config that attachListeners used, because the listener ids belong to
// that config's auto-scroller.
void DocumentMouseInteractor::detachListeners() {
    disconnect(m_selectionSubscription);
    for (auto &c : m_delegateConnections)
        disconnect(c);
    m_delegateConnections.clear();
    if (m_config.autoScroller) {
        m_config.autoScroller->removeListener(m_autoScrollListenerA);
        m_config.autoScroller->removeListener(m_autoScrollListenerB);
    }
}

void DocumentMouseInteractor::update(DocumentMouseInteractorConfig config) {
    // Compared before the move below overwrites the old config.
    const bool newComposer = config.composer != m_config.composer;
    // Comes before the new config is stored, since otherwise the listener ids would be handed to
    // the wrong auto-scroller.
    detachListeners();
    m_config = std::move(config);
    // The new composer's present selection becomes the baseline, so that it is not taken for a
    // fresh move by the user.
    if (newComposer)
        m_lastUserSelection = currentSelection();
    attachListeners();
    if (m_config.child != m_child) {
        if (m_child)
            m_child->removeEventFilter(this);
        m_child = m_config.child;
        if (m_child) {
            m_child->setMouseTracking(true);
            if (m_config.filterWidgetEvents)
                m_child->installEventFilter(this);
        }
    }
}

VisualDocumentLayout *DocumentMouseInteractor::docLayout() const {
    return m_config.getDocumentLayout ? m_config.getDocumentLayout() : nullptr;
}

std::optional<DocumentSelection> DocumentMouseInteractor::currentSelection() const {
    return m_config.composer ? m_config.composer->selectionNotifier().value() : std::nullopt;
}

// Shift counts only while a selection exists, because without one there is no base to extend from.
bool DocumentMouseInteractor::isShiftPressed() const {
    return HardwareKeyboard::instance().isShiftPressed() && currentSelection().has_value();
}

// Goes from screen to window to document coordinates. With a window at (100, 50), the global point
// (130, 90) is (30, 40) in the window, and the layout converts that further. Without a layout the
// point comes back unchanged.
QPointF DocumentMouseInteractor::docOffsetFromGlobal(const QPointF &global) const {
    auto *layout = docLayout();
    if (!layout)
        return global;
    // The layout's ancestor space is the window's.
    QWidget *window = m_child ? m_child->window() : nullptr;
    return layout->getDocumentOffsetFromAncestorOffset(window ? QPointF(window->mapFromGlobal(global)) : global);
}

void DocumentMouseInteractor::requestFocus() {
    if (m_config.focusNode)
        m_config.focusNode->requestFocus(Qt::MouseFocusReason);
}

// Delegates are asked in list order and the first that halts ends the search. True means that the
// tap is dealt with and the caller must not change the selection itself.
bool DocumentMouseInteractor::askDelegates(int kind, const QPointF &global) {
    for (auto *delegate : m_config.contentTapHandlers) {
        const DocumentTapDetails details{docLayout(), docOffsetFromGlobal(global), global};
        TapHandlingInstruction answer;
        switch (kind) {
        case single: answer = delegate->onTap(details); break;
        case doubleTap: answer = delegate->onDoubleTap(details); break;
        default: answer = delegate->onTripleTap(details); break;
        }
        if (answer == TapHandlingInstruction::halt)
            return true;
    }
    return false;
}

// Both requests go to the editor in one call, so the caret move and the end of the composing
// region belong together.
void DocumentMouseInteractor::placeCaretAt(const DocumentPosition &position) {
    m_config.editor->execute(requests(
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(position), SelectionChangeType::placeCaret,
                                                 SelectionReason::userInteraction),
        std::make_shared<ClearComposingRegionRequest>()));
}

void DocumentMouseInteractor::selectWith(const DocumentSelection &selection, bool asPlaceCaret) {
    m_config.editor->execute(std::make_shared<ChangeSelectionRequest>(
        selection, asPlaceCaret ? SelectionChangeType::placeCaret : SelectionChangeType::expandSelection,
        SelectionReason::userInteraction));
}

// Passing nullopt keeps the base and replaces just the extent. With a selection from 3 to 7 in one
// text, a Shift+click at 12 gives 3 to 12, and a click at 1 gives 3 to 1.
void DocumentMouseInteractor::extendTo(const DocumentPosition &position) {
    const auto current = currentSelection();
    if (!current)
        return;
    m_config.editor->execute(requests(
        std::make_shared<ChangeSelectionRequest>(current->copyWith(std::nullopt, position),
                                                 SelectionChangeType::expandSelection, SelectionReason::userInteraction),
        std::make_shared<ClearComposingRegionRequest>()));
}

void DocumentMouseInteractor::clearSelection() {
    m_config.editor->execute(
        requests(std::make_shared<ClearSelectionRequest>(), std::make_shared<ClearComposingRegionRequest>()));
}

void DocumentMouseInteractor::onTapUp(const TapDetails &details) {
    // Focus is requested before the delegates are asked, so a tap that one of them handles still
    // focuses the editor.
    requestFocus();
    if (askDelegates(single, details.globalPosition))
        return;
    auto *layout = docLayout();
    if (!layout)
        return;
    const auto position = layout->getDocumentPositionNearestToOffset(docOffsetFromGlobal(details.globalPosition));
    if (!position) {
        clearSelection();
        return;
    }
    auto *component = layout->getComponentByNodeId(position->nodeId());
    const bool expand = isShiftPressed() && currentSelection().has_value();
    // A component that cannot show a selection gets no caret. The selection goes to the nearest
    // selectable node instead, extended when Shift is held.
    if (component && !component->isVisualSelectionSupported()) {
        auto node = m_config.document->getNodeById(position->nodeId());
        if (node)
            moveSelectionToNearestSelectableNode(*m_config.editor, *m_config.document,
                                                 [this] { return docLayout(); }, currentSelection(), *node, expand);
        if (!expand)
            m_selectionType = SelectionType::position;
        return;
    }
    if (expand) {
        extendTo(*position);
        return;
    }
    m_selectionType = SelectionType::position;
    placeCaretAt(*position);
}

// Returns false without touching the selection when there is no word here, which lets
// onDoubleTapDown try a block next.
bool DocumentMouseInteractor::selectWordAt(const DocumentPosition &position) {
    auto *layout = docLayout();
    if (!layout)
        return false;
    const auto word = getWordSelection(position, *layout);
    if (!word)
        return false;
    selectWith(*word);
    // The edges are taken from the selection the composer holds after the edit, not from the
    // requested word. They are stored in document order, and a following drag by word grows from
    // them.
    const auto now = currentSelection();
    if (now) {
        m_wordSelectionUpstream = InspectDocumentSelection::selectUpstreamPosition(*m_config.document, now->base(),
                                                                                   now->extent());
        m_wordSelectionDownstream = InspectDocumentSelection::selectDownstreamPosition(*m_config.document, now->base(),
                                                                                       now->extent());
    }
    return true;
}

bool DocumentMouseInteractor::selectBlockAt(const DocumentPosition &position) {
    // Edge positions belong to nodes selected as a whole. Other positions are refused, and the
    // caller falls back to a caret.
    if (!position.nodePosition().isEdge())
        return false;
    selectWith(DocumentSelection(DocumentPosition(position.nodeId(), UpstreamDownstreamNodePosition::upstream()),
                                 DocumentPosition(position.nodeId(), UpstreamDownstreamNodePosition::downstream())),
               true);
    return true;
}

bool DocumentMouseInteractor::selectParagraphAt(const DocumentPosition &position) {
    auto *layout = docLayout();
    if (!layout)
        return false;
    const auto paragraph = getParagraphSelection(position, *layout);
    if (!paragraph)
        return false;
    selectWith(*paragraph);
    return true;
}

// Runs when the second press goes down, not when it is released, so that a drag begun with that
// press already selects by word.
void DocumentMouseInteractor::onDoubleTapDown(const TapDetails &details) {
    if (askDelegates(doubleTap, details.globalPosition))
        return;
    auto *layout = docLayout();
    if (!layout)
        return;
    const auto position = layout->getDocumentPositionNearestToOffset(docOffsetFromGlobal(details.globalPosition));
    if (position) {
        auto *component = layout->getComponentByNodeId(position->nodeId());
        if (component && !component->isVisualSelectionSupported())
            return;
    }
    m_selectionType = SelectionType::word;
    if (!position) {
        // Tried in order: word, whole block, caret. Each step changes the selection only if it
        // succeeds, so at most one of them takes effect.
        clearSelection();
    } else if (!selectWordAt(*position) && !selectBlockAt(*position)) {
        placeCaretAt(*position);
    }
    requestFocus();
}

// The double tap has ended without becoming a drag, so the next drag selects by position again.
void DocumentMouseInteractor::onDoubleTap() { m_selectionType = SelectionType::position; }

void DocumentMouseInteractor::onTripleTapDown(const TapDetails &details) {
    if (askDelegates(tripleTap, details.globalPosition))
        return;
    auto *layout = docLayout();
    if (!layout)
        return;
    const auto position = layout->getDocumentPositionNearestToOffset(docOffsetFromGlobal(details.globalPosition));
    if (position) {
        auto *component = layout->getComponentByNodeId(position->nodeId());
        if (component && !component->isVisualSelectionSupported())
            return;
    }
    m_selectionType = SelectionType::paragraph;
    // Cleared first, so a tap that hits no position leaves no selection behind.
    clearSelection();
    if (position && !selectParagraphAt(*position))
        placeCaretAt(*position);
    requestFocus();
}

void DocumentMouseInteractor::onTripleTap() { m_selectionType = SelectionType::position; }

void DocumentMouseInteractor::onPanStart(const DragStartDetails &details) {
    // Remembered for onPanUpdate, which has to ignore the rest of a trackpad gesture too.
    m_panDeviceKind = details.kind;
    if (details.kind == PointerDeviceKind::trackpad)
        return;
    m_dragStartGlobal = details.globalPosition;
    if (m_config.autoScroller)
        m_config.autoScroller->enableAutoScrolling();
    // With Shift held the existing selection stays, and its base anchors the drag. Otherwise it is
    // cleared, but m_selectionType and the stored word edges are kept, so a drag that began with a
    // double click still goes by word.
    if (isShiftPressed())
        m_expandSelectionDuringDrag = true;
    else
        clearSelection();
    requestFocus();
}

void DocumentMouseInteractor::onPanUpdate(const DragUpdateDetails &details) {
    if (m_panDeviceKind == PointerDeviceKind::trackpad)
        return;
    m_dragEndGlobal = details.globalPosition;
    updateDragSelection();
    if (m_config.autoScroller) {
        const QPointF p = details.globalPosition;
        // The region is a single unit at the pointer: a pointer at (400, 790) gives a 1 by 1
        // rectangle there.
        m_config.autoScroller->setGlobalAutoScrollRegion(QRectF(p.x(), p.y(), 1, 1));
    }
}

void DocumentMouseInteractor::onPanEnd(const DragEndDetails &) { onDragEnd(); }

void DocumentMouseInteractor::onPanCancel() { onDragEnd(); }

// Resets all drag state after an end or a cancel, so nothing leaks into the next drag. The
// selection made so far stays.
void DocumentMouseInteractor::onDragEnd() {
    m_dragStartGlobal.reset();
    m_dragBasePosition.reset();
    m_dragEndGlobal.reset();
    m_wordSelectionUpstream.reset();
    m_wordSelectionDownstream.reset();
    m_expandSelectionDuringDrag = false;
    m_selectionType = SelectionType::position;
    if (m_config.autoScroller)
        m_config.autoScroller->disableAutoScrolling();
}

void DocumentMouseInteractor::updateDragSelection() {
    // The auto-scroller's listener also calls this outside a drag, when these points are empty.
    if (!m_dragEndGlobal || !m_dragStartGlobal)
        return;
    const double delta = m_config.autoScroller ? m_config.autoScroller->autoScrollDelta() : 0;
    // The start is stored as a screen point, but the content under it moves while scrolling. The
    // delta brings it back to the content where the drag began: a converted y of 320 with a delta
    // of -120 becomes 200. The end needs no correction, because it follows the pointer.
    const QPointF start = docOffsetFromGlobal(*m_dragStartGlobal) + QPointF(0, delta);
    const QPointF end = docOffsetFromGlobal(*m_dragEndGlobal);
    selectRegion(start, end);
}

void DocumentMouseInteractor::selectRegion(const QPointF &start, const QPointF &end) {
    auto *layout = docLayout();
    if (!layout)
        return;
    const auto region = layout->getDocumentSelectionInRegion(start, end);
    // The base is pinned to the first position the drag hits, so later scrolling or layout changes
    // cannot shift the anchor.
    if (region && !m_dragBasePosition)
        m_dragBasePosition = region->base();
    std::optional<DocumentPosition> base = m_dragBasePosition;
    std::optional<DocumentPosition> extent;
    if (region)
        extent = region->extent();
    // A region without content clears the selection, but the pinned base remains and the drag
    // resumes from it once content is hit again.
    if (!base || !extent) {
        clearSelection();
        return;
    }
    if (m_selectionType == SelectionType::paragraph) {
        const auto p1 = getParagraphSelection(*base, *layout);
        const auto p2 = getParagraphSelection(*extent, *layout);
        if (!p1 || !p2) {
            clearSelection();
            return;
        }
        // Whole paragraphs stay selected in both directions. Dragging down runs from the start of
        // the first paragraph to the end of the last; dragging up runs from the end of the first
        // to the start of the last.
        if (start.y() < end.y()) {
            base = p1->base();
            extent = p2->extent();
        } else {
            base = p1->extent();
            extent = p2->base();
        }
    } else if (m_selectionType == SelectionType::word) {
        if (m_wordSelectionUpstream && m_wordSelectionDownstream) {
            const auto affinity =
                InspectDocumentAffinity::getAffinityBetween(*m_config.document, *m_wordSelectionUpstream, *extent);
            // The anchor is the far edge of the double-clicked word, so that word stays selected.
            // If it spans 6 to 11, dragging on to a word at 12 to 17 gives 6 to 17, and dragging
            // back to a word at 0 to 5 gives 11 to 0.
            base = affinity == TextAffinity::downstream ? *m_wordSelectionUpstream : *m_wordSelectionDownstream;
            const auto word = getWordSelection(*extent, *layout);
            if (!word) {
                clearSelection();
                return;
            }
            // Puts the ends of the word under the pointer in document order, whichever way round
            // its selection is.
            const auto wordStart =
                InspectDocumentSelection::selectUpstreamPosition(*m_config.document, word->base(), word->extent());
            const auto wordEnd =
                InspectDocumentSelection::selectDownstreamPosition(*m_config.document, word->base(), word->extent());
            extent = affinity == TextAffinity::downstream ? wordEnd : wordStart;
        }
        // Without the edges of a double-clicked word (it selected a block or placed a caret)
        // the drag selects by position.
    }
    // Applied last, so the base of the existing selection replaces the one worked out above,
    // whatever the granularity. The extent still snaps to a word or paragraph.
    if (m_expandSelectionDuringDrag) {
        if (const auto current = currentSelection())
            base = current->base();
    }
    m_config.editor->execute(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection(*base, *extent), SelectionChangeType::expandSelection, SelectionReason::userInteraction));
}

void DocumentMouseInteractor::onMouseMove(const QPointF &globalPosition) {
    updateMouseCursor(globalPosition);
    m_lastHoverOffset = globalPosition;
}

void DocumentMouseInteractor::updateMouseCursor(const QPointF &global) {
    // The text cursor is the fallback when there is no layout, no position or no delegate with an
    // answer. The first delegate that answers decides.
    Qt::CursorShape cursor = Qt::IBeamCursor;
    if (auto *layout = docLayout()) {
        if (const auto position = layout->getDocumentPositionNearestToOffset(docOffsetFromGlobal(global))) {
            for (auto *delegate : m_config.contentTapHandlers) {
                if (const auto answer = delegate->mouseCursorForContentHover(*position)) {
                    cursor = *answer;
                    break;
                }
            }
        }
    }
    // The widget is touched only on a real change, since this runs on each hover move.
    if (cursor != m_mouseCursor) {
        m_mouseCursor = cursor;
        if (m_child)
            m_child->setCursor(cursor);
    }
}

// Content can move or change its behaviour under a resting pointer, so the last hover point is
// evaluated again. It is empty once the pointer has left.
void DocumentMouseInteractor::updateMouseCursorAtLatestOffset() {
    if (m_lastHoverOffset)
        updateMouseCursor(*m_lastHoverOffset);
}

void DocumentMouseInteractor::onSelectionChange(const DocumentSelectionChange &change) {
    // Ignores changes the user did not make and repeats of the last user selection, so neither of
    // them scrolls the view.
    if (change.reason != SelectionReason::userInteraction || change.selection == m_lastUserSelection)
        return;
    m_lastUserSelection = change.selection;
    // Changes arrive queued, so the composer may have moved on since. A cleared selection has
    // nothing to keep visible, even when focus came back meanwhile and restored the caret:
    // that restore is no user move and must leave the reading place alone.
    if (!change.selection)
        return;
    const auto selection = currentSelection();
    if (!selection)
        return;
    auto node = m_config.document->getNodeById(selection->extent().nodeId());
    // Extents in block nodes are not scrolled into view; the code goes on for other nodes.
    if (!node || std::dynamic_pointer_cast<const BlockNode>(node))
        return;
    QPointer<DocumentMouseInteractor> self(this);
    // Waits a frame so that the layout can take in the edit. The selection and the layout are
    // fetched again inside, because either may have changed or gone by then.
    Frames::onNextFrame(this, [this, self] {
        if (!self || !m_config.autoScroller)
            return;
        const auto now = currentSelection();
        auto *layout = docLayout();
        if (!now || !layout)
            return;
        const auto rect = layout->getRectForPosition(now->extent());
        if (!rect)
            return;
        const QPointF topLeft = layout->getGlobalOffsetFromDocumentOffset(rect->topLeft());
        const QPointF bottomRight = layout->getGlobalOffsetFromDocumentOffset(rect->bottomRight());
        m_config.autoScroller->ensureGlobalRectIsVisible(QRectF(topLeft, bottomRight));
    });
}

PointerEvent DocumentMouseInteractor::toPointerEvent(const QMouseEvent &event, PointerEvent::Type type, int pointer) {
    PointerEvent e;
    e.type = type;
    e.pointer = pointer;
    e.globalPosition = event.globalPosition();
    e.localPosition = event.position();
    e.buttons = event.buttons();
    // Qt no longer lists the released button in buttons(). For a lone left button that set is
    // empty on release, so the button is added back to tell the recognizers which one went up.
    if (type == PointerEvent::Type::up)
        e.buttons = event.buttons() | event.button();
    e.kind = PointerDeviceKind::mouse;
    if (const auto *device = event.pointingDevice()) {
        switch (device->type()) {
        case QInputDevice::DeviceType::TouchScreen: e.kind = PointerDeviceKind::touch; break;
        case QInputDevice::DeviceType::TouchPad: e.kind = PointerDeviceKind::trackpad; break;
        case QInputDevice::DeviceType::Stylus: e.kind = PointerDeviceKind::stylus; break;
        default: break;
        }
    }
    return e;
}

bool DocumentMouseInteractor::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_child)
        return QObject::eventFilter(watched, event);
    return handleEvent(event);
}

bool DocumentMouseInteractor::handleEvent(QEvent *event) {
    // Exceptions never reach Qt's event dispatch: an edit that fails leaves the document as
    // its transaction left it and the event counts as handled.
    try {
        return dispatchEvent(event);
    } catch (const std::exception &e) {
        qCWarning(lcEditor).noquote() << "[DocumentMouseInteractor] handleEvent:" << event->type() << "failed:" << e.what();
        event->accept();
        return true;
    }
}

bool DocumentMouseInteractor::dispatchEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // A window system may send the second click's press before this, which the tap sequence
        // counted; the X server's double click comes as this event alone, in place of the press.
        if (m_buttonDown)
            return true;
        [[fallthrough]];
    case QEvent::MouseButtonPress: {
        m_buttonDown = true;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A mouse event carries the current modifiers, so Shift+click works even if the key press
        // itself never reached this application.
        HardwareKeyboard::instance().setModifiers(mouse->modifiers());
        // Each press gets a new pointer id, which the moves and the release that follow reuse.
        const PointerEvent down = toPointerEvent(*mouse, PointerEvent::Type::down, ++m_pointer);
        if (m_tap.isPointerAllowed(down))
            m_tap.addAllowedPointer(down);
        if (m_pan.isPointerAllowed(down))
            m_pan.addAllowedPointer(down);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() == Qt::NoButton) {
            onMouseMove(mouse->globalPosition());
            // Hover moves are not consumed, so the widget still receives them.
            return false;
        }
        const PointerEvent move = toPointerEvent(*mouse, PointerEvent::Type::move, m_pointer);
        m_tap.handleEvent(move);
        const bool wasActive = m_pan.isActive();
        m_pan.handleEvent(move);
        // The move that activates the pan also withdraws this pointer from the tap sequence, so
        // releasing after a drag does not count as a tap. Comparing the state before and after
        // makes this happen once per drag.
        if (!wasActive && m_pan.isActive())
            m_tap.rejectGesture(m_pointer);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        m_buttonDown = false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        HardwareKeyboard::instance().setModifiers(mouse->modifiers());
        const PointerEvent up = toPointerEvent(*mouse, PointerEvent::Type::up, m_pointer);
        m_pan.handleEvent(up);
        m_tap.handleEvent(up);
        return true;
    }
    case QEvent::Leave:
        // Forgotten so that later scrolling does not set a cursor for a pointer that is no longer
        // over the widget.
        m_lastHoverOffset.reset();
        return false;
    default:
        return false;
    }
}

} // namespace folivane
