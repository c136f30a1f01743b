/*
 * Keeps drawn strokes in memory, writes them to the vault after a pause, and answers loads from
 * memory while a write is outstanding. A set leaves m_pending in flushKey, sits in m_inFlight
 * during its write, and is put back if the write fails and nothing else is pending for the slot.
 * m_chains holds the completion of the latest write of a slot, which the next one waits for. A
 * slot name joins vault, note and blob, so copies of a vault with equal ids stay apart. The vault
 * itself is reached through functions that look the store up again at each call.
 */
#include "services/saving/ink_stroke_store.h"
#include "l10n/localization_scope.h"
#include "utils/lifetime.h"

#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QUuid>

namespace zd {

namespace {

// The vault access over whichever store `storeOf` names at the time of each call.
InkVaultAccess accessThrough(std::function<EncryptedRepo *()> storeOf) {
    auto require = [storeOf]() -> EncryptedRepo & { return requireStore(storeOf()); };
    InkVaultAccess v;
    v.read = [require](QString noteId, QString blobId) -> QCoro::Task<QByteArray> {
        const QByteArray bytes =
            co_await require().notes().readAttachment(noteId, blobId, FileService::instance().getCachedNpPassword(noteId));
        // Empty bytes become an error, so load goes on to its exists check instead of decoding
        // nothing.
        if (bytes.isEmpty())
            throw StateError(QStringLiteral("readAttachment returned no bytes for %1/%2").arg(noteId, blobId));
        co_return bytes;
    };
    v.write = [require](QByteArray bytes, QString noteId, QString blobId) -> QCoro::Task<void> {
        co_await require().saveAttachment(bytes, noteId, blobId, true);
    };
    v.exists = [require](QString noteId, QString blobId) -> QCoro::Task<std::optional<bool>> {
        const QStringList names = co_await require().notes().listAttachmentNames(noteId);
        co_return names.contains(blobId);
    };
    v.hasNotePassword = [require](QString noteId) { return require().index().hasNotePassword(noteId); };
    v.cachedNotePassword = [](QString noteId) { return FileService::instance().getCachedNpPassword(noteId); };
    // A bound store is enough here, even a locked one; currentVault also asks for it to be
    // unlocked.
    v.available = [storeOf] { return storeOf() != nullptr; };
    v.currentVault = [storeOf]() -> std::optional<QString> {
        const EncryptedRepo *repo = storeOf();
        if (!repo || !repo->isUnlocked())
            return std::nullopt;
        // The folder tells a copied vault (same id, same note ids) from its original.
        return QDir::cleanPath(repo->rootPath()) + QLatin1Char('|') + repo->keys().vaultId();
    };
    return v;
}

} // namespace

StoreSlot &inkVaultStore() {
    static StoreSlot slot;
    return slot;
}

InkVaultAccess InkVaultAccess::forSlot(const StoreSlot &slot) {
    // The slot is held by reference and must outlive the access; the one from inkVaultStore is
    // static and does.
    return accessThrough([&slot] { return slot.get(); });
}

InkVaultAccess InkVaultAccess::forStore(EncryptedRepo &store) {
    return accessThrough([held = QPointer<EncryptedRepo>(&store)] { return held.data(); });
}

InkStrokeStore &InkStrokeStore::instance() {
    // Sets held for a vault, or whose write failed, are tried again once a vault's store is
    // bound (see retryHeldWrites).
    static InkStrokeStore *store = new InkStrokeStore();
    // Allocated once and not deleted, so no destructor runs for it at process exit and strokes
    // still pending then are not written by it.
    return *store;
}

InkStrokeStore::InkStrokeStore(InkVaultAccess vault, Clock *clock, QObject *parent)
    : QObject(parent), m_vault(std::move(vault)), m_clock(clock ? *clock : Clock::system()) {}

// Lowers the flag that timers and resumed writes check before they touch members. Pending strokes
// are not written here, so a flush has to come before.
InkStrokeStore::~InkStrokeStore() {
    *m_alive = false;
    for (const PendingWrite &p : std::as_const(m_pending))
        if (p.timer)
            m_clock.cancelTimer(*p.timer);
}

QString InkStrokeStore::keyFor(const QString &noteId, const QString &strokeBlobId) {
    return noteId + QStringLiteral("::") + strokeBlobId;
}

QString InkStrokeStore::slotFor(const QString &vault, const QString &key) {
    // For vault "/v|id", note "n" and blob "b" this gives "/v|id", the control character 0x1F,
    // then "n::b".
    return vault + QChar(0x1F) + key;
}

// An empty name and none differ: the empty name equals itself in vaultIsOpen, so sets are written,
// while none matches no vault and holds them.
std::optional<QString> InkStrokeStore::vaultNow() const {
    if (!m_vault.currentVault)
        return QString();
    return m_vault.currentVault();
}

bool InkStrokeStore::vaultIsOpen(const QString &vault) const {
    const std::optional<QString> now = vaultNow();
    return now && *now == vault;
}

bool InkStrokeStore::isInkIoAvailable() const {
    return m_vault.available && m_vault.available();
}

// Restarts the wait, so a set is written 800 ms after its last change. The slot must already be in
// m_pending, since operator[] would otherwise insert an empty set.
void InkStrokeStore::armTimer(const QString &slot) {
    PendingWrite &p = m_pending[slot];
    if (p.timer)
        m_clock.cancelTimer(*p.timer);
    std::weak_ptr<bool> alive = m_alive;
    p.timer = m_clock.startTimer(kDebounceMs, [this, alive, slot] {
        if (!stillAlive(alive))
            return;
        // The timer has fired, so its id is cleared; an entry without a timer is what
        // retryHeldWrites takes as waiting for a retry.
        if (auto it = m_pending.find(slot); it != m_pending.end())
            it->timer.reset();
        startFlush(slot);
    });
}

void InkStrokeStore::startFlush(const QString &slot) {
    // The values are passed as parameters because they are copied into the coroutine's frame;
    // captures would die with this temporary lambda at the first suspension.
    [](InkStrokeStore *self, QString slot, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        try {
            co_await self->flushKey(slot);
        } catch (const std::exception &e) {
            // Nobody waits for this write: the strokes stay pending and the user has been told.
            if (stillAlive(alive))
                qWarning().noquote() << QStringLiteral("[InkStrokeStore] write failed: ") + errorMessage(e);
        }
    }(this, slot, m_alive);
}

QString InkStrokeStore::schedule(const QString &noteId, const QList<InkStroke> &strokes,
                                 std::optional<QString> strokeBlobId, const QList<InkEntityPtr> &extraEntities) {
    const QString blobId = strokeBlobId ? *strokeBlobId
                                        : QStringLiteral("res_ink_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A set drawn while no vault is open belongs to none and is never written anywhere.
    const QString vault = vaultNow().value_or(noVault());
    const QString slot = slotFor(vault, keyFor(noteId, blobId));
    const qint64 now = m_clock.nowMs();
    auto it = m_pending.find(slot);
    // A first schedule waits for the timer whatever its size; the limits on age and stroke count
    // apply from the second one on.
    if (it == m_pending.end()) {
        m_pending.insert(slot, PendingWrite{vault, noteId, blobId, strokes, extraEntities, now, ++m_writeSeq, std::nullopt});
        armTimer(slot);
        return blobId;
    }
    it->strokes = strokes;
    it->extraEntities = extraEntities;
    it->seq = ++m_writeSeq;
    // Steady drawing would push the timer back for ever. With a change every 500 ms from 0, the
    // one at 5000 ms reaches kMaxAgeMs and writes at once.
    if (now - it->firstScheduled >= kMaxAgeMs || strokes.size() >= kForceWriteStrokes) {
        // The flush runs at once up to its first suspension and may erase the entry, so `it` must
        // not be used after this.
        startFlush(slot);
    } else {
        armTimer(slot);
    }
    return blobId;
}

// With no vault open this returns without an error. Otherwise it looks under the open vault's
// name, so a set held for another vault is not reached.
QCoro::Task<void> InkStrokeStore::flush(QString noteId, QString strokeBlobId) {
    const std::optional<QString> vault = vaultNow();
    if (!vault)
        co_return;
    co_await flushKey(slotFor(*vault, keyFor(noteId, strokeBlobId)));
}

QString InkStrokeStore::noVault() {
    return QStringLiteral("(none)");
}

QString InkStrokeStore::heldMessage(const QString &vault) {
    if (vault == noVault())
        return S::current().services_ink_no_vault_open();
    return S::current().services_ink_vault_not_open();
}

QCoro::Task<void> InkStrokeStore::flushKey(QString slot) {
    const CompletionPtr previous = m_chains.value(slot);
    auto pendingIt = m_pending.find(slot);
    if (pendingIt == m_pending.end()) {
        // Nothing newer is waiting, but a write may be running; its outcome becomes the outcome of
        // this flush.
        if (previous) {
            co_await Completion::wait(previous);
            if (previous->error())
                std::rethrow_exception(previous->error());
        }
        co_return;
    }
    if (!vaultIsOpen(pendingIt->vault)) {
        // Held in place for its own vault; written when that vault opens again.
        if (pendingIt->timer)
            m_clock.cancelTimer(*pendingIt->timer);
        pendingIt->timer.reset();
        noteOutcome(slot, false, heldMessage(pendingIt->vault));
        throw StateError(heldMessage(pendingIt->vault));
    }
    // The set is taken out before the write, so strokes scheduled meanwhile form a new entry with
    // its own timer.
    PendingWrite write = *pendingIt;
    m_pending.erase(pendingIt);
    if (write.timer)
        m_clock.cancelTimer(*write.timer);
    write.timer.reset();
    // Everything up to the wait below happens without a suspension. A second flush of the slot
    // therefore finds this completion as its predecessor: B waits for A, and C for B.
    auto mine = std::make_shared<Completion>();
    m_inFlight.insert(slot, write);
    m_chains.insert(slot, mine);
    std::weak_ptr<bool> alive = m_alive;
    if (previous)
        co_await Completion::wait(previous);

    std::exception_ptr error;
    try {
        // The vault may have changed while the previous write of the set ran.
        if (!vaultIsOpen(write.vault))
            throw StateError(heldMessage(write.vault));
        QList<InkEntityPtr> entities;
        entities.reserve(write.strokes.size() + write.extraEntities.size());
        for (const InkStroke &s : std::as_const(write.strokes))
            entities.append(StrokeEntity::fromStroke(s));
        // Strokes come first, then the other entities; load gets them back as two lists from
        // decodeInkBlobParts. An encoding error counts as a failed write.
        entities += write.extraEntities;
        const QByteArray bytes = encodeEntityBlob(entities);
        co_await m_vault.write(bytes, write.noteId, write.blobId);
    } catch (...) {
        error = std::current_exception();
    }
    // The store may have been deleted during the write. No member may be touched then; `mine`
    // belongs to this coroutine and can still be completed.
    if (!stillAlive(alive)) {
        mine->complete(error);
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
    // A later flush may have replaced the entry while this one ran: if write 7 ends when write 8
    // is listed, the numbers differ and 8 stays.
    if (auto it = m_inFlight.find(slot); it != m_inFlight.end() && it->seq == write.seq)
        m_inFlight.erase(it);
    if (error) {
        // Kept for the next flush or schedule; a newer schedule supersedes it.
        if (!m_pending.contains(slot)) {
            // The age starts again from the failure. With the old time, a set first drawn over 5
            // seconds ago would start a write at the next schedule instead of being debounced.
            write.firstScheduled = m_clock.nowMs();
            m_pending.insert(slot, write);
        }
    }
    noteOutcome(slot, !error, error ? errorMessage(error) : QString());
    mine->complete(error);
    // Removed only while it is still the latest; a later flush has put its own completion here,
    // which others must find.
    if (m_chains.value(slot) == mine)
        m_chains.remove(slot);
    if (error)
        std::rethrow_exception(error);
}

void InkStrokeStore::noteOutcome(const QString &slot, bool ok, const QString &error) {
    if (ok)
        m_failed.remove(slot);
    else
        m_failed.insert(slot);
    // If sets a and b fail and then both succeed, the signal is sent when a fails and when the
    // last of the two is written, not in between.
    const bool failing = !m_failed.isEmpty();
    if (failing == m_writesFailing)
        return;
    m_writesFailing = failing;
    emit writeFailureChanged(failing, error);
}

void InkStrokeStore::retryHeldWrites() {
    // The names are copied because startFlush can erase entries from m_pending while the loop
    // runs.
    const QStringList names = m_pending.keys();
    for (const QString &slot : names) {
        const auto it = m_pending.constFind(slot);
        // A set with its debounce running is written by it.
        if (it == m_pending.constEnd() || it->timer || !vaultIsOpen(it->vault))
            continue;
        startFlush(slot);
    }
}

QCoro::Task<void> InkStrokeStore::flushAll() {
    // Every pending set, and every write still running (its failure is raised too).
    QStringList names = m_pending.keys();
    // Adds slots whose write is running with nothing newer pending; those already listed are left
    // out so they are not flushed twice.
    for (auto it = m_chains.constBegin(); it != m_chains.constEnd(); ++it)
        if (!names.contains(it.key()))
            names.append(it.key());
    std::exception_ptr first;
    for (const QString &slot : names) {
        try {
            co_await flushKey(slot);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<InkLoadResult> InkStrokeStore::load(QString noteId, QString strokeBlobId) {
    try {
        // The password check comes before the lookup in memory, so a locked note does not give out
        // strokes that are still unwritten.
        if (co_await m_vault.hasNotePassword(noteId)) {
            if (!m_vault.cachedNotePassword || !m_vault.cachedNotePassword(noteId))
                co_return InkLoadResultLocked{};
        }
    } catch (const std::exception &e) {
        co_return InkLoadResultError{errorMessage(e)};
    }
    const QString slot = slotFor(vaultNow().value_or(noVault()), keyFor(noteId, strokeBlobId));
    const auto pending = m_pending.constFind(slot);
    // Pending strokes are preferred to those being written, and both to the stored blob, which
    // lacks them until the write ends.
    const PendingWrite *newest = pending != m_pending.constEnd() ? &*pending : nullptr;
    if (!newest) {
        const auto inFlight = m_inFlight.constFind(slot);
        if (inFlight != m_inFlight.constEnd())
            newest = &*inFlight;
    }
    // The pointer leads into a hash, so the lists are copied out before anything can suspend and
    // change it.
    if (newest)
        co_return InkLoadResultLoaded{newest->strokes, newest->extraEntities};
    QString error;
    try {
        const QByteArray bytes = co_await m_vault.read(noteId, strokeBlobId);
        InkBlobParts parts = decodeInkBlobParts(bytes);
        co_return InkLoadResultLoaded{std::move(parts.strokes), std::move(parts.extraEntities)};
    } catch (const std::exception &e) {
        error = errorMessage(e);
    }
    std::optional<bool> exists;
    try {
        if (m_vault.exists)
            exists = co_await m_vault.exists(noteId, strokeBlobId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[InkStrokeStore] exists check failed: ") + errorMessage(e);
    }
    // Missing needs a definite "no". If the check failed or could not tell, the result is an
    // error, so an unreadable blob is not reported as absent.
    if (exists && !*exists)
        co_return InkLoadResultMissing{error};
    co_return InkLoadResultError{error};
}

} // namespace zd
