#pragma once
// Turns notes into embedding vectors through the configured embedding provider and keeps the
// embedding store current: every note that needs it after a vault opens, a note again when
// its handwriting text changes, none for trashed notes, everything after a model change.
// Answers free-text semantic queries and "related notes". Notes with a note password of
// their own, and notes the in-app AI may not read, are never sent to the provider.
#include "core/ai/embedding_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AiService;
class Clock;
using Json = nlohmann::ordered_json;

// What the service reads of a library note.
struct EmbedNote {
    QString filePath;
    QString title;
    bool hasOwnPassword = false;
    QString body;
    // The body is not decrypted in memory.
    bool bodyMasked = false;
};

struct EmbedProgress {
    int done = 0;
    int total = 0;
    QString title;
    bool operator==(const EmbedProgress &o) const { return done == o.done && total == o.total && title == o.title; }
};

// What the background search worker receives: a copy, nothing shared with the caller.
struct SearchParams {
    EmbeddingVector query;
    QStringList noteIds;
    QList<float> matrix;
    int dims = 0;
    // embeddingSumSquares of each row, when known (else computed here).
    QList<double> sumSquares;
    int maxResults = 0;
    double minScore = EmbeddingStore::kDefaultMinScore;
    std::optional<QStringList> excludeIds;
    std::optional<QStringList> restrictToIds;
};

// The worker's scan (run on any thread).
QList<std::pair<QString, double>> runSemanticSearch(const SearchParams &params);

class EmbeddingService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshDelayMs = 15'000;
    static constexpr qint64 kRecheckMs = 86'400'000;
    static constexpr int kMaxTextUnits = 8000;
    static constexpr int kFlushEvery = 50;
    static constexpr int kWorkerThreshold = 50;

    using PrimaryJsonReader = std::function<QCoro::Task<std::optional<Json>>(QString noteId)>;
    using ExtraTextProvider =
        std::function<QCoro::Task<std::optional<QString>>(QString noteId, std::shared_ptr<const Json> document)>;
    using ExtraTextReady = std::function<bool()>;
    using ErrorCallback = std::function<void(const QString &)>;
    using Hits = QList<std::pair<QString, double>>;

    static EmbeddingService &instance();
    explicit EmbeddingService(EmbeddingStore *store = nullptr, AiService *ai = nullptr, Clock *clock = nullptr,
                              QObject *parent = nullptr);
    ~EmbeddingService() override;

    bool isAvailable() const;
    QString embeddingModel() const;
    EmbeddingStore &store() const { return *m_store; }

    QCoro::Task<void> init(QString rootPath, ExtraTextProvider extraText, ExtraTextReady extraReady,
                           EmbeddingBlobReader reader, PrimaryJsonReader primaryJson, EmbeddingBlobWriter writer);
    QCoro::Task<bool> generateForNote(EmbedNote note);
    QCoro::Task<int> generateForAll(QList<EmbedNote> notes);
    void refreshForNote(const EmbedNote &note);
    QCoro::Task<void> removeForNote(QString noteId);
    // Drops every vector and embeds the notes again; `onProgress` hears each note before it
    // is embedded and returns false to stop the run (which still flushes what it made and
    // clears the progress). Gives the number embedded.
    QCoro::Task<int> reEmbedAll(QList<EmbedNote> notes, std::function<bool(const EmbedProgress &)> onProgress = {});
    QCoro::Task<void> dispose();

    QCoro::Task<Hits> search(QString query, int topK, std::optional<double> minScore = std::nullopt,
                             ErrorCallback onError = {}, std::optional<QSet<QString>> excludeIds = std::nullopt,
                             std::optional<QSet<QString>> restrictToIds = std::nullopt);
    QCoro::Task<Hits> findRelated(QString noteId, std::optional<QSet<QString>> excludeIds = std::nullopt, int limit = 5);

    static quint32 embeddingTextHash(const QString &text);
    static QString stripFrontMatter(const QString &body);
    static QString noteIdFromPath(const QString &path);
    QCoro::Task<std::optional<QString>> extractFromPrimaryJson(QString noteId);
    static QString composeNoteText(const EmbedNote &note, const std::optional<QString> &documentText);
    QCoro::Task<std::optional<QString>> textToEmbedIfNeeded(EmbedNote note, QString noteId);

    const std::optional<EmbedProgress> &progress() const { return m_progress; }
    bool refreshPending(const QString &noteId) const { return m_refreshTimers.contains(noteId); }

signals:
    void progressChanged();

private:
    void setProgress(std::optional<EmbedProgress> progress);
    QCoro::Task<void> runRefresh(EmbedNote note, QString id);

    EmbeddingStore *m_store;
    AiService *m_ai;
    Clock *m_clock;
    PrimaryJsonReader m_primaryJson;
    ExtraTextProvider m_extraText;
    ExtraTextReady m_extraReady;
    QHash<QString, quint64> m_refreshTimers;
    std::optional<EmbedProgress> m_progress;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
