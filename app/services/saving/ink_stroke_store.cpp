#include "services/saving/ink_stroke_store.h"

#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>
#include <QUuid>

namespace zd {

InkVaultAccess InkVaultAccess::openVault() {
    InkVaultAccess v;
    v.read = [](QString noteId, QString blobId) -> QCoro::Task<QByteArray> {
        const QByteArray bytes =
            co_await EncryptedRepo::to().readAttachment(noteId, blobId, FileService::instance().getCachedNpPassword(noteId));
        if (bytes.isEmpty())
            throw StateError(QStringLiteral("readAttachment returned no bytes for %1/%2").arg(noteId, blobId));
        co_return bytes;
    };
    v.write = [](QByteArray bytes, QString noteId, QString blobId) -> QCoro::Task<void> {
        co_await EncryptedRepo::to().saveAttachment(bytes, noteId, blobId, true);
    };
    v.exists = [](QString noteId, QString blobId) -> QCoro::Task<std::optional<bool>> {
        const QStringList names = co_await EncryptedRepo::to().listAttachmentNames(noteId);
        co_return names.contains(blobId);
    };
    v.hasNotePassword = [](QString noteId) { return EncryptedRepo::to().hasNotePassword(noteId); };
    v.cachedNotePassword = [](QString noteId) { return FileService::instance().getCachedNpPassword(noteId); };
    v.available = [] { return EncryptedRepo::currentOrNull() != nullptr; };
    return v;
}

InkStrokeStore &InkStrokeStore::instance() {
    static InkStrokeStore *store = new InkStrokeStore();
    return *store;
}

InkStrokeStore::InkStrokeStore(InkVaultAccess vault, Clock *clock, QObject *parent)
    : QObject(parent), m_vault(std::move(vault)), m_clock(clock ? *clock : Clock::system()) {}

InkStrokeStore::~InkStrokeStore() {
    *m_alive = false;
    for (const PendingWrite &p : std::as_const(m_pending))
        if (p.timer)
            m_clock.cancelTimer(*p.timer);
}

QString InkStrokeStore::keyFor(const QString &noteId, const QString &strokeBlobId) {
    return noteId + QStringLiteral("::") + strokeBlobId;
}

bool InkStrokeStore::isInkIoAvailable() const {
    return m_vault.available && m_vault.available();
}

void InkStrokeStore::armTimer(const QString &key) {
    PendingWrite &p = m_pending[key];
    if (p.timer)
        m_clock.cancelTimer(*p.timer);
    std::weak_ptr<bool> alive = m_alive;
    p.timer = m_clock.startTimer(kDebounceMs, [this, alive, key] {
        if (!alive.lock())
            return;
        if (auto it = m_pending.find(key); it != m_pending.end())
            it->timer.reset();
        startFlush(key);
    });
}

void InkStrokeStore::startFlush(const QString &key) {
    [](InkStrokeStore *self, QString key, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        try {
            co_await self->flushKey(key);
        } catch (const std::exception &e) {
            // Nobody waits for this write: the strokes stay pending and the user has been told.
            if (alive.lock())
                qWarning().noquote() << QStringLiteral("[InkStrokeStore] write failed: ") + errorMessage(e);
        }
    }(this, key, m_alive);
}

QString InkStrokeStore::schedule(const QString &noteId, const QList<InkStroke> &strokes,
                                 std::optional<QString> strokeBlobId, const QList<InkEntityPtr> &extraEntities) {
    const QString blobId = strokeBlobId ? *strokeBlobId
                                        : QStringLiteral("res_ink_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString key = keyFor(noteId, blobId);
    const qint64 now = m_clock.nowMs();
    auto it = m_pending.find(key);
    if (it == m_pending.end()) {
        m_pending.insert(key, PendingWrite{noteId, blobId, strokes, extraEntities, now, std::nullopt});
        armTimer(key);
        return blobId;
    }
    it->strokes = strokes;
    it->extraEntities = extraEntities;
    if (now - it->firstScheduled >= kMaxAgeMs || strokes.size() >= kForceWriteStrokes) {
        startFlush(key);
    } else {
        armTimer(key);
    }
    return blobId;
}

QCoro::Task<void> InkStrokeStore::flush(QString noteId, QString strokeBlobId) {
    co_await flushKey(keyFor(noteId, strokeBlobId));
}

QCoro::Task<void> InkStrokeStore::flushKey(QString key) {
    const CompletionPtr previous = m_chains.value(key);
    auto pendingIt = m_pending.find(key);
    if (pendingIt == m_pending.end()) {
        if (previous) {
            co_await Completion::wait(previous);
            if (previous->error())
                std::rethrow_exception(previous->error());
        }
        co_return;
    }
    PendingWrite write = *pendingIt;
    m_pending.erase(pendingIt);
    if (write.timer)
        m_clock.cancelTimer(*write.timer);
    write.timer.reset();
    auto mine = std::make_shared<Completion>();
    m_inFlight.insert(key, write);
    m_chains.insert(key, mine);
    std::weak_ptr<bool> alive = m_alive;
    if (previous)
        co_await Completion::wait(previous);

    std::exception_ptr error;
    try {
        QList<InkEntityPtr> entities;
        entities.reserve(write.strokes.size() + write.extraEntities.size());
        for (const InkStroke &s : std::as_const(write.strokes))
            entities.append(StrokeEntity::fromStroke(s));
        entities += write.extraEntities;
        const QByteArray bytes = encodeEntityBlob(entities);
        co_await m_vault.write(bytes, write.noteId, write.blobId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.lock()) {
        mine->complete(error);
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
    m_inFlight.remove(key);
    if (error) {
        // Kept for the next flush or schedule; a newer schedule supersedes it.
        if (!m_pending.contains(key)) {
            write.firstScheduled = m_clock.nowMs();
            m_pending.insert(key, write);
        }
        setFailing(true, errorMessage(error));
    } else {
        setFailing(false, QString());
    }
    mine->complete(error);
    if (m_chains.value(key) == mine)
        m_chains.remove(key);
    if (error)
        std::rethrow_exception(error);
}

void InkStrokeStore::setFailing(bool failing, const QString &error) {
    if (failing == m_writesFailing)
        return;
    m_writesFailing = failing;
    emit writeFailureChanged(failing, error);
}

QCoro::Task<void> InkStrokeStore::flushAll() {
    const QStringList keys = m_pending.keys();
    std::exception_ptr first;
    for (const QString &key : keys) {
        try {
            co_await flushKey(key);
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
        if (co_await m_vault.hasNotePassword(noteId)) {
            if (!m_vault.cachedNotePassword || !m_vault.cachedNotePassword(noteId))
                co_return InkLoadResultLocked{};
        }
    } catch (const std::exception &e) {
        co_return InkLoadResultError{errorMessage(e)};
    }
    const QString key = keyFor(noteId, strokeBlobId);
    const auto pending = m_pending.constFind(key);
    const PendingWrite *newest = pending != m_pending.constEnd() ? &*pending : nullptr;
    if (!newest) {
        const auto inFlight = m_inFlight.constFind(key);
        if (inFlight != m_inFlight.constEnd())
            newest = &*inFlight;
    }
    if (newest)
        co_return InkLoadResultLoaded{newest->strokes, newest->extraEntities};
    QString error;
    try {
        const QByteArray bytes = co_await m_vault.read(noteId, strokeBlobId);
        InkLoadResultLoaded loaded;
        for (const InkEntityPtr &e : decodeEntityBlob(bytes)) {
            if (const auto *stroke = dynamic_cast<const StrokeEntity *>(e.get()))
                loaded.strokes.append(stroke->toStroke());
            else
                loaded.extraEntities.append(e);
        }
        co_return loaded;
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
    if (exists && !*exists)
        co_return InkLoadResultMissing{error};
    co_return InkLoadResultError{error};
}

} // namespace zd
