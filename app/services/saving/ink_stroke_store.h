#pragma once
// The one place where stroke sets of ink (the strokes of an ink block or of a note's page
// ink layer, stored as one attachment of the note) are saved and loaded. Saves are
// debounced while the user draws; writes of one set run one after another; a load sees
// strokes not yet written. A write that fails keeps its strokes pending for the next
// flush or schedule, and the user is told once until writes succeed again.
#include "core/ink/ink_model.h"
#include "services/notes/completion.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>
#include <variant>

namespace zd {

struct InkLoadResultLoaded {
    QList<InkStroke> strokes;
    QList<InkEntityPtr> extraEntities;
};
struct InkLoadResultMissing {
    QString error;
};
struct InkLoadResultError {
    QString error;
};
struct InkLoadResultLocked {};
using InkLoadResult = std::variant<InkLoadResultLoaded, InkLoadResultMissing, InkLoadResultError, InkLoadResultLocked>;

// How the store reaches the vault: the open vault's store in the main window.
struct InkVaultAccess {
    std::function<QCoro::Task<QByteArray>(QString noteId, QString blobId)> read;
    std::function<QCoro::Task<void>(QByteArray bytes, QString noteId, QString blobId)> write;
    // True, false, or none when it cannot be told.
    std::function<QCoro::Task<std::optional<bool>>(QString noteId, QString blobId)> exists;
    std::function<QCoro::Task<bool>(QString noteId)> hasNotePassword;
    std::function<std::optional<QString>(QString noteId)> cachedNotePassword;
    std::function<bool()> available;
    static InkVaultAccess openVault();
};

class InkStrokeStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 800;
    static constexpr qint64 kMaxAgeMs = 5'000;
    static constexpr int kForceWriteStrokes = 50;

    static InkStrokeStore &instance();
    explicit InkStrokeStore(InkVaultAccess vault = InkVaultAccess::openVault(), Clock *clock = nullptr,
                            QObject *parent = nullptr);
    ~InkStrokeStore() override;

    static QString keyFor(const QString &noteId, const QString &strokeBlobId);
    // Queues the set for writing; returns the blob id used (a new "res_ink_…" id when none).
    QString schedule(const QString &noteId, const QList<InkStroke> &strokes,
                     std::optional<QString> strokeBlobId = std::nullopt, const QList<InkEntityPtr> &extraEntities = {});
    // Writes the set now when pending, else waits for its write in progress; raises the
    // write's error.
    QCoro::Task<void> flush(QString noteId, QString strokeBlobId);
    // Flushes every pending set, one after another; raises the first error after trying all.
    QCoro::Task<void> flushAll();
    QCoro::Task<InkLoadResult> load(QString noteId, QString strokeBlobId);
    bool isInkIoAvailable() const;

    bool hasPending() const { return !m_pending.isEmpty(); }
    bool writesFailing() const { return m_writesFailing; }

signals:
    // Writes began failing (with the first error) or succeed again; once per change.
    void writeFailureChanged(bool failing, const QString &error);

private:
    struct PendingWrite {
        QString noteId;
        QString blobId;
        QList<InkStroke> strokes;
        QList<InkEntityPtr> extraEntities;
        qint64 firstScheduled = 0;
        std::optional<Clock::TimerId> timer;
    };
    QCoro::Task<void> flushKey(QString key);
    void startFlush(const QString &key);
    void armTimer(const QString &key);
    void setFailing(bool failing, const QString &error);

    InkVaultAccess m_vault;
    Clock &m_clock;
    QHash<QString, PendingWrite> m_pending;
    QHash<QString, PendingWrite> m_inFlight;
    QHash<QString, CompletionPtr> m_chains;
    bool m_writesFailing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
