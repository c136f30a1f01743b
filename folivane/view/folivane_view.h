#pragma once

#include "folivane/editor/common_editor_operations.h"
#include "folivane/layout/inline_spans.h"
#include "folivane/layout/layout_presenter.h"
#include "folivane/layout/notifiers.h"
#include "folivane/layout/style_phases.h"
#include "folivane/layout/stylesheet.h"
#include "folivane/view/auto_scroll_controller.h"
#include "folivane/view/content_layers.h"
#include "folivane/view/document_scroller.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/scrollbar.h"
#include "folivane/view/single_column_document_layout.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace folivane {

class Editor;
class MutableDocument;
class MutableDocumentComposer;
class FolivaneView;

enum class DocumentGestureMode { mouse, android, iOS };
enum class TextInputSource { ime };

// The editor's current document layout with its full geometry contract.
inline VisualDocumentLayout *visualDocumentLayout(const FolivaneContext &context) {
    return dynamic_cast<VisualDocumentLayout *>(context.documentLayout());
}

// Takes the view's events: mouse, keys, input method, focus, touch, hover. Event positions
// are in the viewport's coordinates (FolivaneView::viewportToDocument converts them).
class DocumentInputHandler {
public:
    virtual ~DocumentInputHandler() = default;
    // True when the event was handled and must go no further.
    virtual bool handleEvent(QEvent *event) = 0;
    // An answer for the platform input method, or an invalid QVariant to pass.
    virtual QVariant inputMethodQuery(Qt::InputMethodQuery query, const QVariant &argument) const {
        Q_UNUSED(query)
        Q_UNUSED(argument)
        return {};
    }
};

using FolivaneLayerBuilder = std::function<std::unique_ptr<ContentLayer>(FolivaneContext &)>;
using InputHandlerBuilder = std::function<std::unique_ptr<DocumentInputHandler>(FolivaneView &, FolivaneContext &)>;

// The editor view's configuration.
struct Folivane {
    Editor *editor = nullptr;
    // The caller's scroll controller; the view makes its own when none is given.
    ScrollController *scrollController = nullptr;
    StylesheetPtr stylesheet = defaultStylesheet();
    SelectionStyles selectionStyles;
    std::vector<StylePhasePtr> customStylePhases;
    // The caller's builders; the view appends the unknown-node builder itself.
    ComponentBuilders componentBuilders;
    std::vector<FolivaneLayerBuilder> documentOverlayBuilders;
    // Layers painted under the content (paper, ruled lines), in list order.
    std::vector<FolivaneLayerBuilder> documentUnderlayBuilders;
    DocumentGestureMode gestureMode = DocumentGestureMode::mouse;
    // The quote-width policy for every text of the document.
    QuotePolicy quotePolicy;
    // Sections shown as rows of columns; none lays every block out in one column.
    ResolveRowGroups resolveRowGroups;
    // Whether a content change of a node may change the row groups; none: any may.
    std::function<bool(const QString &)> rowGroupsAffectedBy;
    // Nodes whose content no other node's view model reads: a content change rebuilds them
    // alone (none: the neighbours of a changed node are rebuilt with it).
    std::function<bool(const DocumentNode &)> contentReadByNoNeighbour;
    // A long document may be laid out lazily, with these estimates (none: the components' own).
    bool lazyLayoutAllowed = true;
    // The block whose floating chrome lies under a document offset, if any.
    std::function<std::optional<QString>(QPointF)> ownerNodeAt;
    std::optional<LazyBlockEstimator> lazyEstimator;
    QString inputName;
    // The slots the desktop and touch wiring fill: the gesture interactor and the text
    // input system get the view's events (text input first); a slot left empty passes.
    InputHandlerBuilder gestureInteractorBuilder;
    InputHandlerBuilder textInputSystemBuilder;
    // Mixes in other behaviour at construction (focus policy, decorations).
    std::function<void(FolivaneView &, FolivaneContext &)> onViewCreated;
};

// The block editor's view: assembles the edit context, the presenter with its style
// phases, the document layout, content layers and scrolling, and shows the document.
class FolivaneView : public QWidget {
    Q_OBJECT
public:
    explicit FolivaneView(Folivane config, QWidget *parent = nullptr);
    ~FolivaneView() override;

    // A new configuration: re-creates what the changed fields need.
    void setConfig(Folivane config);
    const Folivane &config() const { return m_config; }

    FolivaneContext &editContext() { return *m_editContext; }
    SingleColumnLayoutPresenter &presenter() { return *m_presenter; }
    SingleColumnDocumentLayout &documentLayout() { return *m_documentLayout; }
    ContentLayers &contentLayers() { return *m_layers; }
    SingleColumnLayoutSelectionStyler &selectionStyler() { return *m_selectionStyler; }
    ScrollController &scrollController() { return *m_scrollController; }
    ScrollPosition &scrollPosition() { return *m_scrollPosition; }
    AutoScrollController &autoScrollController() { return m_autoScroll; }
    DocumentScroller &documentScroller() { return *m_scroller; }
    SignalNotifier &scrollChangeSignal() { return m_scrollChangeSignal; }
    const SelectionLayerLinks &selectionLinks() const { return m_selectionLinks; }
    QWidget *viewport() const { return m_viewport; }
    // The position that scrolls the document: the outer scroll view's when the editor sits
    // inside one, else the view's own.
    ScrollPosition &documentScrollPosition() { return m_ancestorPosition ? *m_ancestorPosition : *m_scrollPosition; }
    QAbstractScrollArea *ancestorScrollArea() const { return m_ancestorScrollArea; }
    RawScrollbarWithCustomPhysics *scrollbar() const { return m_scrollbar; }
    DocumentInputHandler *gestureInteractor() const { return m_gestureInteractor.get(); }
    DocumentInputHandler *textInputSystem() const { return m_textInputSystem.get(); }
    DocumentGestureMode gestureMode() const { return m_config.gestureMode; }

    QPointF viewportToDocument(QPointF viewportPoint) const;
    QPointF documentToViewport(QPointF documentPoint) const;
    QRectF documentToViewport(const QRectF &documentRect) const;
    // Shows the document at a scale: it is laid out at the viewport's width divided by the
    // scale and painted, hit tested and scrolled in document units, so the viewport shows
    // that much less (or more) of it. Offsets of the scroll position stay document units.
    void setContentScale(double scale);
    double contentScale() const { return m_contentScale; }
    // The least height the document scrolls over (a page taller than its text), in
    // document units.
    void setMinimumContentHeight(double height);
    double contentHeight() const;
    // Lays out now whatever edits left pending (normally done before painting).
    void ensureLaidOut();
    // Scrolls over `durationMs` to the offset `offsetOf` answers, asked again after every step
    // is laid out: blocks that take their real heights on the way (a long document sized by
    // estimate) move the target, and the scroll follows it and ends on it. None: the scroll
    // stays where it is.
    void animateToDocumentOffset(std::function<std::optional<double>()> offsetOf, int durationMs);
    void recomputeIfLayoutShouldShowCaret();

    // Used by the viewport.
    bool dispatchInput(QEvent *event);
    QVariant dispatchInputMethodQuery(Qt::InputMethodQuery query, const QVariant &argument) const;
    void paintViewport(QPainter &painter, const QRegion &dirty);
    // The parts of the viewport painted since the last call (what the paint events asked for).
    QRegion takePaintedRegion() { return std::exchange(m_paintedRegion, QRegion()); }

signals:
    // The document was laid out again (after an edit, a selection change or a resize).
    void documentLaidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Runs a pending layout pass right before the window paints, so that what it changed is
    // painted in the same frame.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createEditContext();
    void createLayoutPresenter();
    void buildOverlays();
    void buildInputSlots();
    // A new layout painted whole (a new configuration, scale, size or scroll view).
    void scheduleLayout();
    // The document layout wants a new layout (an edit, a selection change): it runs from the
    // event loop before the next paint, which paints again only what it changed.
    void requestLayoutPass();
    void runLayoutPass();
    // Asks a paint of the document rectangles (none: the whole viewport).
    void repaintDocumentRects(const std::optional<std::vector<QRectF>> &rects);
    // Tells the document layout which band of the document shows now.
    void updateVisibleBand();
    void applyScrollExtents();
    void refreshAncestorScrollable();

    Folivane m_config;
    Editor *m_editor;
    MutableDocument *m_document;
    MutableDocumentComposer *m_composer;
    // The composer whose selection keeps its blocks laid out for real, and its listener.
    MutableDocumentComposer *m_pinComposer = nullptr;
    int m_pinListener = 0;
    void listenToSelectionPins();
    std::unique_ptr<ScrollController> m_ownScrollController;
    ScrollController *m_scrollController;
    std::unique_ptr<ScrollPosition> m_scrollPosition;
    AutoScrollController m_autoScroll;
    TimerTickerProvider m_tickerProvider;
    SelectionLayerLinks m_selectionLinks;
    std::shared_ptr<DocumentLayoutEditable> m_documentLayoutEditable;
    std::unique_ptr<DocumentScroller> m_scroller;
    SignalNotifier m_scrollChangeSignal;
    std::unique_ptr<FolivaneContext> m_editContext;
    std::unique_ptr<CommonEditorOperations> m_commonOps;
    std::shared_ptr<CustomUnderlineStyler> m_customUnderlineStyler = std::make_shared<CustomUnderlineStyler>();
    std::shared_ptr<SingleColumnLayoutSelectionStyler> m_selectionStyler;
    std::unique_ptr<SingleColumnLayoutPresenter> m_presenter;
    std::unique_ptr<SingleColumnDocumentLayout> m_documentLayout;
    std::unique_ptr<ContentLayers> m_layers;
    std::unique_ptr<DocumentInputHandler> m_gestureInteractor;
    std::unique_ptr<DocumentInputHandler> m_textInputSystem;
    QWidget *m_viewport = nullptr;
    RawScrollbarWithCustomPhysics *m_scrollbar = nullptr;
    // The vertical scroll view around the editor, when there is one: it scrolls the document.
    QPointer<QAbstractScrollArea> m_ancestorScrollArea;
    std::unique_ptr<ScrollPosition> m_ancestorPosition;
    bool m_layoutPending = true;
    bool m_layoutPassPosted = false;
    QPointer<QWidget> m_frameWindow;
    bool m_repaintWhole = true;
    QRegion m_paintedRegion;
    bool m_scrollableAttached = false;
    double m_contentScale = 1;
    double m_minimumContentHeight = 0;
};

} // namespace folivane
