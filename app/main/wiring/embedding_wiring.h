#pragma once
// Binds the embedding service to the home page: each opened vault opens it over that
// vault's encrypted store (the recognised handwriting joins a note's text), every note is
// embedded after the open and again when its handwriting changes or it becomes current,
// a change of the embedding model embeds everything anew, and the library's search looks
// for notes by meaning as well as by keyword.
#include "core/ai/embedding_service.h"
#include "main/vault/vault_reinit.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zd {

class EncryptedRepo;
class HomePageState;
class LibraryControls;
class NoteEntry;

// Blob access over one store; a store that is gone reads as locked and refuses writes.
EmbeddingBlobReader embeddingBlobReaderFor(EncryptedRepo &repo);
EmbeddingBlobWriter embeddingBlobWriterFor(EncryptedRepo &repo);

EmbedNote embedNoteOf(const NoteEntry &note);

// The similarity a library hit needs for the precision setting.
double semanticThresholdFor(const QString &precision);
// A hit's score with the title bonus (title contains the query) or else the body bonus
// (unmasked body contains it), clamped to [0, 1]. `lowerQuery` is lower-cased.
double semanticScoreWithBonus(double similarity, const NoteEntry *note, const QString &lowerQuery, double titleBonus,
                              double bodyBonus);

// Closes the service with the open vault and opens it for the opened one, then embeds
// every note of the library without waiting.
PerVaultService embeddingVaultService(HomePageState &page, EmbeddingService &service = EmbeddingService::instance());

// Library seams, the assistant's semantic look-ups, handwriting refreshes, note switches,
// the first configuration's batch, and the search field's semantic search.
void connectEmbeddings(HomePageState &page, LibraryControls &controls, EmbeddingService &service = EmbeddingService::instance());

// The settings dialog reports another embedding model: without a model before, every note is
// embedded with it at once; else "Rebuild semantic index?" (over `context`) asks first, and
// "Later" leaves the index as it is. Nothing while embeddings are unavailable.
QCoro::Task<void> onEmbeddingModelChanged(HomePageState &page, LibraryControls &controls, QWidget *context, QString previous,
                                          QString next, EmbeddingService &service = EmbeddingService::instance());
// The confirmation's text for `count` notes to re-process.
QString rebuildSemanticIndexText(int count);

// Starts the library's semantic search of the current search text.
void executeSemanticSearch(HomePageState &page, LibraryControls &controls,
                           EmbeddingService &service = EmbeddingService::instance());

// Re-embeds every note of the library, then searches again when a query is entered.
QCoro::Task<void> rebuildEmbeddingIndex(HomePageState &page, LibraryControls &controls,
                                        EmbeddingService &service = EmbeddingService::instance());

// Trashed notes leave the store.
void forgetEmbeddingsOf(const QStringList &noteIds, EmbeddingService &service = EmbeddingService::instance());

} // namespace zd
