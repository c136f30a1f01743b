/*
 * Feeds the library's notes to an embedding service and turns its answers into ranked search
 * results. Opening a vault runs startEmbeddings, which gives the service its blob, document and
 * ink text callbacks and then starts a first batch; closing it disposes the service. After
 * connectEmbeddings, page, ink and AI signals trigger further embedding, while a search goes
 * through executeSemanticSearch, which scores and sorts the hits and stores them on the page. Long
 * work runs in coroutines that hold the page, controls and store in QPointers and check them again
 * after a wait.
 */
#include "main/wiring/embedding_wiring.h"
#include "l10n/localization_scope.h"
#include "ui/common/fixed_confirm.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "core/ink_text/ink_text_service.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace zd {

namespace {

StateError vaultGone() { return StateError(QStringLiteral("vault locked")); }

// Copies the notes into values of their own, so a batch doesn't depend on the page's list. Null
// entries are skipped; masked and password-protected notes stay in, marked by their flags.
QList<EmbedNote> embedNotesOf(const NoteList &notes) {
    QList<EmbedNote> out;
    out.reserve(notes.size());
    for (const auto &n : notes)
        if (n)
            out.append(embedNoteOf(*n));
    return out;
}

// Asks the note service first and reads from the store only when that has no document. The store
// is checked after the first wait because the vault can close during it; the answer is then empty
// instead of an error.
QCoro::Task<std::optional<Json>> readDocument(QPointer<EncryptedRepo> store, QString noteId) {
    if (std::optional<SharedJson> cached = co_await NoteService::instance().tryReadPrimaryJson(noteId))
        co_return cached->get();
    if (!store)
        co_return std::nullopt;
    co_return co_await store->notes().readPrimaryJson(noteId);
}

// Does nothing when the page is gone or has no store. The init is awaited before availability is
// asked and the batch starts; the batch is not awaited, so opening the vault doesn't wait for it.
QCoro::Task<void> startEmbeddings(QPointer<HomePageState> page, EmbeddingService *service) {
    EncryptedRepo *open = page ? storeOf(page->session()) : nullptr;
    if (!open)
        co_return;
    EncryptedRepo &repo = *open;
    const QPointer<EncryptedRepo> store(&repo);
    EmbeddingService::ExtraTextProvider extra = [](QString noteId, std::shared_ptr<const Json> document) {
        return InkTextService::instance().textForIndex(std::move(noteId), std::move(document));
    };
    EmbeddingService::ExtraTextReady ready = [] { return InkTextService::instance().vaultPath().has_value(); };
    EmbeddingService::PrimaryJsonReader primary = [store](QString noteId) { return readDocument(store, std::move(noteId)); };
    co_await service->init(repo.rootPath(), std::move(extra), std::move(ready), embeddingBlobReaderFor(repo),
                           std::move(primary), embeddingBlobWriterFor(repo));
    // Trashed notes leave the vector store of this vault.
    static QMetaObject::Connection trashed;
    // The connection is static, hence shared by all runs of this function: dropping the old one
    // first leaves at most one handler, even when the same store is opened twice. On the first run
    // it is empty and disconnecting does nothing.
    QObject::disconnect(trashed);
    if (store)
        trashed = QObject::connect(store.data(), &EncryptedRepo::notesTrashed, service,
                                   [service](const QStringList &ids) { forgetEmbeddingsOf(ids, *service); });
    if (!page || !service->isAvailable())
        co_return;
    // The lambda captures nothing and gets all it needs as parameters: those are kept in the
    // coroutine's frame, whereas captures would be gone with the temporary lambda after the first
    // suspension.
    runDetachedTask([](QList<EmbedNote> notes, EmbeddingService *s) -> QCoro::Task<void> {
        (void)co_await s->generateForAll(std::move(notes));
    }(embedNotesOf(page->notes()), service),
                    QStringLiteral("[EmbeddingService] batch"));
}

// The embedding model the page last saw configured.
struct ModelWatch {
    QString lastSeen;
};

} // namespace

// A gone or locked store throws instead of returning nullopt, so the caller can tell a closed
// vault from an empty answer of an open one.
EmbeddingBlobReader embeddingBlobReaderFor(EncryptedRepo &repo) {
    const QPointer<EncryptedRepo> store(&repo);
    return [store](QString key) -> QCoro::Task<std::optional<QByteArray>> {
        if (!store || !store->isUnlocked())
            throw vaultGone();
        co_return co_await store->readVaultBlob(key);
    };
}

EmbeddingBlobWriter embeddingBlobWriterFor(EncryptedRepo &repo) {
    const QPointer<EncryptedRepo> store(&repo);
    return [store](QString key, QByteArray bytes) -> QCoro::Task<void> {
        if (!store)
            throw StateError(QStringLiteral("the vault of the embedding store is closed"));
        co_await store->writeVaultBlob(key, std::move(bytes));
    };
}

// Nothing is filtered here: the body is copied even for a masked note, so whoever uses the result
// has to look at bodyMasked and hasOwnPassword.
EmbedNote embedNoteOf(const NoteEntry &note) {
    EmbedNote e;
    e.filePath = note.file();
    e.title = note.title();
    e.hasOwnPassword = note.meta().hasNp;
    e.body = note.body();
    e.bodyMasked = note.masked();
    return e;
}

// Any other setting, an empty one included, gets the middle value. A similarity of 0.5 is enough
// for "broad" but stays below the default of 0.55.
double semanticThresholdFor(const QString &precision) {
    if (precision == QLatin1String("broad"))
        return 0.4;
    if (precision == QLatin1String("precise"))
        return 0.7;
    return 0.55;
}

// The bonuses don't add up: the body is looked at only when the title doesn't match. With a title
// bonus of 0.1, a similarity of 0.62 becomes 0.72 and 0.95 is cut to 1.0. A null note returns the
// similarity without the clamp. An empty query would match every title; executeSemanticSearch
// filters it out beforehand.
double semanticScoreWithBonus(double similarity, const NoteEntry *note, const QString &lowerQuery, double titleBonus,
                              double bodyBonus) {
    if (!note)
        return similarity;
    double bonus = 0;
    if (note->title().toLower().contains(lowerQuery))
        bonus = titleBonus;
    else if (!note->masked() && note->body().toLower().contains(lowerQuery))
        bonus = bodyBonus;
    return std::clamp(similarity + bonus, 0.0, 1.0);
}

PerVaultService embeddingVaultService(HomePageState &page, EmbeddingService &service) {
    PerVaultService s;
    s.name = QStringLiteral("embeddings");
    const QPointer<HomePageState> p(&page);
    EmbeddingService *svc = &service;
    s.stop = [svc]() -> QCoro::Task<void> { co_await svc->dispose(); };
    // The folder argument is ignored: startEmbeddings takes the root path from the store of the
    // page's session, which therefore has to be open by then.
    s.start = [p, svc](QString) { return startEmbeddings(p, svc); };
    return s;
}

// Returns at once; the hits arrive through a later rebuildWith. A blank query or an unavailable
// service clears the results and both status flags right away, so nothing of an earlier search
// stays on display.
void executeSemanticSearch(HomePageState &page, LibraryControls &controls, EmbeddingService &service) {
    const QString query = page.searchText().trimmed();
    if (query.isEmpty() || !service.isAvailable()) {
        page.rebuildWith([&] {
            page.setSemanticResults({});
            controls.setSemanticSearching(false);
            controls.setSemanticFailed(false);
        });
        return;
    }
    page.rebuildWith([&] {
        controls.setSemanticSearching(true);
        controls.setSemanticFailed(false);
    });
    const AppSettings &settings = page.settings();
    const double threshold = semanticThresholdFor(settings.semanticPrecision);
    const int maxResults = settings.semanticMaxResults;
    const double titleBonus = settings.semanticTitleBonus;
    const double bodyBonus = settings.semanticBodyBonus;
    const QPointer<HomePageState> self(&page);
    const QPointer<LibraryControls> ctl(&controls);
    auto run = [](QPointer<HomePageState> self, QPointer<LibraryControls> ctl, EmbeddingService *service, QString query,
                  int maxResults, double threshold, double titleBonus, double bodyBonus) -> QCoro::Task<void> {
        auto failed = std::make_shared<bool>(false);
        try {
            std::function<void(const QString &)> onError = [failed](const QString &) { *failed = true; };
            QList<std::pair<QString, double>> hits = co_await service->search(query, maxResults, threshold, onError);
            if (!self || !ctl || !self->shown())
                co_return;
            // A newer search is on its way for the text now in the field.
            if (self->searchText().trimmed() != query)
                co_return;
            const QString lower = query.toLower();
            // The raw pointers hold only while the page's notes stay as they are. No co_await
            // follows before their use, so this coroutine can't be suspended in between.
            QHash<QString, const NoteEntry *> byId;
            for (const auto &n : self->notes())
                if (n)
                    byId.insert(HomePageLibrary::noteIdFromPath(n->file()), n.get());
            // Only hits the service returned are raised, so a bonus changes the order but brings
            // in no further note. Hits at 0.70 and 0.66, the second with a title bonus of 0.1, end
            // as 0.70 and 0.76 and swap places. An id without a library note keeps its score.
            for (auto &[id, score] : hits)
                score = semanticScoreWithBonus(score, byId.value(id, nullptr), lower, titleBonus, bodyBonus);
            std::stable_sort(hits.begin(), hits.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
            QStringList ids;
            for (const auto &[id, score] : hits)
                ids << id;
            self->rebuildWith([&] {
                self->setSemanticResults(ids);
                ctl->setSemanticSearching(false);
                ctl->setSemanticFailed(*failed);
            });
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Library] semantic search failed: ") +
                                        AiService::sanitizeError(errorMessage(e));
            if (self && ctl && self->shown())
                self->rebuildWith([&] {
                    self->setSemanticResults({});
                    ctl->setSemanticSearching(false);
                    ctl->setSemanticFailed(true);
                });
        }
    };
    runDetachedTask(run(self, ctl, &service, query, maxResults, threshold, titleBonus, bodyBonus),
                    QStringLiteral("[Library] semantic search"));
}

// The notes are copied before the wait; after it, page and controls are reached only through the
// QPointers. The search is repeated because the results on display were found before the
// re-embedding.
QCoro::Task<void> rebuildEmbeddingIndex(HomePageState &page, LibraryControls &controls, EmbeddingService &service) {
    const QPointer<HomePageState> self(&page);
    const QPointer<LibraryControls> ctl(&controls);
    (void)co_await service.reEmbedAll(embedNotesOf(page.notes()));
    if (self && ctl && self->shown() && service.isAvailable() && !self->searchText().trimmed().isEmpty())
        executeSemanticSearch(*self, *ctl, service);
}

QString rebuildSemanticIndexText(int count) { return S::current().wiring_rebuild_semantic_index_text(count); }

QCoro::Task<void> onEmbeddingModelChanged(HomePageState &page, LibraryControls &controls, QWidget *context, QString previous,
                                          QString next, EmbeddingService &service) {
    Q_UNUSED(next);
    const QPointer<HomePageState> self(&page);
    const QPointer<LibraryControls> ctl(&controls);
    if (!service.isAvailable() || !page.shown())
        co_return;
    if (!previous.trimmed().isEmpty()) {
        int count = 0;
        // Notes with a password of their own aren't counted, although rebuildEmbeddingIndex hands
        // them over too, with hasOwnPassword set.
        for (const auto &n : page.notes())
            if (n && !n->meta().hasNp)
                ++count;
        FixedConfirmTexts ask;
        ask.title = S::current().wiring_rebuild_semantic_index();
        ask.text = rebuildSemanticIndexText(count);
        ask.no = S::current().wiring_later();
        ask.yes = S::current().wiring_rebuild_now();
        ask.objectName = QStringLiteral("rebuildSemanticIndex");
        const bool rebuild = co_await askFixedConfirm(context, ask);
        if (!rebuild)
            co_return;
    }
    if (self && ctl && self->shown())
        co_await rebuildEmbeddingIndex(*self, *ctl, service);
}

void forgetEmbeddingsOf(const QStringList &noteIds, EmbeddingService &service) {
    for (const QString &id : noteIds)
        runDetachedTask(service.removeForNote(id), QStringLiteral("[EmbeddingService] forget ") + id);
}

void connectEmbeddings(HomePageState &page, LibraryControls &controls, EmbeddingService &service) {
    EmbeddingService *svc = &service;
    // Changes one member in a copy and sets the whole back, so the other library services stay as
    // they were.
    LibraryServices seams = page.libraryServices();
    seams.embeddingsAvailable = [svc] { return svc->isAvailable(); };
    page.setLibraryServices(std::move(seams));
    controls.hooks().executeSemanticSearch = [p = &page, c = &controls, svc] { executeSemanticSearch(*p, *c, *svc); };

    AiNoteVisibility &v = AiNoteVisibility::instance();
    // The arguments change places here: search takes the error callback ahead of the two id sets.
    v.setSemanticSearch([svc](QString query, int topK, std::optional<double> threshold, QSet<QString> exclude,
                              std::function<void(const QString &)> onError, std::optional<QSet<QString>> restrict) {
        return svc->search(std::move(query), topK, threshold, std::move(onError), std::move(exclude), std::move(restrict));
    });
    v.setRelatedSearch([svc](QString noteId, int limit, QSet<QString> exclude) {
        return svc->findRelated(std::move(noteId), std::move(exclude), limit);
    });

    const QPointer<HomePageState> self(&page);
    // Recognised handwriting changed: the note is embedded again after a pause.
    QObject::connect(&InkTextService::instance(), &InkTextService::recognized, &page, [self, svc](const QString &noteId) {
        if (!self || !svc->isAvailable())
            return;
        for (const auto &n : self->notes())
            if (n && HomePageLibrary::noteIdFromPath(n->file()) == noteId) {
                svc->refreshForNote(embedNoteOf(*n));
                return;
            }
    });
    // The note made current is brought up to date (failures are logged by the service).
    QObject::connect(&page, &HomePageState::currentNoteChanged, &page, [self, svc] {
        if (!self || !self->currentNote() || !svc->isAvailable())
            return;
        runDetachedTask([](EmbedNote note, EmbeddingService *s) -> QCoro::Task<void> {
            if (co_await s->generateForNote(std::move(note)))
                (void)co_await s->store().flush();
        }(embedNoteOf(*self->currentNote()), svc),
                        QStringLiteral("[EmbeddingService] current note"));
    });
    // The first configuration of this run (the vault may have opened before it): vectors of
    // any other model go, the notes that need one are embedded. A later model change comes
    // from the settings dialog, which reports it once (onEmbeddingModelChanged).
    auto watch = std::make_shared<ModelWatch>();
    QObject::connect(&AiService::instance(), &AiService::configured, &page, [self, svc, watch] {
        const QString model = svc->embeddingModel();
        if (!self || model == watch->lastSeen)
            return;
        // Remembers the model even when no batch follows. A change from empty to "a" can go on to
        // the batch; one from "a" to "b" only updates lastSeen and returns, since the value before
        // wasn't empty.
        const QString before = std::exchange(watch->lastSeen, model);
        if (!before.isEmpty() || !svc->isAvailable())
            return;
        // Purge and batch share one task so that they run in this order: the stale vectors are
        // dealt with before new ones are made.
        runDetachedTask([](QList<EmbedNote> notes, EmbeddingService *s, QString m) -> QCoro::Task<void> {
            (void)co_await s->store().purgeStaleModels(m);
            (void)co_await s->generateForAll(std::move(notes));
        }(embedNotesOf(self->notes()), svc, model),
                        QStringLiteral("[EmbeddingService] first batch"));
    });
}

} // namespace zd
