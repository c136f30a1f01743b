#include "services/saving/pane_save_road.h"
#include "utils/lifetime.h"
#include "l10n/localization_scope.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/draft_payload.h"
#include "services/files/file_service.h"
#include "services/notes/completion.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/json_object_text.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/primary_json_util.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

void storage(const QString &action, const QString &result, const QString &noteId,
             const std::optional<QString> &detail = std::nullopt) {
    DiagnosticLog::instance().recordStorage(action, result, noteId, std::nullopt, detail);
}

// A draft's bytes with the stamps set in them (as they were, should they not be an object).
QByteArray withStamps(QByteArray utf8, const std::vector<JsonMemberText> &stamps) {
    if (stamps.empty())
        return utf8;
    std::optional<QByteArray> stamped = setJsonObjectMembers(utf8, stamps, true);
    return stamped ? std::move(*stamped) : std::move(utf8);
}

std::optional<qint64> intMember(const Json &object, const char *key) {
    const Json &v = jsonMember(object, key);
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<qint64>();
    if (v.is_number_float())
        return static_cast<qint64>(v.get<double>());
    return std::nullopt;
}

Json optionalText(const std::optional<QString> &v) {
    return v ? Json(toStd(*v)) : Json();
}

} // namespace

// What a flush holds back of the emissions it asked for: their draft file, until the
// flush's stored write tells whether it stored the last of them.
struct EditorPaneSaveRoad::FlushHold {
    CompletionPtr done = std::make_shared<Completion>();
    // The document the last held emission handed to the note service.
    std::optional<SharedJson> doc;
    bool stored = false;
};

EditorPaneSaveRoad::EditorPaneSaveRoad(PaneHost &host, NoteService &notes, NoteDrafts &drafts,
                                       std::function<EncryptedRepo *()> store, Clock *clock)
    : m_host(host), m_notes(notes), m_drafts(drafts), m_store(std::move(store)), m_clock(clock ? *clock : Clock::system()) {
    npPasswordCache = [](const QString &noteId) { return FileService::instance().getCachedNpPassword(noteId); };
    vaultOpen = [store = m_store] { return store && store() != nullptr; };
}

EditorPaneSaveRoad::~EditorPaneSaveRoad() {
    *m_alive = false;
    snapshotBeforeLeaving(QStringLiteral("exit"));
}

QString EditorPaneSaveRoad::noteIdFromPath(const QString &file) {
    QString name = file.section(QLatin1Char('/'), -1);
    if (name.endsWith(QStringLiteral(".md.enc")))
        name.chop(7);
    return name;
}

bool EditorPaneSaveRoad::stillLoading(int generation, const QString &path) const {
    if (!m_host.shown() || loadGeneration != generation)
        return false;
    const auto entry = m_host.entry();
    return entry && entry->file() == path;
}

std::optional<QString> EditorPaneSaveRoad::cachedNpPasswordFor(const QString &noteId) const {
    const auto entry = m_host.entry();
    if (!entry || !entry->meta().hasNp || !npPasswordCache)
        return std::nullopt;
    return npPasswordCache(noteId);
}

void EditorPaneSaveRoad::updateFence(const QString &notice) {
    if (fenced()) {
        if (!notice.isEmpty())
            m_fenceNotice = notice;
        m_host.setEditorFenced(true, m_fenceNotice);
    } else if (!m_fenceNotice.isEmpty()) {
        m_fenceNotice.clear();
        m_host.setEditorFenced(false, QString());
    }
}

SharedJson EditorPaneSaveRoad::draftPayloadFromStored(const Json &doc, bool withTime) const {
    Json p = Json::object();
    p["format"] = "qxnote.draft";
    p["schema_version"] = 1;
    p["payload_kind"] = "blocks_v1_sub";
    if (withTime)
        p["updated_at"] = m_clock.nowMs();
    p["doc"] = doc;
    return SharedJson(std::move(p));
}

// ---------------------------------------------------------------- the load decision

QCoro::Task<void> EditorPaneSaveRoad::tryRestoreDraftPayloadForWys(bool fromReload, std::optional<ReloadBase> reloadBase,
                                                                   std::optional<QString> reloadHeaderSigBefore) {
    if (!m_host.shown() || !m_host.richDocumentLive())
        co_return;
    const auto alive = m_alive;
    const int generation = ++loadGeneration;
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry)
        co_return;
    const QString path = entry->file();
    const bool vault = isVaultNote(path);
    const QString noteId = noteIdFromPath(path);

    if (vault) {
        try {
            co_await m_notes.reconcileStalePending(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] reconcile before load failed: ") + errorMessage(e);
        }
        if (!*alive || !stillLoading(generation, path))
            co_return;
    }
    saveFirstEmitNow = false;

    const bool creationPending = NoteCreationService::instance().pendingCreation(noteId) != nullptr;
    std::optional<QString> storedReadError;
    if (vault && !creationPending && m_notes.primaryJsonExists(noteId)) {
        if (!loadingStoredDocument && !fromReload) {
            loadingStoredDocument = true;
            m_host.rebuild();
        }
        const bool hasNp = entry->meta().hasNp;
        const std::optional<QString> np = hasNp && npPasswordCache ? npPasswordCache(noteId) : std::nullopt;
        if (vaultOpen && vaultOpen() && hasNp && !np) {
            loadingStoredDocument = false;
            if (fromReload) {
                storage(QStringLiteral("reloadNpGuard"), QStringLiteral("stale-editor-fenced"), noteId,
                        QStringLiteral("np password not cached during reload"));
                updateFence(S::current().services_note_locked_fence());
            }
            m_host.rebuild();
            co_return;
        }
        try {
            const std::optional<SharedJson> doc = co_await m_notes.readPrimaryJson(noteId, np);
            if (!*alive)
                co_return;
            if (!stillLoading(generation, path)) {
                loadingStoredDocument = false;
                co_return;
            }
            loadingStoredDocument = false;
            if (doc) {
                const WriterGateVerdict verdict = inspectPrimaryJson(doc->get(), NoteFiles::appVersion());
                if (verdict.minWriterVersionTooNew()) {
                    writerGateVerdict = verdict;
                    if (fromReload)
                        updateFence(S::current().services_note_newer_version_fence());
                    m_host.rebuild();
                    co_return;
                }
                const Json &storedDoc = jsonMember(doc->get(), "doc");
                if (storedDoc.is_object()) {
                    if (!fromReload) {
                        const bool openedDraft = co_await openNewerDraftAfterCrash(entry, noteId, *doc);
                        if (!*alive || !stillLoading(generation, path) || openedDraft)
                            co_return;
                    }
                    lastStoredDoc = SharedJson(storedDoc);
                    applyStoredMeta(doc->get());
                    draftPayloadMap = draftPayloadFromStored(storedDoc, true);
                    draftPayloadText.reset();
                    loadedFromStoredDocument = true;
                    const std::optional<QString> bodyBefore = baseBody;
                    baseBody = entry->body();
                    diskGenerationAtLoad = m_notes.onEditorDocLoaded(noteId, *doc);
                    if (fromReload && reloadBase && reloadHeaderSigBefore) {
                        const Json &root = jsonMember(storedDoc, "root");
                        const bool eligible = reloadHeaderSignature() == *reloadHeaderSigBefore &&
                                              reloadMarksUnchanged(SharedJson(jsonMember(doc->get(), "meta"))) &&
                                              root.is_array() && root.size() <= size_t(kInPlaceMaxRootEntries);
                        PaneRichEditor *editor = m_host.richEditor();
                        if (eligible && editor)
                            pendingReloadResult = editor->applyReloadedDocument(*draftPayloadMap, *reloadBase);
                    }
                    if (!pendingReloadResult) {
                        acceptedReloadGeneration = reloadGeneration;
                        m_host.buildRichEditorAnew();
                    } else {
                        acceptedReloadGeneration = reloadGeneration;
                        storedDocFromEmit = false;
                        baseBody = bodyBefore;
                    }
                    updateFence(QString());
                    outline = deriveTitleAndOutlineFromBlocksDraftMap(draftPayloadMap->get());
                    m_host.rebuild();
                    co_return;
                }
            }
        } catch (const std::exception &e) {
            loadingStoredDocument = false;
            qWarning().noquote() << QStringLiteral("[E1] Primary JSON read failed, falling back to draft: ") + errorMessage(e);
            storedReadError = errorMessage(e);
        }
        saveFirstEmitNow = true;
    } else if (vault) {
        saveFirstEmitNow = true;
    }

    std::optional<QString> draft;
    try {
        draft = co_await m_drafts.tryReadDraftPayloadJson(entry, vault);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] draft read failed: ") + errorMessage(e);
    }
    if (!*alive)
        co_return;
    if (!stillLoading(generation, path)) {
        loadingStoredDocument = false;
        co_return;
    }
    if (!draft) {
        if (storedReadError && !fromReload) {
            // The note's file is there but cannot be read, and no draft stands in for it: the
            // error shows where the note would, and nothing is written over the file.
            saveFirstEmitNow = false;
            storage(QStringLiteral("loadDecision"), QStringLiteral("unreadable"), noteId, *storedReadError);
            m_host.setEditorFenced(true, S::current().services_note_could_not_be_opened(*storedReadError));
            m_host.rebuild();
            co_return;
        }
        if (vault)
            diskGenerationAtLoad = m_notes.onEditorDocLoaded(noteId, std::nullopt);
        if (fromReload)
            updateFence(S::current().services_note_could_not_be_reread());
        // A note kept as Markdown text opens from its body when it has no draft.
        if (!vault && !fromReload) {
            baseBody = entry->body();
            acceptedReloadGeneration = reloadGeneration;
            m_host.buildRichEditorAnew();
        }
        m_host.rebuild();
        co_return;
    }
    draftPayloadText = *draft;
    draftPayloadMap.reset();
    baseBody = entry->body();
    if (vault)
        diskGenerationAtLoad = m_notes.onEditorDocLoaded(noteId, std::nullopt);
    acceptedReloadGeneration = reloadGeneration;
    m_host.buildRichEditorAnew();
    updateFence(QString());
    m_host.rebuild();
}

// A crash leaves the draft file newer than the stored document (the draft is written at
// every emission, the stored document up to 30 s later). When the draft was made on top
// of the very stored document now on disk and is later than it, it is opened and saved.
QCoro::Task<bool> EditorPaneSaveRoad::openNewerDraftAfterCrash(std::shared_ptr<NoteEntry> entry, QString noteId,
                                                               SharedJson stored) {
    if (entry->meta().hasNp)
        co_return false;
    const auto alive = m_alive;
    std::optional<QString> draft;
    try {
        draft = co_await m_drafts.tryReadDraftPayloadJson(entry, true);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] draft read failed: ") + errorMessage(e);
    }
    if (!*alive || !draft)
        co_return false;
    const std::optional<Json> parsed = parseJson(draft->toUtf8());
    if (!parsed || !parsed->is_object() || !jsonMember(*parsed, "doc").is_object())
        co_return false;
    const std::optional<qint64> draftAt = intMember(*parsed, "updated_at");
    const std::optional<qint64> baseAt = intMember(*parsed, kDraftBaseUpdatedAt);
    const std::optional<qint64> writingAt = intMember(*parsed, kDraftWritingBaseUpdatedAt);
    const std::optional<qint64> storedAt = intMember(jsonMember(stored.get(), "meta"), "updated_at");
    // The stored document is unchanged since the draft's base: the one on disk when the
    // draft was made, or the one being written then (whether or not that write landed).
    const bool onBase = storedAt && ((baseAt && *baseAt == *storedAt) || (writingAt && *writingAt == *storedAt));
    if (!draftAt || !onBase || *draftAt <= *storedAt)
        co_return false;
    // A draft made of the stored document as it was opened (no edit followed) holds nothing
    // newer: only its time is later. Saving it would write the same text with a new time, and
    // sync would send the note out again as changed.
    const Json &draftDoc = jsonMember(*parsed, "doc");
    const Json &storedDoc = jsonMember(stored.get(), "doc");
    if (jsonMember(draftDoc, "root") == jsonMember(storedDoc, "root") && jsonMember(draftDoc, "blocks") == jsonMember(storedDoc, "blocks"))
        co_return false;

    storage(QStringLiteral("loadDecision"), QStringLiteral("newer-draft"), noteId,
            QStringLiteral("draftAt=%1 storedAt=%2").arg(*draftAt).arg(*storedAt));
    lastStoredDoc = SharedJson(jsonMember(*parsed, "doc"));
    applyStoredMeta(stored.get());
    draftPayloadMap = SharedJson(*parsed);
    draftPayloadText.reset();
    loadedFromStoredDocument = false;
    baseBody = entry->body();
    diskGenerationAtLoad = m_notes.onEditorDocLoaded(noteId, stored);
    acceptedReloadGeneration = reloadGeneration;
    m_host.buildRichEditorAnew();
    updateFence(QString());
    outline = deriveTitleAndOutlineFromBlocksDraftMap(draftPayloadMap->get());
    m_host.rebuild();
    // The stored document catches up with the draft now.
    m_notes.savePrimaryJsonDebounced(noteId, entry, *lastStoredDoc, diskGenerationAtLoad);
    co_await m_notes.flushPrimaryJson(noteId);
    co_return true;
}

void EditorPaneSaveRoad::applyStoredMeta(const Json &document) {
    const auto entry = m_host.entry();
    if (!entry)
        return;
    NoteMeta &meta = entry->meta();
    meta.metaExtras = unknownPrimaryMetaKeys(document);
    meta.topLevelExtras = SharedJson(unknownPrimaryTopLevelKeys(document));
    const Json &m = jsonMember(document, "meta");
    if (!m.is_object())
        return;
    auto copyText = [&m](const char *key, BoxedOptional<QString> &into) {
        const Json &v = jsonMember(m, key);
        if (v.is_string())
            into = fromStd(v.get<std::string>());
    };
    copyText("header_preset_id", meta.headerPresetId);
    copyText("subtitle", meta.subtitle);
    copyText("author_line", meta.authorLine);
    copyText("abstract_text", meta.abstractText);
    copyText("cover_image_id", meta.coverImageId);
    copyText("custom_preset_id", meta.customPresetId);
    if (jsonMember(m, "drop_cap_enabled") == true)
        meta.dropCapEnabled = true;
    if (jsonMember(m, "title_align").is_string())
        meta.titleAlign = fromStd(jsonMember(m, "title_align").get<std::string>());
    const Json &zoom = jsonMember(m, "page_zoom");
    meta.pageZoom = zoom.is_number() ? std::clamp(zoom.get<double>(), 0.25, 4.0) : 1.0;
    m_host.setPageZoom(meta.pageZoom);
    if (const std::optional<qint64> due = intMember(m, "due_date_ms"))
        meta.dueDateMs = *due;
    if (jsonMember(m, "ai_topic").is_object())
        meta.aiTopic = SharedJson(jsonMember(m, "ai_topic"));
    if (jsonMember(m, "style_override").is_object()) {
        meta.styleOverride = NoteStyleOverride::fromJson(jsonMember(m, "style_override"));
        meta.styleOverrideLoaded = true;
    }
    meta.pageLayoutTypeset = jsonMember(m, "page_layout_typeset").is_object()
                                 ? NoteStyleOverride::fromJson(jsonMember(m, "page_layout_typeset"))
                                 : std::nullopt;
    const Json &width = jsonMember(m, "page_ink_layout_width");
    meta.pageInkLayoutWidth = width.is_number() && width.get<double>() > 0 ? std::optional<double>(width.get<double>()) : std::nullopt;
    meta.pageLayoutLockPending = jsonMember(m, "page_layout_lock_pending") == true && !meta.pageInkLayoutWidth;
    // The page ink: its blob's name (an empty or missing one leaves the known one) and the
    // blocks its strokes hang on.
    if (const Json &blob = jsonMember(m, "page_ink_blob_id"); blob.is_string() && !blob.get<std::string>().empty())
        meta.pageInkBlobId = fromStd(blob.get<std::string>());
    if (const Json &anchors = jsonMember(m, "page_ink_anchors"); !anchors.is_null())
        meta.pageInkAnchors = decodePageInkAnchors(anchors);
    m_host.onRefresh();
}

QString EditorPaneSaveRoad::reloadHeaderSignature() const {
    const auto entry = m_host.entry();
    if (!entry)
        return QString();
    const NoteMeta &m = entry->meta();
    Json sig = Json::array();
    sig.push_back(optionalText(m.headerPresetId));
    sig.push_back(optionalText(m.subtitle));
    sig.push_back(optionalText(m.authorLine));
    sig.push_back(optionalText(m.abstractText));
    sig.push_back(optionalText(m.coverImageId));
    sig.push_back(optionalText(m.customPresetId));
    sig.push_back(m.dropCapEnabled);
    sig.push_back(optionalText(m.titleAlign));
    sig.push_back(m.pageZoom);
    sig.push_back(m.styleOverride ? Json(toStd(m.styleOverride->toCanonicalString())) : Json());
    sig.push_back(m.pageLayoutTypeset ? Json(toStd(m.pageLayoutTypeset->toCanonicalString())) : Json());
    sig.push_back(m.pageInkLayoutWidth ? Json(*m.pageInkLayoutWidth) : Json());
    sig.push_back(m.pageLayoutLockPending);
    return QString::fromUtf8(dumpJson(sig));
}

bool EditorPaneSaveRoad::reloadMarksUnchanged(const std::optional<SharedJson> &storedMeta) const {
    try {
        const auto entry = m_host.entry();
        if (!entry)
            return false;
        const NoteMeta &m = entry->meta();
        const Json &stored = storedMeta ? storedMeta->get() : Json();
        const Json &blobJson = jsonMember(stored, "page_ink_blob_id");
        const std::optional<QString> storedBlob =
            blobJson.is_string() && !blobJson.get<std::string>().empty() ? std::optional<QString>(fromStd(blobJson.get<std::string>())) : std::nullopt;
        const std::optional<QString> metaBlob = m.pageInkBlobId && !m.pageInkBlobId->isEmpty() ? m.pageInkBlobId : std::nullopt;
        if (storedBlob != metaBlob)
            return false;
        const Json &anchorsJson = jsonMember(stored, "page_ink_anchors");
        const std::optional<QByteArray> storedAnchors =
            anchorsJson.is_array() ? std::optional<QByteArray>(dumpJson(encodePageInkAnchors(decodePageInkAnchors(anchorsJson)))) : std::nullopt;
        const std::optional<QByteArray> metaAnchors =
            m.pageInkAnchors ? std::optional<QByteArray>(dumpJson(encodePageInkAnchors(*m.pageInkAnchors))) : std::nullopt;
        if (storedAnchors != metaAnchors)
            return false;
        Json storedDecorations = Json::array();
        const Json &decorations = jsonMember(stored, "decorations");
        if (decorations.is_array())
            for (const Json &d : decorations)
                if (d.is_object())
                    storedDecorations.push_back(StoredDecoration::fromJson(d).toJson());
        return dumpJson(storedDecorations) == dumpJson(m_host.decorationsJson());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] reload marks comparison failed: ") + errorMessage(e);
        return false;
    }
}

// ---------------------------------------------------------------- emissions

void EditorPaneSaveRoad::resetForNoteSwitch() {
    snapshotBeforeLeaving(QStringLiteral("beforeSwitch"));
    ++editorInstanceGeneration;
    draftPayloadText.reset();
    draftPayloadMap.reset();
    loadedFromStoredDocument = false;
    baseBody.reset();
    diskGenerationAtLoad.reset();
    lastEmittedDraft.reset();
    m_outlineReading = OutlineReading();
    // The left note's document is no longer the one shown: nothing written for the next note
    // (its page zoom) may take it.
    lastStoredDoc.reset();
    unsnapshottedChanges = false;
    writerGateVerdict.reset();
    acceptedReloadGeneration = reloadGeneration;
    updateFence(QString());
    const auto entry = m_host.entry();
    if (entry && isVaultNote(entry->file()) && m_host.richDocumentLive()) {
        const QString id = noteIdFromPath(entry->file());
        const bool exists = !NoteCreationService::instance().pendingCreation(id) && m_notes.primaryJsonExists(id);
        loadingStoredDocument = exists;
        saveFirstEmitNow = !exists;
    }
}

QCoro::Task<void> EditorPaneSaveRoad::onDraftEmitted(QString draftText, int instanceGeneration, bool migration) {
    return onDraftEmitted(std::move(draftText), std::optional<SharedJson>(), instanceGeneration, migration, nullptr);
}

QCoro::Task<void> EditorPaneSaveRoad::onDraftEmitted(DraftText draftText, SharedJson draftMap, int instanceGeneration, bool migration,
                                                     std::shared_ptr<const DraftBlocks> blocks) {
    return onDraftEmitted(std::move(draftText), std::optional<SharedJson>(std::move(draftMap)), instanceGeneration, migration,
                          std::move(blocks));
}

QCoro::Task<void> EditorPaneSaveRoad::onDraftEmitted(DraftText draftText, std::optional<SharedJson> draftMap, int instanceGeneration,
                                                     bool migration, std::shared_ptr<const DraftBlocks> blocks) {
    const auto entry = m_host.entry();
    if (!entry || instanceGeneration != editorInstanceGeneration)
        co_return;
    if (fenced()) {
        storage(QStringLiteral("emit"), QStringLiteral("fenced-drop"), noteIdFromPath(entry->file()));
        co_return;
    }
    if (entry->body() == QStringLiteral("(Encrypted)")) {
        qWarning().noquote() << QStringLiteral("[EditorPane] a draft of a note whose content is not loaded is dropped");
        storage(QStringLiteral("emit"), QStringLiteral("not-loaded-drop"), noteIdFromPath(entry->file()));
        co_return;
    }
    // The draft is one tree, which the stored document and the last emission share (read from
    // the text unless the editor handed it over); the draft file takes the emitted text with its
    // base stamps set in it.
    // The draft file's bytes are made only when the draft is written (a flush's own emission
    // usually is not: its stored write holds it).
    QByteArray draftUtf8;
    // The editor's own map comes with the very text it was joined into: the stored document
    // takes its part of that text instead of being written out again.
    const bool mapFromEditor = draftMap.has_value();
    // A map the editor made of its blocks is an envelope object with "doc" as its last member;
    // it is not made here just to be looked at.
    const bool editorBlocks = mapFromEditor && blocks;
    if (!draftMap) {
        draftUtf8 = draftText.toUtf8();
        draftText = QString();
        std::optional<Json> parsed = parseJson(draftUtf8);
        if (parsed && parsed->is_object())
            draftMap = SharedJson(std::move(*parsed));
    }
    if (!draftMap || (!editorBlocks && !draftMap->get().is_object())) {
        qWarning().noquote() << QStringLiteral("[EditorPane] an emitted draft is not a JSON object");
        co_return;
    }
    const SharedJson emitted = std::move(*draftMap);
    draftMap.reset();
    const quint64 seq = ++m_emissionSeq;
    // The draft file takes this emission's draft only while no later one reached it.
    const quint64 draftNumber = m_drafts.takeDraftNumber();
    const PrimaryJsonWriteOrigin origin = reloadReemitInProgress ? PrimaryJsonWriteOrigin::reloadReemit
                                          : migration            ? PrimaryJsonWriteOrigin::migration
                                                                 : PrimaryJsonWriteOrigin::userEdit;
    lastEmittedDraft = emitted;
    if (origin != PrimaryJsonWriteOrigin::migration)
        noteHistoryChanged(entry);
    storedDocFromEmit = true;
    const bool vault = isVaultNote(entry->file());
    const QString noteId = noteIdFromPath(entry->file());
    std::vector<JsonMemberText> stamps;
    if (vault) {
        lastStoredDoc = SharedJson::member(emitted, "doc");
        const auto docIsLast = [&emitted] {
            const Json &envelope = emitted.get();
            return !envelope.empty() && std::prev(envelope.end()).key() == "doc";
        };
        // Its UTF-8 is made where the stored write first reads it, off the editor's thread.
        if (mapFromEditor && (editorBlocks || docIsLast()))
            lastStoredDoc = SharedJson::withDeferredText(*lastStoredDoc, [draftText] { return draft::docText(draftText); });
        size_t rootEntries = 0;
        if (editorBlocks) {
            rootEntries = blocks->size();
        } else if (const Json &root = jsonMember(lastStoredDoc->get(), "root"); root.is_array()) {
            rootEntries = root.size();
        }
        const std::optional<qint64> debounce =
            rootEntries >= size_t(kLargeDocRootEntries) ? std::optional<qint64>(kLargeDocDebounceMs) : std::nullopt;
        m_notes.savePrimaryJsonDebounced(noteId, entry, *lastStoredDoc, diskGenerationAtLoad, debounce, origin);
        // The draft records which stored document it was made on, so that after a crash a
        // newer draft can be told from one the stored document has overtaken.
        if (const std::optional<qint64> diskAt = m_notes.diskUpdatedAt(noteId))
            stamps.push_back({kDraftBaseUpdatedAt, QByteArray::number(*diskAt)});
        if (const std::optional<qint64> writing = m_notes.writingUpdatedAt(noteId))
            stamps.push_back({kDraftWritingBaseUpdatedAt, QByteArray::number(*writing)});
    }
    if (vault && saveFirstEmitNow) {
        // Nothing stored was used at load: this emission is written now, not debounced.
        saveFirstEmitNow = false;
        m_notes.flushPrimaryJson(noteId);
    }
    // In source mode the outline is the source's own (the pane reads it from the source text).
    if (m_host.isWysiwyg()) {
        bool changed = false;
        if (editorBlocks) {
            changed = updateOutlineFromBlocks(outline, m_outlineReading, blocks);
        } else {
            m_outlineReading = OutlineReading();
            Outline derived = deriveTitleAndOutlineFromBlocksDraftMap(emitted.get());
            changed = derived.headings != outline.headings || derived.tasks != outline.tasks;
            if (changed)
                outline = std::move(derived);
        }
        if (changed)
            m_host.rebuild();
    }
    // An emission a flush asked for waits for that flush's stored write. The draft file
    // only ever guards what is not stored yet: once the stored document holds this very
    // emission, the draft would add nothing and is not written. Until then the last draft
    // and the last stored document on disk are left as they were, so a crash at any point
    // finds everything up to the previous emission; a write that fails or stores something
    // else has the draft written as usual.
    if (const std::shared_ptr<FlushHold> hold = vault && lastStoredDoc ? m_flushHold : nullptr) {
        hold->doc = lastStoredDoc;
        const auto alive = m_alive;
        NoteDrafts &drafts = m_drafts;
        co_await Completion::wait(hold->done);
        if (hold->stored) {
            storage(QStringLiteral("draft"), QStringLiteral("stored-skip"), noteId);
            if (*alive)
                lastDraftSaveError.reset();
            co_return;
        }
        if (!*alive) {
            // The pane is gone: the draft still reaches its file.
            if (draftUtf8.isEmpty())
                draftUtf8 = std::exchange(draftText, QString()).toUtf8();
            draftUtf8 = withStamps(std::move(draftUtf8), stamps);
            try {
                co_await drafts.saveDraftPayloadUtf8(entry, std::move(draftUtf8), vault, draftNumber);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[EditorPane] draft save failed: ") + errorMessage(e);
            }
            co_return;
        }
        // A later emission writes its own draft, which holds everything this one does.
        if (seq != m_emissionSeq)
            co_return;
    }
    const auto alive = m_alive;
    if (draftUtf8.isEmpty() && draftBytesOffThread(draftText)) {
        // A long draft's bytes (and its text, where that is still to be made) are made on a
        // worker; should a later draft reach the file first, its number keeps this one from
        // replacing it.
        const auto makeBytes = [text = std::exchange(draftText, QString()), stamps] { return withStamps(text.toUtf8(), stamps); };
        QFuture<QByteArray> making = QtConcurrent::run(makeBytes);
        draftUtf8 = co_await making;
        stamps.clear();
    }
    if (draftUtf8.isEmpty())
        draftUtf8 = std::exchange(draftText, QString()).toUtf8();
    draftUtf8 = withStamps(std::move(draftUtf8), stamps);
    try {
        co_await m_drafts.saveDraftPayloadUtf8(entry, std::move(draftUtf8), vault, draftNumber);
        if (!*alive)
            co_return;
        if (std::exchange(lastDraftSaveError, std::nullopt))
            m_host.draftSaveProblemChanged();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] draft save failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        lastDraftSaveError = errorMessage(e);
        m_host.draftSaveProblemChanged();
    }
}

// ---------------------------------------------------------------- flush

QCoro::Task<void> EditorPaneSaveRoad::flushChain(QString action, bool wait) {
    if (!m_host.richDocumentLive())
        co_return;
    const auto hold = std::make_shared<FlushHold>();
    // However the flush ends, held drafts are let go (and written unless found stored).
    struct Release {
        std::shared_ptr<FlushHold> hold;
        ~Release() {
            if (!hold->done->isDone())
                hold->done->complete();
        }
    } release{hold};
    auto emitHeld = [this, &hold](auto &&makeEmission) {
        m_flushHold = hold;
        try {
            makeEmission();
        } catch (...) {
            m_flushHold.reset();
            throw;
        }
        m_flushHold.reset();
    };
    if (PaneRichEditor *editor = m_host.richEditor())
        emitHeld([editor] { editor->flushDraftNow(QStringLiteral("dispose_flush")); });
    const auto entry = m_host.entry();
    if (!entry || !isVaultNote(entry->file()))
        co_return;
    const QString noteId = noteIdFromPath(entry->file());
    if (diskGenerationAtLoad && *diskGenerationAtLoad != m_notes.diskGenOf(noteId)) {
        storage(action, QStringLiteral("stale-gen-skip"), noteId);
        co_return;
    }
    if (m_notes.hasPendingPrimaryJson(noteId)) {
        storage(action, QStringLiteral("has-pending"), noteId);
    } else if (m_notes.refreshPrimaryJsonCacheTtl(noteId)) {
        storage(action, QStringLiteral("ttl-refresh"), noteId);
        co_return;
    } else {
        storage(action, QStringLiteral("force-emit"), noteId);
        // Nothing is pending: what the editor holds was handed to storage already (the flush
        // above emitted any change). This emission only fills the cache again; written, it
        // would store the unchanged note anew (with a new time, and sync would send it out).
        if (PaneRichEditor *editor = m_host.richEditor())
            emitHeld([this, editor] {
                reloadReemitInProgress = true;
                try {
                    editor->forceEmitDraft(QStringLiteral("force_cache_refresh"));
                } catch (...) {
                    reloadReemitInProgress = false;
                    throw;
                }
                reloadReemitInProgress = false;
            });
    }
    m_notes.eagerCachePendingPrimaryJson(noteId);
    NoteService &notes = m_notes;
    const qint64 generation = notes.diskGenOf(noteId);
    if (!wait && !hold->doc) {
        notes.flushPrimaryJson(noteId);
        co_return;
    }
    // The road may be gone after this wait; only locals are used from here.
    co_await notes.flushPrimaryJson(noteId);
    hold->stored = hold->doc && notes.diskGenOf(noteId) == generation && notes.primaryJsonHolds(noteId, *hold->doc);
    hold->done->complete();
}

void EditorPaneSaveRoad::flushSaveChain() {
    flushChain(QStringLiteral("flushChain"), false);
}

QCoro::Task<void> EditorPaneSaveRoad::flushSaveChainAsync() {
    co_await flushChain(QStringLiteral("flushChainAsync"), true);
}

void EditorPaneSaveRoad::flushMetaChange() {
    if (!m_host.richDocumentLive())
        return;
    if (PaneRichEditor *editor = m_host.richEditor())
        editor->markMetaDirty();
    flushSaveChain();
}

bool EditorPaneSaveRoad::storeViewChange() {
    const auto entry = m_host.entry();
    if (!entry || !isVaultNote(entry->file()) || fenced())
        return true;
    if (!lastStoredDoc) {
        // Nothing stored yet: the note's first save takes the change along.
        flushMetaChange();
        return true;
    }
    const QString noteId = noteIdFromPath(entry->file());
    if (m_notes.hasPendingPrimaryJson(noteId))
        return false;
    storage(QStringLiteral("viewChange"), QStringLiteral("silent-write"), noteId);
    runDetachedTask(
        [](NoteService &notes, SharedJson doc, std::shared_ptr<NoteEntry> entry, QString id) -> QCoro::Task<void> {
            co_await notes.writePrimaryJsonSilent(std::move(doc), std::move(entry), std::move(id));
        }(m_notes, *lastStoredDoc, entry, noteId),
        QStringLiteral("[EditorPane] storing the page zoom of ") + noteId);
    return true;
}

// ---------------------------------------------------------------- reload

bool EditorPaneSaveRoad::forceEmitAsReloadReemit() {
    PaneRichEditor *editor = m_host.richEditor();
    if (!editor)
        return false;
    // The next save tells whether the re-emitted document equals the stored one.
    if (const auto entry = m_host.entry(); entry && isVaultNote(entry->file()))
        m_notes.reemitProbes().arm(noteIdFromPath(entry->file()));
    reloadReemitInProgress = true;
    bool emitted = false;
    try {
        emitted = editor->forceEmitDraft(QStringLiteral("reload_reemit"));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] re-emit after reload failed: ") + errorMessage(e);
    }
    reloadReemitInProgress = false;
    return emitted;
}

bool EditorPaneSaveRoad::forceEmitAfterReload(bool asUserEdit) {
    if (!asUserEdit)
        return forceEmitAsReloadReemit();
    PaneRichEditor *editor = m_host.richEditor();
    return editor && editor->forceEmitDraft(QStringLiteral("reload_user_edit"));
}

void EditorPaneSaveRoad::restoreAfterWysReload(std::optional<ReloadAnchor> anchor, QString notePath,
                                               std::optional<double> scrollOffset, int attempt) {
    const auto entry = m_host.entry();
    if (!m_host.shown() || !entry || entry->file() != notePath)
        return;
    bool anchorDone = true;
    if (anchor) {
        PaneRichEditor *editor = m_host.richEditor();
        anchorDone = editor && editor->restoreReloadAnchor(*anchor);
    }
    bool scrollDone = !scrollOffset.has_value();
    if (scrollOffset) {
        if (const std::optional<double> max = m_host.scrollMaxExtent()) {
            // Done once a try finds the offset where the last one put it: a body still
            // settling (its first layout, its own reveal of the caret) may move it after a jump.
            const double target = std::clamp(*scrollOffset, 0.0, *max);
            scrollDone = *scrollOffset <= *max && m_host.scrollOffset() == target;
            if (!scrollDone)
                m_host.jumpScroll(target);
        }
    }
    if ((anchorDone && scrollDone) || attempt >= kRestoreRetries)
        return;
    std::weak_ptr<bool> alive = m_alive;
    const std::optional<ReloadAnchor> nextAnchor = anchorDone ? std::nullopt : anchor;
    const std::optional<double> nextScroll = scrollDone ? std::nullopt : scrollOffset;
    m_clock.startTimer(kRetryMs, [this, alive, nextAnchor, notePath, nextScroll, attempt] {
        if (stillAlive(alive))
            restoreAfterWysReload(nextAnchor, notePath, nextScroll, attempt + 1);
    });
}

QCoro::Task<void> EditorPaneSaveRoad::reloadFromPrimaryJson() {
    if (!m_host.shown())
        co_return;
    const auto alive = m_alive;
    writerGateVerdict.reset();
    const auto entry = m_host.entry();
    if (!entry)
        co_return;
    const QString path = entry->file();
    const QString noteId = noteIdFromPath(path);
    PaneRichEditor *editor = m_host.richDocumentLive() ? m_host.richEditor() : nullptr;
    const std::optional<ReloadAnchor> anchor = editor ? editor->captureReloadAnchor() : std::nullopt;
    const std::optional<double> scrollOffset = m_host.scrollOffset();
    m_notes.clearPrimaryJsonCache(noteId);
    ++reloadGeneration;
    pendingReloadResult.reset();
    std::optional<SharedJson> request;
    if (storedDocFromEmit && lastStoredDoc)
        request = draftPayloadFromStored(lastStoredDoc->get(), false);
    const std::optional<ReloadBase> reloadBase = editor ? editor->captureReloadBase(request) : std::nullopt;
    const QString sigBefore = reloadHeaderSignature();
    const int expected = loadGeneration + 1;
    co_await tryRestoreDraftPayloadForWys(true, reloadBase, sigBefore);
    if (!*alive)
        co_return;
    auto current = m_host.entry();
    if (!m_host.shown() || !current || current->file() != path || loadGeneration != expected)
        co_return;
    const std::optional<ReloadInPlaceResult> result = pendingReloadResult;
    pendingReloadResult.reset();
    try {
        co_await m_host.loadDecorationsFromPrimaryJson();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] decorations after reload failed: ") + errorMessage(e);
    }
    if (!*alive)
        co_return;
    current = m_host.entry();
    if (!m_host.shown() || !current || current->file() != path)
        co_return;
    std::weak_ptr<bool> weak = m_alive;
    auto followUp = [this, weak, path, expected]() {
        // The road may be gone by the time a timer asks: nothing of it is touched then.
        if (!stillAlive(weak))
            return false;
        const auto now = m_host.entry();
        return m_host.shown() && now && now->file() == path && loadGeneration == expected;
    };
    m_clock.startTimer(0, [this, followUp, result, anchor, path, scrollOffset] {
        if (!followUp())
            return;
        if (!result) {
            if (forceEmitAsReloadReemit()) {
                restoreAfterWysReload(anchor, path, scrollOffset);
                return;
            }
            m_clock.startTimer(kRetryMs, [this, followUp, anchor, path, scrollOffset] {
                if (!followUp())
                    return;
                forceEmitAsReloadReemit();
                restoreAfterWysReload(anchor, path, scrollOffset);
            });
            return;
        }
        auto asUserEdit = [this, result] {
            PaneRichEditor *ed = m_host.richEditor();
            const qint64 gen = ed ? ed->editGeneration() : -1;
            return result->userEditsKept || gen != result->gen;
        };
        if (forceEmitAfterReload(asUserEdit()))
            return;
        m_clock.startTimer(kRetryMs, [this, followUp, asUserEdit] {
            if (followUp())
                forceEmitAfterReload(asUserEdit());
        });
    });
}

namespace {

// Adds a block's outline entry; `offset` is where the next heading starts in the outline's text.
void addToOutline(const DraftOutlineEntry &entry, Outline &out, int &offset) {
    if (entry.heading) {
        out.headings.append({entry.level, entry.text, offset});
        offset += entry.level + 1 + int(entry.text.size()) + 1;
    } else {
        out.tasks.append({entry.text, entry.checked, entry.indent});
    }
}

} // namespace

Outline EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(const Json &draftPayload) {
    Outline out;
    try {
        const Json &doc = jsonMember(draftPayload, "doc");
        const Json &root = jsonMember(doc, "root");
        const Json &blocks = jsonMember(doc, "blocks");
        if (jsonMember(draftPayload, "payload_kind") != "blocks_v1_sub" || !root.is_array() || !blocks.is_object())
            return out;
        // The blocks map keeps insertion order and finds keys by walking it. The editor writes
        // the blocks in root order, so they are taken side by side; only a block out of that
        // order has the map indexed (once), else a document of many blocks costs their count
        // squared.
        const auto &members = blocks.get_ref<const Json::object_t &>();
        std::unordered_map<std::string_view, const Json *> byId;
        static const Json none;
        const auto blockOf = [&members, &byId](size_t at, const std::string &id) -> const Json & {
            if (at < members.size() && members.begin()[std::ptrdiff_t(at)].first == id)
                return members.begin()[std::ptrdiff_t(at)].second;
            if (byId.empty()) {
                byId.reserve(members.size());
                for (const auto &[key, value] : members)
                    byId.emplace(key, &value);
            }
            const auto found = byId.find(id);
            return found == byId.end() ? none : *found->second;
        };
        int offset = 0;
        size_t at = 0;
        for (const Json &id : root) {
            const size_t here = at++;
            if (!id.is_string())
                continue;
            if (const std::optional<DraftOutlineEntry> entry = draftOutlineEntry(blockOf(here, id.get_ref<const std::string &>())))
                addToOutline(*entry, out, offset);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] outline derivation failed: ") + errorMessage(e);
        return Outline();
    }
    return out;
}

namespace {

// The outline of `blocks`, with where each block's entry went (-1 for none) when asked.
Outline outlineOfBlocks(const DraftBlocks &blocks, std::vector<int> *entryAt) {
    Outline out;
    if (entryAt)
        entryAt->assign(blocks.size(), -1);
    try {
        int offset = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
            if (const DraftOutlineEntry *entry = blocks.outlineAt(i)) {
                if (entryAt)
                    (*entryAt)[i] = int(entry->heading ? out.headings.size() : out.tasks.size());
                addToOutline(*entry, out, offset);
            }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] outline derivation failed: ") + errorMessage(e);
        if (entryAt)
            entryAt->clear();
        return Outline();
    }
    return out;
}

// Writes the entries of the blocks `changed` into `outline` where each is of the kind it was;
// false (leaving the rest unwritten) at the first that is not. `changed` is set when an entry is.
bool updateEntries(Outline &outline, const OutlineReading &reading, const DraftBlocks &blocks, const std::vector<size_t> &places,
                   bool &changed) {
    for (const size_t i : places) {
        const DraftOutlineEntry *was = reading.blocks->outlineAt(i), *now = blocks.outlineAt(i);
        if (!was && !now)
            continue;
        const int at = reading.entryAt[i];
        if (!was || !now || was->heading != now->heading || at < 0 ||
            at >= (now->heading ? outline.headings.size() : outline.tasks.size()))
            return false;
        if (now->heading) {
            const OutlineItem item{now->level, now->text, outline.headings.at(at).offset};
            if (item == outline.headings.at(at))
                continue;
            outline.headings[at] = item;
            // The headings after it start where its text now ends.
            if (const int shift = now->level + int(now->text.size()) - was->level - int(was->text.size()))
                for (qsizetype k = at + 1; k < outline.headings.size(); ++k)
                    outline.headings[k].offset += shift;
        } else {
            const OutlineTaskItem item{now->text, now->checked, now->indent};
            if (item == outline.tasks.at(at))
                continue;
            outline.tasks[at] = item;
        }
        changed = true;
    }
    return true;
}

} // namespace

Outline EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocks(const DraftBlocks &blocks) { return outlineOfBlocks(blocks, nullptr); }

bool EditorPaneSaveRoad::updateOutlineFromBlocks(Outline &outline, OutlineReading &reading, const std::shared_ptr<const DraftBlocks> &blocks) {
    const bool same = reading.blocks && reading.entryAt.size() == blocks->size() && outline.headings.constData() == reading.headings &&
                      outline.tasks.constData() == reading.tasks && outline.headings.size() == reading.headingCount &&
                      outline.tasks.size() == reading.taskCount;
    const std::optional<std::vector<size_t>> places = same ? blocks->changedSince(*reading.blocks) : std::nullopt;
    bool changed = false;
    if (!places || !updateEntries(outline, reading, *blocks, *places, changed)) {
        Outline derived = outlineOfBlocks(*blocks, &reading.entryAt);
        changed = changed || derived.headings != outline.headings || derived.tasks != outline.tasks;
        if (changed)
            outline = std::move(derived);
    }
    reading.blocks = reading.entryAt.size() == blocks->size() ? blocks : nullptr;
    reading.headings = outline.headings.constData();
    reading.tasks = outline.tasks.constData();
    reading.headingCount = outline.headings.size();
    reading.taskCount = outline.tasks.size();
    return changed;
}

} // namespace zd
