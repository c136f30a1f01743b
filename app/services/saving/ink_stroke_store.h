#pragma once
// The one place where stroke sets of ink (the strokes of an ink block or of a note's page
// ink layer, stored as one attachment of the note) are saved and loaded. Saves are
// debounced while the user draws; writes of one set run one after another; a load sees
// strokes not yet written. A write that fails keeps its strokes pending for the next
// flush or schedule, and the user is told once until writes succeed again.
//
// Every set belongs to the vault that was open when it was drawn. It is written only into
// that vault: while another vault (or none) is open it is held, and the flushes report it
// as not written; once its own vault opens again, the held and failed sets are retried.
#include "core/ink/ink_model.h"
#include "services/notes/completion.h"
#include "services/vault/store_slot.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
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
    // Who the open, unlocked vault is (its folder and id); none while no vault is open or
    // while it is locked. Without it, every set belongs to the one vault there is.
    std::function<std::optional<QString>()> currentVault;
    // The store bound in `slot` at the time of each call (none bound: no vault).
    static InkVaultAccess forSlot(const StoreSlot &slot);
    // The given store for as long as it lives (deleted: no vault).
    static InkVaultAccess forStore(EncryptedRepo &store);
};

// The store the process's ink strokes are read from and written to: the open vault binds it.
StoreSlot &inkVaultStore();

class InkStrokeStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 800;
    static constexpr qint64 kMaxAgeMs = 5'000;
    static constexpr int kForceWriteStrokes = 50;

    static InkStrokeStore &instance();
    explicit InkStrokeStore(InkVaultAccess vault = InkVaultAccess::forSlot(inkVaultStore()), Clock *clock = nullptr,
                            QObject *parent = nullptr);
    ~InkStrokeStore() override;

    static QString keyFor(const QString &noteId, const QString &strokeBlobId);
    // Queues the set for writing; returns the blob id used (a new "res_ink_…" id when none).
    QString schedule(const QString &noteId, const QList<InkStroke> &strokes,
                     std::optional<QString> strokeBlobId = std::nullopt, const QList<InkEntityPtr> &extraEntities = {});
    // Writes the set now when pending, else waits for its write in progress; raises the
    // write's error.
    QCoro::Task<void> flush(QString noteId, QString strokeBlobId);
    // Flushes every pending set and waits for every running write, one after another;
    // raises the first error after trying all. Sets held for a vault that is not open are
    // not written and raise.
    QCoro::Task<void> flushAll();
    QCoro::Task<InkLoadResult> load(QString noteId, QString strokeBlobId);
    bool isInkIoAvailable() const;
    // Starts the writes of the open vault's sets that failed or were held for it; called
    // once an opened vault's store is bound to the process's store.
    void retryHeldWrites();

    bool hasPending() const { return !m_pending.isEmpty(); }
    bool writesFailing() const { return m_writesFailing; }

signals:
    // Writes began failing (with the first error) or succeed again; once per change.
    void writeFailureChanged(bool failing, const QString &error);

private:
    struct PendingWrite {
        QString vault;
        QString noteId;
        QString blobId;
        QList<InkStroke> strokes;
        QList<InkEntityPtr> extraEntities;
        qint64 firstScheduled = 0;
        quint64 seq = 0; // tells a newer write of the set from this one
        std::optional<Clock::TimerId> timer;
    };
    // Pending, in-flight and chained writes are held per vault and set.
    static QString slotFor(const QString &vault, const QString &key);
    // The vault of sets drawn while none was open: never written anywhere.
    static QString noVault();
    static QString heldMessage(const QString &vault);
    // The open vault; an empty name when the store knows of one vault only, none when
    // no vault is open.
    std::optional<QString> vaultNow() const;
    bool vaultIsOpen(const QString &vault) const;
    QCoro::Task<void> flushKey(QString slot);
    void startFlush(const QString &slot);
    void armTimer(const QString &slot);
    // Marks the set as written (ok) or not; tells once when the first set fails and once
    // when none is left failing.
    void noteOutcome(const QString &slot, bool ok, const QString &error);

    InkVaultAccess m_vault;
    Clock &m_clock;
    QHash<QString, PendingWrite> m_pending;
    QHash<QString, PendingWrite> m_inFlight;
    QHash<QString, CompletionPtr> m_chains;
    QSet<QString> m_failed; // sets whose last write failed or was held
    bool m_writesFailing = false;
    quint64 m_writeSeq = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
