/*
 * Hosts an editor's document in a widget: it builds the style pipeline, the layout, its layers and
 * the input slots, and connects them to scrolling. A child viewport widget receives the Qt events,
 * offers input to the slots and asks the view to paint. Changes mark a layout as pending and post
 * one pass; ensureLaidOut() does the work, whether reached from that pass, a paint, a resize or a
 * mouse press. It lays out the content, realizes estimated blocks near the visible band, updates
 * the scroll extents and then repaints. Geometry is kept in document units and converted through
 * the content scale and scroll offset.
 */
#include "folivane/view/folivane_view.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/layout/block_components.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/network_image_loader.h"
#include "folivane/view/scrollable_finder.h"
#include "folivane/view/selection_leaders_layer.h"

#include <QFocusEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <QWheelEvent>

#include <stdexcept>

namespace folivane {

Q_LOGGING_CATEGORY(lcView, "folivane.view", QtWarningMsg)

namespace {
const char *noDocument = "No Document is available to Folivane. The Editor given to Folivane must contain a "
                         "MutableDocument in the set of Editables.";
const char *noComposer = "No DocumentComposer is available to Folivane. The Editor given to Folivane must contain a "
                         "MutableDocumentComposer in the set of Editables.";

// The area that shows the document; hands every event to the view's input slots first.
class DocumentViewport : public QWidget {
public:
    // With WA_OpaquePaintEvent Qt doesn't clear the background, so paintViewport() has to fill the
    // whole dirty area. Mouse tracking delivers moves without a pressed button, which the hover
    // handling in dispatchInput() depends on.
    explicit DocumentViewport(FolivaneView *view) : QWidget(view), m_view(view) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setCursor(Qt::IBeamCursor);
    }
    // The viewport is a child widget, deleted by QWidget's destructor after the view's own members
    // are gone. Clearing the pointer makes late events and input method queries fall back to
    // QWidget.
    void detachView() { m_view = nullptr; }

protected:
    // Failures of edits or layout stop here: they never travel into Qt's event dispatch.
    bool event(QEvent *e) override {
        try {
            return handle(e);
        } catch (const std::exception &error) {
            // A failed event is reported as handled, so Qt doesn't pass it on to the parent
            // widget.
            qCWarning(lcView).noquote() << "[DocumentViewport] event" << e->type() << "failed:" << error.what();
            return true;
        }
    }
    // Paint, resize, polish, show and hide events skip the input slots. Other events are offered
    // to dispatchInput() first, and wheel scrolling and the QWidget defaults apply only to what it
    // leaves.
    bool handle(QEvent *e) {
        if (!m_view) return QWidget::event(e);
        switch (e->type()) {
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::Show:
        case QEvent::Hide:
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const bool handled = m_view->dispatchInput(e);
            // The caret follows focus even when a slot handled the event, so this runs before the
            // early return.
            m_view->recomputeIfLayoutShouldShowCaret();
            if (handled) return true;
            break;
        }
        default:
            if (m_view->dispatchInput(e)) return true;
        }
        if (e->type() == QEvent::Wheel) {
            auto *w = static_cast<QWheelEvent *>(e);
            ScrollPosition &p = m_view->scrollPosition();
            if (p.physics().shouldAcceptUserOffset(p)) {
                // A pixel delta is preferred when the device reports one. Otherwise a wheel notch
                // of 120 counts as 50 viewport pixels: turning up gives -50, which at content
                // scale 2 becomes -25 document units.
                const double delta = w->pixelDelta().isNull() ? -w->angleDelta().y() / 120.0 * 50.0 : -w->pixelDelta().y();
                p.pointerScroll(delta / m_view->contentScale());
            }
            w->accept();
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *e) override {
        if (!m_view) return;
        QPainter painter(this);
        try {
            m_view->paintViewport(painter, e->region());
        } catch (const std::exception &error) {
            qCWarning(lcView).noquote() << "[DocumentViewport] painting the document failed:" << error.what();
        }
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        if (m_view) {
            const QVariant v = m_view->dispatchInputMethodQuery(query, QVariant());
            // An invalid QVariant means that no slot answered, and the query falls through to
            // QWidget.
            if (v.isValid()) return v;
        }
        return QWidget::inputMethodQuery(query);
    }

private:
    FolivaneView *m_view;
};
} // namespace

FolivaneView::FolivaneView(Folivane config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    m_editor = m_config.editor;
    if (!m_editor || !m_editor->maybeDocument()) throw std::runtime_error(noDocument);
    if (!m_editor->maybeComposer()) throw std::runtime_error(noComposer);
    m_document = m_editor->maybeDocument();
    m_composer = m_editor->maybeComposer();

    // The fallback controller is also written into the config, so code that reads
    // m_config.scrollController finds one.
    if (!m_config.scrollController) {
        m_ownScrollController = std::make_unique<ScrollController>();
        m_config.scrollController = m_ownScrollController.get();
    }
    m_scrollController = m_config.scrollController;
    m_scrollPosition = std::make_unique<ScrollPosition>();
    m_scrollController->attach(m_scrollPosition.get());
    m_scrollPosition->addListener([this] {
        if (m_viewport) m_viewport->update();
    });

    // Images from the web once an editor view exists, unless the application chose a loader.
    if (typeid(ImageLoader::instance()) == typeid(ImageLoader)) ImageLoader::setInstance(std::make_shared<NetworkImageLoader>());

    m_viewport = new DocumentViewport(this);
    setFocusProxy(m_viewport);

    // The lambda reads m_documentLayout when asked, so it can be registered before the layout
    // exists and yields null until then.
    m_documentLayoutEditable =
        std::make_shared<DocumentLayoutEditable>([this]() -> DocumentLayout * { return m_documentLayout.get(); });
    m_editor->context().put(QStringLiteral("layout"), m_documentLayoutEditable);

    // The order matters: createLayoutPresenter() passes the edit context to the layer builders,
    // and listenToSelectionPins() writes to the layout at once.
    createEditContext();
    createLayoutPresenter();
    listenToSelectionPins();

    m_scrollbar = createScrollbarWithCustomPhysics(m_scrollController, std::make_shared<ScrollPhysics>(),
                                                   TargetPlatform::linuxDesktop, this);
    buildInputSlots();
    if (m_config.onViewCreated) m_config.onViewCreated(*this, *m_editContext);

    // The scroll position is in charge once the first frame is out.
    Frames::onNextFrame(this, [this] {
        refreshAncestorScrollable();
        m_autoScroll.attachScrollable(
            &m_tickerProvider,
            [this]() -> QWidget * { return m_ancestorScrollArea ? m_ancestorScrollArea->viewport() : m_viewport; },
            [this]() -> ScrollPosition * { return &documentScrollPosition(); },
            [this] { return m_ancestorScrollArea ? 1.0 : m_contentScale; });
        m_scroller->attach(&documentScrollPosition());
        // Set last, so that the refreshAncestorScrollable() call above only finds the outer scroll
        // area and leaves the attaching to this block.
        m_scrollableAttached = true;
    });
}

FolivaneView::~FolivaneView() {
    if (m_frameWindow) m_frameWindow->removeEventFilter(this);
    static_cast<DocumentViewport *>(m_viewport)->detachView();
    if (m_pinComposer) m_pinComposer->selectionNotifier().removeListener(m_pinListener);
    delete m_scrollbar;
    m_scrollbar = nullptr;
    m_gestureInteractor.reset();
    m_textInputSystem.reset();
    if (m_editor) m_editor->context().remove(QStringLiteral("layout"), m_documentLayoutEditable.get());
    m_autoScroll.dispose();
    m_scroller->detach();
    // Borrowers go first: the layers hold a raw pointer to the layout, and the layout was given a
    // raw pointer to the presenter.
    m_layers.reset();
    m_documentLayout.reset();
    m_presenter.reset();
    if (m_scrollController) m_scrollController->detach(m_scrollPosition.get());
}

// Builds the scroller, the common operations and the context that lends them to layers and input
// slots. The context holds raw pointers to them, so all three are replaced together when the
// editor changes.
void FolivaneView::createEditContext() {
    if (m_scroller) m_scroller->dispose();
    auto scroller = std::make_unique<DocumentScroller>();
    scroller->addScrollChangeListener([this] { m_scrollChangeSignal.notifyListeners(); });
    // During construction this is skipped and the first frame attaches the scroller; after an
    // editor change the new scroller is attached at once.
    if (m_scrollableAttached) scroller->attach(&documentScrollPosition());
    m_scroller = std::move(scroller);
    const DocumentLayoutResolver resolver = [this]() -> DocumentLayout * { return m_documentLayout.get(); };
    m_commonOps = std::make_unique<CommonEditorOperations>(*m_editor, *m_document, *m_composer, resolver);
    auto context = std::make_unique<FolivaneContext>();
    context->editor = m_editor;
    context->document = m_document;
    context->layoutResolver = resolver;
    context->composer = m_composer;
    context->scroller = m_scroller.get();
    context->commonOps = m_commonOps.get();
    m_editContext = std::move(context);
}

void FolivaneView::createLayoutPresenter() {
    auto stylesheetStyler = std::make_shared<SingleColumnStylesheetStyler>(m_config.stylesheet);
    auto perComponent = std::make_shared<SingleColumnLayoutCustomComponentStyler>();
    m_selectionStyler =
        std::make_shared<SingleColumnLayoutSelectionStyler>(*m_document, m_composer->selectionNotifier(),
                                                            m_config.selectionStyles);
    // The phases stand in a fixed order: stylesheet, per-component styles, custom underlines, the
    // config's own phases, the composing region and last the selection.
    std::vector<StylePhasePtr> pipeline{stylesheetStyler, perComponent, m_customUnderlineStyler};
    pipeline.insert(pipeline.end(), m_config.customStylePhases.begin(), m_config.customStylePhases.end());
    pipeline.push_back(std::make_shared<SingleColumnLayoutComposingRegionStyler>(m_composer->composingRegion(), *m_document));
    pipeline.push_back(m_selectionStyler);

    ComponentBuilders builders = m_config.componentBuilders;
    builders.push_back(std::make_shared<UnknownComponentBuilder>());

    auto presenter = std::make_unique<SingleColumnLayoutPresenter>(*m_document, builders, std::move(pipeline));
    presenter->setContentReadByNoNeighbour(m_config.contentReadByNoNeighbour);
    // The layout object is created once and kept when the presenter changes, so m_layers and the
    // coordinate lambdas stay bound to the same one.
    if (!m_documentLayout) {
        m_documentLayout = std::make_unique<SingleColumnDocumentLayout>(presenter.get(), builders);
        m_documentLayout->setOnBuildScheduled([this] { requestLayoutPass(); });
        m_documentLayout->setQuotePolicy(m_config.quotePolicy);
        m_documentLayout->setCoordinateMapping(
            [this](QPointF p) { return QPointF(m_viewport->mapToGlobal(documentToViewport(p))); },
            [this](QPointF p) { return viewportToDocument(m_viewport->mapFromGlobal(p)); },
            [this](QPointF p) { return QPointF(m_viewport->mapTo(window(), documentToViewport(p))); },
            [this](QPointF p) { return viewportToDocument(m_viewport->mapFrom(window(), p)); });
        m_layers = std::make_unique<ContentLayers>(m_documentLayout.get());
    } else {
        m_documentLayout->setComponentBuilders(builders);
        // The layout gets the new presenter before the assignment to m_presenter below destroys
        // the old one; in the other order it would hold a dangling pointer in between.
        m_documentLayout->setPresenter(presenter.get());
    }
    m_documentLayout->setResolveRowGroups(m_config.resolveRowGroups);
    m_documentLayout->setRowGroupsAffectedBy(m_config.rowGroupsAffectedBy);
    m_documentLayout->setLazyLayoutAllowed(m_config.lazyLayoutAllowed);
    m_documentLayout->setOwnerNodeAt(m_config.ownerNodeAt);
    m_documentLayout->setEstimator(m_config.lazyEstimator);
    m_presenter = std::move(presenter);
    buildOverlays();
    scheduleLayout();
    recomputeIfLayoutShouldShowCaret();
}

void FolivaneView::buildOverlays() {
    std::vector<std::unique_ptr<ContentLayer>> overlays;
    overlays.push_back(std::make_unique<SelectionLeadersDocumentLayer>(
        *m_document, m_composer->selectionNotifier(), m_selectionLinks, [this] {
            // The leaders paint nothing: what the selection shows comes with the blocks' layout.
            m_layers->rebuildLayers();
        }));
    // A builder may return null to add no layer for this context.
    for (const auto &builder : m_config.documentOverlayBuilders)
        if (auto layer = builder(*m_editContext)) overlays.push_back(std::move(layer));
    m_layers->setOverlays(std::move(overlays));
    std::vector<std::unique_ptr<ContentLayer>> underlays;
    for (const auto &builder : m_config.documentUnderlayBuilders)
        if (auto layer = builder(*m_editContext)) underlays.push_back(std::move(layer));
    m_layers->setUnderlays(std::move(underlays));
    // This does nothing while a content layout is pending; the layers are then built at the end of
    // that layout.
    m_layers->rebuildLayers();
}

void FolivaneView::buildInputSlots() {
    m_textInputSystem = m_config.textInputSystemBuilder ? m_config.textInputSystemBuilder(*this, *m_editContext) : nullptr;
    m_gestureInteractor =
        m_config.gestureInteractorBuilder ? m_config.gestureInteractorBuilder(*this, *m_editContext) : nullptr;
}

// Applies a new config with as little rebuilding as the change allows. A new editor replaces the
// context, presenter, selection listener and input slots; a new stylesheet replaces the presenter;
// otherwise only the component builders and layers are renewed. The input slots are not rebuilt
// while the editor stays the same.
void FolivaneView::setConfig(Folivane config) {
    Folivane old = std::move(m_config);
    m_config = std::move(config);
    // A config without a controller keeps the view's own one if it made one, else the controller
    // used so far.
    if (!m_config.scrollController) m_config.scrollController = m_ownScrollController ? m_ownScrollController.get() : old.scrollController;
    if (m_config.editor != old.editor) {
        Editor *editor = m_config.editor;
        if (!editor || !editor->maybeDocument()) throw std::runtime_error(noDocument);
        if (!editor->maybeComposer()) throw std::runtime_error(noComposer);
        if (old.editor) old.editor->context().remove(QStringLiteral("layout"), m_documentLayoutEditable.get());
        m_editor = editor;
        m_document = editor->maybeDocument();
        m_composer = editor->maybeComposer();
        m_documentLayoutEditable =
            std::make_shared<DocumentLayoutEditable>([this]() -> DocumentLayout * { return m_documentLayout.get(); });
        m_editor->context().put(QStringLiteral("layout"), m_documentLayoutEditable);
        createEditContext();
        createLayoutPresenter();
        listenToSelectionPins();
        buildInputSlots();
    } else {
        // Changed selection styles are set on the existing styler, so they alone don't cost a new
        // presenter.
        if (m_config.selectionStyles != old.selectionStyles) m_selectionStyler->setSelectionStyles(m_config.selectionStyles);
        if (m_config.stylesheet != old.stylesheet) {
            createLayoutPresenter();
        } else {
            // Builders and layers are read afresh; the presenter stays.
            ComponentBuilders builders = m_config.componentBuilders;
            builders.push_back(std::make_shared<UnknownComponentBuilder>());
            m_documentLayout->setComponentBuilders(std::move(builders));
            buildOverlays();
        }
    }
    // These are set again because the path that keeps the presenter doesn't go through
    // createLayoutPresenter().
    m_documentLayout->setQuotePolicy(m_config.quotePolicy);
    m_documentLayout->setResolveRowGroups(m_config.resolveRowGroups);
    m_documentLayout->setRowGroupsAffectedBy(m_config.rowGroupsAffectedBy);
    m_documentLayout->setLazyLayoutAllowed(m_config.lazyLayoutAllowed);
    m_documentLayout->setOwnerNodeAt(m_config.ownerNodeAt);
    m_documentLayout->setEstimator(m_config.lazyEstimator);
    if (m_presenter)
        m_presenter->setContentReadByNoNeighbour(m_config.contentReadByNoNeighbour);
    if (m_config.scrollController != m_scrollController) {
        m_scrollController->detach(m_scrollPosition.get());
        m_scrollController = m_config.scrollController;
        m_scrollController->attach(m_scrollPosition.get());
    }
    recomputeIfLayoutShouldShowCaret();
    scheduleLayout();
}

// m_pinComposer remembers which composer holds the listener: after an editor change m_composer
// already names the new one, while m_pinListener is still an id of the old.
void FolivaneView::listenToSelectionPins() {
    if (m_pinComposer) m_pinComposer->selectionNotifier().removeListener(m_pinListener);
    m_pinComposer = m_composer;
    auto update = [this] {
        const auto &selection = m_pinComposer->selectionNotifier().value();
        if (selection)
            m_documentLayout->setSelectionNodes(selection->base().nodeId(), selection->extent().nodeId());
        else
            m_documentLayout->setSelectionNodes(QString(), QString());
    };
    m_pinListener = m_pinComposer->selectionNotifier().addListener(update);
    // The listener reports later changes only, so the current selection is applied here once.
    update();
}

void FolivaneView::recomputeIfLayoutShouldShowCaret() {
    if (!m_selectionStyler) return;
    const bool focused = m_viewport && m_viewport->hasFocus();
    m_selectionStyler->setShouldDocumentShowCaret(focused && m_config.gestureMode == DocumentGestureMode::mouse);
}

// Divides by the scale, then adds the offset, which is in document units: at scale 2 and offset
// 100, viewport point (40, 60) is document point (20, 130). documentToViewport() reverses it: (130
// - 100) * 2 = 60.
QPointF FolivaneView::viewportToDocument(QPointF p) const {
    return QPointF(p.x() / m_contentScale, p.y() / m_contentScale + m_scrollPosition->pixels());
}
QPointF FolivaneView::documentToViewport(QPointF p) const {
    return QPointF(p.x() * m_contentScale, (p.y() - m_scrollPosition->pixels()) * m_contentScale);
}
QRectF FolivaneView::documentToViewport(const QRectF &r) const {
    return QRectF(documentToViewport(r.topLeft()), r.size() * m_contentScale);
}

void FolivaneView::setContentScale(double scale) {
    // Written as a negation so that NaN is rejected too, since every comparison with NaN is false.
    if (!(scale > 0) || !std::isfinite(scale) || scale == m_contentScale) return;
    m_contentScale = scale;
    // The document's width changes with the scale; the offset stays where it is in the
    // document, so the top of the view keeps showing the same line.
    scheduleLayout();
}

void FolivaneView::setMinimumContentHeight(double height) {
    if (height == m_minimumContentHeight) return;
    m_minimumContentHeight = height;
    scheduleLayout();
}

double FolivaneView::contentHeight() const { return std::max(m_documentLayout->height(), m_minimumContentHeight); }

// Asks for a layout followed by a repaint of the whole viewport. requestLayoutPass() alone
// repaints just the rectangles the layout reports, unless blocks were realized or the content
// moved.
void FolivaneView::scheduleLayout() {
    m_repaintWhole = true;
    requestLayoutPass();
}

// Two flags work together: m_layoutPending says that a layout is due, m_layoutPassPosted that a
// pass is already on its way. Repeated requests before the pass runs therefore share one.
void FolivaneView::requestLayoutPass() {
    m_layoutPending = true;
    if (m_layoutPassPosted) return;
    m_layoutPassPosted = true;
    // The pass runs when the window is about to paint (a pixel asked for brings that on), or
    // from the event loop when no paint comes first.
    if (m_viewport && isVisible()) {
        QWidget *window = m_viewport->window();
        // The view may have been moved to another top-level window since the last request, so the
        // event filter moves along.
        if (window != m_frameWindow) {
            if (m_frameWindow) m_frameWindow->removeEventFilter(this);
            m_frameWindow = window;
            window->installEventFilter(this);
        }
        m_viewport->update(QRect(0, 0, 1, 1));
    }
    // If the event filter ran the pass first, this queued call finds nothing pending and returns,
    // or serves a newer request early.
    QMetaObject::invokeMethod(this, [this] { runLayoutPass(); }, Qt::QueuedConnection);
}

bool FolivaneView::eventFilter(QObject *watched, QEvent *event) {
    // Running the pass before the window handles its UpdateRequest lets the areas it marks join
    // the same paint. The event itself still goes on.
    if (watched == m_frameWindow && event->type() == QEvent::UpdateRequest && m_layoutPassPosted) runLayoutPass();
    return QWidget::eventFilter(watched, event);
}

void FolivaneView::runLayoutPass() {
    m_layoutPassPosted = false;
    if (!m_layoutPending) return;
    try {
        ensureLaidOut();
    } catch (const std::exception &error) {
        qCWarning(lcView).noquote() << "[FolivaneView] laying out the document failed:" << error.what();
        // When the layout throws, ensureLaidOut() leaves it pending, and the paint asked for here
        // tries it again.
        if (m_viewport) m_viewport->update();
    }
}

// No value means the whole viewport, while an empty list means that nothing needs repainting.
void FolivaneView::repaintDocumentRects(const std::optional<std::vector<QRectF>> &rects) {
    if (!m_viewport) return;
    if (!rects) {
        m_viewport->update();
        return;
    }
    const QRect bounds = m_viewport->rect();
    QRegion region;
    for (const QRectF &r : *rects) {
        // The pixels whose centres the rectangle holds: what a fill of it paints.
        const QRectF shown = documentToViewport(r).intersected(QRectF(bounds));
        // Rounding both edges picks the pixels by their centres: 10.4 to 20.6 covers pixels 10 to
        // 20. A sliver from 10.6 to 11.2 gives left 11 and right 10, and is dropped below.
        const QPoint topLeft(qRound(shown.left()), qRound(shown.top()));
        const QPoint bottomRight(qRound(shown.right()) - 1, qRound(shown.bottom()) - 1);
        if (bottomRight.x() >= topLeft.x() && bottomRight.y() >= topLeft.y()) region += QRect(topLeft, bottomRight);
    }
    if (!region.isEmpty()) m_viewport->update(region);
}

// Tells the layout which document range is on screen. A viewport 600 pixels high at scale 2,
// scrolled to 100, shows 100 to 400.
void FolivaneView::updateVisibleBand() {
    double top = m_scrollPosition->pixels();
    double height = m_viewport->height() / m_contentScale;
    if (m_ancestorScrollArea) {
        // The outer view scrolls the whole document: the band is the part inside its viewport.
        QWidget *outer = m_ancestorScrollArea->viewport();
        // Takes the top left corner of the outer viewport, expresses it in this viewport and
        // converts it to document units. QWidget::mapFrom() needs `outer` to be an ancestor, which
        // the search from this widget upwards provides.
        top = viewportToDocument(QPointF(m_viewport->mapFrom(outer, QPoint(0, 0)))).y();
        height = outer->height() / m_contentScale;
    }
    m_documentLayout->setVisibleBand(top, top + height);
}

// Brings layout, scroll extents and the requested repaint up to date, and returns early when there
// is nothing to do, so it can be called before each paint or hit test. An exception from the
// layout reaches the caller with the layout still pending.
void FolivaneView::ensureLaidOut() {
    // Has to come before `pending` is read: a changed outer scroll area schedules a layout, which
    // this same call then carries out.
    if (m_scrollableAttached) refreshAncestorScrollable();
    updateVisibleBand();
    const bool pending = m_layoutPending || m_documentLayout->needsLayout();
    const bool correction = m_documentLayout->pendingScrollCorrection() != 0;
    if (!pending && !correction && m_documentLayout->estimatedCount() == 0) return;
    double moved = 0;
    bool realized = false;
    std::optional<std::vector<QRectF>> repaint = std::vector<QRectF>();
    {
        Scheduler::PhaseScope scope;
        if (pending) {
            // Cleared before the pass: a layout asked for while it runs stays pending, and so
            // does this one when it fails.
            m_layoutPending = false;
            try {
                m_layers->layout(m_viewport->width() / m_contentScale);
            } catch (...) {
                m_layoutPending = true;
                throw;
            }
            repaint = m_documentLayout->takeRepaintRects();
            // The flag is cleared only after the layout succeeded, so a failed pass still leads to
            // a full repaint later.
            if (std::exchange(m_repaintWhole, false)) repaint.reset();
        }
        // Blocks that came near the view are laid out for real; the content in view stays put.
        const int estimated = m_documentLayout->estimatedCount();
        moved = m_documentLayout->realizeVisibleBand();
        realized = m_documentLayout->estimatedCount() != estimated;
        // Estimated blocks remain but none came near the view and nothing moved, so there is no
        // repaint and no documentLaidOut signal.
        if (!pending && !realized && moved == 0) return;
        if (realized) m_layers->rebuildLayers();
        // Realized blocks or a moved offset can shift whatever is on screen, so single rectangles
        // no longer suffice.
        if (realized || moved != 0) repaint.reset();
        // Whatever the realising recorded is covered by the paint asked here.
        if (!pending) (void)m_documentLayout->takeRepaintRects();
    }
    // The extents follow the new content height before the position is corrected by `moved`.
    applyScrollExtents();
    if (moved != 0) documentScrollPosition().correctBy(moved);
    repaintDocumentRects(repaint);
    emit documentLaidOut();
}

// Passes the animation a function instead of a fixed offset, so the destination can follow blocks
// whose heights change when they are laid out on the way.
void FolivaneView::animateToDocumentOffset(std::function<std::optional<double>()> offsetOf, int durationMs) {
    ScrollPosition *position = &documentScrollPosition();
    auto target = [this, position, offsetOf = std::move(offsetOf)] {
        // The view the step reached is laid out first, so the target is asked of real heights.
        ensureLaidOut();
        const std::optional<double> offset = offsetOf();
        // When the target can't be found, the current offset becomes the destination, which leaves
        // the scroll where it is.
        if (!offset) return position->pixels();
        // std::clamp needs a lower bound that isn't above the upper one. The inner max ensures
        // this: with a minimum of 0 and a maximum of -50, both bounds become 0.
        return std::clamp(*offset, position->minScrollExtent(), std::max(position->minScrollExtent(), position->maxScrollExtent()));
    };
    position->animateTo(std::move(target), durationMs, QEasingCurve::OutCubic);
}

// Follows the view into or out of an outer scroll area. While there is one, m_ancestorPosition
// mirrors its vertical scroll bar and the view's own scrollbar is hidden.
void FolivaneView::refreshAncestorScrollable() {
    QAbstractScrollArea *area = ScrollableFinder::findAncestorScrollableWithVerticalScroll(this);
    if (area == m_ancestorScrollArea) return;
    m_ancestorScrollArea = area;
    if (area) {
        if (!m_ancestorPosition) m_ancestorPosition = std::make_unique<ScrollPosition>();
        m_ancestorPosition->bindToScrollBar(area->verticalScrollBar());
    } else if (m_ancestorPosition) {
        m_ancestorPosition->bindToScrollBar(nullptr);
    }
    if (m_scrollbar) m_scrollbar->setVisible(!area);
    if (m_scrollableAttached) {
        // The scroller and the auto scroll controller listen to one particular position object, so
        // they are attached anew when another takes over.
        m_scroller->attach(&documentScrollPosition());
        m_autoScroll.attachScrollable(
            &m_tickerProvider,
            [this]() -> QWidget * { return m_ancestorScrollArea ? m_ancestorScrollArea->viewport() : m_viewport; },
            [this]() -> ScrollPosition * { return &documentScrollPosition(); },
            [this] { return m_ancestorScrollArea ? 1.0 : m_contentScale; });
    }
    scheduleLayout();
}

void FolivaneView::applyScrollExtents() {
    if (m_ancestorScrollArea) {
        // The outer view scrolls: show the whole document and keep our own position at 0.
        const int height = int(std::ceil(contentHeight() * m_contentScale));
        if (minimumHeight() != height) setMinimumHeight(height);
        m_scrollPosition->applyDimensions(m_viewport->height() / m_contentScale, 0);
        return;
    }
    const double viewportHeight = m_viewport->height() / m_contentScale;
    // The largest offset is what doesn't fit on screen: 1000 units of content in a 300 unit
    // viewport can scroll by 700.
    m_scrollPosition->applyDimensions(viewportHeight, contentHeight() - viewportHeight);
    if (m_scrollbar) m_scrollbar->syncGeometry();
}

// Offers an event to its takers in order: checkbox, text input system, gesture interactor. True
// means one of them consumed it and the viewport does nothing more with it.
bool FolivaneView::dispatchInput(QEvent *event) {
    // The section row under the pointer learns it is hovered; it takes no event.
    // What is hovered may be drawn differently (a free card's chrome): a change repaints.
    bool hoverChanged = false;
    if (event->type() == QEvent::MouseMove)
        hoverChanged = m_documentLayout->hoverAt(viewportToDocument(static_cast<QMouseEvent *>(event)->position()));
    else if (event->type() == QEvent::Leave)
        hoverChanged = m_documentLayout->hoverAt(std::nullopt);
    if (hoverChanged) m_viewport->update();
    // A checkbox (a task's) takes its own clicks, ahead of the document's interactors.
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The click is resolved against geometry, so a pending layout is carried out first.
            ensureLaidOut();
            const QPointF doc = viewportToDocument(mouse->position());
            if (auto position = m_documentLayout->getDocumentPositionAtOffset(doc)) {
                auto *task = dynamic_cast<CheckboxOwner *>(m_documentLayout->getViewComponentByNodeId(position->nodeId()));
                const auto rect = m_documentLayout->componentRect(position->nodeId());
                // The checkbox rectangle is relative to its component: with the component at (0,
                // 200), a click at (12, 210) is tested as (12, 10).
                if (task && rect && task->checkboxRect().contains(doc - rect->topLeft())) {
                    task->toggle();
                    return true;
                }
            }
        }
    }
    if (m_textInputSystem && m_textInputSystem->handleEvent(event)) return true;
    if (m_gestureInteractor && m_gestureInteractor->handleEvent(event)) return true;
    return false;
}

QVariant FolivaneView::dispatchInputMethodQuery(Qt::InputMethodQuery query, const QVariant &argument) const {
    if (m_textInputSystem) {
        const QVariant v = m_textInputSystem->inputMethodQuery(query, argument);
        if (v.isValid()) return v;
    }
    if (m_gestureInteractor) return m_gestureInteractor->inputMethodQuery(query, argument);
    return {};
}

void FolivaneView::paintViewport(QPainter &painter, const QRegion &dirtyRegion) {
    m_paintedRegion += dirtyRegion;
    // Comes before the offset is read below, because laying out may correct the scroll position.
    ensureLaidOut();
    const QRect dirty = dirtyRegion.boundingRect();
    Scheduler::PhaseScope scope;
    painter.fillRect(dirty, Qt::white);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Layers that fill the view (paper) read the repainted band from the clip; blocks may read
    // the region itself to skip what it does not reach.
    painter.setClipRegion(dirtyRegion);
    const double offset = m_scrollPosition->pixels();
    // Scaling first and translating second puts document y at (y - offset) * scale, the same
    // mapping as documentToViewport(), so painting and hit testing agree.
    painter.scale(m_contentScale, m_contentScale);
    painter.translate(0, -offset);
    // The dirty rectangle in document units: top 60 and height 40 at scale 2 give 30 to 50, and
    // with an offset of 100 the layers get 130 to 150.
    const QRectF band(QPointF(dirty.left(), dirty.top()) / m_contentScale, QSizeF(dirty.size()) / m_contentScale);
    m_layers->paint(painter, band.translated(0, offset));
}

void FolivaneView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout takes its width from the viewport, so the viewport is resized before laying out.
    m_viewport->setGeometry(rect());
    scheduleLayout();
    try {
        // Lays out at once instead of waiting for the posted pass, which then finds nothing
        // pending. Exceptions are caught here so that they don't travel into Qt's event dispatch.
        ensureLaidOut();
    } catch (const std::exception &error) {
        qCWarning(lcView).noquote() << "[FolivaneView] resizeEvent: laying out the document failed:" << error.what();
    }
}

} // namespace folivane
