#pragma once
// The version history of the notes of one open vault: encrypted snapshots of a note's
// document taken on the editor's save triggers, throttled and de-duplicated, thinned out
// by age, and the reads and edits of the history viewer. One service belongs to one vault
// (its store seals every file under the note's own key) and goes with it.
#include "core/history/async_mutex.h"
#include "core/history/history_meta.h"
#include "core/history/snapshot_save_outcome.h"
#include "core/settings/app_settings.h"
#include "models/note/shared_json.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zd {

class HistoryVault;
struct InkStroke;

// What a save records: the document, why, and the note's meta and ink as of the save.
struct SnapshotSaveRequest {
    QString vaultFolder;
    QString noteId;
    // A JSON object. Shared, not copied: the editor's draft of a very large note is read in
    // place while the snapshot is hashed and written.
    SharedJson document;
    QString trigger;
    bool isManualSave = false;
    // A version about to leave the note: recorded however recent the last snapshot is.
    bool unthrottled = false;
    std::optional<JsonBox> noteMeta;
    std::optional<QByteArray> pageInk;
    bool recordInk = false;
    std::optional<QMap<QString, QByteArray>> canvasInk;
};

class NoteHistoryService {
public:
    using SettingsSource = std::function<QCoro::Task<AppSettings>()>;

    // `settings` is read at every save; without one the settings file is read.
    NoteHistoryService(std::shared_ptr<HistoryVault> vault, Clock *clock = nullptr, SettingsSource settings = {});
    ~NoteHistoryService();
    NoteHistoryService(const NoteHistoryService &) = delete;
    NoteHistoryService &operator=(const NoteHistoryService &) = delete;

    QString vaultFolder() const;

    // ---- files ----
    static QString getHistoryDir(const QString &vaultFolder, const QString &noteId);
    static QString inkDir(const QString &historyDir);
    static QString formatFilename(const QDateTime &time, int counter = 0);
    // The meta; an empty one when missing or unreadable (logged).
    QCoro::Task<HistoryMeta> loadMeta(QString noteId, QString historyDir);
    QCoro::Task<void> saveMeta(QString noteId, QString historyDir, HistoryMeta meta);
    // `jsonText` is UTF-8; it is sealed and written as it is, without further copies.
    QCoro::Task<void> writeSnapshotAtomic(QByteArray jsonText, QString noteId, QString snapshotPath);
    QCoro::Task<void> writeInkBlobIfAbsent(QString historyDir, QString noteId, QString inkKey, QByteArray blob);

    // ---- saving ----
    QCoro::Task<SnapshotSaveOutcome> saveHistorySnapshotDetailed(SnapshotSaveRequest request);
    // The conflict dialogs' save of a stored note document: true when saved.
    QCoro::Task<bool> saveHistorySnapshot(SharedJson document, QString noteId, QString vaultFolder);
    AsyncMutex &getLock(const QString &noteId);
    bool shouldThrottle(const QString &noteId, const AppSettings &settings) const;

    // ---- pruning, reconcile, edits ----
    QCoro::Task<void> pruneIfNeeded(QString vaultFolder, QString noteId, QString historyDir, HistoryMeta meta,
                                    AppSettings settings);
    QCoro::Task<void> gcInkBlobs(QString vaultFolder, QString noteId, QString historyDir, HistoryMeta meta);
    QCoro::Task<void> reconcileAll(QString vaultFolder);
    QCoro::Task<void> reconcileNote(QString noteId, QString historyDir);
    // Deletes the history of notes the vault no longer has: a folder goes only when its
    // note is not among `existingIds` and has neither index record nor file; nothing goes
    // when `existingIds` is empty. Answers how many folders went.
    QCoro::Task<int> purgeOrphans(QString vaultFolder, QSet<QString> existingIds);
    QCoro::Task<HistoryMeta> getHistory(QString vaultFolder, QString noteId);
    QCoro::Task<Json> loadSnapshot(QString filename, QString noteId, QString vaultFolder);
    QCoro::Task<QByteArray> loadSnapshotInk(QString noteId, QString inkKey, QString vaultFolder);
    QCoro::Task<void> toggleSnapshotImportant(QString filename, bool important, QString noteId, QString vaultFolder);
    QCoro::Task<void> deleteSnapshot(QString filename, QString noteId, QString vaultFolder);

    // Retention settings below 1 mean the defaults.
    static int effectiveRetentionDays(const AppSettings &settings);
    static int effectiveMaxEntries(const AppSettings &settings);

private:
    // `historyMeta` is the meta the stored document gets in place of its own, if any.
    QCoro::Task<SnapshotSaveOutcome> saveSnapshotLocked(SnapshotSaveRequest request, std::optional<JsonBox> historyMeta,
                                                        QString hash, std::optional<QString> pageInkKey,
                                                        std::map<QString, QByteArray> canvasInkByKey, AppSettings settings);
    // The meta for a change of the note's history: empty when there is none; an unreadable
    // one is copied aside and raises, so that it is never replaced by a shorter list.
    QCoro::Task<HistoryMeta> loadMetaForChange(QString noteId, QString historyDir);
    QCoro::Task<HistoryMeta> readMetaFile(QString noteId, QString historyDir);
    QCoro::Task<Json> readSnapshotFile(QString noteId, QString path);
    QCoro::Task<void> writeSealed(QString noteId, QString path, QByteArray utf8);
    void requireThisVault(const QString &vaultFolder) const;
    QString historyDirChecked(const QString &vaultFolder, const QString &noteId) const;
    QCoro::Task<AppSettings> readSettings();
    QDateTime now() const;

    std::shared_ptr<HistoryVault> m_vault;
    Clock &m_clock;
    SettingsSource m_settings;
    std::map<QString, std::unique_ptr<AsyncMutex>> m_locks;
    QHash<QString, QDateTime> m_lastSaves;
};

// ---- what callers and a restore use ----

// The stroke blob ids of a document's ink canvas blocks, first occurrence order.
QStringList canvasInkBlobIdsOf(const Json &document);
// The ids of the blob's strokes in blob order; none when it does not decode.
std::optional<QList<quint64>> pageInkStrokeOrder(const QByteArray &blob);
// The anchors whose stroke is in `order`, "id" set to the stroke's 1-based position, sorted.
Json anchorsByStrokeOrder(const Json &anchors, const QList<quint64> &order);
// Copies of the strokes numbered 1 to n in list order.
QList<InkStroke> renumberStrokesInOrder(const QList<InkStroke> &strokes);

} // namespace zd
