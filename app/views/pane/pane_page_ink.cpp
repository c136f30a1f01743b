// The editor pane as the host of the page ink: pen mode and where pointer input goes, the
// layer over the open body, the room below the document for ink past its end, the note's
// page-ink metadata, the ink text the statistics count, the strip's remembered place and
// handwriting to text.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_shown_text.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_page_ink.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/rich_body.h"

#include "core/editor/wys_controller.h"
#include "core/ink/page_ink_layout.h"
#include "core/ink_text/ink_text_service.h"
#include "services/saving/ink_stroke_store.h"
#include "theme/colors.h"
#include "utils/text_stats.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/page_ink_convert.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/ink_canvas/page_ink_layer_convert.h"

#include "folivane/view/scroll_position.h"

#include <QDebug>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

// Returns the new room below the document, or none when the present room should stay. The content
// height includes the present pad and the keyboard slack, so both are taken off to get the bare
// document. In pen mode with a viewport of 800, a content height of 2000, no pad or slack and a
// scroll offset of 1200, the need is 2000 + 800 - 2000 = 800, one step of 800. Measured again at a
// height of 2800 with a pad of 800, the result is 800 once more and the answer is none.
std::optional<double> inkTailPadFor(const InkTailPadInput &in) {
    const double step = in.penMode ? in.viewport : 128;
    double pad = 0;
    if (in.contentHeight > 0 && (in.penMode || in.inkBottom > 0)) {
        // Pen mode keeps a whole viewport free below the ink or the visible bottom, whichever is
        // lower on the page. Otherwise only the ink counts, with 24 below it: ink down to 2100 on
        // a bare document of 2000 needs 124, rounded up to 128.
        const double target = in.penMode ? std::max(in.inkBottom, in.scrollOffset + in.viewport) : in.inkBottom;
        const double need = target + (in.penMode ? in.viewport : 24) - (in.contentHeight - (in.pad + in.keyboardSlack));
        if (need > 0)
            pad = step > 0 ? std::ceil(need / step) * step : need;
    }
    // An infinite or undefined measurement must not reach the layout.
    if (!std::isfinite(pad))
        return std::nullopt;
    // The room does not shrink while the pen is in use, so scrolling up does not pull away the
    // space below. Leaving pen mode lets it shrink to what the ink needs.
    if (in.penMode && pad < in.pad)
        return std::nullopt;
    if (pad == in.pad)
        return std::nullopt;
    return pad;
}

namespace {

// The stores given in the pane's inputs are preferred; the shared instances serve when none was
// given.
InkStrokeStore &storeOf(InkStrokeStore *given) { return given ? *given : InkStrokeStore::instance(); }
InkTextService &textServiceOf(InkTextService *given) { return given ? *given : InkTextService::instance(); }

} // namespace

// Must run before the other page ink methods, most of which use the pen mode, the undo controller
// or the timer without testing them. The scroll object must already exist, as a listener is added
// to it here.
void EditorPane::setUpPageInk() {
    m_penMode = new PageInkPenMode(this);
    m_pageInkUndo = std::make_unique<PageInkUndoController>();
    connect(m_penMode, &PageInkPenMode::changed, this, [this](bool on) { onPenModeChanged(on); });
    // Each start begins the 300 milliseconds again, so a burst of changes ends in a single refresh
    // after the last one.
    m_inkCountTimer = new QTimer(this);
    m_inkCountTimer->setSingleShot(true);
    m_inkCountTimer->setInterval(300);
    connect(m_inkCountTimer, &QTimer::timeout, this, [this] { refreshInkCountText(); });
    // The service reports for any note; only results for the note open now lead to a refresh.
    connect(&textServiceOf(m_inputs.inkTextService), &InkTextService::recognized, this, [this](const QString &noteId) {
        if (m_note && noteId == EditorPaneSaveRoad::noteIdFromPath(m_note->file()))
            scheduleInkCountRefresh();
    });
    // Scrolling in pen mode keeps room below the page to write on.
    m_viewportListener = m_wysScroll->addListener([this, alive = std::weak_ptr<bool>(m_alive)] {
        // The listener may be called after the pane is gone. Both the pointer and its value are
        // tested, because a pending count refresh can keep the flag alive after it has been
        // cleared.
        const auto live = alive.lock();
        if (live && *live && m_penMode->value())
            recomputeInkTailPad();
    });
}

// The layer draws and anchors in the page's own pixels: on a zoomed page it would show the
// ink off its words and pin new strokes to the wrong lines, so there it is hidden and offers
// no pen until the page is back at actual size.
bool EditorPane::pageInkAtActualSize() const { return std::abs(m_placement.scale() - 1.0) < 0.001; }

void EditorPane::syncPageInkScale() {
    if (!m_penMode)
        return;
    const bool actual = pageInkAtActualSize();
    // Zooming away ends pen mode. Returning to actual size shows the layer again, but the pen
    // stays off until it is asked for.
    if (!actual)
        m_penMode->setValue(false);
    if (PageInkLayer *layer = m_pageInkLayer.data(); layer && layer->isVisible() != actual)
        layer->setVisible(actual);
}

// The menu of conditions is read at each call: actual size, no fixed page, the setting, a vault
// note and working ink storage. Entering by stylus asks the same question as the toggle.
bool EditorPane::isPenAvailable() const {
    // Fixed pages carry no page ink layer here: a pen there would only take the pointer away.
    return pageInkAtActualSize() && !m_placement.fixedPage && m_inputs.settings.pageInkEnabled && m_note && EditorPaneSaveRoad::isVaultNote(m_note->file()) &&
           storeOf(m_inputs.inkStrokeStore).isInkIoAvailable();
}

void EditorPane::togglePenMode() {
    if (!isPenAvailable())
        return;
    m_penMode->setValue(!m_penMode->value());
}

bool EditorPane::allowFingerDraw() const {
    return parseInkFingerInput(m_inputs.settings.pageInkFingerInput) != InkFingerInput::scroll;
}

PageInkLayer *EditorPane::pageInkLayer() const { return m_pageInkLayer.data(); }

// Entering pen mode adds room to write below the page, leaving it lets that room shrink, so the
// pad is measured either way. The focus goes back to the editor only on leaving.
void EditorPane::onPenModeChanged(bool on) {
    if (!on)
        returnFocusToEditorAfterPen();
    onPageInkUndoStateChanged();
    recomputeInkTailPad();
}

void EditorPane::returnFocusToEditorAfterPen() {
    // Put off to the next turn of the event loop, and the state is tested there, since by then the
    // pen may be on again or the body may be gone or loading. A focus the editor already has is
    // not touched.
    QTimer::singleShot(0, this, [this] {
        if (m_disposed || m_penMode->value() || !m_body || m_body->loading())
            return;
        WysController &controller = m_header->controller();
        if (!controller.caret().editorHasFocus())
            controller.caret().returnFocus();
    });
}

void EditorPane::onPageInkUndoStateChanged() {
    if (!m_disposed && m_body)
        m_header->controller().history().refreshPlatformUndoState();
}

// Measures, applies and measures again until the pad settles. The pad applied last goes into the
// next measurement, so it must match what the body was given; otherwise the bare document height
// comes out wrong.
void EditorPane::recomputeInkTailPad() {
    if (m_disposed || !m_body)
        return;
    folivane::ScrollPosition *position = m_wysScroll->position();
    if (!position)
        return;
    InkTailPadInput in;
    in.viewport = position->viewportDimension();
    in.contentHeight = m_header->controller().geometry().contentHeight();
    in.pad = m_inkTailPad;
    in.inkBottom = m_pageInkBottom;
    in.scrollOffset = position->pixels();
    in.penMode = m_penMode->value();
    const std::optional<double> pad = inkTailPadFor(in);
    if (!pad)
        return;
    m_inkTailPad = *pad;
    m_body->setBottomPadding(*pad);
    // The new pad lays the document out again: once it has, the need is measured anew until
    // the pad stops changing.
    if (m_tailPadScheduled)
        return;
    m_tailPadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so that the measurement can schedule another round when the
        // pad still changes. While the flag is set, further calls apply their pad without queuing
        // a second follow-up.
        m_tailPadScheduled = false;
        recomputeInkTailPad();
    });
}

void EditorPane::onPageInkBottomChanged(double bottom) {
    // A bottom that is not a finite number counts as no ink, so it cannot spoil the pad.
    m_pageInkBottom = std::isfinite(bottom) ? bottom : 0;
    recomputeInkTailPad();
}

// ---- ink text counted by the statistics

void EditorPane::scheduleInkCountRefresh() { m_inkCountTimer->start(); }

// Builds the small document in which the ink text service looks for ink blobs: the page ink's id
// in the metadata, null when there is none, and the draft's body when it is an object. The rest of
// the draft is left out.
Json EditorPane::inkCountJson(const Json *draft) const {
    Json meta = Json::object();
    const NoteMeta *noteMeta = m_note ? &m_note->meta() : nullptr;
    meta["page_ink_blob_id"] = noteMeta && noteMeta->pageInkBlobId && !noteMeta->pageInkBlobId->isEmpty()
                                   ? Json(noteMeta->pageInkBlobId->toStdString())
                                   : Json();
    Json out = Json::object();
    out["meta"] = std::move(meta);
    if (draft && draft->is_object() && draft->contains("doc") && (*draft)["doc"].is_object())
        out["doc"] = (*draft)["doc"];
    return out;
}

// The key is the names of the referenced ink blobs joined by a bar, for example a|b, so it changes
// when a blob is added, removed or renamed. Without a usable draft it holds the page ink's blob at
// most.
QString EditorPane::inkBlobKeyFor(const Json *draft) const {
    // Read in place: a long note's draft is not copied on each keystroke's emission.
    const NoteMeta *noteMeta = m_note ? &m_note->meta() : nullptr;
    const Json *doc = nullptr;
    if (draft && draft->is_object())
        if (const auto it = draft->find("doc"); it != draft->end() && it->is_object())
            doc = &*it;
    return InkTextService::referencedInkBlobNames(noteMeta ? noteMeta->pageInkBlobId : std::nullopt, doc).join(QLatin1Char('|'));
}

QString EditorPane::inkBlobKeyFor(const std::shared_ptr<const DraftBlocks> &blocks) {
    const NoteMeta *noteMeta = m_note ? &m_note->meta() : nullptr;
    // The previous blocks and the names found in them are passed in together, so they must belong
    // to each other: the names are replaced first, then the blocks they came from. The blocks
    // passed in must not be null, as they are read without a test.
    m_inkCanvasBlobs = InkTextService::canvasBlobNames(*blocks, m_inkBlocks.get(), m_inkCanvasBlobs);
    m_inkBlocks = blocks;
    return (InkTextService::referencedInkBlobNames(noteMeta ? noteMeta->pageInkBlobId : std::nullopt, nullptr) + m_inkCanvasBlobs)
        .join(QLatin1Char('|'));
}

// Collects the recognised lines and the handwriting lines, then hands both to the editor and
// recounts the words. The note's file and the life flag are copied before the first wait, because
// both the note and the pane may have changed when the results arrive.
QCoro::Task<void> EditorPane::refreshInkCountText() {
    if (m_disposed || !m_body || !m_note)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString file = m_note->file();
    const QString noteId = EditorPaneSaveRoad::noteIdFromPath(file);
    InkTextService &service = textServiceOf(m_inputs.inkTextService);
    // A note the ink text cache knows nothing of has no ink text: its draft is not built.
    if (const InkTextCache *cache = service.cache(); !cache || !cache->hasNote(noteId)) {
        m_lastInkBlobKey = inkBlobKeyFor(m_road->lastEmittedDraft ? &m_road->lastEmittedDraft->get() : nullptr);
        m_header->controller().chrome().setInkCountText(QString(), QString());
        refreshWordCount();
        co_return;
    }
    std::optional<Json> draft = m_header->controller().drafts().getCurrentDraftJson();
    // When the controller has no current draft, the one last emitted stands in. If there is none
    // either, only the page ink from the metadata counts.
    if (!draft && m_road->lastEmittedDraft)
        draft = m_road->lastEmittedDraft->get();
    // Shared and constant, so both requests work on the same state of the note even if typing goes
    // on between them.
    auto map = std::make_shared<const Json>(inkCountJson(draft ? &*draft : nullptr));
    m_lastInkBlobKey = InkTextService::referencedInkBlobNames(*map).join(QLatin1Char('|'));
    QStringList recognised;
    QStringList handwriting;
    try {
        // A failure of the handwriting lines keeps the recognised text that was already read. A
        // failure of the recognised text empties both, so the count continues without ink.
        recognised = co_await service.linesForAi(noteId, map);
        try {
            handwriting = co_await service.handwritingLines(noteId, map);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] handwriting lines not read: ") + QString::fromUtf8(e.what());
            handwriting.clear();
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink text not read: ") + QString::fromUtf8(e.what());
        recognised.clear();
        handwriting.clear();
    }
    // The flag is read through the local copy, before any member, since the pane itself may be
    // gone. The file comparison drops results that belong to a note left during the wait.
    if (!*alive || m_disposed || !m_note || m_note->file() != file || !m_body)
        co_return;
    m_header->controller().chrome().setInkCountText(recognised.join(QLatin1Char('\n')), handwriting.join(QLatin1Char('\n')));
    refreshWordCount();
}

// ---- what the layer reports

void EditorPane::forwardPageInkPanX(double dx) {
    // Without overflow or scroll range there is nothing to pan sideways. The bar counts whole
    // pixels, so the sum is rounded: 10 moved by 3.6 gives 14.
    if (!m_placement.overflow || m_hbar->maximum() <= 0)
        return;
    m_hbar->setValue(std::clamp(int(std::lround(m_hbar->value() + dx)), m_hbar->minimum(), m_hbar->maximum()));
}

void EditorPane::forwardDecorationWheel(double dy) {
    if (!m_body)
        return;
    const std::optional<double> offset = m_body->scrollOffset();
    const std::optional<double> max = m_body->scrollMaxExtent();
    if (!offset || !max)
        return;
    // Held between the top and the furthest extent: from an offset of 50, a movement of -80 stops
    // at 0. A negative extent is treated as 0, which keeps the bounds in order.
    m_body->jumpScroll(std::clamp(*offset + dy, 0.0, std::max(0.0, *max)));
}

// The pane takes the new settings first, then its host is told, then the assistant if there is
// one. The ink strip's place, its direction and the gesture hint all go through here as a changed
// copy of the present settings.
void EditorPane::handleSettingsChanged(const AppSettings &settings) {
    setSettings(settings);
    if (m_inputs.onSettingsChanged)
        m_inputs.onSettingsChanged(settings);
    if (m_ai)
        m_ai->onSettingsChanged(settings);
}

void EditorPane::markPageInkGestureHintShown() {
    if (m_inputs.settings.pageInkGestureHintShown)
        return;
    AppSettings next = m_inputs.settings;
    next.pageInkGestureHintShown = true;
    handleSettingsChanged(next);
}

void EditorPane::persistPageInkToolbarVertical(bool vertical) {
    if (m_disposed || vertical == m_inputs.settings.pageInkToolbarVertical)
        return;
    AppSettings next = m_inputs.settings;
    next.pageInkToolbarVertical = vertical;
    handleSettingsChanged(next);
}

void EditorPane::persistPageInkToolbarOffset(QPointF offset) {
    // An unchanged place is not passed on, so a report of the same offset does not set off another
    // round of settings changes.
    if (m_disposed || (offset.x() == m_inputs.settings.pageInkToolbarDx && offset.y() == m_inputs.settings.pageInkToolbarDy))
        return;
    AppSettings next = m_inputs.settings;
    next.pageInkToolbarDx = offset.x();
    next.pageInkToolbarDy = offset.y();
    handleSettingsChanged(next);
}

// Masked notes are left untouched. Anchors equal to the stored ones stop here, so a report without
// a change neither marks the note as changed nor causes a save.
void EditorPane::onPageInkAnchorsChanged(const PageInkAnchors &anchors) {
    if (!m_note || m_note->masked())
        return;
    NoteMeta &meta = m_note->meta();
    if (meta.pageInkAnchors && *meta.pageInkAnchors == anchors)
        return;
    meta.pageInkAnchors = anchors;
    m_road->unsnapshottedChanges = true;
    m_note->setDirty(true);
    if (m_inputs.onChanged)
        m_inputs.onChanged();
    // The anchors live in the stored document's metadata: the next draft carries them.
    schedulePageInkMetaFlush();
}

void EditorPane::onPageInkLoadedEmpty() {
    m_pageInkKnownEmpty = true;
    if (!m_note)
        return;
    // A note whose ink is gone lays out freely again, unless decorations still hold its layout.
    NoteMeta &meta = m_note->meta();
    const bool decorated = meta.decorations && !meta.decorations->isEmpty();
    // Only a layout width that is set and not held by decorations is cleared, so opening an
    // ordinary page without ink causes neither a rebuild nor a save. The save comes last and
    // carries the cleared width.
    if (meta.pageInkLayoutWidth && !decorated) {
        meta.pageInkLayoutWidth.reset();
        rebuild();
        m_road->flushMetaChange();
    }
}

void EditorPane::onPageInkFirstStroke() {
    // The layout lock that keeps ink on its words across devices comes with the page-layout
    // lock; until then the first stroke only says the page holds ink.
    m_pageInkKnownEmpty = false;
}

// A name the note already has changes nothing. For a new one the note is marked changed at once,
// the metadata waits for the next turn of the event loop and the ink count for its timer.
void EditorPane::onPageInkBlobIdAssigned(const QString &id) {
    if (!m_note || m_note->masked())
        return;
    NoteMeta &meta = m_note->meta();
    if (meta.pageInkBlobId && *meta.pageInkBlobId == id)
        return;
    meta.pageInkBlobId = id;
    m_pageInkKnownEmpty = false;
    m_note->setDirty(true);
    if (m_inputs.onChanged)
        m_inputs.onChanged();
    schedulePageInkMetaFlush();
    scheduleInkCountRefresh();
    // The stored document is to name a blob that exists: the new blob is written at once.
    if (PageInkLayer *layer = m_pageInkLayer.data())
        flushPageInkBlob(layer->config().noteId, id);
}

// A stroke reports its blob name and its anchors one after the other: one draft carries both.
void EditorPane::schedulePageInkMetaFlush() {
    // The first report queues the flush and later ones in the same turn join it: a new blob name
    // followed by new anchors gives one save, not two.
    if (m_pageInkMetaFlushPending)
        return;
    m_pageInkMetaFlushPending = true;
    QTimer::singleShot(0, this, [this] { flushPageInkMetaNow(); });
}

// The flag decides, not the timer. A direct call on leaving the note does the work at once, and
// the timer that fires later finds nothing pending and so does not save for the next note.
void EditorPane::flushPageInkMetaNow() {
    if (!m_pageInkMetaFlushPending)
        return;
    m_pageInkMetaFlushPending = false;
    if (!m_disposed && m_note)
        m_road->flushMetaChange();
}

void EditorPane::flushPageInkBlob(const QString &noteId, const QString &blobId) {
    // The lambda captures nothing: the ids are parameters and live in the coroutine itself, so the
    // write goes on after the pane has moved on. The store is held by reference and must outlast
    // the write. Nobody waits for the result, so a failure is only logged.
    [](InkStrokeStore &store, QString note, QString blob) -> QCoro::Task<void> {
        try {
            co_await store.flush(note, blob);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] page ink not written: ") + QString::fromUtf8(e.what());
        }
    }(storeOf(m_inputs.inkStrokeStore), noteId, blobId);
}

// Pen mode ends before the wait begins; the returned task completes when the undo controller's
// pending writes have settled.
QCoro::Task<void> EditorPane::settlePageInk() {
    m_penMode->setValue(false);
    QCoro::Task<void> settling = m_pageInkUndo->settleWrites();
    co_await std::move(settling);
}

void EditorPane::pageInkReplaced() {
    m_pageInkKnownEmpty = false;
    scheduleInkCountRefresh();
}

// ---- small services

QColor EditorPane::getInkColorFor(const QString &paperHex) {
    // Picks black on light paper and white on dark paper.
    return isLightColor(colorOfHex(paperHex)) ? QColor(Qt::black) : QColor(Qt::white);
}

// Describes the sheet of a fixed page: a faint edge in the ink's colour when asked for, and two
// shadows, a wide one centred and a tighter one shifted down by 2.
PaperBoxDecoration EditorPane::fixedPaperDecoration(const QColor &paper, const QColor &ink, bool hairline) {
    PaperBoxDecoration box;
    box.fill = paper;
    box.cornerRadius = 4;
    if (hairline) {
        QColor edge = ink;
        edge.setAlphaF(0.08f);
        box.border = PaperBoxBorder{edge, 1};
    }
    QColor near(Qt::black);
    near.setAlphaF(0.06f);
    QColor close(Qt::black);
    close.setAlphaF(0.04f);
    box.shadows = {PaperBoxShadow{near, 24, QPointF(0, 0)}, PaperBoxShadow{close, 6, QPointF(0, 2)}};
    return box;
}

void EditorPane::insertInkCanvasBlock() {
    if (isWysiwyg() && m_body)
        m_header->controller().inserts().inkCanvasBlock();
}

// ---- the layer over the body

void EditorPane::mountPageInk() {
    // Needs a built body and an open, unmasked vault note; on fixed pages or with page ink
    // switched off no layer is made. The metadata is read into the configuration here, so a layer
    // starts from the note's state at this moment.
    if (!m_body || !m_note || m_note->masked() || m_placement.fixedPage || !m_inputs.settings.pageInkEnabled ||
        !EditorPaneSaveRoad::isVaultNote(m_note->file()))
        return;
    const NoteMeta &meta = m_note->meta();
    const AppSettings &settings = m_inputs.settings;
    PageInkLayerConfig c;
    c.editor = &m_header->controller();
    c.noteId = EditorPaneSaveRoad::noteIdFromPath(m_note->file());
    c.penMode = m_penMode;
    c.paperColorHex = m_paperHex;
    c.appPaperColorHex = settings.editorPaperColorHex;
    // Night ink follows the paper as the text is shown, not the stored paper colour.
    c.nightInk = shownText().text.nightPaper;
    if (meta.pageInkBlobId && !meta.pageInkBlobId->isEmpty())
        c.blobId = *meta.pageInkBlobId;
    if (meta.pageInkAnchors)
        c.initialAnchors = *meta.pageInkAnchors;
    c.onBlobIdAssigned = [this](const QString &id) { onPageInkBlobIdAssigned(id); };
    c.onFirstStroke = [this] { onPageInkFirstStroke(); };
    c.onLoadedEmpty = [this] { onPageInkLoadedEmpty(); };
    c.onAnchorsChanged = [this](const PageInkAnchors &anchors) { onPageInkAnchorsChanged(anchors); };
    c.onUndoStateChanged = [this] { onPageInkUndoStateChanged(); };
    c.onBottomChanged = [this](double bottom) { onPageInkBottomChanged(bottom); };
    c.onDone = [this] { m_penMode->setValue(false); };
    if (settings.pageInkStylusAutoEnter)
        c.onStylusAutoEnter = [this] {
            // Asked when the stylus touches, not when the layer is built, since zoom or settings
            // may have changed in between.
            if (isPenAvailable())
                m_penMode->setValue(true);
        };
    // A plain pointer: the pane keeps the undo controller, which therefore has to outlast the
    // layer.
    c.undoController = m_pageInkUndo.get();
    c.toolbarOffset = QPointF(settings.pageInkToolbarDx, settings.pageInkToolbarDy);
    c.onToolbarOffsetChanged = [this](QPointF offset) { persistPageInkToolbarOffset(offset); };
    c.toolbarVertical = settings.pageInkToolbarVertical;
    c.onToolbarVerticalChanged = [this](bool vertical) { persistPageInkToolbarVertical(vertical); };
    c.onScrollBy = [this](double dy) { forwardDecorationWheel(dy); };
    c.onPinchStart = [this] { onPagePinchStart(); };
    c.onPinchUpdate = [this](double scale) { onPagePinchUpdate(scale); };
    c.onPinchEnd = [this] { onPagePinchEnd(); };
    c.nativePencilKit = settings.pageInkNativePencilKit;
    c.fingerDraws = allowFingerDraw();
    c.store = m_inputs.inkStrokeStore;
    // The converter is made from the finished layer and so does not exist yet. The callbacks look
    // it up when called and do nothing once it has been dropped.
    c.pageToTextAvailable = [this] { return m_pageInkConverter && m_pageInkConverter->pageToTextAvailable(); };
    c.onConvertToText = [this] {
        if (m_pageInkConverter)
            m_pageInkConverter->convertPageToText();
    };
    RichDocEditor *editor = m_body->editor();
    // The layer becomes a child of the editor and goes with it; the pane's own pointer to it is
    // tested wherever it is used later.
    auto *layer = new PageInkLayer(std::move(c), editor);
    m_pageInkLayer = layer;
    m_pageInkConverter = std::make_unique<PageInkConverter>(pageInkConvertHooks(*layer), m_inputs.inkTextService);
    editor->installEventFilter(this);
    placePageInk();
    layer->show();
    layer->raise();
    // Comes after showing the layer, because it hides it again when the page is zoomed.
    syncPageInkScale();
}

// The layer covers the editor's whole area, in the editor's own coordinates, and is raised again
// so that it stays above the other children.
void EditorPane::placePageInk() {
    if (m_pageInkLayer && m_body) {
        m_pageInkLayer->setGeometry(m_body->editor()->rect());
        m_pageInkLayer->raise();
    }
}

// Has to run while the left note is still the open one, because the metadata flush saves whichever
// note is open. The converter goes before the layer, as its hooks were built on that layer.
void EditorPane::leavePenModeForSwitch() {
    m_penMode->setValue(false);
    m_pageInkConverter.reset();
    // The left note's page-ink metadata goes with its last draft.
    flushPageInkMetaNow();
    if (PageInkLayer *layer = m_pageInkLayer.data()) {
        // The left note's ink is written now, not after the store's pause.
        if (const std::optional<QString> blob = layer->blobId())
            flushPageInkBlob(layer->config().noteId, *blob);
        // The layer goes before the editor it listens to.
        m_pageInkLayer = nullptr;
        layer->hide();
        delete layer;
    }
    // What was known of the left note's ink is forgotten, so the next note does not get room for
    // strokes it does not have or start with the other note's blob key.
    m_pageInkBottom = 0;
    m_pageInkKnownEmpty = false;
    m_lastInkBlobKey.clear();
}

} // namespace zd
