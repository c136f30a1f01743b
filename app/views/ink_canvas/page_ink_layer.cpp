/*
 * Lays a see-through drawing surface over a note's page: the collector delivers strokes in layer
 * coordinates, which are converted to content coordinates, tied to a body block and kept in
 * m_strokes and m_anchors. Painting goes through m_display, which derives the positions shown from
 * those two and the current block tops. An edit saves an undo snapshot first, then changes the
 * strokes, marks the display dirty, rebuilds the widgets and persists. Loading is asynchronous,
 * and the pen stays off until the phase is ready, so strokes arriving from the store cannot
 * overwrite new ones.
 */
#include "views/ink_canvas/page_ink_layer.h"

#include "l10n/app_localizations.h"
#include "core/editor/wys_controller.h"
#include "core/ink/ink_eraser_hit_tester.h"
#include "core/ink/page_ink_layout.h"
#include "services/saving/ink_stroke_store.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "utils/detached_task.h"
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/page_ink_tool_strip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QPainter>
#include <QSet>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Repaints that follow the first one after a layout or viewport change; at 16 ms apart they cover
// about 80 ms.
constexpr int kResettleFrames = 5;
constexpr int kFrameMs = 16;
// How long no stylus may be noticed before its approach can switch pen mode on again.
constexpr int kProximityQuietMs = 250;
// Used for both erasers in place of a per-tool width.
constexpr double kEraserWidth = 24;
// Pixels scrolled per wheel notch (120 eighths of a degree) when the wheel gives no pixel delta.
constexpr double kWheelNotchPixels = 50;

} // namespace

// ---- PageInkUndoController

bool PageInkUndoController::canUndo() const {
    // A controller with no layer attached reports nothing to undo, and its undo() does nothing.
    return m_layer && m_layer->canUndoInk();
}

bool PageInkUndoController::canRedo() const {
    return m_layer && m_layer->canRedoInk();
}

void PageInkUndoController::undo() {
    if (m_layer)
        m_layer->undoInk();
}

void PageInkUndoController::redo() {
    if (m_layer)
        m_layer->redoInk();
}

QCoro::Task<void> PageInkUndoController::settleWrites() {
    // With no layer attached there is nothing to write, and the task finishes at once.
    QPointer<PageInkLayer> layer = m_layer;
    if (!layer)
        co_return;
    co_await layer->settleWrites();
}

// Lets go only of the layer it still holds. When a new layer attaches before the old one is
// destroyed, the old one's detach must not cut off the new one.
void PageInkUndoController::detach(PageInkLayer *layer) {
    if (m_layer == layer)
        m_layer = nullptr;
}

// ---- the three paint layers

// The committed strokes, as displayed, over the scrolled page.
class PageInkLayer::StrokePaint : public QWidget {
public:
    explicit StrokePaint(PageInkLayer *layer) : QWidget(layer), m_layer(layer) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Includes the preview of a running erase, which is not yet in the stored strokes.
        const QList<InkStroke> strokes = m_layer->displayStrokesForPaint();
        const QList<InkEntityPtr> &extras = m_layer->extraEntities();
        if (strokes.isEmpty() && extras.isEmpty())
            return;
        const double s = m_layer->scrollOffset();
        const double w = width(), h = height();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(rect());
        // Moves the scrolled content under the widget: at scroll offset 300, a point at page
        // height 340 is painted at 40.
        p.translate(0, -s);
        InkCanvasPainter::Options options;
        options.originOffset = m_layer->config().contentOrigin;
        // Given in the shifted coordinates, so it starts at the scroll offset and not at 0.
        options.visibleRect = QRectF(0, s, w, h);
        options.nightInk = m_layer->config().nightInk;
        options.extraEntities = extras;
        // Measured from the top of the page to 4 pixels below the visible part: offset 300 and
        // height 600 give 904.
        const QSizeF surface(w, s + h + 4);
        InkCanvasPainter(strokes, surface, QColor(Qt::transparent), options).paint(p, surface);
    }

private:
    PageInkLayer *m_layer;
};

// The stroke being drawn.
class PageInkLayer::LivePaint : public QWidget {
public:
    LivePaint(PageInkLayer *layer, const InkActiveStrokeNotifier *stroke, InkLiveStrokeCache *cache)
        : QWidget(layer), m_layer(layer), m_stroke(stroke), m_cache(cache) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_stroke->value())
            return;
        const double s = m_layer->scrollOffset();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, -s);
        // The size passed on reaches from the page top to the bottom of the view, because the
        // painter's origin has been moved up by the scroll offset.
        ActiveStrokePainter(m_stroke, m_layer->config().contentOrigin, m_layer->config().nightInk, m_cache)
            .paint(p, QSizeF(width(), s + height()));
    }

private:
    PageInkLayer *m_layer;
    const InkActiveStrokeNotifier *m_stroke;
    InkLiveStrokeCache *m_cache;
};

// The eraser's circle at the pointer.
class PageInkLayer::CursorPaint : public QWidget {
public:
    CursorPaint(PageInkLayer *layer, const InkPointerPositionNotifier *position)
        : QWidget(layer), m_layer(layer), m_position(position) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_position->value())
            return;
        const double s = m_layer->scrollOffset();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, -s);
        // Contrasts with the page's own paper colour, so the circle shows on dark and light pages.
        const QColor ink = getHighContrastInkColor(colorOfHex(m_layer->config().paperColorHex));
        EraserCursorPainter(m_position, ink, m_layer->config().contentOrigin).paint(p, QSizeF(width(), s + height()));
    }

private:
    PageInkLayer *m_layer;
    const InkPointerPositionNotifier *m_position;
};

// ---- PageInkLayer

PageInkLayer::PageInkLayer(PageInkLayerConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("pageInkLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    // The child widgets must exist before bindPenMode below, since it calls rebuild(), which uses
    // them without null checks. The collector is created after the three paint widgets and so lies
    // above them.
    m_paint = new StrokePaint(this);
    m_live = new LivePaint(this, &m_liveStroke, &m_liveCache);
    m_cursor = new CursorPaint(this, &m_eraserCursor);
    m_collector = new InkStrokeCollector(InkStrokeCollectorConfig(), &m_collectorController, nullptr, this);
    m_collector->setObjectName(QStringLiteral("pageInkPen"));
    m_collector->setFocusPolicy(Qt::StrongFocus);
    m_collector->setCursor(Qt::CrossCursor);
    m_collector->installEventFilter(this);
    m_strip = new PageInkToolStrip(this);

    connect(&m_liveStroke, &InkActiveStrokeNotifier::changed, this, [this] {
        const auto &stroke = m_liveStroke.value();
        // The cached drawing belongs to the stroke that just ended; it is dropped before another
        // stroke begins.
        if (!stroke) {
            m_liveCache.clear();
            m_live->update();
            return;
        }
        const double s = scrollOffset();
        // Repaints only what the stroke's growth touches, in widget coordinates: with origin (40,
        // 100) and offset 300, the content point (10, 250) lies at (50, 50).
        const QRectF grown = ActiveStrokePainter::growthBounds(*stroke).translated(m_config.contentOrigin.x(),
                                                                                   m_config.contentOrigin.y() - s);
        // Bounds that are invalid or not finite cannot be turned into a pixel rectangle, so the
        // whole widget is repainted instead.
        if (grown.isValid() && std::isfinite(grown.left()) && std::isfinite(grown.top()))
            m_live->update(grown.toAlignedRect().adjusted(-2, -2, 2, 2));
        else
            m_live->update();
    });
    connect(&m_eraserCursor, &InkPointerPositionNotifier::changed, m_cursor, qOverload<>(&QWidget::update));

    m_clock.start();
    m_proximityTimer.setSingleShot(true);
    m_proximityTimer.setInterval(kProximityQuietMs);
    // Only a quiet spell arms the automatic entry; switching pen mode off disarms it. A stylus
    // still hovering after the user leaves pen mode therefore does not switch it straight back on.
    connect(&m_proximityTimer, &QTimer::timeout, this, [this] { m_stylusAutoEnterArmed = true; });
    // While pen mode is off the layer lets input through, so stylus events go to other widgets; an
    // application-wide filter is how the layer still sees them.
    qApp->installEventFilter(this);

    // The blob name and anchors are set before startLoad(), which reads the name to decide whether
    // there is anything to load.
    m_blobId = m_config.blobId;
    if (m_config.initialAnchors)
        m_anchors = *m_config.initialAnchors;
    // The strip's place and orientation belong to the layer from now on: later inputs do not
    // move it.
    m_toolbarOffset = m_config.toolbarOffset;
    m_toolbarVertical = m_config.toolbarVertical;
    bindPenMode(m_config.penMode);
    if (m_config.undoController)
        m_config.undoController->attach(this);
    attachNative(m_config.nativeController);
    rebuild();
    startLoad();
}

// Takes back the registrations made with objects that can outlive the layer, then writes out
// pending ink. The flush runs as a detached task on the store, so it needs nothing from the layer
// once started.
PageInkLayer::~PageInkLayer() {
    *m_alive = false;
    qApp->removeEventFilter(this);
    m_proximityTimer.stop();
    disconnect(m_penModeConnection);
    if (m_config.undoController)
        m_config.undoController->detach(this);
    // The listener captures this, so it must not stay behind in the editor's notifier.
    if (m_viewportNotifier && m_viewportListener)
        m_viewportNotifier->removeListener(m_viewportListener);
    detachNative(m_config.nativeController);
    if (m_blobId)
        runDetachedTask(store().flush(m_config.noteId, *m_blobId), QStringLiteral("[page-ink] Writing the page ink"));
}

InkStrokeStore &PageInkLayer::store() const {
    // A null store in the configuration means the shared one.
    return m_config.store ? *m_config.store : InkStrokeStore::instance();
}

// The single test for whether the pen draws. While the phase is loading, locked or error it is
// false, so no stroke is added to a list that a load may replace, or written over ink that could
// not be read.
bool PageInkLayer::penInputActive() const {
    return m_penMode && m_penMode->value() && m_phase == PageInkLoadPhase::ready && !nativePk();
}

// The new configuration is in place before anything is rebound, because binding rebuilds the layer
// from m_config. The old one is kept to find what changed and to release the old controllers. A
// change within the same note only rebuilds, unless a blob name arrived late; a change of note
// flushes, clears and loads again.
void PageInkLayer::setConfig(PageInkLayerConfig config) {
    PageInkLayerConfig old = std::exchange(m_config, std::move(config));
    if (old.penMode != m_config.penMode)
        bindPenMode(m_config.penMode);
    if (old.undoController != m_config.undoController) {
        if (old.undoController)
            old.undoController->detach(this);
        if (m_config.undoController)
            m_config.undoController->attach(this);
    }
    if (old.nativeController != m_config.nativeController) {
        detachNative(old.nativeController);
        attachNative(m_config.nativeController);
    }
    if (old.noteId == m_config.noteId) {
        // A reload replaces m_strokes outright, so the decision also takes the number of strokes
        // already in hand.
        if (!pageInkShouldReloadForLateBlobId(m_blobId, m_config.blobId, old.blobId, int(m_strokes.size()))) {
            rebuild();
            return;
        }
        m_blobId = m_config.blobId;
        // Anchors the layer already holds take precedence over those in the configuration.
        if (m_anchors.isEmpty() && m_config.initialAnchors)
            m_anchors = *m_config.initialAnchors;
        m_display.markDirty();
        // Turns the pen off before the load starts; load() turns it on again by setting ready.
        setPhase(PageInkLoadPhase::loading);
        startLoad();
        return;
    }
    // Another note: its predecessor's pending write goes out before the strokes are let go.
    if (m_blobId) {
        // Uses the old configuration's store and note: store() would already answer for the new
        // note.
        InkStrokeStore &previous = old.store ? *old.store : InkStrokeStore::instance();
        runDetachedTask(previous.flush(old.noteId, *m_blobId), QStringLiteral("[page-ink] Writing the page ink"));
    }
    m_strokes.clear();
    m_extraEntities.clear();
    m_anchors.clear();
    // A snapshot left over from the previous note could otherwise be undone into this one and
    // saved there.
    m_history.clear();
    m_liveStroke.setValue(std::nullopt);
    // Ids start over here; a successful load moves the counter on according to the stored strokes.
    m_nextId = 1;
    m_hasInkReported = false;
    m_blobId = m_config.blobId;
    if (m_config.initialAnchors)
        m_anchors = *m_config.initialAnchors;
    m_display.reset();
    setPhase(PageInkLoadPhase::loading);
    startLoad();
}

// ---- load

void PageInkLayer::startLoad() {
    runDetachedTask(load(), QStringLiteral("[page-ink] Loading the page ink"));
}

QCoro::Task<void> PageInkLayer::load() {
    // The newest load wins. If note A's load is number 1 and switching to B starts number 2, A's
    // late result finds 1 no longer current and is dropped.
    const quint64 generation = ++m_loadGeneration;
    const QString noteId = m_config.noteId;
    const std::optional<QString> requested = m_blobId;
    // Without a blob name there is nothing to read, so the pen becomes available at once and the
    // blob is created by the first stroke's persist.
    if (!requested) {
        m_hasInkReported = false;
        setPhase(PageInkLoadPhase::ready);
    } else {
        // Held in the coroutine frame, so it can be asked after the wait whether the layer still
        // exists without touching the layer.
        std::weak_ptr<bool> alive = m_alive;
        InkStrokeStore &inkStore = store();
        const QString blob = *requested;
        InkLoadResult result = co_await inkStore.load(noteId, blob);
        if (alive.expired())
            co_return;
        // A later load (another note, a late blob name) has taken over.
        if (generation != m_loadGeneration || noteId != m_config.noteId)
            co_return;
        if (auto *loaded = std::get_if<InkLoadResultLoaded>(&result)) {
            m_blobId = blob;
            m_strokes = loaded->strokes;
            m_extraEntities = loaded->extraEntities;
            m_nextId = pageInkNextStrokeId(m_strokes);
            // Ink that was already stored does not count as a first stroke, so onFirstStroke stays
            // quiet for it.
            m_hasInkReported = !m_strokes.isEmpty();
            m_display.markDirty();
            setPhase(PageInkLoadPhase::ready);
            // Looks at strokes only; the blob may still hold other entities.
            if (m_strokes.isEmpty() && m_config.onLoadedEmpty)
                m_config.onLoadedEmpty();
            if (m_config.onBottomChanged)
                m_config.onBottomChanged(inkContentBottom());
        } else if (std::holds_alternative<InkLoadResultLocked>(result)) {
            // Strokes and blob name stay as they are, and the early return skips taking the focus.
            setPhase(PageInkLoadPhase::locked);
            co_return;
        } else if (auto *missing = std::get_if<InkLoadResultMissing>(&result)) {
            // If the layer has taken another blob name during the wait, that one is kept.
            if (m_blobId != requested)
                co_return;
            qWarning().noquote() << QStringLiteral("[page-ink] The page ink %1 of note %2 is missing; the next stroke "
                                                   "starts a new one: %3")
                                        .arg(blob, noteId, missing->error);
            // Forgetting the name makes the next persist ask the store for a new blob. The anchors
            // go as well, since the strokes they belonged to are gone.
            m_blobId.reset();
            m_strokes.clear();
            m_extraEntities.clear();
            m_anchors.clear();
            m_nextId = 1;
            m_hasInkReported = false;
            m_display.markDirty();
            setPhase(PageInkLoadPhase::ready);
        } else {
            const auto &failed = std::get<InkLoadResultError>(result);
            qWarning().noquote() << QStringLiteral("[page-ink] The page ink %1 of note %2 could not be read: %3")
                                        .arg(blob, noteId, failed.error);
            // The blob name is kept and the pen stays off, so the unreadable blob is not
            // overwritten by new strokes.
            setPhase(PageInkLoadPhase::error);
            co_return;
        }
    }
    // Reached only when the phase has become ready; the locked and error branches have returned.
    if (m_penMode && m_penMode->value())
        grabPenFocus();
}

void PageInkLayer::setPhase(PageInkLoadPhase phase) {
    // The rebuild runs even when the phase stays the same, because callers rely on it after
    // changing strokes or configuration. The signal is sent only on a real change, once the
    // widgets match it.
    const bool changed = phase != m_phase;
    m_phase = phase;
    rebuild();
    if (changed)
        emit phaseChanged(phase);
}

// ---- build

void PageInkLayer::rebuild() {
    // Brings the child widgets in line with the configuration, phase, tool and strokes. It is
    // called after nearly any state change, so its steps must bear repetition: the collector is
    // reconfigured only when its settings differ, and the notice is recreated only for a new paper
    // colour.
    bindViewport();
    const bool input = penInputActive();
    const bool penOn = m_penMode && m_penMode->value();
    // Without pen input, mouse events pass through to the page underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !input);
    m_collector->setVisible(input);
    // Pen input can end in the middle of a stroke, for instance when pen mode is switched off; the
    // unfinished stroke is cancelled, not stored.
    if (!input && m_collectorController.hasAbortHook() && m_collector->state().isDrawing())
        m_collectorController.cancelActiveStroke();
    applyCollectorConfig();
    m_strip->setVisible(input);
    if (input) {
        m_strip->rebuild();
        // The collector covers the whole layer, so the strip has to lie above it to be usable.
        m_strip->raise();
    }
    const bool notice = penOn && m_phase == PageInkLoadPhase::locked;
    // The notice has its colours built in, so it is made on first need and again when the paper
    // colour differs from the one it was made for.
    if (notice && (!m_pill || m_pillPaper != m_config.paperColorHex)) {
        delete m_pill;
        m_pillPaper = m_config.paperColorHex;
        const QColor paper = colorOfHex(m_config.paperColorHex);
        const QColor ink = getHighContrastInkColor(paper);
        QColor text = ink;
        text.setAlphaF(ink.alphaF() * 0.85f);
        auto *label = new QLabel(localizationsOrEnglish(QLocale())->ink_page_unlock_the_note_to_draw());
        label->setObjectName(QStringLiteral("pageInkLockedNotice"));
        label->setWordWrap(true);
        label->setMaximumWidth(220);
        // Room for two lines of text and 2 pixels more: a line spacing of 15 gives 32.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
        // The HexArgb form keeps the 85 % opacity; the default form of the name would drop the
        // alpha.
        label->setStyleSheet(
            QStringLiteral("QLabel{color:%1;font-size:12px;background:transparent;}").arg(text.name(QColor::HexArgb)));
        FrostedPanelOptions options;
        options.borderRadius = 12;
        options.padding = QMarginsF(12, 8, 12, 8);
        m_pill = FrostedPanel::level(FrostStyle::floating, label, ink, paper, options, this);
    }
    if (m_pill) {
        m_pill->setVisible(notice);
        if (notice)
            m_pill->raise();
    }
    placeStrip();
    placePill();
    m_paint->update();
    m_live->update();
    m_cursor->update();
    // Sent on each rebuild, so also after a tool or phase change that left the strokes alone.
    emit inkChanged();
}

void PageInkLayer::applyCollectorConfig() {
    // Holds the values that decide whether the collector needs a new configuration. The callbacks
    // are not compared: they capture only this and look up the layer's state when they run, so the
    // installed ones do not go stale.
    const CollectorSettings settings{m_tool, activeColor(strokeInk()), isEraser(m_tool) ? kEraserWidth : activeWidth(),
                                     m_config.fingerDraws};
    // The collector may be inside one of its callbacks (a stroke completing rebuilds the
    // layer): its configuration, callbacks included, is replaced only when a value changed.
    if (m_collectorSettings == settings)
        return;
    m_collectorSettings = settings;
    InkStrokeCollectorConfig c;
    c.tool = settings.tool;
    c.color = settings.color;
    c.width = settings.width;
    c.layerId = 0;
    c.allocateId = [this] { return allocId(); };
    c.onStrokeUpdate = [this](const InkStroke &s) { onStrokeUpdate(s); };
    c.onStrokeComplete = [this](const InkStroke &s) { onStrokeComplete(s); };
    c.onStrokeCancel = [this] {
        // Nothing stored has changed yet when a stroke is cancelled, so clearing the live stroke
        // and the erase preview and repainting is enough.
        m_liveStroke.setValue(std::nullopt);
        if (endErasePreview())
            m_paint->update();
    };
    c.allowFinger = settings.allowFinger;
    c.context = this;
    m_collector->reconfigure(std::move(c), &m_collectorController);
}

void PageInkLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QRect all(QPoint(0, 0), size());
    m_paint->setGeometry(all);
    m_live->setGeometry(all);
    m_cursor->setGeometry(all);
    m_collector->setGeometry(all);
    // A new size can move the text blocks, and the anchored strokes have to follow them over the
    // next frames.
    if (m_lastLayoutSize != size()) {
        m_lastLayoutSize = size();
        startDisplayResettle();
    }
    placeStrip();
    placePill();
}

void PageInkLayer::placeStrip() {
    if (!m_strip->isVisible())
        return;
    // The strip is told the room left inside an 8 pixel margin on each side before its size is
    // taken.
    const QSize hint = m_strip->arrange(QSize(std::max(0, width() - 16), std::max(0, height() - 16)));
    const double W = width(), H = height();
    const double w = std::min<double>(hint.width(), std::max(0.0, W - 16));
    const double h = std::min<double>(hint.height(), std::max(0.0, H - 16));
    const QPointF offset = toolbarOffset();
    // The offset is measured from the top right corner, with x growing to the right. With width
    // 800, strip width 60, inset 0 and offset (-100, 20), the right gap is 108, the top 28 and the
    // left edge 632.
    double right = 8 - offset.x();
    double top = m_config.topInset + 8 + offset.y();
    const double maxTop = std::max(0.0, H - h);
    const double maxRight = std::max(0.0, W - w);
    // The limits are floored at 0 and the inset is capped at maxTop first, because std::clamp
    // requires its lower bound not to exceed the upper one in a very small window.
    const double minTop = std::clamp(m_config.topInset, 0.0, maxTop);
    top = std::clamp(top, minTop, maxTop);
    right = std::clamp(right, 0.0, maxRight);
    m_strip->setGeometry(QRectF(W - right - w, top, w, h).toRect());
}

void PageInkLayer::placePill() {
    if (!m_pill || !m_pill->isVisible())
        return;
    // Sits 8 pixels from the top and right edges and is at most 220 by 200.
    const QSize hint = m_pill->sizeHint().boundedTo(QSize(220, 200));
    m_pill->setGeometry(width() - 8 - hint.width(), 8, hint.width(), hint.height());
}

// ---- pen mode and focus

void PageInkLayer::bindPenMode(PageInkPenMode *penMode) {
    // The previous pen mode's signal is cut before the new one is connected, so a replaced object
    // no longer drives this layer. A null pen mode is allowed and counts as off.
    disconnect(m_penModeConnection);
    m_penMode = penMode;
    if (penMode)
        m_penModeConnection = connect(penMode, &PageInkPenMode::changed, this, &PageInkLayer::onPenModeChanged);
    rebuild();
}

void PageInkLayer::onPenModeChanged(bool on) {
    // A question about clearing the page does not survive a switch of pen mode in either
    // direction.
    m_confirmingClear = false;
    // Disarmed until the stylus has been away for the quiet time; see the timer in the
    // constructor.
    if (!on)
        m_stylusAutoEnterArmed = false;
    rebuild();
    if (on)
        grabPenFocus();
}

void PageInkLayer::grabPenFocus() {
    // Waits for the next turn of the event loop, when the collector's visibility has taken effect,
    // and checks the conditions again because they may have changed by then. Having this as
    // context drops the call if the layer is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && m_penMode && m_penMode->value() && m_phase == PageInkLoadPhase::ready &&
            !m_collector->hasFocus())
            m_collector->setFocus(Qt::OtherFocusReason);
    });
}

void PageInkLayer::keyPressEvent(QKeyEvent *event) {
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const bool exit = event->key() == Qt::Key_Escape ||
                      (event->key() == Qt::Key_I && (event->modifiers() & Qt::ShiftModifier) && command);
    if (exit && penInputActive()) {
        event->accept();
        if (m_config.onDone)
            m_config.onDone();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageInkLayer::wheelEvent(QWheelEvent *event) {
    if (!penInputActive())
        return QWidget::wheelEvent(event);
    event->accept();
    // The sign is turned round because a positive wheel delta means scrolling up: one notch of 120
    // upwards gives -50. Pixel deltas from a touchpad are used as they are when present.
    const double dy =
        !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() / 120.0 * kWheelNotchPixels;
    if (dy != 0 && m_config.onScrollBy)
        m_config.onScrollBy(dy);
}

bool PageInkLayer::eventFilter(QObject *watched, QEvent *event) {
    const auto type = event->type();
    if (watched == m_collector) {
        if (type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
            type == QEvent::TouchCancel) {
            // Routed before the flag is tested, since routing is what sets it. The flag is cleared
            // only after the last finger's release has been swallowed: with two fingers down and
            // one lifted, the other still draws nothing.
            routeTouch(static_cast<QTouchEvent *>(event));
            // Two or more fingers make a gesture, never a stroke, until every finger is up.
            if (m_multiTouch) {
                event->accept();
                if (m_touchPositions.isEmpty())
                    m_multiTouch = false;
                return true;
            }
        } else if (type == QEvent::TabletPress || type == QEvent::TabletRelease) {
            // A stylus touching down ends any finger gesture.
            const auto *tablet = static_cast<QTabletEvent *>(event);
            // The device's address serves as the pointer id, so a press and its release match.
            const quint64 id = quint64(quintptr(tablet->pointingDevice()));
            if (type == QEvent::TabletPress)
                gestures().onPointerDown(id, InkPointerKind::pen, {});
            else
                gestures().onPointerUp(id);
        } else if (type == QEvent::Wheel) {
            // The layer scrolls in the collector's place; the event is held back from the
            // collector only if the layer accepted it.
            wheelEvent(static_cast<QWheelEvent *>(event));
            return event->isAccepted();
        } else if (type == QEvent::ShortcutOverride) {
            // Pen mode's own keys come before the editor's and the window's shortcuts.
            auto *key = static_cast<QKeyEvent *>(event);
            const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
            // Accepting the override makes Qt deliver the key as an ordinary key press and not as
            // a shortcut, so it can reach keyPressEvent.
            if (key->key() == Qt::Key_Escape ||
                (key->key() == Qt::Key_I && (key->modifiers() & Qt::ShiftModifier) && command))
                key->accept();
        }
        return false;
    }
    // A stylus near the page while pen mode is off.
    if ((type == QEvent::TabletEnterProximity || type == QEvent::TabletMove || type == QEvent::TabletPress) &&
        m_config.onStylusAutoEnter && !(m_penMode && m_penMode->value()) && m_phase == PageInkLoadPhase::ready &&
        isVisible()) {
        // The event may belong to any widget, so its position is mapped from global coordinates.
        auto *tablet = static_cast<QTabletEvent *>(event);
        const QPoint local = mapFromGlobal(tablet->globalPosition().toPoint());
        const bool stylus =
            tablet->pointingDevice() && (tablet->pointingDevice()->type() == QInputDevice::DeviceType::Stylus ||
                                         tablet->pointingDevice()->type() == QInputDevice::DeviceType::Airbrush);
        // Entering proximity counts wherever the stylus is; a move or press has to lie within the
        // layer.
        if (stylus && (type == QEvent::TabletEnterProximity || rect().contains(local)))
            onPenProximity();
    }
    return false;
}

void PageInkLayer::onPenProximity() {
    // Restarted by each stylus event, so the timer runs out only after 250 ms without one. A
    // stylus that keeps hovering never arms the automatic entry.
    m_proximityTimer.start();
    if (m_stylusAutoEnterArmed && !(m_penMode && m_penMode->value()) && m_config.onStylusAutoEnter)
        m_config.onStylusAutoEnter();
}

// Creates the detector on first use. The callbacks turn its gestures into scrolling, pinch zoom,
// undo and redo through the configuration's handlers.
InkMultiFingerGestureDetector &PageInkLayer::gestures() {
    if (m_gestures)
        return *m_gestures;
    InkMultiFingerCallbacks c;
    c.onMultiFingerStart = [this] {
        // A second finger starts a gesture: the stroke in progress ends without a trace.
        m_collectorController.cancelActiveStroke();
        m_liveStroke.setValue(std::nullopt);
    };
    c.onPanZoomStart = [this](QPointF focal, double distance) {
        m_panFocal = focal;
        // Takes the finger distance measured when the second finger landed, so that spreading
        // before the gesture was recognised still counts. A distance of 1 or less would make a
        // useless divisor, and the detector's own is taken then.
        m_pinchBase = m_twoFingerDistance && *m_twoFingerDistance > 1 ? *m_twoFingerDistance : distance;
        m_pinchFilter.reset();
        m_pinchZooming = false;
        if (m_config.onPinchStart)
            m_config.onPinchStart();
    };
    c.onPanZoomUpdate = [this](QPointF focal, double distance) {
        // Once a gesture zooms it no longer pans.
        if (m_panFocal && !m_pinchZooming) {
            // Old position minus new: fingers moving up by 10 scroll the page on by 10.
            const QPointF moved = *m_panFocal - focal;
            if (moved.y() != 0 && m_config.onScrollBy)
                m_config.onScrollBy(moved.y());
            if (moved.x() != 0 && m_config.onPanX)
                m_config.onPanX(moved.x());
        }
        // Kept up to date while zooming too, so it always holds the last focal point.
        m_panFocal = focal;
        // A base of 0 means no usable distance, so the division is skipped. A base of 200 and a
        // distance of 300 pass 1.5 to the filter; its first answer turns the gesture into a zoom
        // until it ends.
        if (m_pinchBase > 0) {
            if (const std::optional<double> scale = m_pinchFilter.filter(distance / m_pinchBase)) {
                m_pinchZooming = true;
                if (m_config.onPinchUpdate)
                    m_config.onPinchUpdate(*scale);
            }
        }
    };
    c.onPanZoomEnd = [this] {
        m_panFocal.reset();
        m_pinchBase = 0;
        m_pinchFilter.reset();
        m_pinchZooming = false;
        if (m_config.onPinchEnd)
            m_config.onPinchEnd();
    };
    c.onTwoFingerTap = [this] { undoInk(); };
    c.onThreeFingerTap = [this] { redoInk(); };
    m_gestures = std::make_unique<InkMultiFingerGestureDetector>(std::move(c), [this] { return m_clock.elapsed(); });
    return *m_gestures;
}

// Keeps the fingers that are down in m_touchPositions, scrolls for a single finger when fingers do
// not draw, and passes presses, moves and releases on to the gesture detector.
void PageInkLayer::routeTouch(QTouchEvent *event) {
    const auto type = event->type();
    if (type == QEvent::TouchCancel) {
        // The system took every finger away: the gesture ends without a tap.
        const QList<int> down = m_touchPositions.keys();
        // The state is emptied before the releases are reported; the ids were copied above for
        // that reason.
        m_touchPositions.clear();
        m_twoFingerDistance.reset();
        m_scrollPointer.reset();
        m_scrollLastPosition.reset();
        for (int id : down)
            gestures().onPointerUp(quint64(quint32(id)), true);
        return;
    }
    // Moves from one event are collected so that the detector sees the fingers move together. They
    // are handed over before a press or release in the same event, which keeps the order of the
    // points.
    QList<std::pair<quint64, QPointF>> moves;
    for (const QEventPoint &point : event->points()) {
        const int id = point.id();
        const quint64 gestureId = quint64(quint32(id));
        if (type != QEvent::TouchCancel && point.state() == QEventPoint::Pressed) {
            m_touchPositions.insert(id, point.position());
            // Measured only when a press brings the count to exactly two; it then stays as the
            // pinch base until the last finger is up.
            if (m_touchPositions.size() == 2) {
                const QList<QPointF> both = m_touchPositions.values();
                m_twoFingerDistance = QLineF(both[0], both[1]).length();
            }
            // Only a lone finger scrolls directly. A second press drops the scroll pointer,
            // because the two-finger pan does the scrolling from there on and both together would
            // move the page twice.
            if (!m_config.fingerDraws && m_touchPositions.size() == 1) {
                m_scrollPointer = id;
                m_scrollLastPosition = point.position();
            } else {
                m_scrollPointer.reset();
                m_scrollLastPosition.reset();
            }
            if (m_touchPositions.size() >= 2)
                m_multiTouch = true;
            if (!moves.isEmpty()) {
                gestures().onPointersMove(moves);
                moves.clear();
            }
            gestures().onPointerDown(gestureId, InkPointerKind::touch, point.position());
        } else if (type != QEvent::TouchCancel && point.state() == QEventPoint::Updated) {
            if (m_touchPositions.contains(id))
                m_touchPositions[id] = point.position();
            // Only the vertical movement is used: a finger going from 200 to 180 scrolls by 20.
            if (m_scrollPointer == id && m_touchPositions.size() == 1 && m_scrollLastPosition) {
                const double dy = m_scrollLastPosition->y() - point.position().y();
                m_scrollLastPosition = point.position();
                if (dy != 0 && m_config.onScrollBy)
                    m_config.onScrollBy(dy);
            }
            moves.append({gestureId, point.position()});
        } else if (point.state() == QEventPoint::Released) {
            m_touchPositions.remove(id);
            if (m_touchPositions.isEmpty())
                m_twoFingerDistance.reset();
            // Fingers still down do not take over the scrolling; that needs a new first press.
            if (m_scrollPointer == id) {
                m_scrollPointer.reset();
                m_scrollLastPosition.reset();
            }
            if (!moves.isEmpty()) {
                gestures().onPointersMove(moves);
                moves.clear();
            }
            gestures().onPointerUp(gestureId, false);
        }
    }
    if (!moves.isEmpty())
        gestures().onPointersMove(moves);
}

// ---- viewport and display resettle

void PageInkLayer::bindViewport() {
    // Follows the configured editor's viewport notifier. An unchanged notifier returns early, so
    // repeated rebuilds do not add further listeners; a changed one has the old listener removed
    // first.
    folivane::PausableValueNotifier<int> *notifier = m_config.editor ? &m_config.editor->viewportChange() : nullptr;
    if (notifier == m_viewportNotifier)
        return;
    if (m_viewportNotifier && m_viewportListener)
        m_viewportNotifier->removeListener(m_viewportListener);
    m_viewportNotifier = notifier;
    m_viewportListener = 0;
    if (notifier) {
        std::weak_ptr<bool> alive = m_alive;
        m_viewportListener = notifier->addListener([this, alive] {
            // The notifier can call after the layer is gone, so the flag is tested before this is
            // used.
            if (!alive.expired())
                startDisplayResettle();
        });
    }
}

void PageInkLayer::startDisplayResettle() {
    // The count is refilled even while steps are running, so a new change extends the current
    // series and does not start a second one beside it.
    m_resettleFramesLeft = kResettleFrames;
    if (m_resettleScheduled)
        return;
    m_resettleScheduled = true;
    QTimer::singleShot(0, this, [this] { resettleStep(); });
}

void PageInkLayer::resettleStep() {
    // Block positions can go on changing for a few frames after a layout change, so they are
    // resolved again at each step. Counting down from 5 gives six steps: one at once and five more
    // 16 ms apart.
    bindViewport();
    resolveDisplayStrokes();
    m_paint->update();
    m_live->update();
    m_cursor->update();
    placeStrip();
    if (m_resettleFramesLeft > 0) {
        --m_resettleFramesLeft;
        QTimer::singleShot(kFrameMs, this, [this] { resettleStep(); });
    } else {
        m_resettleScheduled = false;
    }
}

const QList<InkStroke> &PageInkLayer::resolveDisplayStrokes() {
    WysController *editor = m_config.editor;
    // Gives the current top of a block, or nothing when there is no editor or the block has no
    // rectangle. The result is a reference to a shared list; callers about to change the strokes
    // copy it first.
    return m_display.resolve(m_strokes, m_anchors, [editor](const QString &block) -> std::optional<double> {
        if (!editor)
            return std::nullopt;
        const std::optional<QRectF> rect = editor->geometry().getBlockRect(block);
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    });
}

QList<InkStroke> PageInkLayer::displayStrokesForPaint() {
    const QList<InkStroke> &shown = resolveDisplayStrokes();
    // The erase preview is applied to the painted copy only, so a cancelled erase leaves the
    // strokes as they were.
    return m_erasePreview.hasHits() ? m_erasePreview.apply(shown) : shown;
}

// Measured on the stored positions, not the displayed ones. Strokes whose bounds are not finite
// are skipped, and a page without strokes gives 0.
double PageInkLayer::inkContentBottom() const {
    double bottom = 0;
    for (const InkStroke &stroke : m_strokes) {
        const QRectF bounds = InkCanvasPainter::strokeBoundsOf(stroke);
        const double b = bounds.bottom();
        if (std::isfinite(b) && b > bottom)
            bottom = b;
    }
    return bottom;
}

// ---- strokes

void PageInkLayer::onStrokeUpdate(const InkStroke &layerStroke) {
    // The offset is read at each update, so the conversion to content coordinates follows the
    // page's current scroll position.
    const double s = scrollOffset();
    const InkStroke stroke = pageInkStrokeToContent(layerStroke, m_config.contentOrigin, s);
    // An eraser moves the circle and the preview and never becomes the live stroke, so it is not
    // painted as ink.
    if (isEraser(stroke.tool)) {
        if (stroke.points.isEmpty())
            m_eraserCursor.setValue(std::nullopt);
        else
            m_eraserCursor.setValue(QPointF(stroke.points.last().x, stroke.points.last().y));
        if (m_erasePreview.update(resolveDisplayStrokes(), stroke.points, stroke.tool == InkTool::eraserPixel))
            m_paint->update();
        return;
    }
    m_liveStroke.setValue(stroke);
}

bool PageInkLayer::endErasePreview() {
    // Read before the reset, so the caller learns whether erased strokes were on show and a
    // repaint is due.
    const bool had = m_erasePreview.hasHits();
    m_erasePreview.reset();
    m_eraserCursor.setValue(std::nullopt);
    return had;
}

void PageInkLayer::onStrokeComplete(const InkStroke &layerStroke) {
    const double s = scrollOffset();
    const InkStroke stroke = pageInkStrokeToContent(layerStroke, m_config.contentOrigin, s);
    if (isEraser(stroke.tool)) {
        const bool hadHits = endErasePreview();
        // The hit test uses the strokes where the user sees them, which can differ from where they
        // are stored. The list is copied because m_strokes changes below.
        const QList<InkStroke> displayed = resolveDisplayStrokes();
        const QList<qint64> hits = InkEraserHitTester::hitStrokes(stroke.points, displayed);
        // An erase that touched nothing adds no undo step and writes nothing; only a leftover
        // preview is repainted away.
        if (hits.isEmpty()) {
            m_liveStroke.setValue(std::nullopt);
            if (hadHits)
                m_paint->update();
            return;
        }
        // The snapshot has to be taken before the strokes change, or undo would bring back the
        // erased state.
        pushUndo();
        // The vector eraser removes whole strokes. The other one works on the parts it touched,
        // which needs the displayed positions to match the eraser's points and fresh ids from
        // allocId.
        if (stroke.tool == InkTool::eraserVector)
            pageInkEraseWhole(m_strokes, m_anchors, hits);
        else
            pageInkErasePartial(m_strokes, m_anchors, hits, stroke.points, displayed, [this] { return allocId(); });
    } else {
        const InkStroke stamped = pageInkStampTexture(stroke, m_tool);
        // Copied before the new stroke is added, so the stroke is not part of its own surroundings
        // when its anchor is chosen.
        const QList<InkStroke> context = resolveDisplayStrokes();
        pushUndo();
        m_strokes.append(stamped);
        anchorStroke(stamped, context);
    }
    m_liveStroke.setValue(std::nullopt);
    // The display list is derived from strokes and anchors, so it must be marked before rebuild()
    // repaints from it.
    m_display.markDirty();
    rebuild();
    persist();
}

void PageInkLayer::anchorStroke(const InkStroke &stroke, const QList<InkStroke> &context) {
    // A stroke without a reference height, or a layer without an editor, stays unanchored.
    const std::optional<double> refY = pageInkStrokeRefY(stroke);
    if (!refY || !m_config.editor)
        return;
    WysController &editor = *m_config.editor;
    // A block suggested by the surrounding strokes and their anchors comes first. If there is
    // none, or it has no rectangle now, the block at the stroke's own position is used.
    const std::optional<QString> figure = pageInkFigureAnchorBlockId(context, pageInkAnchorHash(m_anchors), stroke);
    if (figure) {
        if (const std::optional<QRectF> rect = editor.geometry().getBlockRect(*figure)) {
            // Stores the distance from the block's top, not a page position: a reference height of
            // 340 in a block starting at 300 gives 40, which stays right when the block moves.
            pageInkSetAnchor(m_anchors, stroke.id, PageInkAnchor{*figure, *refY - rect->top()});
            return;
        }
    }
    const std::optional<QRectF> bounds = pageInkStrokeBounds(stroke);
    // The lookup wants viewport coordinates, so the scroll offset is taken off the content height.
    const QPointF viewportPoint(bounds ? bounds->left() : 0, *refY - editor.geometry().scrollOffset());
    const std::optional<QString> block = editor.geometry().findBlockIdAtViewportPoint(viewportPoint);
    if (!block)
        return;
    const std::optional<QRectF> rect = editor.geometry().getBlockRect(*block);
    if (!rect)
        return;
    pageInkSetAnchor(m_anchors, stroke.id, PageInkAnchor{*block, *refY - rect->top()});
}

void PageInkLayer::persist() {
    // The configuration names a blob this layer does not hold, and there is no ink: nothing is
    // written or reported, so an empty page does not take that blob's place.
    if (!m_blobId && m_config.blobId && m_strokes.isEmpty())
        return;
    // An empty page without a blob does not create one. An empty page that has a blob is still
    // written, or cleared ink would come back on the next load.
    if (m_blobId || !m_strokes.isEmpty()) {
        // The blob keeps its text boxes and fills: they are written back with the strokes.
        const QString name = store().schedule(m_config.noteId, m_strokes, m_blobId, m_extraEntities);
        // A name other than the one held means the strokes now live in another blob; the owner has
        // to be told, or the note would not find them again.
        if (name != m_blobId) {
            m_blobId = name;
            if (m_config.onBlobIdAssigned)
                m_config.onBlobIdAssigned(name);
        }
        // Reported when a page without ink gets its first stroke. Clearing the page does not reset
        // the flag, so it is not sent again for the same loaded note.
        if (!m_strokes.isEmpty() && !m_hasInkReported) {
            m_hasInkReported = true;
            if (m_config.onFirstStroke)
                m_config.onFirstStroke();
        }
    }
    // These reports go out even when nothing was scheduled, for example after undoing the only
    // stroke before a blob existed.
    if (m_config.onAnchorsChanged)
        m_config.onAnchorsChanged(pageInkLiveAnchors(m_anchors, m_strokes));
    if (m_config.onUndoStateChanged)
        m_config.onUndoStateChanged();
    if (m_config.onBottomChanged)
        m_config.onBottomChanged(inkContentBottom());
}

// ---- undo

void PageInkLayer::pushUndo() {
    // Saves the state as it stands, so callers call this before changing anything. Strokes and
    // anchors are saved together; the blob's other entities are not part of the history.
    m_history.push(m_strokes, m_anchors);
}

void PageInkLayer::undoInk() {
    // The current state is handed in so that the history can offer it to redo.
    std::optional<PageInkSnapshot> snapshot = m_history.undo(m_strokes, m_anchors);
    if (!snapshot)
        return;
    m_strokes = std::move(snapshot->strokes);
    m_anchors = std::move(snapshot->anchors);
    m_liveStroke.setValue(std::nullopt);
    m_confirmingClear = false;
    m_display.markDirty();
    rebuild();
    // An undo is stored and reported like any other edit.
    persist();
}

// The mirror of undoInk: the current state goes back to the history and the later snapshot takes
// its place.
void PageInkLayer::redoInk() {
    std::optional<PageInkSnapshot> snapshot = m_history.redo(m_strokes, m_anchors);
    if (!snapshot)
        return;
    m_strokes = std::move(snapshot->strokes);
    m_anchors = std::move(snapshot->anchors);
    m_liveStroke.setValue(std::nullopt);
    m_confirmingClear = false;
    m_display.markDirty();
    rebuild();
    persist();
}

QCoro::Task<void> PageInkLayer::settleWrites() {
    // There is no native pen surface on this host, so no native work to wait for.
    if (!m_blobId)
        co_return;
    InkStrokeStore &inkStore = store();
    // Note and blob are copied before the wait, because the layer may move on to another note
    // meanwhile. Nothing of the layer is used afterwards.
    const QString noteId = m_config.noteId;
    const QString blob = *m_blobId;
    co_await inkStore.flush(noteId, blob);
}

// ---- tools

void PageInkLayer::selectTool(InkTool tool) {
    if (tool == m_tool)
        return;
    m_tool = tool;
    // The rebuild carries the new tool's colour and width to the collector through
    // applyCollectorConfig.
    rebuild();
}

quint32 PageInkLayer::strokeInk() const {
    // Contrasts with the app's paper colour, not with the page's paperColorHex that the cursor and
    // the notice use.
    return getHighContrastInkColor(colorOfHex(m_config.appPaperColorHex)).rgba();
}

// Highlighter and marker have fixed opaque colours, yellow and blue; other tools take the ink
// colour passed in.
quint32 PageInkLayer::defaultColorFor(InkTool tool, quint32 defaultColor) {
    switch (tool) {
    case InkTool::highlighter:
        return 0xFFFFEB3B;
    case InkTool::marker:
        return 0xFF3478F6;
    default:
        return defaultColor;
    }
}

quint32 PageInkLayer::activeColor(quint32 defaultColor) const {
    // A colour chosen for this tool wins over its default, and each tool remembers its own.
    const auto it = m_colorByTool.constFind(int(m_tool));
    return it != m_colorByTool.constEnd() ? *it : defaultColorFor(m_tool, defaultColor);
}

// A chosen width wins over the defaults below. Erasers do not come here for the collector's width,
// as applyCollectorConfig gives them kEraserWidth.
double PageInkLayer::activeWidth() const {
    const auto it = m_widthByTool.constFind(int(m_tool));
    if (it != m_widthByTool.constEnd())
        return *it;
    switch (m_tool) {
    case InkTool::highlighter:
        return 15;
    case InkTool::pencil:
        return 2.2;
    case InkTool::marker:
        return 7;
    default:
        return 2.5;
    }
}

void PageInkLayer::setToolColor(InkTool tool, quint32 argb) {
    m_colorByTool.insert(int(tool), argb);
    // Changing a tool that is not in use leaves the collector alone, because its settings compare
    // equal.
    rebuild();
}

void PageInkLayer::setToolWidth(InkTool tool, double width) {
    m_widthByTool.insert(int(tool), width);
    rebuild();
}

void PageInkLayer::setConfirmingClear(bool on) {
    if (on == m_confirmingClear)
        return;
    m_confirmingClear = on;
    rebuild();
}

void PageInkLayer::clearAll() {
    // An empty page gets no undo step and no write; only the pending question is closed.
    if (m_strokes.isEmpty()) {
        m_confirmingClear = false;
        rebuild();
        return;
    }
    pushUndo();
    // The blob's other entities are kept; only strokes and their anchors go.
    m_strokes.clear();
    m_anchors.clear();
    m_liveStroke.setValue(std::nullopt);
    m_confirmingClear = false;
    m_display.markDirty();
    rebuild();
    persist();
}

void PageInkLayer::deleteStrokes(const QList<qint64> &ids) {
    const QSet<qint64> gone(ids.begin(), ids.end());
    // Ids that match no stroke would otherwise leave an undo step that changes nothing.
    if (std::none_of(m_strokes.cbegin(), m_strokes.cend(), [&gone](const InkStroke &s) { return gone.contains(s.id); }))
        return;
    pushUndo();
    pageInkEraseWhole(m_strokes, m_anchors, ids);
    m_liveStroke.setValue(std::nullopt);
    m_display.markDirty();
    rebuild();
    persist();
}

double PageInkLayer::scrollOffset() const { return m_config.editor ? m_config.editor->geometry().scrollOffset() : 0; }

bool PageInkLayer::pageToTextAvailable() const {
    return m_config.pageToTextAvailable && m_config.pageToTextAvailable();
}

void PageInkLayer::onToolbarDrag(QPointF delta) {
    QPointF candidate = toolbarOffset() + delta;
    // The offset is limited while dragging with the same bounds placeStrip uses. Otherwise it
    // would run on past the edge and the strip would stay put until the pointer had come all the
    // way back. A hidden strip is not limited here.
    if (m_strip->isVisible()) {
        const QSize hint = m_strip->sizeHint();
        const double W = width(), H = height();
        const double w = std::min<double>(hint.width(), std::max(0.0, W - 16));
        const double h = std::min<double>(hint.height(), std::max(0.0, H - 16));
        const double maxTop = std::max(0.0, H - h);
        const double maxRight = std::max(0.0, W - w);
        const double minTop = std::clamp(m_config.topInset, 0.0, maxTop);
        const double base = m_config.topInset + 8;
        const double top = std::clamp(candidate.y() + base, minTop, maxTop);
        const double right = std::clamp(8 - candidate.x(), 0.0, maxRight);
        // Turns the limited gaps back into an offset: dragged 30 to the right, the gap 8 - 30 is
        // limited to 0, and the offset kept is 8.
        candidate = QPointF(8 - right, top - base);
    }
    m_toolbarOffset = candidate;
    placeStrip();
}

void PageInkLayer::onToolbarDragEnd() {
    // Reported once at the end of a drag, not at each step.
    if (m_config.onToolbarOffsetChanged)
        m_config.onToolbarOffsetChanged(toolbarOffset());
}

void PageInkLayer::resetToolbarPos() {
    // A zero offset puts the strip back at its default place in the top right corner, 8 pixels
    // from the edge and below the inset.
    m_toolbarOffset = QPointF();
    placeStrip();
    if (m_config.onToolbarOffsetChanged)
        m_config.onToolbarOffsetChanged(QPointF());
}

void PageInkLayer::toggleOrientation() {
    const bool vertical = !toolbarVertical();
    m_toolbarVertical = vertical;
    // The strip is rebuilt and placed again before the owner hears of the change, since its size
    // differs between the two orientations.
    rebuild();
    if (m_config.onToolbarVerticalChanged)
        m_config.onToolbarVerticalChanged(vertical);
}

// ---- native surface (none on this host: the handlers are installed for the shared controller)

void PageInkLayer::attachNative(PageInkNativeController *controller) {
    if (!controller)
        return;
    // Captures the alive flag and not this, because the controller may outlive the layer.
    controller->onCall = [alive = std::weak_ptr<bool>(m_alive)](const QString &method, const QVariant &) {
        if (!alive.expired())
            qWarning().noquote()
                << QStringLiteral("[page-ink] A native pen call arrived without a native surface: %1").arg(method);
    };
    // Marks whose handlers are installed; detachNative goes by it.
    controller->onCallOwner = this;
    controller->onAttached = [] {};
}

void PageInkLayer::detachNative(PageInkNativeController *controller) {
    // If another layer has attached to the same controller since, the handlers are that layer's
    // and are left in place.
    if (!controller || controller->onCallOwner != this)
        return;
    controller->onCall = nullptr;
    controller->onCallOwner = nullptr;
    controller->onAttached = nullptr;
}

} // namespace zd
