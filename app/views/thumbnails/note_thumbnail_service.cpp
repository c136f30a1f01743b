/*
 * Produces note thumbnails as PNG bytes, answering from memory first, then from a disk record, and
 * drawing only when neither fits. getThumbnail compares the note's updated time, title, sections
 * setting and style hash; on a mismatch it joins a job already running for that note or starts
 * loadOrGenerate, which takes a generation slot and leads through generate to drawWithinLimit.
 * loadLivePreview uses the same loaders but returns render inputs instead of a picture. The
 * caches, the job table and the slot count are plain members changed between suspension points
 * without a lock, so calls belong on one thread with a running event loop.
 */
#include "views/thumbnails/note_thumbnail_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "models/note/note_entry.h"
#include "models/note/note_style_override.h"
#include "models/note/page_ink_anchor.h"
#include "utils/errors.h"
#include "views/decoration/decoration_image_source.h"
#include "views/thumbnails/thumbnail_completer.h"
#include "views/thumbnails/thumbnail_formula_source.h"
#include "views/thumbnails/thumbnail_sticker_pins.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

QString thumbSvcQ(const std::string &s) { return QString::fromStdString(s); }

void thumbSvcInfo(const QString &line) { qDebug().noquote() << line; }

// Returns a pointer into the given document, not a copy, so it is valid only while that document
// lives unchanged. A missing or wrongly typed level on the way to doc.blocks gives null, which
// callers treat as a note without blocks.
const Json *thumbSvcBlocks(const Json &document) {
    if (!document.is_object())
        return nullptr;
    const auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return nullptr;
    const auto blocks = doc->find("blocks");
    if (blocks == doc->end() || !blocks->is_object())
        return nullptr;
    return &*blocks;
}

const Json *thumbSvcMeta(const Json &document) {
    if (!document.is_object())
        return nullptr;
    const auto meta = document.find("meta");
    return meta != document.end() && meta->is_object() ? &*meta : nullptr;
}

// A value that is present but not a string counts as absent, so a malformed document leads to a
// skipped field rather than a type error from the JSON library.
std::optional<QString> thumbSvcText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return thumbSvcQ(it->get<std::string>());
}

// Applies one style layer over the style below it.
void thumbSvcApply(EffectiveStyle &style, const NoteStyleOverride &o) {
    if (o.paperColorHex)
        style.paperHex = *o.paperColorHex;
    if (o.fontColorHex)
        style.inkHex = *o.fontColorHex;
    if (o.fontFamily)
        style.fontFamily = o.fontFamily;
    if (o.paperStyle)
        style.paperStyle = *o.paperStyle;
    if (o.lined)
        style.lined = *o.lined;
    if (o.lineColorHex)
        style.lineColor = *o.lineColorHex;
    if (o.lineStyle)
        style.lineStyle = *o.lineStyle;
    if (o.lineHeight)
        style.lineHeight = *o.lineHeight;
    if (o.showDecorations)
        style.showDecorations = *o.showDecorations;
    // A font size of zero or less is ignored and the size of the layer below stays. The other
    // fields replace the lower layer whenever they are set.
    if (o.fontSize && *o.fontSize > 0)
        style.fontSize = *o.fontSize;
}

// Copies what the renderer's base style takes. Font size and the decorations switch are not part
// of it; loadLivePreview applies those two separately.
ThumbnailStyleBase thumbSvcBase(const EffectiveStyle &style) {
    ThumbnailStyleBase base;
    base.lineHeight = style.lineHeight;
    base.fontFamily = style.fontFamily;
    base.inkHex = style.inkHex;
    base.lineColor = style.lineColor;
    base.lineStyle = style.lineStyle;
    base.lined = style.lined;
    base.paperHex = style.paperHex;
    base.paperStyle = style.paperStyle;
    return base;
}

QString thumbSvcMs(const QElapsedTimer &watch) { return QString::number(watch.elapsed()) + QStringLiteral("ms"); }

} // namespace

// The shared state of one running job for a note. Either result or error is filled before finished
// completes, and shared ownership lets waiters read them after the job has left m_inFlight.
struct NoteThumbnailService::InFlight {
    ThumbnailCompleter finished;
    std::optional<QByteArray> result;
    std::exception_ptr error;
};

// Collects the diagrams that have something to draw. Blocks of an unexpected shape are skipped one
// by one, so one bad block does not hide the others.
QList<DiagramRef> thumbnailDiagramRefs(const Json &document) {
    QList<DiagramRef> refs;
    const Json *blocks = thumbSvcBlocks(document);
    if (!blocks)
        return refs;
    for (auto it = blocks->begin(); it != blocks->end(); ++it) {
        const Json &block = it.value();
        // An absent type compares unequal to the literal, so a block without a type is skipped
        // here too.
        if (!block.is_object() || thumbSvcText(block, "type") != QStringLiteral("diagram"))
            continue;
        const auto content = block.find("content");
        if (content == block.end() || !content->is_object())
            continue;
        const std::optional<QString> text = thumbSvcText(*content, "text");
        // trimmed() does not count U+200B as white space, so it is removed first; a text holding
        // only that character is then empty. The test works on a copy because the unaltered text
        // is used with the language to look up the cached picture.
        if (!text || QString(*text).remove(QChar(0x200B)).trimmed().isEmpty())
            continue;
        std::optional<QString> language;
        // The block's attrs win over its content, and mermaid is the last resort. With no language
        // in attrs and "dot" in content the result is "dot"; with neither it is "mermaid".
        if (const auto attrs = block.find("attrs"); attrs != block.end() && attrs->is_object())
            language = thumbSvcText(*attrs, "language");
        if (!language)
            language = thumbSvcText(*content, "language");
        refs.append({thumbSvcQ(it.key()), *text, language.value_or(QStringLiteral("mermaid"))});
    }
    return refs;
}

QList<Decoration> thumbnailDecorations(const Json &document) {
    QList<Decoration> out;
    const Json *meta = thumbSvcMeta(document);
    if (!meta)
        return out;
    const auto list = meta->find("decorations");
    if (list == meta->end() || !list->is_array())
        return out;
    for (const Json &item : *list) {
        if (!item.is_object())
            continue;
        try {
            out.append(Decoration::fromJson(item));
        } catch (const std::exception &) {
            // A decoration that does not read is not drawn; the editor keeps its record.
        }
    }
    return out;
}

NoteThumbnailService::NoteThumbnailService(std::shared_ptr<ThumbnailSources> sources,
                                           std::shared_ptr<ThumbnailPainter> painter,
                                           std::chrono::milliseconds drawLimit, ThumbnailLookSources look,
                                           QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_painter(std::move(painter)), m_drawLimit(drawLimit),
      m_look(std::move(look)) {}

// Hands out a reference to the injected source when there is one, otherwise to the shared standard
// one. The caller owns neither.
DecorationImageSource &NoteThumbnailService::stickerImages() const {
    return m_look.stickerImages ? *m_look.stickerImages : DecorationImageSource::standard();
}

// Returns null when no colour source was supplied, so users of the result must accept a missing
// colour table.
std::shared_ptr<const ThumbnailTagColors> NoteThumbnailService::tagColorsOf(const Json &document) const {
    if (!m_look.tagColors)
        return nullptr;
    // The chips show what the renderer's record will: the same names, from the same tags.
    return m_look.tagColors->colorsFor(ThumbnailGenerator::extractTags(document, m_sources->tags()));
}

NoteThumbnailService::~NoteThumbnailService() {
    // acquireGenSlot fills this queue with ThumbnailCompleter objects, which is what makes the
    // downcast from QObject valid.
    for (const std::shared_ptr<QObject> &waiter : m_waiting)
        static_cast<ThumbnailCompleter *>(waiter.get())->complete();
}

void NoteThumbnailService::logFailure(const QString &line) const {
    DiagnosticLog::instance().record(line);
}

// ---- memory cache ----

const NoteThumbnailService::MemEntry *NoteThumbnailService::findMem(const QString &noteId) const {
    // The index maps a note id to a list iterator, hence the double dereference. The returned
    // pointer refers to the list node itself: reordering keeps it valid, removing or replacing the
    // entry does not, so it must not be kept across a suspension.
    const auto it = m_memIndex.constFind(noteId);
    return it == m_memIndex.cend() ? nullptr : &**it;
}

void NoteThumbnailService::removeMem(const QString &noteId) {
    const auto it = m_memIndex.find(noteId);
    if (it == m_memIndex.end())
        return;
    // The list node goes first, while the index still holds the iterator that finds it. Both
    // containers must describe the same set of notes after each change.
    m_mem.erase(*it);
    m_memIndex.erase(it);
}

// Stores the entry as the most recently used one. Removing an older entry for the same id first
// keeps one list node per note; otherwise the index would lose track of the older node.
void NoteThumbnailService::writeMemCache(MemEntry entry) {
    removeMem(entry.noteId);
    // The id is copied before the move, because the moved-from entry can no longer supply the key
    // for the index.
    const QString id = entry.noteId;
    m_mem.push_back(std::move(entry));
    m_memIndex.insert(id, std::prev(m_mem.end()));
    // The front is the least recently used entry. Its index key is removed before the node that
    // holds the id string is popped.
    while (m_mem.size() > size_t(kMaxMemEntries)) {
        m_memIndex.remove(m_mem.front().noteId);
        m_mem.pop_front();
    }
}

void NoteThumbnailService::bumpLru(const QString &noteId) {
    const auto it = m_memIndex.find(noteId);
    if (it == m_memIndex.end())
        return;
    // Splicing relinks the node at the back without copying its PNG. With the order A, B, C a bump
    // of A gives B, C, A, so B is the next to be evicted.
    m_mem.splice(m_mem.end(), m_mem, *it);
    *it = std::prev(m_mem.end());
}

bool NoteThumbnailService::hasMemEntry(const QString &noteId) const { return findMem(noteId) != nullptr; }

// Lists the ids from least to most recently used, the order in which eviction would take them.
QStringList NoteThumbnailService::memOrder() const {
    QStringList out;
    for (const MemEntry &e : m_mem)
        out << e.noteId;
    return out;
}

// ---- diagrams ----

bool NoteThumbnailService::anyNowCached(const QList<DiagramRef> &refs) const {
    for (const DiagramRef &ref : refs) {
        // An empty byte array counts as not cached. loadDiagramData applies the same test; if the
        // two differed, a diagram could be reported as available and still be left pending by the
        // redraw.
        const std::optional<QByteArray> png = m_sources->cachedDiagramPng(ref.code, ref.language);
        if (png && !png->isEmpty())
            return true;
    }
    return false;
}

// A memory entry is outdated when a diagram it lacked has since been cached, or when its missing
// diagrams could not be determined and the diagram cache has changed since then.
bool NoteThumbnailService::diagramsUpgradable(const MemEntry &entry) const {
    if (anyNowCached(entry.pending))
        return true;
    // The revision is set only when the document could not be read while a disk copy was being
    // adopted. If it was stored as 4, the entry is kept while the revision is 4 and counts as
    // upgradable at 5.
    return entry.unresolvedAtRevision && *entry.unresolvedAtRevision != m_sources->diagramRevision();
}

bool NoteThumbnailService::hasUpgradableDiagrams(const QString &noteId) const {
    const MemEntry *entry = findMem(noteId);
    return entry && diagramsUpgradable(*entry);
}

// ---- settings and style ----

QCoro::Task<AppSettings> NoteThumbnailService::loadAppMemo() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Within the memo window several thumbnails share one settings load. A load that throws leaves
    // the memo untouched, so the next caller after expiry tries again.
    if (m_settingsMemo && now - m_settingsMemoAtMs < kSettingsMemoMs) {
        AppSettings memo = *m_settingsMemo; // the memo stays whole for the next caller
        co_return memo;
    }
    QCoro::Task<AppSettings> load = m_sources->loadSettings();
    AppSettings settings = co_await std::move(load);
    m_settingsMemo = settings;
    // The age counts from the arrival of the settings, not from the request, so a slow load does
    // not use up part of the memo window.
    m_settingsMemoAtMs = QDateTime::currentMSecsSinceEpoch();
    co_return settings;
}

// A failed load counts as sections off instead of failing the thumbnail. Since the flag is part of
// the cache comparison, a picture made that way stops matching once settings load again with
// sections on.
QCoro::Task<bool> NoteThumbnailService::sectionsEnabledNow() {
    try {
        QCoro::Task<AppSettings> load = loadAppMemo();
        const AppSettings settings = co_await std::move(load);
        co_return settings.sectionsEnabled;
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[Thumb] settings load failed, sections off: ") + errorMessage(e));
        co_return false;
    }
}

// Builds the style in three layers: app settings, then the theme of the note's kind, then the
// note's own override. If settings give white paper, the theme yellow paper and the note only a
// blue ink, the result is yellow paper with blue ink.
EffectiveStyle NoteThumbnailService::resolveEffectiveStyleWith(const AppSettings &settings, const NoteEntry &note,
                                                               const Json *document) const {
    EffectiveStyle style;
    style.paperHex = settings.editorPaperColorHex;
    style.inkHex = settings.editorFontColorHex;
    style.fontFamily = settings.editorFontFamily;
    style.paperStyle = settings.editorPaperStyle;
    style.lined = settings.editorLined;
    style.lineColor = settings.editorLineColorHex;
    style.lineStyle = settings.editorLineStyle;
    style.lineHeight = settings.editorLineHeight;
    style.fontSize = settings.editorFontSize;
    const NoteMeta &meta = note.meta();
    // A layer that does not read is left out; the layers below it still apply.
    if (const auto theme = settings.kindThemes.constFind(noteKindName(meta.kind)); theme != settings.kindThemes.cend()) {
        try {
            if (std::optional<NoteStyleOverride> kind = NoteStyleOverride::fromJson(theme->get()))
                thumbSvcApply(style, *kind);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("[Thumb] the theme of kind %1 is unreadable: %2")
                           .arg(noteKindName(meta.kind), errorMessage(e)));
        }
    }
    std::optional<NoteStyleOverride> own;
    // Once the entry has loaded its override state, that state decides, even when it says there is
    // none; the document is consulted only otherwise. With neither source the note's own layer is
    // left out.
    if (meta.styleOverrideLoaded) {
        if (meta.styleOverride)
            own = *meta.styleOverride;
    } else if (document) {
        if (const Json *m = thumbSvcMeta(*document)) {
            const auto ov = m->find("style_override");
            if (ov != m->end() && ov->is_object()) {
                try {
                    own = NoteStyleOverride::fromJson(*ov);
                } catch (const std::exception &e) {
                    logFailure(QStringLiteral("[Thumb] the style override of %1 is unreadable: %2")
                                   .arg(note.id(), errorMessage(e)));
                }
            }
        }
    }
    if (own)
        thumbSvcApply(style, *own);
    return style;
}

// The document is read through a raw pointer after the settings arrive, so the caller must keep it
// alive until this task finishes. If settings fail to load, the result is a default style without
// the theme and the note's override.
QCoro::Task<EffectiveStyle> NoteThumbnailService::resolveEffectiveStyle(std::shared_ptr<const NoteEntry> note,
                                                                        const Json *document) {
    try {
        QCoro::Task<AppSettings> load = loadAppMemo();
        const AppSettings settings = co_await std::move(load);
        co_return resolveEffectiveStyleWith(settings, *note, document);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[Thumb] settings load failed, using defaults: ") + errorMessage(e));
        co_return EffectiveStyle{};
    }
}

QCoro::Task<CardStyle> NoteThumbnailService::resolveCardStyle(std::shared_ptr<const NoteEntry> note,
                                                              std::optional<Json> document) {
    // The document was taken by value and so lives in this coroutine's frame, which keeps the
    // pointer passed here valid while the style is being resolved.
    QCoro::Task<EffectiveStyle> resolve = resolveEffectiveStyle(std::move(note), document ? &*document : nullptr);
    const EffectiveStyle style = co_await std::move(resolve);
    co_return CardStyle{style.fontFamily, style.inkHex, style.paperHex};
}

// ---- loaders ----

ThumbnailResourceResolver NoteThumbnailService::resolverFor(const QString &noteId) const {
    // The resolver can be kept by a drawing longer than this service exists, so it holds the
    // sources weakly and reports no resource once they are gone. The closure itself must outlive
    // the tasks it returns, because its captures stay in the closure and not in the coroutine
    // frame.
    std::weak_ptr<ThumbnailSources> weak = m_sources;
    return [weak, noteId](QString resourceId) -> QCoro::Task<std::optional<QByteArray>> {
        // The locked pointer is a local of the coroutine, so the sources stay alive until this one
        // load has ended.
        const std::shared_ptr<ThumbnailSources> sources = weak.lock();
        if (!sources)
            co_return std::nullopt;
        try {
            QCoro::Task<std::optional<QByteArray>> load = sources->resolveResource(noteId, resourceId);
            co_return co_await std::move(load);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[Thumb] resource load failed %1/%2: %3")
                                                 .arg(noteId, resourceId, errorMessage(e)));
            co_return std::nullopt;
        }
    };
}

// Returns the ink of each canvas block that could be loaded, keyed by block id. The document is
// held by reference across the waits and must outlive the task.
QCoro::Task<QHash<QString, InkLoadResult>> NoteThumbnailService::loadInkData(QString noteId, const Json &document) {
    QHash<QString, InkLoadResult> out;
    const Json *blocks = thumbSvcBlocks(document);
    if (!blocks)
        co_return out;
    struct Load {
        QString blockId;
        QCoro::Task<InkLoadResult> task;
    };
    // QCoro tasks start running when they are created, so the loads collected here overlap;
    // awaiting each one inside the first loop would run them one after another.
    std::vector<Load> loads;
    for (auto it = blocks->begin(); it != blocks->end(); ++it) {
        const Json &block = it.value();
        if (!block.is_object() || thumbSvcText(block, "type") != QStringLiteral("ink_canvas"))
            continue;
        const auto attrs = block.find("attrs");
        if (attrs == block.end() || !attrs->is_object())
            continue;
        const std::optional<QString> blob = thumbSvcText(*attrs, "stroke_blob_id");
        if (!blob || blob->isEmpty())
            continue;
        loads.push_back({thumbSvcQ(it.key()), m_sources->loadInk(noteId, *blob)});
    }
    // The try block sits inside the loop so that one failed load costs only its own block.
    for (Load &load : loads) {
        try {
            out.insert(load.blockId, co_await std::move(load.task));
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("[Thumb] ink_canvas load failed blockId=%1: %2").arg(load.blockId, errorMessage(e)));
        }
    }
    co_return out;
}

// Splits the note's diagrams into decoded images, which are returned, and those without a cached
// picture, which are appended to pending. The list is not cleared here, so a caller that repeats
// the load has to empty it first.
QCoro::Task<QHash<QString, QImage>> NoteThumbnailService::loadDiagramData(const Json &document, QList<DiagramRef> *pending) {
    QHash<QString, QImage> out;
    struct Decode {
        QString blockId;
        QCoro::Task<std::optional<QImage>> task;
    };
    std::vector<Decode> decodes;
    for (const DiagramRef &ref : thumbnailDiagramRefs(document)) {
        const std::optional<QByteArray> png = m_sources->cachedDiagramPng(ref.code, ref.language);
        if (png && !png->isEmpty())
            decodes.push_back({ref.blockId, ThumbnailGenerator::decodeImage(*png)});
        else
            pending->append(ref);
    }
    for (Decode &decode : decodes) {
        std::optional<QImage> image = co_await std::move(decode.task);
        // A cached picture that does not decode is left out of the images but not added to
        // pending, so it does not by itself make the thumbnail count as upgradable.
        if (image)
            out.insert(decode.blockId, std::move(*image));
        else
            logFailure(QStringLiteral("[Thumb] diagram decode failed blockId=%1: not an image").arg(decode.blockId));
    }
    co_return out;
}

QCoro::Task<std::optional<PageInkExportData>> NoteThumbnailService::loadPageInk(QString noteId, const Json &document) {
    const Json *meta = thumbSvcMeta(document);
    if (!meta)
        co_return std::nullopt;
    const std::optional<QString> blob = thumbSvcText(*meta, "page_ink_blob_id");
    if (!blob || blob->isEmpty())
        co_return std::nullopt;
    try {
        QCoro::Task<InkLoadResult> load = m_sources->loadInk(noteId, *blob);
        const InkLoadResult result = co_await std::move(load);
        // Any outcome other than loaded strokes, and also an empty stroke list, means the page has
        // no ink to draw.
        const auto *loaded = std::get_if<InkLoadResultLoaded>(&result);
        if (!loaded || loaded->strokes.isEmpty())
            co_return std::nullopt;
        PageInkExportData data;
        data.strokes = loaded->strokes;
        // Anchors are optional: without them the strokes are handed on unanchored. Decoding runs
        // inside the try block, so an exception from it drops the page ink as a whole but not the
        // thumbnail.
        if (const auto anchors = meta->find("page_ink_anchors"); anchors != meta->end())
            for (const auto &[strokeId, anchor] : decodePageInkAnchors(*anchors))
                data.pageInkAnchors.insert(strokeId, anchor);
        co_return data;
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[Thumb] page ink load failed %1: %2").arg(noteId, errorMessage(e)));
        co_return std::nullopt;
    }
}

// ---- disk copies ----

QCoro::Task<std::optional<ThumbnailDiskRead>> NoteThumbnailService::readDiskCache(QString noteId,
                                                                                ThumbnailDiskExpectation expect) {
    const std::optional<QString> key = thumbnailBlobKey(noteId);
    if (!key)
        co_return std::nullopt;
    try {
        // The size limit goes along with the read request. Nothing stored, or an exception from
        // reading or parsing, ends as nullopt, which the caller answers by drawing again.
        QCoro::Task<std::optional<QByteArray>> read = m_sources->readBlob(*key, ThumbnailDiskRecord::kMaxRecordBytes);
        const std::optional<QByteArray> bytes = co_await std::move(read);
        if (!bytes)
            co_return std::nullopt;
        co_return readThumbnailDiskRecord(*bytes, expect);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[Thumb] disk_read_corrupt %1: %2").arg(noteId, errorMessage(e)));
        co_return std::nullopt;
    }
}

// A failed write is logged and not passed on: the picture is already in the memory cache, and the
// cost is a new drawing once it has left there.
QCoro::Task<void> NoteThumbnailService::writeDiskCache(QString noteId, ThumbnailDiskRecord record) {
    const std::optional<QString> key = thumbnailBlobKey(noteId);
    if (!key) {
        logFailure(QStringLiteral("[Thumb] disk_write_failed %1: not a note id").arg(noteId));
        co_return;
    }
    try {
        QCoro::Task<void> write = m_sources->writeBlob(*key, record.encode());
        co_await std::move(write);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[Thumb] disk_write_failed %1: %2").arg(noteId, errorMessage(e)));
    }
}

// Drops both copies. An id that yields no blob key can only have a memory entry, so there is
// nothing to remove on disk.
void NoteThumbnailService::forgetNote(const QString &noteId) {
    removeMem(noteId);
    if (const std::optional<QString> key = thumbnailBlobKey(noteId))
        if (!m_sources->removeBlob(*key))
            logFailure(QStringLiteral("[Thumb] disk copy of %1 could not be removed").arg(noteId));
}

int NoteThumbnailService::sweepOrphanCopies() {
    const std::optional<QStringList> ids = m_sources->noteIds();
    // Without the list of notes nothing may be removed. Treating a failed listing as an empty one
    // would make every stored copy look like an orphan.
    if (!ids)
        return 0;
    const QSet<QString> known(ids->cbegin(), ids->cend());
    int removed = 0;
    for (const QString &id : m_sources->thumbnailNoteIds()) {
        if (known.contains(id))
            continue;
        removeMem(id);
        if (m_sources->removeBlob(*thumbnailBlobKey(id)))
            ++removed;
        else
            logFailure(QStringLiteral("[Thumb] disk copy of %1 could not be removed").arg(id));
    }
    return removed;
}

// ---- generation slots ----

QCoro::Task<void> NoteThumbnailService::acquireGenSlot() {
    // A caller that has to wait does not raise m_active, because releaseGenSlot hands over its
    // slot without lowering the count.
    if (m_active >= kMaxGenerations) {
        auto waiter = std::make_shared<ThumbnailCompleter>();
        m_waiting.push_back(waiter);
        co_await qCoro(waiter.get(), &ThumbnailCompleter::done);
        co_return;
    }
    ++m_active;
    // The caller goes on in a later turn of the event loop, as a waiting one would.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Passes the slot to the longest waiting caller, or gives it up when nobody waits. If the limit
// were 2 with two drawings running and one caller queued, the first release would leave m_active
// at 2 and the next would lower it to 1. In the gap before the waiter resumes the slot still
// counts as taken, so a newcomer cannot slip in.
void NoteThumbnailService::releaseGenSlot() {
    if (!m_waiting.empty()) {
        const std::shared_ptr<QObject> next = m_waiting.front();
        m_waiting.pop_front();
        // Passed on in a later turn: the releasing job finishes first.
        QTimer::singleShot(0, next.get(), [next] { static_cast<ThumbnailCompleter *>(next.get())->complete(); });
        return;
    }
    --m_active;
}

// ---- drawing ----

QCoro::Task<std::optional<QByteArray>> NoteThumbnailService::drawWithinLimit(ThumbnailDrawRequest request) {
    // State shared by the drawing and its time limit. Both complete the same object, so drawn is
    // what tells them apart afterwards.
    struct Race {
        ThumbnailCompleter finished;
        std::optional<QByteArray> result;
        std::exception_ptr error;
        bool drawn = false;
    };
    // Shared ownership is needed because the drawing is not cancelled at the limit: it may end
    // after this function has returned and still writes its outcome here.
    auto race = std::make_shared<Race>();
    const QString noteId = request.noteId;
    QElapsedTimer watch;
    watch.start();
    // The lambda captures nothing and takes everything as parameters. Its closure is gone after
    // this statement, while parameters are kept in the coroutine frame. Dropping the returned task
    // does not stop the coroutine.
    [](std::shared_ptr<ThumbnailPainter> painter, ThumbnailDrawRequest req, std::shared_ptr<Race> r) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<QByteArray>> draw = painter->draw(std::move(req));
            r->result = co_await std::move(draw);
        } catch (...) {
            // Nobody awaits this detached coroutine, so an exception is stored and rethrown below
            // to the caller of drawWithinLimit.
            r->error = std::current_exception();
        }
        // The flag is set before completion, because the waiting side checks it as soon as it
        // resumes.
        r->drawn = true;
        r->finished.complete();
    }(m_painter, std::move(request), race);
    // A painter that never suspended has already completed by now. Waiting for a signal that was
    // emitted earlier would miss it, so the wait is skipped.
    if (!race->drawn) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &race->finished, &ThumbnailCompleter::complete);
        limit.start(m_drawLimit);
        co_await qCoro(&race->finished, &ThumbnailCompleter::done);
    }
    // A drawing that blocked the loop past the limit counts as over it as well.
    if (!race->drawn || watch.elapsed() > m_drawLimit.count()) {
        logFailure(QStringLiteral("[Thumb] drawing of %1 gave up after %2 (limit %3 ms)")
                       .arg(noteId, thumbSvcMs(watch))
                       .arg(m_drawLimit.count()));
        co_return std::nullopt;
    }
    // Reached only within the limit; an error from a drawing that ran over it is dropped in favour
    // of the timeout result above.
    if (race->error)
        std::rethrow_exception(race->error);
    std::optional<QByteArray> drawn = race->result;
    co_return drawn;
}

// Gathers all that a drawing needs, then draws once. The painted callback travels with the request
// so that the painter can announce the end of painting before encoding is done. Returns nullopt
// when there is no document or the drawing gives no picture.
QCoro::Task<std::optional<QByteArray>> NoteThumbnailService::generate(std::shared_ptr<const NoteEntry> note, bool sections,
                                                                      EffectiveStyle style, QList<DiagramRef> *pending,
                                                                      std::function<void()> painted) {
    const QString id = note->id();
    QCoro::Task<std::optional<Json>> read = m_sources->readDocument(id);
    std::optional<Json> document = co_await std::move(read);
    if (!document)
        co_return std::nullopt;
    // The drawing takes the note's own override from the document when the entry has none loaded.
    QCoro::Task<EffectiveStyle> styleTask = resolveEffectiveStyle(note, &*document);
    style = co_await std::move(styleTask);
    ThumbnailDrawRequest request;
    request.noteId = id;
    request.painted = std::move(painted);
    request.style = style;
    QCoro::Task<QHash<QString, InkLoadResult>> ink = loadInkData(id, *document);
    request.ink = co_await std::move(ink);
    QCoro::Task<QHash<QString, QImage>> diagrams = loadDiagramData(*document, pending);
    request.diagramImages = co_await std::move(diagrams);
    QCoro::Task<std::optional<PageInkExportData>> pageInk = loadPageInk(id, *document);
    request.pageInk = co_await std::move(pageInk);
    if (style.showDecorations)
        request.decorations = thumbnailDecorations(*document);
    request.resolver = resolverFor(id);
    // The document is moved only after the loaders and the decoration list have read it. The tag
    // colours below are therefore taken from the request's copy.
    request.document = std::move(*document);
    request.sectionsEnabled = sections;
    request.title = note->meta().title;
    request.tags = m_sources->tags();
    request.tagColors = tagColorsOf(request.document);
    // Sticker pictures are decoded beforehand and held until the drawing is done: it paints
    // its decorations in one frame and waits for no picture.
    QList<ImagePin> pins;
    if (!request.decorations.isEmpty()) {
        try {
            DecorationImageSource &images = stickerImages();
            QCoro::Task<void> prewarm = prewarmUserStickerBytes(request.decorations, images);
            co_await std::move(prewarm);
            QCoro::Task<QList<ImagePin>> pinning = pinUserStickerImages(request.decorations, images);
            pins = co_await std::move(pinning);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("[Thumb] sticker prewarm failed %1: %2").arg(id, errorMessage(e)));
            for (ImagePin &pin : pins)
                pin.release();
            pins.clear();
        }
    }
    std::optional<QByteArray> png;
    // Pins are released by hand, so both ways out need it: the exception path here and the normal
    // path after the block.
    try {
        QCoro::Task<std::optional<QByteArray>> draw = drawWithinLimit(std::move(request));
        png = co_await std::move(draw);
    } catch (...) {
        for (ImagePin &pin : pins)
            pin.release();
        throw;
    }
    for (ImagePin &pin : pins)
        pin.release();
    co_return png;
}

// Tries the disk copy, then draws. Callers come through getThumbnail, whose job table keeps two of
// these from running for one note at the same time.
QCoro::Task<std::optional<QByteArray>> NoteThumbnailService::loadOrGenerate(std::shared_ptr<const NoteEntry> note,
                                                                            qint64 updatedMs, bool sections, QString title,
                                                                            EffectiveStyle style) {
    QElapsedTimer watch;
    watch.start();
    const QString id = note->id();
    const QString styleHash = style.hash();
    QCoro::Task<std::optional<ThumbnailDiskRead>> readDisk =
        readDiskCache(id, ThumbnailDiskExpectation{updatedMs, title, sections, styleHash});
    const std::optional<ThumbnailDiskRead> disk = co_await std::move(readDisk);
    if (disk) {
        QList<DiagramRef> pending;
        std::optional<int> unresolved;
        // A disk record names missing diagrams by block id only, so the document is read for their
        // code and language. Say the revision is 7 and the read fails: if it is still 7, the loop
        // ends with unresolved at 7; if it moved to 8, one more read is tried. A successful read
        // clears unresolved and ends the loop.
        for (int attempts = 0; !disk->pendingIds.isEmpty() && attempts < 2; ++attempts) {
            const int revision = m_sources->diagramRevision();
            unresolved = revision;
            try {
                QCoro::Task<std::optional<Json>> read = m_sources->readDocument(id);
                if (const std::optional<Json> document = co_await std::move(read)) {
                    pending.clear();
                    // Ids whose block is gone or no longer a drawable diagram drop out here, so
                    // they cannot keep the picture waiting.
                    for (const DiagramRef &ref : thumbnailDiagramRefs(*document))
                        if (disk->pendingIds.contains(ref.blockId))
                            pending.append(ref);
                    unresolved.reset();
                }
            } catch (const std::exception &e) {
                logFailure(QStringLiteral("[Thumb] pending_resolve_failed id=%1: %2").arg(id, errorMessage(e)));
            }
            if (!unresolved || m_sources->diagramRevision() == revision)
                break;
        }
        // If a missing diagram is cached by now, the disk copy is outdated and control goes on to
        // a new drawing. Otherwise the copy is adopted into memory together with what it still
        // lacks.
        if (!anyNowCached(pending)) {
            writeMemCache({id, updatedMs, title, disk->png, sections, styleHash, pending, unresolved});
            thumbSvcInfo(QStringLiteral("[Thumb] hit_disk id=%1 took=%2").arg(id, thumbSvcMs(watch)));
            co_return disk->png;
        }
    }

    std::optional<QByteArray> png;
    QList<DiagramRef> pending;
    // Draws again when a missing diagram was cached during the drawing, which shows as a changed
    // revision plus a hit among the pending ones. Attempts 0, 1 and 2 are allowed, so at most
    // three drawings are made even if diagrams keep arriving.
    for (int attempts = 0;; ++attempts) {
        const int revision = m_sources->diagramRevision();
        pending.clear();
        // The slot is taken anew for each attempt, so notes already waiting get their turn before
        // a redraw.
        QCoro::Task<void> slot = acquireGenSlot();
        co_await std::move(slot);
        // The slot goes back once, when the page is painted (its encoding needs no slot) or
        // when the drawing ends, whichever comes first; a drawing cut off by the time limit
        // may report its painting later, when the slot is long gone.
        auto held = std::make_shared<bool>(true);
        // A late painting report may arrive after the service is destroyed. The token expires with
        // the service, and checking it keeps the callback from touching a dead object.
        const std::weak_ptr<int> alive = m_alive;
        // Copies of this closure share the held flag, so the call from the painter and the one
        // below return the slot only once between them.
        const auto release = [this, held, alive] {
            if (!*held || !alive.lock())
                return;
            *held = false;
            releaseGenSlot();
        };
        try {
            QCoro::Task<std::optional<QByteArray>> gen = generate(note, sections, style, &pending, release);
            png = co_await std::move(gen);
        } catch (...) {
            release();
            throw;
        }
        release();
        if (!png || attempts >= 2 || m_sources->diagramRevision() == revision)
            break;
        if (!anyNowCached(pending))
            break;
        thumbSvcInfo(QStringLiteral("[Thumb] diagram_cached_mid_generate id=%1 → redraw").arg(id));
    }
    // An older memory entry is dropped after a failure, so a superseded picture is not kept there.
    // The disk copy is left alone.
    if (!png) {
        removeMem(id);
        logFailure(QStringLiteral("[Thumb] generate_failed id=%1 took=%2").arg(id, thumbSvcMs(watch)));
        co_return std::nullopt;
    }
    // The memory entry is written before the disk copy, so requests that arrive during the write
    // are answered from memory. No unresolved revision is needed, as pending comes from the
    // document that was just drawn.
    writeMemCache({id, updatedMs, title, *png, sections, styleHash, pending, std::nullopt});
    ThumbnailDiskRecord record;
    record.updatedMs = updatedMs;
    record.title = title;
    record.sections = sections;
    record.styleHash = styleHash;
    for (const DiagramRef &ref : pending)
        record.diagramPending << ref.blockId;
    record.png = *png;
    QCoro::Task<void> write = writeDiskCache(id, std::move(record));
    co_await std::move(write);
    thumbSvcInfo(QStringLiteral("[Thumb] generated id=%1 bytes=%2 took=%3").arg(id).arg(png->size()).arg(thumbSvcMs(watch)));
    co_return png;
}

QCoro::Task<std::optional<QByteArray>> NoteThumbnailService::getThumbnail(std::shared_ptr<const NoteEntry> note) {
    const QString id = note->id();
    const NoteMeta &meta = note->meta();
    if (meta.hasNp) {
        // A password note keeps no picture anywhere; one made before the password goes now.
        if (findMem(id) || m_sources->thumbnailNoteIds().contains(id))
            forgetNote(id);
        co_return std::nullopt;
    }
    // A note without an updated time uses 0, so its cached picture is judged by the title,
    // sections flag and style alone.
    const qint64 updated = meta.updatedMs.value_or(0);
    QCoro::Task<bool> sectionsTask = sectionsEnabledNow();
    const bool sections = co_await std::move(sectionsTask);
    const QString title = meta.title;
    // No document is read at this point, so an override the entry has not loaded stays out of the
    // hash; generate resolves the style again with the document before it draws.
    QCoro::Task<EffectiveStyle> styleTask = resolveEffectiveStyle(note, nullptr);
    const EffectiveStyle style = co_await std::move(styleTask);
    const QString styleHash = style.hash();
    // Each part has to match: with equal times and titles, a changed paper colour still gives
    // another style hash and so a miss. A stale entry is left in place until the new picture
    // replaces it.
    if (const MemEntry *entry = findMem(id); entry && entry->updatedMs == updated && entry->title == title &&
                                             entry->sections == sections && entry->styleHash == styleHash &&
                                             !diagramsUpgradable(*entry)) {
        const QByteArray png = entry->png;
        bumpLru(id);
        thumbSvcInfo(QStringLiteral("[Thumb] hit_mem id=") + id);
        co_return png;
    }
    // Jobs are matched by note id alone, so a caller that joins receives the picture of the
    // running job.
    if (const std::shared_ptr<InFlight> job = m_inFlight.value(id)) {
        thumbSvcInfo(QStringLiteral("[Thumb] hit_inflight id=") + id);
        if (!job->finished.completed())
            co_await qCoro(&job->finished, &ThumbnailCompleter::done);
        if (job->error)
            std::rethrow_exception(job->error);
        std::optional<QByteArray> shared = job->result; // every caller of the job gets its own copy
        co_return shared;
    }
    auto job = std::make_shared<InFlight>();
    // Nothing suspends between the lookup and this insert, so two callers cannot both start a job
    // for the same note.
    m_inFlight.insert(id, job);
    try {
        QCoro::Task<std::optional<QByteArray>> work = loadOrGenerate(note, updated, sections, title, style);
        job->result = co_await std::move(work);
    } catch (...) {
        // The error is kept in the job so that waiting callers get the same exception as the one
        // who started it.
        job->error = std::current_exception();
    }
    // The job leaves the table before it completes. A waiter that resumes and asks again then
    // finds the memory entry or starts a new job instead of joining a finished one.
    if (m_inFlight.value(id) == job)
        m_inFlight.remove(id);
    job->finished.complete();
    if (job->error)
        std::rethrow_exception(job->error);
    std::optional<QByteArray> own = job->result;
    co_return own;
}

// Clears only the memory entry. The disk copy stays and is checked against the note's current
// values at the next request.
QCoro::Task<void> NoteThumbnailService::invalidate(QString noteId) {
    removeMem(noteId);
    co_return;
}

// ---- live preview ----

QCoro::Task<std::optional<LivePreviewBundle>> NoteThumbnailService::loadLivePreview(std::shared_ptr<const NoteEntry> note) {
    // As in getThumbnail, a password note shows nothing, and its document is not even read.
    if (note->meta().hasNp)
        co_return std::nullopt;
    const QString id = note->id();
    QCoro::Task<std::optional<Json>> read = m_sources->readDocument(id);
    std::optional<Json> document = co_await std::move(read);
    if (!document)
        co_return std::nullopt;
    QCoro::Task<EffectiveStyle> styleTask = resolveEffectiveStyle(note, &*document);
    const EffectiveStyle style = co_await std::move(styleTask);
    QCoro::Task<QHash<QString, InkLoadResult>> inkTask = loadInkData(id, *document);
    QHash<QString, InkLoadResult> ink = co_await std::move(inkTask);
    // Diagrams without a picture travel with the bundle, so its holder can ask through
    // anyNowCached whether a reload would show more.
    QList<DiagramRef> pending;
    QCoro::Task<QHash<QString, QImage>> diagramTask = loadDiagramData(*document, &pending);
    QHash<QString, QImage> diagrams = co_await std::move(diagramTask);
    QCoro::Task<std::optional<PageInkExportData>> pageInkTask = loadPageInk(id, *document);
    std::optional<PageInkExportData> pageInk = co_await std::move(pageInkTask);
    QList<Decoration> decorations;
    if (style.showDecorations)
        decorations = thumbnailDecorations(*document);
    if (!decorations.isEmpty()) {
        try {
            QCoro::Task<void> prewarm = prewarmUserStickerBytes(decorations, stickerImages());
            co_await std::move(prewarm);
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("[Thumb] sticker prewarm failed %1: %2").arg(id, errorMessage(e)));
        }
    }
    QCoro::Task<bool> sectionsTask = sectionsEnabledNow();
    const bool sections = co_await std::move(sectionsTask);
    // The colours must be computed before the next statement, which moves the document into the
    // renderer's inputs.
    std::shared_ptr<const ThumbnailTagColors> tagColors = tagColorsOf(*document);
    QCoro::Task<std::optional<ThumbnailRenderInputs>> prepare = ThumbnailGenerator::prepareRenderInputs(
        resolverFor(id), std::move(diagrams), std::move(ink), std::move(*document), sections, note->meta().title,
        thumbSvcBase(style), m_sources->tags(), ThumbnailGenerator::kLivePreviewImageScanBlocks);
    std::optional<ThumbnailRenderInputs> inputs = co_await std::move(prepare);
    if (!inputs)
        co_return std::nullopt;
    inputs->tagColors = std::move(tagColors);
    inputs->formulas = std::make_shared<LiveThumbnailFormulas>(m_look.liveFormulas);
    LivePreviewBundle bundle;
    bundle.note = note;
    bundle.pendingDiagrams = std::move(pending);
    bundle.inputs = std::move(*inputs);
    bundle.pageInk = std::move(pageInk);
    bundle.decorations = std::move(decorations);
    bundle.fontSize = style.fontSize;
    // The bundle may outlive this service, so its check repeats the member anyNowCached over a
    // weak reference to the sources and answers false once they are gone.
    std::weak_ptr<ThumbnailSources> weak = m_sources;
    bundle.anyNowCached = [weak](const QList<DiagramRef> &refs) {
        const std::shared_ptr<ThumbnailSources> sources = weak.lock();
        if (!sources)
            return false;
        for (const DiagramRef &ref : refs) {
            const std::optional<QByteArray> png = sources->cachedDiagramPng(ref.code, ref.language);
            if (png && !png->isEmpty())
                return true;
        }
        return false;
    };
    co_return bundle;
}

} // namespace zd
