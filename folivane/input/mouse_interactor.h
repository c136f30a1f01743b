#pragma once
// The pointer layer of the editor in its mouse mode: clicks place the caret, double and
// triple clicks select words and paragraphs, drags select and auto-scroll, hovering picks
// the cursor. Content tap delegates are asked first.
#include "folivane/editor/composer.h"
#include "folivane/input/content_tap_delegate.h"
#include "folivane/input/focus_node.h"
#include "folivane/input/pan_gesture_recognizer.h"
#include "folivane/input/tap_sequence_gesture_recognizer.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QMouseEvent;

namespace folivane {

class VisualDocumentLayout;
class Editor;
class MutableDocument;

// What the mouse interactor needs of the view's auto-scroll controller.
class DragAutoScroller {
public:
    virtual ~DragAutoScroller() = default;
    virtual void enableAutoScrolling() = 0;
    virtual void disableAutoScrolling() = 0;
    virtual void setGlobalAutoScrollRegion(const QRectF &region) = 0;
    // The scroll offset when auto-scrolling began minus the current one.
    virtual double autoScrollDelta() const = 0;
    virtual void ensureGlobalRectIsVisible(const QRectF &rect) = 0;
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int handle) = 0;
};

enum class SelectionType { position, word, paragraph };

struct DocumentMouseInteractorConfig {
    FocusNode *focusNode = nullptr;
    Editor *editor = nullptr;
    MutableDocument *document = nullptr;
    std::function<VisualDocumentLayout *()> getDocumentLayout;
    MutableDocumentComposer *composer = nullptr; // its selection changes and selection notifier
    std::vector<ContentTapDelegate *> contentTapHandlers;
    DragAutoScroller *autoScroller = nullptr;
    bool fillViewport = false;
    QWidget *child = nullptr; // the widget whose mouse events are handled
    InputClock *clock = nullptr;
    // Install an event filter on `child`; off when the view hands the events over itself.
    bool filterWidgetEvents = true;
};

class DocumentMouseInteractor final : public QObject {
    Q_OBJECT
public:
    explicit DocumentMouseInteractor(DocumentMouseInteractorConfig config, QObject *parent = nullptr);
    ~DocumentMouseInteractor() override;

    void update(DocumentMouseInteractorConfig config);

    SelectionType selectionType() const { return m_selectionType; }
    Qt::CursorShape mouseCursor() const { return m_mouseCursor; }

    // Recognizer callbacks.
    void onTapUp(const TapDetails &details);
    void onDoubleTapDown(const TapDetails &details);
    void onDoubleTap();
    void onTripleTapDown(const TapDetails &details);
    void onTripleTap();
    void onPanStart(const DragStartDetails &details);
    void onPanUpdate(const DragUpdateDetails &details);
    void onPanEnd(const DragEndDetails &details);
    void onPanCancel();
    void onMouseMove(const QPointF &globalPosition);

    // A mouse, hover or leave event of the document widget; true when consumed.
    bool handleEvent(QEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool dispatchEvent(QEvent *event);
    VisualDocumentLayout *docLayout() const;
    std::optional<DocumentSelection> currentSelection() const;
    bool isShiftPressed() const;
    QPointF docOffsetFromGlobal(const QPointF &global) const;
    void requestFocus();
    bool askDelegates(int kind, const QPointF &global);
    void placeCaretAt(const DocumentPosition &position);
    void selectWith(const DocumentSelection &selection, bool asPlaceCaret = false);
    void extendTo(const DocumentPosition &position);
    void clearSelection();
    bool selectWordAt(const DocumentPosition &position);
    bool selectBlockAt(const DocumentPosition &position);
    bool selectParagraphAt(const DocumentPosition &position);
    void onDragEnd();
    void updateDragSelection();
    void selectRegion(const QPointF &start, const QPointF &end);
    void updateMouseCursor(const QPointF &global);
    void updateMouseCursorAtLatestOffset();
    void onSelectionChange(const DocumentSelectionChange &change);
    void attachListeners();
    void detachListeners();
    static PointerEvent toPointerEvent(const QMouseEvent &event, PointerEvent::Type type, int pointer);

    DocumentMouseInteractorConfig m_config;
    TapSequenceGestureRecognizer m_tap;
    PanGestureRecognizer m_pan;
    std::optional<DocumentSelection> m_lastUserSelection;
    SelectionType m_selectionType = SelectionType::position;
    std::optional<QPointF> m_dragStartGlobal;
    std::optional<DocumentPosition> m_dragBasePosition;
    std::optional<QPointF> m_dragEndGlobal;
    bool m_expandSelectionDuringDrag = false;
    std::optional<DocumentPosition> m_wordSelectionUpstream;
    std::optional<DocumentPosition> m_wordSelectionDownstream;
    std::optional<PointerDeviceKind> m_panDeviceKind;
    Qt::CursorShape m_mouseCursor = Qt::IBeamCursor;
    std::optional<QPointF> m_lastHoverOffset;
    QMetaObject::Connection m_selectionSubscription;
    std::vector<QMetaObject::Connection> m_delegateConnections;
    int m_autoScrollListenerA = 0;
    int m_autoScrollListenerB = 0;
    int m_pointer = 0;
    // A press came and its release has not: a double-click event then is no press of its own.
    bool m_buttonDown = false;
    QPointer<QWidget> m_child;
};

} // namespace folivane
