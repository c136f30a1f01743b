/*
 * Turns a note, or a bundle loaded beforehand, into a painted widget whose fixed height follows
 * its content. State changes end in rebuild(), which starts a load when the note's key changed and
 * then lays out the bundle or puts up a placeholder. Layout and follow-up work feed each other: a
 * timer pass raises the block budget and rebuilds until the budget covers the note, then measures
 * the blocks, places the overlay and rebuilds once more. Loads run as detached coroutines, which
 * check a shared alive flag before they touch the widget again.
 */
#include "ui/library/live_note_preview.h"

#include "core/diagram/diagram_render_service.h"
#include "models/note/note_entry.h"
#include "utils/detached_task.h"
#include "views/thumbnail_render/thumbnail_document_renderer.h"
#include "views/thumbnails/thumbnail_formula_source.h"
#include "views/thumbnails/thumbnail_geometry.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The loading view of a preview without a builder: a small ring in an 80 px high area.
class LivePreviewSpinner : public QWidget {
public:
    explicit LivePreviewSpinner(QWidget *parent) : QWidget(parent) { setFixedHeight(80); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        const QPointF c = QRectF(rect()).center();
        // Qt counts arc angles in sixteenths of a degree, so this starts at twelve o'clock and
        // sweeps three quarters of the circle counterclockwise.
        p.drawArc(QRectF(c.x() - 10, c.y() - 10, 20, 20), 90 * 16, 270 * 16);
    }
};

} // namespace

LiveNotePreview::LiveNotePreview(LiveNotePreviewConfig config, Loader loader, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_loader(std::move(loader)) {
    setObjectName(QStringLiteral("liveNotePreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!m_loader)
        m_loader = [](std::shared_ptr<const NoteEntry> note) {
            return NoteThumbnailService::instance().loadLivePreview(std::move(note));
        };
    // A new render in the cache starts a fresh chain of attempts; with `this` as context the
    // connection ends with the widget.
    connect(&DiagramRenderService::instance(), &DiagramRenderService::cacheRevisionChanged, this,
            [this] { checkDiagramUpgrade(0); });
    rebuild();
}

// A detached load can outlive the preview. Its coroutine holds a weak reference to this flag and
// leaves without using the widget once the flag is false or gone.
LiveNotePreview::~LiveNotePreview() {
    *m_alive = false;
}

// The update time is part of the key, so an edited note counts as a new load: id "a" updated at
// 1700 gives "a:1700". A note without an update time uses 0.
QString LiveNotePreview::keyFor(const NoteEntry &note) {
    return note.id() + QLatin1Char(':') + QString::number(note.meta().updatedMs.value_or(0));
}

// A font size of 11 is the neutral one: scale 1 with size 16.5 gives 1.5, while scale 0.25 with
// size 11 gives 0.25 and is raised to 0.5.
double LiveNotePreview::fontScaleFor(double scale, double editorFontSize) {
    return std::clamp(scale * editorFontSize / 11.0, 0.5, 3.0);
}

// Fits the page, or ink reaching further right than the minimum page width, into the width less
// the inset. At width 280, no strokes give 252 / 700 = 0.36; strokes reaching 1000 give 0.252.
double LiveNotePreview::overlayScaleFor(double width, const QList<InkStroke> &strokes) {
    const double reach = strokes.isEmpty() ? 0 : pageInkBboxRight(strokes);
    return (width - kInset) / std::max(reach, kMinPageWidth);
}

void LiveNotePreview::setConfig(LiveNotePreviewConfig config) {
    const bool otherBundle = config.bundle != m_config.bundle;
    const bool otherWidth = config.width != m_config.width;
    m_config = std::move(config);
    // Overlay positions were measured at the old width or on the old bundle's blocks, so they are
    // dropped and the batches start over.
    if (otherWidth || otherBundle)
        resetProgressive();
    // shownBundle() prefers the upgraded bundle, so keeping it would hide the newly configured
    // one.
    if (otherBundle)
        m_upgraded.reset();
    rebuild();
}

void LiveNotePreview::resetProgressive() {
    m_budget = kFirstBlocks;
    m_placedInk.clear();
    m_placements.clear();
    m_overlayScale = 1;
    m_overlayPlaced = false;
}

// Precedence is the diagram upgrade, then the configured bundle, then the finished load. The
// pointer is borrowed from the member that holds it and is null while there is nothing to show.
const LivePreviewBundle *LiveNotePreview::shownBundle() const {
    if (m_upgraded)
        return m_upgraded.get();
    if (m_config.bundle)
        return m_config.bundle.get();
    return m_loadFinished && m_loaded ? m_loaded.get() : nullptr;
}

void LiveNotePreview::ensureFuture() {
    if (m_config.bundle || !m_config.note)
        return;
    const QString key = keyFor(*m_config.note);
    // The key stays set after a failed or empty load too, so rebuilds don't repeat that load until
    // the note's id or update time changes.
    if (m_loadKey && *m_loadKey == key)
        return;
    m_loadKey = key;
    resetProgressive();
    m_loaded.reset();
    m_upgraded.reset();
    m_loadFinished = false;
    // Starting a load outdates the one before it: a result that comes back with an older serial is
    // discarded, whatever order the loads finish in.
    const int serial = ++m_loadSerial;
    ++m_loads;
    std::weak_ptr<bool> alive = m_alive;
    runDetachedTask(
        [](LiveNotePreview *self, std::weak_ptr<bool> guard, int serial,
           QCoro::Task<std::optional<LivePreviewBundle>> loading) -> QCoro::Task<void> {
            std::optional<LivePreviewBundle> bundle;
            bool failed = false;
            try {
                bundle = co_await std::move(loading);
            } catch (const std::exception &e) {
                failed = true;
                qWarning().noquote() << QStringLiteral("[LivePreview] loading the preview failed: ") + errorMessage(e);
            }
            const auto live = guard.lock();
            if (!live || !*live || serial != self->m_loadSerial)
                co_return;
            self->m_loadFinished = true;
            self->m_loaded = bundle && !failed ? std::make_shared<const LivePreviewBundle>(std::move(*bundle)) : nullptr;
            self->rebuild();
            // A diagram may have been rendered while the note was loading, when there was no
            // loaded bundle to upgrade yet.
            self->checkDiagramUpgrade(0);
        }(this, alive, serial, m_loader(m_config.note)),
        QStringLiteral("[LivePreview] a preview load"));
}

void LiveNotePreview::showPlaceholder(Shown shown) {
    // Without a renderer paintEvent() draws nothing, so old content can't show behind the
    // placeholder.
    m_renderer.reset();
    m_drawn = 0;
    m_shown = shown;
    if (m_placeholder) {
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    QWidget *view = nullptr;
    if (shown == Shown::Loading)
        view = m_config.loadingBuilder ? m_config.loadingBuilder(this) : new LivePreviewSpinner(this);
    else if (m_config.unavailableBuilder)
        view = m_config.unavailableBuilder(this);
    if (view) {
        layout()->addWidget(view);
        view->show();
        m_placeholder = view;
    }
    setFixedHeight(view ? std::max(0, view->sizeHint().height()) : 0);
    // The built-in spinner has no size hint of its own, which gave a height of 0 above; its area
    // is set here instead.
    if (shown == Shown::Loading && !m_config.loadingBuilder)
        setFixedHeight(80);
    updateGeometry();
    update();
}

void LiveNotePreview::rebuild() {
    ensureFuture();
    if (const LivePreviewBundle *bundle = shownBundle()) {
        buildContent(*bundle);
        return;
    }
    // Reached when there is no bundle to show: a note still loading gets the loading view, while a
    // missing note or a load that ended without a bundle gets the unavailable one.
    if (!m_loadFinished || !m_config.note)
        showPlaceholder(m_config.note || m_config.bundle ? Shown::Loading : Shown::Unavailable);
    else
        showPlaceholder(Shown::Unavailable);
}

void LiveNotePreview::buildContent(const LivePreviewBundle &bundle) {
    if (m_placeholder) {
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    int blocks = 0;
    for (const Json &id : bundle.inputs.rootIds)
        blocks += id.is_string() ? 1 : 0;
    // Blocks past the cap are not drawn. A note of 95 blocks is laid out with 30, then 70, then
    // 95; one of 500 stops at 200.
    const int total = std::min(blocks, kMaxBlocks);
    const int n = std::min(m_budget, total);
    const bool more = n < total;
    const bool overlayWanted = (bundle.pageInk && !bundle.pageInk->strokes.isEmpty()) || !bundle.decorations.isEmpty();
    // The overlay waits until no batch is left, since it needs the positions of the blocks. The
    // pass runs from the event loop, so the renderer built below exists by then.
    if (more || (overlayWanted && !m_overlayPlaced))
        scheduleFrameWork(more);
    ThumbnailRendererOptions options;
    options.placements = m_placements;
    options.pageInkStrokes = m_placedInk;
    options.decorationScale = m_overlayScale;
    options.fontSize = bundle.fontSize;
    options.width = m_config.width;
    options.live = true;
    options.fontScale = fontScaleFor(m_config.scale, bundle.fontSize);
    options.maxBlocks = n;
    m_renderer = buildRenderer(bundle.inputs, options);
    watchFormulas(bundle);
    m_drawn = n;
    m_shown = Shown::Content;
    // Rounded up so that a fractional last pixel row isn't cut off: 120.2 becomes 121.
    setFixedHeight(int(std::ceil(m_renderer->height())));
    updateGeometry();
    update();
}

void LiveNotePreview::watchFormulas(const LivePreviewBundle &bundle) {
    // A formula is typeset on the typesetter's worker after the layout first asked for it;
    // the preview is laid out again when it is there, since the note may not change again.
    const auto *live = dynamic_cast<const LiveThumbnailFormulas *>(bundle.inputs.formulas.get());
    // The same bundle is laid out many times; without this check every rebuild would register
    // another callback, and each callback rebuilds again. Formula sources of another kind aren't
    // watched.
    if (!live || m_watchedFormulas.lock() == bundle.inputs.formulas)
        return;
    m_watchedFormulas = bundle.inputs.formulas;
    live->whenTypeset(this, [this] {
        if (m_shown == Shown::Content)
            rebuild();
    });
}

void LiveNotePreview::scheduleFrameWork(bool more) {
    if (m_frameWorkScheduled)
        return;
    m_frameWorkScheduled = true;
    // After the current frame: the next turn of the event loop, once this paint is done.
    QTimer::singleShot(0, this, [this, more] {
        // Cleared before the work, because the rebuild it causes must be able to schedule the next
        // batch or the overlay pass.
        m_frameWorkScheduled = false;
        ++m_frameWorkRuns;
        if (more) {
            m_budget += kBlocksPerFrame;
            rebuild();
        } else if (!m_overlayPlaced) {
            measureAndPlaceOverlay();
        }
    });
}

// Works on the finished layout: ink is scaled first, then moved to the tops of its blocks as they
// were drawn here. Decorations use the same factor, so both stay in proportion.
void LiveNotePreview::measureAndPlaceOverlay() {
    const LivePreviewBundle *bundle = shownBundle();
    if (!bundle || !m_renderer)
        return;
    const QHash<QString, QRectF> rects = m_renderer->blockRectsById();
    const QList<InkStroke> strokes = bundle->pageInk ? bundle->pageInk->strokes : QList<InkStroke>();
    const double k = overlayScaleFor(m_config.width, strokes);
    QList<InkStroke> placed;
    if (!strokes.isEmpty()) {
        const PageInkExportData scaled = scalePageInkData(*bundle->pageInk, k);
        const PlacedPageInk byBlock = placePageInkByBlock(
            [&rects](const QString &blockId) -> std::optional<double> {
                const auto it = rects.constFind(blockId);
                return it == rects.cend() ? std::nullopt : std::optional<double>(it->top());
            },
            scaled);
        for (const InkStroke &s : byBlock.strokes)
            placed << translatePageInkStroke(s, kInset / 2, 0);
    }
    m_placedInk = std::move(placed);
    m_placements = bundle->decorations.isEmpty() ? QList<DecorationPlacement>()
                                                 : computeThumbnailDecorationPlacements(rects, bundle->decorations, k);
    m_overlayScale = k;
    // Must be set before the rebuild, or buildContent() would schedule another measurement after
    // each one, without end.
    m_overlayPlaced = true;
    rebuild();
}

void LiveNotePreview::checkDiagramUpgrade(int attempt) {
    // One reload at a time, and at most three in a row: a chain runs as attempts 0, 1 and 2, and
    // ends at 3 even if the bundle still reports upgradable diagrams.
    if (m_upgrading || attempt >= 3)
        return;
    const LivePreviewBundle *bundle = m_upgraded ? m_upgraded.get()
                                      : m_config.bundle ? m_config.bundle.get()
                                      : m_loadFinished ? m_loaded.get() : nullptr;
    if (!bundle || !bundle->hasUpgradableDiagrams())
        return;
    // A preview configured with a bundle alone reloads through the note that bundle carries.
    std::shared_ptr<const NoteEntry> note = m_config.note ? std::shared_ptr<const NoteEntry>(m_config.note) : bundle->note;
    if (!note)
        return;
    m_upgrading = true;
    const std::optional<QString> key = m_loadKey;
    const std::shared_ptr<const LivePreviewBundle> configured = m_config.bundle;
    std::weak_ptr<bool> alive = m_alive;
    ++m_loads;
    runDetachedTask(
        [](LiveNotePreview *self, std::weak_ptr<bool> guard, std::optional<QString> key,
           std::shared_ptr<const LivePreviewBundle> configured, int attempt,
           QCoro::Task<std::optional<LivePreviewBundle>> loading) -> QCoro::Task<void> {
            std::optional<LivePreviewBundle> fresh;
            try {
                fresh = co_await std::move(loading);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[LivePreview] reloading for diagrams failed: ") + errorMessage(e);
                const auto live = guard.lock();
                if (live && *live)
                    self->m_upgrading = false;
                co_return;
            }
            const auto live = guard.lock();
            if (!live || !*live)
                co_return;
            self->m_upgrading = false;
            // An empty result, like a failed one, ends the chain and leaves the shown bundle in
            // place.
            if (!fresh)
                co_return;
            // The result counts only if the preview still shows what the reload was started for;
            // otherwise it is dropped and the new content is checked from attempt 0. Holding
            // `configured` keeps its address from being reused, so comparing pointers is enough.
            if (self->m_loadKey == key && self->m_config.bundle == configured) {
                self->m_upgraded = std::make_shared<const LivePreviewBundle>(std::move(*fresh));
                // The overlay is measured again because the new bundle may lay out at other
                // heights. The block budget is kept, so a long note doesn't shrink back to its
                // first batch.
                self->m_placedInk.clear();
                self->m_placements.clear();
                self->m_overlayScale = 1;
                self->m_overlayPlaced = false;
                self->rebuild();
                self->checkDiagramUpgrade(attempt + 1);
            } else {
                self->checkDiagramUpgrade(0);
            }
        }(this, alive, key, configured, attempt, m_loader(note)),
        QStringLiteral("[LivePreview] a diagram upgrade"));
}

QSize LiveNotePreview::sizeHint() const {
    if (m_renderer)
        return QSize(int(m_config.width), int(std::ceil(m_renderer->height())));
    return QSize(int(m_config.width), m_placeholder ? m_placeholder->sizeHint().height() : 0);
}

// While a placeholder is up there is no renderer, and the child widget paints itself.
void LiveNotePreview::paintEvent(QPaintEvent *) {
    if (!m_renderer)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_renderer->paint(&p);
}

} // namespace zd
