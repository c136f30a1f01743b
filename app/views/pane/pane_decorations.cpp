/*
 * Keeps the decorations of the note shown in a pane, from loading to anchor repair, copying of
 * sticker images and saving, and holds the page-layout lock that fixes the width and typesetting a
 * decorated or inked note was laid out with. Opening a note fills m_list from the entry's metadata
 * or from the note's primary JSON; edits then run from m_list into the metadata and out through
 * the pane's save road. Much of the work is in coroutines and zero-delay timers that can outlast
 * this object, so they hold a copy of m_alive and test it before touching members.
 * m_loadGeneration drops layout checks queued for an earlier load, and noteLeft must clear the
 * state between notes.
 */
#include "views/pane/pane_decorations.h"
#include "l10n/localization_scope.h"
#include "ui/common/notice_bar.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/wys_controller.h"
#include "core/ink/page_ink_layout.h"
#include "models/note/page_ink_anchor.h"
#include "services/decorations/decoration_materializer.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "theme/colors.h"
#include "views/decoration/decoration_anchor_resolver.h"
#include "views/decoration/decoration_layer.h"
#include "utils/detached_task.h"
#include "utils/json_util.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_paper.h"
#include "views/pane/rich_body.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const QString kStorageCaller = QStringLiteral("editor_pane");

void recordStorage(const QString &action, const QString &result, const QString &noteId,
                   const std::optional<QString> &detail = std::nullopt) {
    DiagnosticLog::instance().recordStorage(action, result, noteId, kStorageCaller, detail);
}

// Gives a diagnostic text such as "pinned=2/3" for three decorations of which one is free.
QString pinnedCount(const QList<Decoration> &decorations) {
    const auto pinned = std::count_if(decorations.cbegin(), decorations.cend(),
                                      [](const Decoration &d) { return d.anchor.rel != AnchorRelation::free; });
    return QStringLiteral("pinned=%1/%2").arg(pinned).arg(decorations.size());
}

// Lets optional typesets be compared as text. A missing one gives a null QString, which compares
// equal to an empty one, so absent and absent count as unchanged.
QString canonical(const std::optional<NoteStyleOverride> &typeset) {
    return typeset ? typeset->toCanonicalString() : QString();
}

// Both the font size and the line height must be set. A note that has a locked width but fails
// this test gets its typeset filled in by lockPageLayout.
bool typesetComplete(const std::optional<NoteStyleOverride> &typeset) {
    return typeset && typeset->fontSize && typeset->lineHeight;
}

} // namespace

// The notice holder becomes a child widget of the pane, so the pane's own QWidget part must be
// constructed before this object.
PaneDecorations::PaneDecorations(EditorPane &pane, NoteService &notes) : m_pane(pane), m_notes(notes) { buildAlignNotice(); }

// Suspended coroutines and queued timers share this flag through their own shared_ptr, so they can
// still read it once the object is gone and stop there.
PaneDecorations::~PaneDecorations() { *m_alive = false; }

// One set of note ids for the whole process, shared by the panes. It lives in memory only, so a
// dismissed notice can come back after a restart.
QSet<QString> &PaneDecorations::oldInkAlignDismissed() {
    static QSet<QString> dismissed;
    return dismissed;
}

// Also guarantees a non-null entry, which is why code that has just tested shown() dereferences
// m_pane.entry() directly. The answer goes stale at the next co_await.
bool PaneDecorations::shown() const { return m_pane.shown() && m_pane.entry(); }

// Empty when the pane has no entry.
QString PaneDecorations::noteId() const {
    const auto entry = m_pane.entry();
    return entry ? EditorPaneSaveRoad::noteIdFromPath(entry->file()) : QString();
}

void PaneDecorations::copyIntoMeta() {
    if (const auto entry = m_pane.entry())
        entry->meta().decorations = m_list.toStored();
}

Json PaneDecorations::toJson() const { return m_list.toJson(); }

// Changes the list and the view only. Callers that want the change kept must follow with
// copyIntoMeta and a write, as adoptMaterialized does. The undo stack is left alone.
void PaneDecorations::setDecorations(const QList<Decoration> &records) {
    m_list = m_list.withDecorations(records);
    syncLayer();
    m_pane.rebuild();
}

// ---------------------------------------------------------------- loading

QCoro::Task<void> PaneDecorations::noteOpened() {
    const auto entry = m_pane.entry();
    if (!entry)
        co_return;
    if (entry->meta().decorations) {
        // The note's metadata holds its list already: the pane shows that one.
        m_list = DecorationList::fromStored(*entry->meta().decorations, QStringLiteral("[editor_pane]"));
        // Steps recorded against an earlier list must not be applied to this one.
        m_undo = DecorationUndoStack();
        syncLayer();
        m_openCheckDone = false;
        // Open checks still queued for the previous load compare their captured generation with
        // this one and drop out.
        ++m_loadGeneration;
        m_pane.rebuild();
        schedulePageLayoutOpenCheck();
        co_return;
    }
    co_await loadDecorationsFromPrimaryJson();
}

// Returns every per-note field to its empty state. Raising the generation matters as much as the
// clearing: without it a queued open check could run against the next note.
void PaneDecorations::noteLeft() {
    m_list = DecorationList();
    m_undo = DecorationUndoStack();
    m_dragStarts.clear();
    m_transformStart.reset();
    m_selectedId.reset();
    m_openCheckDone = false;
    ++m_loadGeneration;
    showAlignNotice(false, std::nullopt);
}

QCoro::Task<void> PaneDecorations::loadDecorationsFromPrimaryJson() {
    const auto entry = m_pane.entry();
    if (!entry || !EditorPaneSaveRoad::isVaultNote(entry->file()))
        co_return;
    // A local copy is needed because m_alive is itself a member and can't be read once the object
    // is destroyed during a co_await.
    const auto alive = m_alive;
    const QString path = entry->file();
    const QString id = EditorPaneSaveRoad::noteIdFromPath(path);
    m_openCheckDone = false;
    const int generation = ++m_loadGeneration;
    // The order counts: *alive is tested first because shown() already reads members. The path
    // test catches a pane that moved on to another note while the read was under way.
    auto samePath = [&] { return *alive && shown() && m_pane.entry()->file() == path; };
    try {
        const std::optional<QString> password = m_pane.saveRoad().cachedNpPasswordFor(id);
        const std::optional<SharedJson> doc = co_await m_notes.tryReadPrimaryJson(id, password);
        if (samePath() && doc && doc->get().is_object() && doc->get().contains("meta") && doc->get()["meta"].is_object()) {
            const Json &m = doc->get()["meta"];
            NoteMeta &meta = entry->meta();
            if (const Json &blob = jsonMember(m, "page_ink_blob_id"); blob.is_string() && !blob.get<std::string>().empty()) {
                const QString blobId = fromStd(blob.get<std::string>());
                if (meta.pageInkBlobId != blobId) {
                    meta.pageInkBlobId = blobId;
                    m_pane.rebuild();
                }
            }
            const Json &w = jsonMember(m, "page_ink_layout_width");
            // Only a finite number above zero is a width; 0, -5 or a string gives nothing, which
            // means the note isn't locked. The stored value replaces the one in the metadata even
            // when it is absent.
            const std::optional<double> width =
                w.is_number() && std::isfinite(w.get<double>()) && w.get<double>() > 0 ? std::optional<double>(w.get<double>()) : std::nullopt;
            if (meta.pageInkLayoutWidth != width) {
                meta.pageInkLayoutWidth = width;
                m_pane.rebuild();
            }
            // A known width ends the pending state: a stored flag of true beside a width of 700 is
            // read as false.
            const bool pending = jsonMember(m, "page_layout_lock_pending") == true && !width;
            if (meta.pageLayoutLockPending != pending) {
                meta.pageLayoutLockPending = pending;
                m_pane.rebuild();
            }
            const Json &t = jsonMember(m, "page_layout_typeset");
            const std::optional<NoteStyleOverride> typeset = t.is_object() ? std::optional(NoteStyleOverride::fromJson(t)) : std::nullopt;
            if (canonical(typeset) != canonical(meta.pageLayoutTypeset)) {
                meta.pageLayoutTypeset = typeset;
                m_pane.rebuild();
            }
            // Unlike the width and the typeset, missing anchors leave those already in the
            // metadata untouched.
            if (const Json &anchors = jsonMember(m, "page_ink_anchors"); !anchors.is_null()) {
                meta.pageInkAnchors = decodePageInkAnchors(anchors);
                m_pane.rebuild();
            }
            const Json &stored = jsonMember(m, "decorations");
            if (!stored.is_array()) {
                // An empty list rather than none records that the note has been read, so the next
                // noteOpened takes the metadata branch and skips the disk.
                meta.decorations = QList<StoredDecoration>();
            } else {
                DecorationList list = DecorationList::fromJson(stored, QStringLiteral("[editor_pane]"));
                meta.decorations = list.toStored();
                // With nothing stored, m_list is left as it stands, so it is noteLeft that has to
                // empty it between notes.
                if (!list.isEmpty()) {
                    recordStorage(QStringLiteral("loadDeco"), pinnedCount(list.decorations()), id, QStringLiteral("fromDisk"));
                    m_list = std::move(list);
                    syncLayer();
                    m_pane.rebuild();
                    // Not awaited: the pass reads and writes on its own.
                    lazyBackfillDecorationsAfterLoad(id);
                }
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[editor_pane] loading decorations failed: ") + errorMessage(e);
    }
    // Reached after a failed or fruitless read too, since the check also deals with page ink and
    // half-filled typesets. A newer load has raised the generation and schedules its own check.
    if (samePath() && generation == m_loadGeneration)
        schedulePageLayoutOpenCheck();
}

// Works in two steps: it first takes over hashes for stickers stored in the vault, then rereads
// the note and frees decorations whose anchor block no longer exists. The id is taken by value
// because the coroutine runs on after its caller has returned.
QCoro::Task<void> PaneDecorations::lazyBackfillDecorationsAfterLoad(QString noteId) {
    const auto alive = m_alive;
    // A set writerGateVerdict stops the pass at the start, since both steps can end in a write.
    if (m_list.isEmpty() || m_pane.saveRoad().writerGateVerdict)
        co_return;
    try {
        // With decoration sync on, user stickers lacking their vault copy get it first.
        if (const bool sync = m_pane.settings().enableDecorationSync; sync && shown()) {
            const QString path = m_pane.entry()->file();
            const QList<Decoration> loaded = m_list.decorations();
            const MaterializerSources sources{paneStore(m_pane.inputs().vault)(), materialLibrary};
            const MaterializeResult result = co_await DecorationMaterializer::lazyBackfill(loaded, sync, sources);
            adoptMaterialized(alive, path, result);
            // Needed again here because adoptMaterialized returns nothing, so its own refusal
            // isn't visible to this coroutine.
            if (!*alive || !shown())
                co_return;
        }
        const std::optional<QString> password = m_pane.saveRoad().cachedNpPasswordFor(noteId);
        const std::optional<SharedJson> read = co_await m_notes.tryReadPrimaryJson(noteId, password);
        if (!*alive || !shown() || !read)
            co_return;
        const Json &doc = jsonMember(read->get(), "doc");
        if (!doc.is_object())
            co_return;
        QSet<QString> live;
        // The keys of the blocks object are the block ids that anchors refer to.
        if (const Json &blocks = jsonMember(doc, "blocks"); blocks.is_object())
            for (auto it = blocks.begin(); it != blocks.end(); ++it)
                live.insert(fromStd(it.key()));
        // Taken after the waits, so that edits made in the meantime are part of the repair and
        // aren't overwritten by it.
        const QList<Decoration> current = m_list.decorations();
        // With no known block, each pinned decoration would look orphaned and lose its anchor at
        // once. An empty set is therefore taken as a reason to leave the list alone.
        if (live.isEmpty()) {
            recordStorage(QStringLiteral("decoAnchorRepair"), QStringLiteral("skipped-no-blocks"), noteId,
                          QStringLiteral("decos=%1").arg(current.size()));
            co_return;
        }
        QList<Decoration> repaired;
        repaired.reserve(current.size());
        int demoted = 0;
        for (const Decoration &d : current) {
            // With blocks {a} alive, a decoration pinned to a stays as it is and one pinned to b
            // becomes free with its block id cleared. Free decorations and anchors without a block
            // id pass through, and the order of the list is kept.
            if (d.anchor.rel != AnchorRelation::free && d.anchor.blockId && !live.contains(*d.anchor.blockId)) {
                recordStorage(QStringLiteral("decoAnchorRepair"), QStringLiteral("demoted-to-free"), noteId,
                              QStringLiteral("deco=%1 block=%2 alive=%3").arg(d.id.left(8), d.anchor.blockId->left(8)).arg(live.size()));
                DecorationAnchor::Changes free;
                free.rel = AnchorRelation::free;
                free.clearBlockId = true;
                Decoration::Changes c;
                c.anchor = d.anchor.copyWith(free);
                repaired.append(d.copyWith(c));
                ++demoted;
            } else {
                repaired.append(d);
            }
        }
        // An intact list causes no rebuild and no write, so merely opening a note leaves its
        // stored document alone.
        if (demoted == 0)
            co_return;
        if (!*alive || !shown())
            co_return;
        setDecorations(repaired);
        copyIntoMeta();
        // Written only when the stored document is still the one read: a save that landed
        // meanwhile holds newer content, and carries the repaired list with its next write.
        const SharedJson docCopy{Json(doc)};
        const bool wrote = co_await m_notes.writePrimaryJsonSilentIfStored(docCopy, m_pane.entry(), noteId, *read, password);
        if (!wrote)
            recordStorage(QStringLiteral("decoAnchorRepair"), QStringLiteral("write-deferred"), noteId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[editor_pane] lazy decoration post-load pass failed: ") + errorMessage(e);
    }
}

QCoro::Task<void> PaneDecorations::materializeDecorationsIfNeeded() {
    // User stickers' images live in this machine's library only: with decoration sync on they
    // are copied into the vault, so that other devices can show them.
    const bool sync = m_pane.settings().enableDecorationSync;
    // Calling this with sync off, no decorations or no note is harmless, so persistDecorations can
    // start it after each change without testing first.
    if (!sync || m_list.isEmpty() || !shown())
        co_return;
    const auto alive = m_alive;
    const QString path = m_pane.entry()->file();
    const QList<Decoration> current = m_list.decorations();
    const MaterializerSources sources{paneStore(m_pane.inputs().vault)(), materialLibrary};
    const MaterializeResult result =
        co_await DecorationMaterializer::materializeInsertedUserStickers(current, sync, sources);
    adoptMaterialized(alive, path, result);
}

// Takes the outcome of a materializing pass into the list, provided the same note is still shown.
// It flushes directly instead of going through persistDecorations, which would start another
// materializing pass.
void PaneDecorations::adoptMaterialized(const std::shared_ptr<bool> &alive, const QString &path, const MaterializeResult &result) {
    if (!result.changed || !*alive || !shown() || m_pane.entry()->file() != path)
        return;
    // The list may have changed while the images were stored: only the hashes are taken over.
    const QList<Decoration> merged = mergeMaterializedSha(result.decorations);
    // When the list already carries the hashes there is nothing to save, and the write is skipped.
    if (merged == m_list.decorations())
        return;
    setDecorations(merged);
    copyIntoMeta();
    recordStorage(QStringLiteral("materializeDeco"), pinnedCount(merged), noteId());
    m_pane.saveRoad().flushMetaChange();
}

QList<Decoration> PaneDecorations::mergeMaterializedSha(const QList<Decoration> &materialized) const {
    return mergeShaInto(m_list.decorations(), materialized);
}

// Matches by id and lets the current list decide what exists. With current [a, b] and materialized
// [a with hash X, c with hash Y], the result is [a with X, b]: b is unchanged, and c, removed in
// the meantime, doesn't come back.
QList<Decoration> PaneDecorations::mergeShaInto(const QList<Decoration> &current, const QList<Decoration> &materialized) {
    QHash<QString, QString> sha;
    for (const Decoration &d : materialized)
        if (const std::optional<QString> s = decorationExtraString(d.extras, "sha256"))
            sha.insert(d.id, *s);
    QList<Decoration> out;
    out.reserve(current.size());
    for (const Decoration &d : current) {
        const auto it = sha.constFind(d.id);
        if (it == sha.constEnd() || decorationExtraString(d.extras, "sha256") == *it) {
            out.append(d);
            continue;
        }
        // Starts from the decoration's present extras so that other keys survive; only "sha256" is
        // set or replaced.
        Json extras = d.extras ? *d.extras : Json::object();
        extras["sha256"] = toStd(*it);
        Decoration::Changes c;
        c.extras = makeDecorationExtras(std::move(extras));
        out.append(d.copyWith(c));
    }
    return out;
}

// The path for changes made in this pane. The metadata is updated before the lock and the flush,
// so that whatever is written already holds the new list. Copying sticker images runs detached
// afterwards, and flushes again by itself if it adds hashes.
void PaneDecorations::persistDecorations() {
    const auto entry = m_pane.entry();
    if (!entry)
        return;
    copyIntoMeta();
    recordStorage(QStringLiteral("persistDeco"), pinnedCount(m_list.decorations()), noteId());
    // The first decoration fixes the page layout, so that its position keeps its meaning at other
    // widths; later calls find the width set and mostly change nothing. With the last decoration
    // gone there is nothing left to wait for, and a pending lock is dropped.
    if (!m_list.isEmpty())
        lockPageLayout(false);
    else
        entry->meta().pageLayoutLockPending = false;
    m_pane.saveRoad().flushMetaChange();
    runDetachedTask(materializeDecorationsIfNeeded(), QStringLiteral("[editor_pane] materializing decorations"));
}

// Builds on a fresh DecorationList, where setDecorations builds on the current one, so only the
// given records are carried over.
void PaneDecorations::applyExternalDecorations(const QList<Decoration> &decorations) {
    applyExternalDecorations(DecorationList().withDecorations(decorations));
}

// Replaces the list as a whole and empties the undo stack, whose steps belong to the old one. The
// metadata is updated, but a flush happens here only as part of taking the lock.
void PaneDecorations::applyExternalDecorations(const DecorationList &list) {
    if (!shown())
        return;
    m_list = list;
    m_undo = DecorationUndoStack();
    syncLayer();
    m_pane.rebuild();
    copyIntoMeta();
    if (m_list.isEmpty()) {
        m_pane.entry()->meta().pageLayoutLockPending = false;
        return;
    }
    // lockPageLayout is true only when it changed the metadata, so the sticker images are copied
    // here just when this call took or completed the lock.
    if (lockPageLayout(false))
        runDetachedTask(materializeDecorationsIfNeeded(), QStringLiteral("[editor_pane] materializing decorations"));
}

// ---------------------------------------------------------------- geometry

DecorationAnchorResolver PaneDecorations::decorationAnchorResolver() const {
    // Built anew on each call from the header's present controller, so no resolver is kept that
    // could outlive a controller.
    return DecorationAnchorResolver::forController(m_pane.header()->controller());
}

std::optional<QPointF> PaneDecorations::viewportPointFromAnchor(const DecorationAnchor &anchor) const {
    return decorationAnchorResolver().viewportPointFromAnchor(anchor);
}

// Decorations whose position can't be measured are left out of the result, so a caller must expect
// missing ids. With no note shown the result is empty.
QHash<QString, QPointF> PaneDecorations::measureAllDecorationPositionsInDocCoords() const {
    QHash<QString, QPointF> out;
    if (!shown()) {
        qDebug().noquote() << QStringLiteral("[Export][Deco] measureAllDecorationPositionsInDocCoords: not mounted");
        return out;
    }
    const DecorationAnchorResolver resolver = decorationAnchorResolver();
    const QList<Decoration> all = m_list.decorations();
    int skipped = 0;
    for (const Decoration &d : all) {
        if (const std::optional<QPointF> p = resolver.measureVisualPositionInDocCoords(d))
            out.insert(d.id, *p);
        else
            ++skipped;
    }
    qDebug().noquote() << QStringLiteral("[Export][Deco] measureAllDecorationPositionsInDocCoords: %1 decos → %2 measured, %3 skipped")
                              .arg(all.size())
                              .arg(out.size())
                              .arg(skipped);
    return out;
}

// A shown font size of 33 gives 2.0.
double PaneDecorations::fontScale() const { return m_pane.shownFontSize() / 16.5; }

// Finds how far right the decorations reach. Scaling grows a box about its centre, so only half
// the growth lands on the right: x 100, width 40, font scale 1 and own scale 2 give 100 + 40 + (80
// - 40) / 2 = 160. Rotation isn't counted, unresolved anchors are skipped, and 0 means none could
// be placed.
double PaneDecorations::decorationsRightEdge() const {
    const double f = fontScale();
    double right = 0;
    for (const Decoration &d : m_list.decorations()) {
        const std::optional<QPointF> p = viewportPointFromAnchor(d.anchor);
        if (!p)
            continue;
        const double w = DecorationLayer::baseSizeForDecoration(d).width();
        right = std::max(right, p->x() + w + (f * d.transform.scale() * w - w) / 2);
    }
    return right;
}

bool PaneDecorations::isFixedPageMode() const { return m_pane.placement().fixedPage; }

// On a fixed page the placement decides; otherwise the pane's own layout does. layoutWidthInUse
// makes the same choice.
double PaneDecorations::availableWidth() const {
    if (isFixedPageMode())
        return m_pane.placement().availableWidth;
    return m_pane.layoutInfo().availableWidth;
}

double PaneDecorations::layoutWidthInUse() const {
    if (isFixedPageMode())
        return m_pane.placement().layoutWidth;
    return m_pane.layoutInfo().layoutWidth;
}

double PaneDecorations::pageContentWidth() const { return m_pane.placement().pageContentWidth; }

std::pair<double, double> PaneDecorations::decorationColumnSpan() const {
    if (isFixedPageMode()) {
        double right = pageContentWidth();
        // Before the placement knows its width, it is worked out from the page settings: margins
        // go from millimetres to pixels at 96 per inch, so two margins of 25.4 mm take off 192,
        // and 2 more are subtracted. The result is held at 0 or above for margins wider than the
        // page.
        if (right <= 0) {
            const PageSettings &page = m_pane.m_pageSettings;
            right = page_geometry::calculatePageSize(page.size).width() -
                    (page.marginLeftMm + page.marginRightMm) * 96 / 25.4 - 2;
        }
        return {0.0, std::max(0.0, right)};
    }
    // Until a layout has been made its width is 0, and the widget's own width stands in.
    const double layout = layoutWidthInUse();
    return flowingColumnSpan(layout > 0 ? layout : double(m_pane.width()));
}

// Side paddings step up with the width: 599 gives 14 to 589, 600 gives 28 to 576, and 960 gives 60
// to 912. For a very narrow pane the right edge is held at the left one, so 20 gives an empty span
// at 14 and not a negative one.
std::pair<double, double> PaneDecorations::flowingColumnSpan(double w) {
    const auto [left, rightPad] = w < 600 ? std::pair(14.0, 10.0) : w < 960 ? std::pair(28.0, 24.0) : std::pair(60.0, 48.0);
    return {left, std::max(left, w - rightPad)};
}

// Returns the column width and the font scale, but only for the note this pane shows. A flowing
// width of 800 gives 776 - 28 = 748.
std::optional<std::pair<double, double>> PaneDecorations::decorationInsertMetricsFor(const QString &id) const {
    if (!shown() || id != noteId())
        return std::nullopt;
    const auto [left, right] = decorationColumnSpan();
    return std::pair(right - left, fontScale());
}

// ---------------------------------------------------------------- the page-layout lock

bool PaneDecorations::pageLayoutPendingActive() const {
    // The flag alone isn't enough: once a width or a typeset is recorded, the lock is no longer
    // waiting.
    const auto entry = m_pane.entry();
    if (!entry)
        return false;
    const NoteMeta &meta = entry->meta();
    return meta.pageLayoutLockPending && !meta.pageInkLayoutWidth && !meta.pageLayoutTypeset;
}

// Records the width and typeset the note is laid out with, and returns true only if the metadata
// changed. Without a recorded width it takes the given one, else the current one, and stores both
// parts together. With a width already there, the argument is ignored and only an incomplete
// typeset is filled in, so a locked width isn't moved from here.
bool PaneDecorations::lockPageLayout(bool silent, std::optional<double> width) {
    if (!shown() || !m_pane.saveRoad().baseBody)
        return false;
    NoteMeta &meta = m_pane.entry()->meta();
    // The style the note is set in: its own settings over the app's.
    const bool dark = !isLightColor(m_pane.palette().color(QPalette::Window));
    // Resolved before the metadata is changed below, so the typeset records the style in force at
    // this moment.
    const AppSettings style = resolvePaneSettings(m_pane.settings(), &meta, dark).effective;
    if (!meta.pageInkLayoutWidth) {
        const bool fixed = isFixedPageMode();
        double w = 0;
        if (width)
            w = *width;
        else if (fixed)
            w = pageContentWidth();
        else
            w = layoutWidthInUse() > 0 ? layoutWidthInUse() : availableWidth();
        // Written as !(w > 0) so that NaN is refused as well as zero and negative widths; infinity
        // is caught by the second test. Nothing has been changed at this point.
        if (!(w > 0) || !std::isfinite(w))
            return false;
        const PageMarks marks = page_geometry::pageMarksOf(meta);
        meta.pageLayoutTypeset = pageLayoutTypesetFrom(style, fixed, page_geometry::blockRhythm(std::nullopt, marks),
                                                       m_pane.shownBodyFontLevel());
        meta.pageInkLayoutWidth = w;
        meta.pageLayoutLockPending = false;
    } else {
        if (typesetComplete(meta.pageLayoutTypeset))
            return false;
        // The typeset would be taken from this pane's style, so it is filled in only where the
        // recorded width and the available width pass the locking-device test.
        if (!pageLayoutIsLockingDevice(meta.pageInkLayoutWidth, availableWidth()))
            return false;
        meta.pageLayoutTypeset = pageLayoutTypesetFrom(style, false);
    }
    m_pane.rebuild();
    // The silent write is started and not awaited: QCoro tasks begin at once and run on when the
    // returned Task is dropped. True therefore means the metadata is locked, not that the note has
    // been written.
    if (silent)
        writePageLayoutSilently();
    else
        m_pane.saveRoad().flushMetaChange();
    return true;
}

// Rereads the stored note and hands its document back with the entry, so that a lock taken on
// opening doesn't go through flushMetaChange. When it gives up early, the lock still stands in the
// metadata.
QCoro::Task<void> PaneDecorations::writePageLayoutSilently() {
    if (m_pane.saveRoad().writerGateVerdict)
        co_return;
    const auto alive = m_alive;
    const auto entry = m_pane.entry();
    if (!entry)
        co_return;
    const QString id = noteId();
    try {
        const std::optional<QString> password = m_pane.saveRoad().cachedNpPasswordFor(id);
        const std::optional<SharedJson> read = co_await m_notes.tryReadPrimaryJson(id, password);
        if (!*alive || !shown() || !read)
            co_return;
        const Json &doc = jsonMember(read->get(), "doc");
        if (!doc.is_object())
            co_return;
        const SharedJson docCopy{Json(doc)};
        // Like the repair after loading: a save that landed meanwhile carries the lock itself.
        co_await m_notes.writePrimaryJsonSilentIfStored(docCopy, entry, id, *read, password);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PageLayoutLock] silent write failed: ") + errorMessage(e);
    }
}

// The check waits for the event loop, since the anchors and widths it needs come from a finished
// layout. The pane as context object cancels the timer when the pane is destroyed, and the alive
// flag covers this object going first.
void PaneDecorations::schedulePageLayoutOpenCheck() {
    if (m_openCheckDone)
        return;
    m_openCheckAttempts = 0;
    const int generation = m_loadGeneration;
    QTimer::singleShot(0, &m_pane, [this, generation, alive = m_alive] {
        if (*alive)
            openCheckAttempt(generation);
    });
}

void PaneDecorations::openCheckAttempt(int generation) {
    if (!shown() || m_openCheckDone || generation != m_loadGeneration)
        return;
    const double width = isFixedPageMode() ? pageContentWidth() : availableWidth();
    const QList<Decoration> decorations = m_list.decorations();
    // The first decoration's anchor serves as the probe: once it resolves, the body is taken as
    // laid out. A note without decorations needs only the base body and a width.
    const bool ready = m_pane.saveRoad().baseBody && width > 0 &&
                       (decorations.isEmpty() || viewportPointFromAnchor(decorations.first().anchor));
    // Tries up to 40 times. After the last try an anchor that still doesn't resolve no longer
    // holds the check back, but a missing body or width does; m_openCheckDone then stays false, so
    // a later schedule can start over.
    if (!ready && ++m_openCheckAttempts < 40) {
        QTimer::singleShot(0, &m_pane, [this, generation, alive = m_alive] {
            if (*alive)
                openCheckAttempt(generation);
        });
        return;
    }
    if (!m_pane.saveRoad().baseBody || !(width > 0))
        return;
    // Set before the run, which can suspend while it loads ink, so that another attempt doesn't
    // start a second one.
    m_openCheckDone = true;
    runPageLayoutOpenCheck();
}

// Decides what an opened note needs. Without width and typeset, decorations alone lead to a lock
// at a fitting width, while page ink brings up the notice and leaves the choice to the user. With
// a width but an incomplete typeset, only the typeset is filled in. A note with neither ink nor
// decorations stays unlocked.
QCoro::Task<void> PaneDecorations::runPageLayoutOpenCheck() {
    if (!shown() || m_pane.saveRoad().writerGateVerdict)
        co_return;
    const auto alive = m_alive;
    const auto entry = m_pane.entry();
    const QString path = entry->file();
    const QString id = noteId();
    NoteMeta &meta = entry->meta();
    if (!meta.pageInkLayoutWidth && !meta.pageLayoutTypeset) {
        std::optional<double> ink;
        if (meta.pageInkBlobId && !meta.pageInkBlobId->isEmpty())
            ink = co_await pageInkRightEdge(id, *meta.pageInkBlobId);
        // While the ink was loading, the pane may have closed or changed notes, or an edit may
        // have taken the lock already; a late answer must not override any of these.
        if (!*alive || !shown() || m_pane.entry()->file() != path || m_pane.entry()->meta().pageInkLayoutWidth)
            co_return;
        const bool hasDecorations = !m_list.decorations().isEmpty();
        const bool fixed = isFixedPageMode();
        if (!ink && hasDecorations && pageLayoutPendingActive()) {
            const double current = layoutWidthInUse() > 0 ? layoutWidthInUse() : availableWidth();
            // A pending lock is flushed like an edit. On a fixed page no width is passed, so
            // lockPageLayout takes the page's content width.
            lockPageLayout(false, fixed ? std::nullopt : std::optional(pageLayoutFitWidth(decorationsRightEdge(), current)));
        } else if (ink) {
            if (oldInkAlignDismissed().contains(id))
                co_return;
            std::optional<double> suggestion;
            if (!fixed) {
                const double fit = pageLayoutFitWidth(std::max(*ink, decorationsRightEdge()), availableWidth());
                // A difference under one pixel isn't worth offering: with 800 available, a fit of
                // 800.6 gives no suggestion, while 730 does.
                if (std::abs(fit - availableWidth()) >= 1)
                    suggestion = fit;
            }
            showAlignNotice(true, suggestion);
        } else if (hasDecorations) {
            // No lock was pending here, so it is added through the silent write.
            lockPageLayout(true, fixed ? std::nullopt : std::optional(pageLayoutFitWidth(decorationsRightEdge(), availableWidth())));
        }
    } else if (meta.pageInkLayoutWidth && !typesetComplete(meta.pageLayoutTypeset)) {
        lockPageLayout(true);
    }
}

// Nothing means no strokes were loaded, or loading failed, and the caller then treats the note as
// having no ink. Strokes without bounds still give 0, which counts as ink. The ids are taken by
// value because they must last across the co_await.
QCoro::Task<std::optional<double>> PaneDecorations::pageInkRightEdge(QString id, QString blobId) {
    try {
        InkStrokeStore &store = inkStore ? *inkStore : InkStrokeStore::instance();
        const InkLoadResult result = co_await store.load(id, blobId);
        const auto *loaded = std::get_if<InkLoadResultLoaded>(&result);
        if (!loaded || loaded->strokes.isEmpty())
            co_return std::nullopt;
        double right = 0;
        for (const InkStroke &stroke : loaded->strokes)
            if (const std::optional<QRectF> bounds = pageInkStrokeBounds(stroke))
                right = std::max(right, bounds->right());
        co_return right;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PageLayoutLock] reading the page ink failed: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

// The width must be a copy: the fitting button passes m_alignSuggestion, which showAlignNotice
// clears before the lock is taken. Without a width, lockPageLayout uses the current one.
void PaneDecorations::alignOldInkTo(std::optional<double> width) {
    oldInkAlignDismissed().insert(noteId());
    showAlignNotice(false, std::nullopt);
    lockPageLayout(false, width);
}

// Leaves the note unlocked and keeps the notice away from it for the rest of the process.
void PaneDecorations::dismissOldInkAlign() {
    oldInkAlignDismissed().insert(noteId());
    showAlignNotice(false, std::nullopt);
}

void PaneDecorations::buildAlignNotice() {
    // A holder in the pane's column; the bar inside is made anew for each showing, with the
    // fitting choice only when there is a width to fit.
    auto *holder = new QWidget(&m_pane);
    holder->setObjectName(QStringLiteral("pageLayoutAlignHolder"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 8, 16, 8);
    holder->hide();
    m_alignBar = holder;
}

void PaneDecorations::showAlignNotice(bool show, std::optional<double> suggestion) {
    m_alignShown = show;
    m_alignSuggestion = suggestion;
    if (m_alignBar) {
        // The old bar goes even when a new one follows, so the holder has at most one live bar,
        // with callbacks that match the current suggestion.
        if (m_alignNoticeBar) {
            m_alignNoticeBar->hide();
            m_alignNoticeBar->deleteLater(); // it may be its own button's click that hides it
            m_alignNoticeBar = nullptr;
        }
        if (show) {
            std::function<void()> fit;
            // Reads the member when clicked, so the field has to keep its value for as long as the
            // bar is shown.
            if (suggestion)
                fit = [this] { alignOldInkTo(m_alignSuggestion); };
            m_alignNoticeBar = new PageLayoutAlignNoticeBar(colorOfHex(m_pane.m_paperHex), [this] { alignOldInkTo(std::nullopt); },
                                                            std::move(fit), [this] { dismissOldInkAlign(); }, m_alignBar);
            m_alignBar->layout()->addWidget(m_alignNoticeBar);
        }
        m_alignBar->setVisible(show);
    }
    m_pane.rebuild();
}

// Asks the user, then lifts the width lock so that the note flows freely again. Each co_await is
// followed by a fresh check, as the pane can close while the dialog is open or the snapshot is
// being made.
QCoro::Task<void> PaneDecorations::relayoutLockedNote() {
    const auto entry = m_pane.entry();
    if (!shown() || !entry->meta().pageInkLayoutWidth || m_pane.saveRoad().writerGateVerdict)
        co_return;
    const auto alive = m_alive;
    const QColor paper = colorOfHex(m_pane.m_paperHex);
    const QColor ink = getHighContrastInkColor(paper);
    auto withAlpha = [](QColor c, double a) {
        c.setAlphaF(a);
        return c.name(QColor::HexArgb);
    };
    auto *dialog = new QDialog(&m_pane, Qt::Popup);
    dialog->setObjectName(QStringLiteral("relayoutDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setStyleSheet(QStringLiteral("QDialog#relayoutDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(withAlpha(paper, 0.98), withAlpha(ink, 0.15)));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(S::current().pane_relayout_title(), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *body = new QLabel(S::current().pane_relayout_body(),
                            dialog);
    body->setWordWrap(true);
    body->setMaximumWidth(420);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(withAlpha(ink, 0.85)));
    layout->addWidget(title);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::current().pane_relayout_cancel(), dialog);
    cancel->setObjectName(QStringLiteral("relayoutCancel"));
    cancel->setStyleSheet(QStringLiteral("color: %1;").arg(withAlpha(ink, 0.75)));
    auto *accept = new QPushButton(S::current().pane_relayout_accept(), dialog);
    accept->setObjectName(QStringLiteral("relayoutAccept"));
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // open() returns at once and the coroutine waits for finished, so the event loop keeps
    // running. The dialog deletes itself on closing, and its pointer isn't used after the wait.
    dialog->open();
    const int answer = co_await qCoro(dialog, &QDialog::finished);
    if (answer != QDialog::Accepted || !*alive || !shown())
        co_return;
    // Taken before the width is cleared, so that the history holds the note with its locked
    // layout.
    co_await m_pane.saveRoad().recordHistorySnapshot(QStringLiteral("relayout"), true);
    if (!*alive || !shown())
        co_return;
    // Only the width is cleared. The typeset stays until the next lockPageLayout, which finds no
    // width and records both anew.
    m_pane.entry()->meta().pageInkLayoutWidth = std::nullopt;
    m_pane.rebuild();
    m_pane.saveRoad().flushMetaChange();
}

} // namespace zd
