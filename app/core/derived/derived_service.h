#pragma once
// Keeps the derived index of the open vault up to date and answers search, backlink, tag
// and resource queries from it. It never reads vault files itself: initialisation hands it
// callbacks that load a note's index document, list the vault's notes, read and write the
// vault blob and supply extra searchable text. Note saves reach it as debounced per-note
// updates; the record is written as the vault blob "derived_index" a few seconds after the
// last change.
//
// Each initialisation starts a new generation bound to one vault's callbacks. Work begun
// under an earlier generation stops at its next step and never touches the new record or
// writes through the new callbacks, so nothing of one vault is answered for or written into
// another.
#include "core/derived/derived_index.h"
#include "core/derived/index_builders.h"
#include "core/derived/search_index_builder.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

enum class DerivedIndexEventType { noteUpdated, noteRemoved, rebuildStarted, rebuildCompleted, rebuildFailed };

struct DerivedIndexEvent {
    DerivedIndexEventType type = DerivedIndexEventType::rebuildStarted;
    QString noteId;
    int noteCount = 0;
    QString error;

    static DerivedIndexEvent noteUpdated(const QString &noteId) { return {DerivedIndexEventType::noteUpdated, noteId, 0, {}}; }
    static DerivedIndexEvent noteRemoved(const QString &noteId) { return {DerivedIndexEventType::noteRemoved, noteId, 0, {}}; }
    static DerivedIndexEvent rebuildStarted() { return {}; }
    static DerivedIndexEvent rebuildCompleted(int count) { return {DerivedIndexEventType::rebuildCompleted, {}, count, {}}; }
    static DerivedIndexEvent rebuildFailed(const QString &error) {
        return {DerivedIndexEventType::rebuildFailed, {}, 0, error};
    }
};

// The neighbourhood of a note for the graph page and outside agents.
struct GraphSliceNode {
    QString id;
    QString label; // the note's title, or its id without a search entry
    int inDegree = 0;
    int outDegree = 0;
    QStringList tags;
};

struct GraphSliceEdge {
    QString from;
    QString to;
    QString refId;
};

struct GraphSlice {
    QString centerId;
    int depth = 0;
    QList<GraphSliceNode> nodes; // centre first, then in the order they joined
    QList<GraphSliceEdge> edges;
};

// The five callbacks a vault hands the service.
struct DerivedServiceCallbacks {
    // The note's extra searchable text (recognised handwriting); may raise.
    std::function<QCoro::Task<std::optional<QString>>(QString noteId, std::shared_ptr<const Json> document)>
        extraTextProvider;
    // The blob's JSON text as UTF-8; none when it does not exist.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString key)> loadBlob;
    std::function<QCoro::Task<QStringList>()> noteIdsProvider;
    // The note's index document; none when it is gone or must not be indexed. Never raises.
    std::function<QCoro::Task<std::optional<Json>>(QString noteId)> noteLoader;
    std::function<QCoro::Task<void>(QString key, QByteArray utf8Text)> saveBlob;
};

class DerivedService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kUpdateDebounceMs = 1500;
    static constexpr qint64 kPersistDebounceMs = 3000;
    static constexpr int kRebuildYieldEvery = 64;
    static constexpr int kWarmYieldEvery = 400;
    static constexpr int kDefaultSearchLimit = 50;
    static inline const QString kBlobKey = QStringLiteral("derived_index");

    // `clock` drives the debounce timers (the system clock when none).
    explicit DerivedService(Clock *clock = nullptr, QObject *parent = nullptr);
    ~DerivedService() override;
    static DerivedService &instance();

    // Starts a new generation with the vault's callbacks: pending timers are dropped, the
    // record becomes the vault's stored one (or empty), then `isInitialized` is set.
    QCoro::Task<void> init(DerivedServiceCallbacks callbacks);
    // `init`, then a rebuild started without waiting when the loaded record holds no
    // backlinks (a new, stale or damaged index).
    QCoro::Task<void> initForVault(DerivedServiceCallbacks callbacks);
    // The vault closed: a new generation without callbacks and an empty record.
    void reset();
    bool isInitialized() const { return m_initialized; }
    bool isRebuilding() const { return m_rebuilding; }
    quint64 generation() const { return m_generation; }

    void updateNoteDebounced(const QString &noteId);
    // Brings the note's entries up to date (or removes them when the loader answers none).
    // The entries are all built before any is swapped in; a failure changes nothing, is
    // logged and raised to the caller.
    QCoro::Task<void> updateNote(QString noteId);
    QCoro::Task<void> removeNote(QString noteId);
    // Rebuilds the record from every note. A request while one runs joins it. Notes updated
    // while it runs are updated again on the new record before it is written.
    QCoro::Task<void> rebuildAll(std::function<void(int done, int total)> onProgress = {});
    void cancelPendingTimers();
    bool hasPendingUpdate(const QString &noteId) const { return m_pendingUpdates.contains(noteId); }
    bool persistPending() const { return m_persistTimer != 0; }

    QList<SearchResult> searchNotes(const QString &query, int limit = kDefaultSearchLimit) const;
    std::optional<SearchIndexEntry> getSearchEntry(const QString &noteId) const;
    QList<BacklinkIndexEntry> getBacklinksTo(const QString &noteId) const { return m_record.getBacklinksTo(noteId); }
    QList<BacklinkIndexEntry> getOutgoingLinksFrom(const QString &noteId) const {
        return m_record.getOutgoingLinksFrom(noteId);
    }
    QStringList getTagsForNote(const QString &noteId) const { return m_record.getTagsForNote(noteId); }
    QList<std::pair<QString, qint64>> stats() const { return m_record.stats(); }
    // Degrees counting only links whose other end is not excluded.
    int getInDegree(const QString &noteId, const QSet<QString> &excludeIds = {}) const;
    int getOutDegree(const QString &noteId, const QSet<QString> &excludeIds = {}) const;
    // The notes within `depth` link hops of the centre in either direction, at most
    // `maxNodes`, with the links between them; excluded notes never join (the centre does).
    GraphSlice getGraphSlice(const QString &centerId, int depth, int maxNodes, const QSet<QString> &excludeIds = {}) const;
    const DerivedIndex &record() const { return m_record; }

    // Writes the record now (skipped when its text equals the last one written).
    QCoro::Task<void> saveToPersistence();

signals:
    // Delivered from the event loop, in the order the events happened.
    void updates(const zd::DerivedIndexEvent &event);
    // A rebuild (by its serial) finished, whatever its outcome; joined requests wait for it.
    void rebuildSettled(quint64 rebuildId);

private:
    struct NoteEntries;
    QCoro::Task<std::optional<QString>> extraTextFor(QString noteId, std::shared_ptr<const Json> document);
    QCoro::Task<void> loadFromPersistence();
    QCoro::Task<void> warmSearchNormalized();
    QCoro::Task<void> runRebuild(std::function<void(int, int)> onProgress);
    void persistDebounced();
    void post(const DerivedIndexEvent &event);
    void installRecord(DerivedIndex record);
    bool current(quint64 generation) const { return generation == m_generation; }

    Clock *m_clock;
    DerivedServiceCallbacks m_callbacks;
    DerivedIndex m_record;
    quint64 m_recordSerial = 0;
    quint64 m_generation = 0;
    bool m_initialized = false;
    bool m_rebuilding = false;
    quint64 m_rebuildSerial = 0;
    quint64 m_runningRebuild = 0;
    QSet<QString> m_touchedDuringRebuild;
    QHash<QString, Clock::TimerId> m_pendingUpdates;
    Clock::TimerId m_persistTimer = 0;
    quint64 m_lastWrittenHash = 0;
};

} // namespace zd
