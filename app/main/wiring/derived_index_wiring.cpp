/*
 * Connects one long-lived DerivedService to whichever vault is open. On vault start it receives
 * callbacks bound to that session's repository, through which it lists notes, loads each as index
 * JSON and reads or writes its blobs. On vault stop it is reset. Separately, connectDerivedIndex
 * passes note updates from NoteService to the service, offers its search to the page, and
 * refreshes the page when the index changes. Vaults can close while a coroutine is suspended, so
 * the repository, service and page are held through QPointers.
 */
#include "main/wiring/derived_index_wiring.h"

#include "core/derived/index_document.h"
#include "core/ink_text/ink_text_service.h"
#include "core/tags/tag_service.h"
#include "main/home/home_page_state.h"
#include "services/graph/inferred_relation_service.h"
#include "services/notes/note_resolver.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

// Assignments of permanently deleted tags are not indexed.
void dropPurgedTags(Json &index, const TagService &tags) {
    // Until the tag service is loaded it can't tell which tags are purged, so all assignments are
    // kept.
    if (!tags.isLoaded())
        return;
    auto it = index.find("tags");
    if (it == index.end() || !it->is_object())
        return;
    auto assignments = it->find("assignments");
    if (assignments == it->end() || !assignments->is_array())
        return;
    Json kept = Json::array();
    for (Json &a : *assignments) {
        // Only an object whose string `tag_id` is purged gets dropped; malformed entries pass
        // through unchanged. Of three assignments, one purged, one live and one with a numeric
        // `tag_id`, the last two remain, in their order.
        const auto id = a.is_object() ? a.find("tag_id") : a.end();
        if (a.is_object() && id != a.end() && id->is_string() && tags.isPurgedTagId(fromStd(id->get<std::string>())))
            continue;
        kept.push_back(std::move(a));
    }
    *assignments = std::move(kept);
}

// Tries the sources in order: the primary JSON offered by NoteService, the repository's primary
// JSON, then the plain markdown. An empty result means that the note has its own password, the
// vault is gone or reading failed; errors are logged and don't reach the caller.
QCoro::Task<std::optional<Json>> loadIndexDocument(QPointer<EncryptedRepo> repo, const TagService *tags,
                                                   QString noteId) {
    if (!repo)
        co_return std::nullopt;
    try {
        if (co_await repo->index().hasNotePassword(noteId))
            co_return std::nullopt;
    } catch (const std::exception &e) {
        // A failed password check counts as protected, so a note whose state is unknown never has
        // its text put in the index.
        qDebug().noquote() << "[DerivedService] NP guard failed for " + noteId + ": " + errorMessage(e) + " — skipping";
        co_return std::nullopt;
    }
    try {
        std::optional<Json> stored;
        // The repository is tested again here and below because it may have been destroyed while
        // this coroutine was suspended.
        if (std::optional<SharedJson> cached = co_await NoteService::instance().tryReadPrimaryJson(noteId))
            stored = cached->get();
        else if (repo)
            stored = co_await repo->notes().readPrimaryJson(noteId);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (stored) {
            // Turns a note title into a note id for the conversion.
            const NoteTitleResolver resolve = [](const QString &title) { return NoteResolver::instance().resolveToId(title); };
            Json index = primaryJsonToIndexJson(noteId, std::move(*stored), resolve, now);
            dropPurgedTags(index, *tags);
            co_return index;
        }
        if (!repo)
            co_return std::nullopt;
        const QString markdown = co_await repo->notes().readPlain(noteId);
        co_return markdownToIndexJson(markdown, now);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[DerivedService] noteLoader error for " + noteId + ": " + errorMessage(e);
    }
    co_return std::nullopt;
}

// A closed vault gives an empty list, not an error.
QCoro::Task<QStringList> listNoteIds(QPointer<EncryptedRepo> repo) {
    QStringList ids;
    if (!repo)
        co_return ids;
    for (const IndexRecord &r : co_await repo->list())
        ids << r.id;
    co_return ids;
}

QCoro::Task<std::optional<QByteArray>> readBlob(QPointer<EncryptedRepo> repo, QString key) {
    if (!repo)
        co_return std::nullopt;
    co_return co_await repo->readVaultBlob(key);
}

// Unlike the readers, this throws when the vault is gone, so the caller can't mistake a dropped
// write for a saved index.
QCoro::Task<void> writeBlob(QPointer<EncryptedRepo> repo, QString key, QByteArray text) {
    if (!repo)
        throw StateError(QStringLiteral("the vault of this index is closed"));
    co_await repo->writeVaultBlob(key, std::move(text));
}

} // namespace

// The lambdas are not coroutines themselves: they pass their captures by value to the functions
// above, whose frames keep them across suspensions. The callbacks stay tied to this session's
// repository, so after a vault switch old ones find null, not the new vault.
DerivedServiceCallbacks derivedCallbacksFor(VaultSession &session) {
    const QPointer<EncryptedRepo> store(&session.store());
    // The tag service outlives the session; its purged tags are read as each note is indexed.
    const TagService *tags = &session.tags();
    DerivedServiceCallbacks c;
    c.noteLoader = [store, tags](QString id) { return loadIndexDocument(store, tags, std::move(id)); };
    c.noteIdsProvider = [store] { return listNoteIds(store); };
    c.loadBlob = [store](QString key) { return readBlob(store, std::move(key)); };
    c.saveBlob = [store](QString key, QByteArray text) { return writeBlob(store, std::move(key), std::move(text)); };
    // Recognised handwriting and the texts of ink text boxes join the searchable text.
    c.extraTextProvider = [](QString noteId, std::shared_ptr<const Json> document) {
        return InkTextService::instance().textForIndex(std::move(noteId), std::move(document));
    };
    return c;
}

// Call once for a page and service: a second call would add another `updates` connection, and each
// event would then be handled twice.
void connectDerivedIndex(HomePageState &page, DerivedService &service) {
    NoteService::instance().derivedUpdateNote = [s = QPointer<DerivedService>(&service)](const QString &noteId) {
        // Updates that arrive before the index is initialized are dropped, not queued.
        if (s && s->isInitialized())
            s->updateNoteDebounced(noteId);
    };
    // Takes the page's current services, changes the two derived entries and sets them back, so
    // the other entries survive.
    LibraryServices seams = page.libraryServices();
    seams.derivedInitialized = [s = QPointer<DerivedService>(&service)] { return s && s->isInitialized(); };
    seams.derivedSearch = [s = QPointer<DerivedService>(&service)](const QString &keyword, int limit) {
        return s ? s->searchNotes(keyword, limit) : QList<SearchResult>{};
    };
    page.setLibraryServices(std::move(seams));
    // `page` is the connection's context object, so Qt drops the connection when the page is
    // destroyed and the raw pointer is not used after that.
    QObject::connect(&service, &DerivedService::updates, &page, [p = &page](const DerivedIndexEvent &event) {
        switch (event.type) {
        case DerivedIndexEventType::noteUpdated:
        case DerivedIndexEventType::noteRemoved:
        case DerivedIndexEventType::rebuildCompleted:
            p->invalidateDerivedHits();
            // Cached hits are stale after all three events, but a single-note change redraws only
            // while a keyword is entered. With an empty keyword, `noteUpdated` just clears the
            // hits, while `rebuildCompleted` still rebuilds the page.
            if (!p->keyword().isEmpty() || event.type == DerivedIndexEventType::rebuildCompleted)
                p->rebuildWith([] {});
            break;
        default:
            break;
        }
    });
}

namespace {

// The graph's inferred links belong to one vault: forgotten when it closes and when the next
// one starts its derived services.
QCoro::Task<void> stopDerived(QPointer<DerivedService> service) {
    kg::InferredRelationService::instance().reset();
    if (service)
        service->reset();
    co_return;
}

QCoro::Task<void> startDerived(QPointer<DerivedService> service, QPointer<HomePageState> page) {
    // Runs before the checks, so the previous vault's links are gone even if no session is found.
    kg::InferredRelationService::instance().reset();
    // The session is looked up when the start runs, so the page must already hold the new vault's
    // session by then.
    VaultSession *session = page ? page->session() : nullptr;
    if (!service || !session)
        co_return;
    co_await service->initForVault(derivedCallbacksFor(*session));
}

} // namespace

PerVaultService derivedIndexVaultService(HomePageState &page, DerivedService &service) {
    PerVaultService s;
    s.name = QStringLiteral("derived index");
    const QPointer<DerivedService> svc(&service);
    const QPointer<HomePageState> state(&page);
    s.stop = [svc] { return stopDerived(svc); };
    // The folder argument is ignored; the vault is taken from the page's session.
    s.start = [svc, state](QString) { return startDerived(svc, state); };
    return s;
}

} // namespace zd
