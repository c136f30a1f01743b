#pragma once
// The process-wide file layer under the open vault: holds the vault's encrypted store,
// writes every vault file crash-safely through one serialised chain per path, resolves
// attachments to bytes through the image cache and keeps the note passwords entered
// while the application runs (in memory only).
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_presence.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class FileService : public QObject {
    Q_OBJECT
public:
    // Texts of this many UTF-16 code units or more are encoded on a background worker.
    static constexpr qsizetype kBackgroundEncodeUnits = 1'048'576;
    // Sealed writes of this many plain bytes or more are sealed and written on a worker.
    static constexpr qsizetype kInlineSealBytes = 256 * 1024;
    static constexpr qint64 kStaleTmpMs = 6LL * 3600 * 1000;
    static constexpr qint64 kListingMaxAgeMs = 3600LL * 1000;

    static FileService &instance();

    // Constructs and opens the vault's store with this service's atomic write as its
    // writer. On failure the service forgets the store and raises again.
    QCoro::Task<void> init(QString vaultDir, PasswordPrompt askPassword);
    // Makes an already opened store current and forgets cached note passwords and images.
    void injectRepo(EncryptedRepo *repo, const QString &vaultDir);
    // Makes an opened store current and keeps it for as long as it is; the store it replaces
    // is released once the event loop is back. Writes held for the vault may go now.
    void adoptRepo(std::shared_ptr<EncryptedRepo> repo, const QString &vaultDir);
    // The current store; raises StateError "FileService not initialized".
    EncryptedRepo &repo() const;
    bool hasRepo() const { return !m_repo.isNull(); }
    std::optional<QString> vaultDir() const { return m_vaultDir; }

    // Replaces the file's content with the text (UTF-8) so that a reader sees the old or
    // the new content. Writes to one path run one at a time in call order.
    QCoro::Task<void> writeAtomic(QString path, QString text);
    // The same for bytes, in the same chain of the path.
    QCoro::Task<void> writeAtomicBytes(QString path, QByteArray bytes);
    // Seals the plain bytes under the key into a cipher box and writes it in the same chain
    // of the path. A long text's box is never held whole: it is written to the temporary
    // file piece by piece on a worker thread as it is encoded.
    QCoro::Task<void> writeAtomicSealed(QString path, QByteArray key, QByteArray plain);
    // The store's writers bound to this service.
    AtomicWriter writer();
    AtomicByteWriter byteWriter();
    AtomicSealWriter sealWriter();
    // Replaces the file's content with the bytes at once, crash-safely (missing folders
    // are created, stale temporaries of the target swept first); raises IoError.
    void writeAtomicNow(const QString &path, const QByteArray &bytes);
    // writeAtomicNow bound to this service: the store's writer for files it replaces at once.
    FileWriter fileWriter();
    // The same replacement made on a writer thread, with the flush after the rename
    // (writeFileAtomicFlushedAfter): the file holds the new content as soon as it is written,
    // and the event loop goes on while the disk flushes it. Completes when the content is on
    // disk, or raises the write's error. For drafts, which the stored document overtakes.
    QCoro::Task<void> writeAtomicOffThreadFlushedAfter(QString path, QByteArray bytes);
    // Tests watch every path this service writes; an empty observer stops watching.
    void setWriteObserverForTesting(std::function<void(const QString &path)> observer);

    static QString writeTmpToken();
    // Deletes temporary siblings of `target` untouched for six hours; never fails.
    void purgeStaleTmpSiblings(const QString &target);
    // The caller label of a stack trace text ("file.cpp:12(function)"), or "unknown".
    static QString firstAppFrame(const QString &stackText);

    // ---- resources and note passwords ----
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId);
    QCoro::Task<QByteArray> resolveResourceOrThrow(QString noteId, QString resourceId,
                                                   QString action = QStringLiteral("resolveResource"));
    QCoro::Task<QString> readPlainDirect(QString noteId);
    QCoro::Task<std::optional<QString>> readWithCacheOrNull(QString noteId);
    QCoro::Task<bool> hasNotePassword(QString noteId);
    QCoro::Task<QString> readWithPasswordAndCache(QString noteId, QString password);
    void cacheNpPassword(const QString &noteId, const QString &password);
    std::optional<QString> getCachedNpPassword(const QString &noteId) const;
    bool hasAnyNpCached() const { return !m_npCache.isEmpty(); }
    void clearSessionCache(const QString &noteId);
    void clearAllNpCache();
    static QString guessMime(const QString &name);

    // Tests start from a clean service.
    void resetForTesting();

signals:
    // A vault's store was opened and unlocked by `init`: writes held for it can go now.
    void storeOpened(const QString &vaultDir);

private:
    struct ChainLink;
    // The storage event of a note-file write, taken when the write is asked for (the caller
    // is known only then) and recorded with its outcome once the write has finished.
    struct WriteTrace {
        QString noteId;
        QString caller;
        QString detail;
    };
    // Runs `write` once every earlier write of the path has finished.
    QCoro::Task<void> writeInChain(QString path, std::optional<WriteTrace> trace, std::function<QCoro::Task<void>()> write);
    QCoro::Task<void> writeAtomicSerialized(QString path, QString text);
    static std::optional<WriteTrace> tracePrimaryJsonWrite(const QString &path, const QString &text);
    static std::optional<WriteTrace> tracePrimaryJsonWrite(const QString &path, const QByteArray &utf8, qsizetype size);
    QCoro::Task<void> writeSealedNow(QString path, QByteArray key, QByteArray plain, std::optional<WriteTrace> trace);
    static void recordPrimaryJsonWrite(const WriteTrace &trace, const std::exception_ptr &error);
    // What every write does on the event loop before the file is touched: the first write
    // of a path sweeps its stale temporaries, and a test's observer is told.
    void beforeWrite(const QString &path);

    QPointer<EncryptedRepo> m_repo;
    std::unique_ptr<EncryptedRepo> m_ownedRepo;
    std::shared_ptr<EncryptedRepo> m_adoptedRepo;
    std::optional<QString> m_vaultDir;
    // Marks the current vault open for other processes.
    VaultPresence m_presence;
    QHash<QString, std::shared_ptr<ChainLink>> m_chains;
    QSet<QString> m_sweptTargets;
    struct Listing {
        qint64 takenAtMs = 0;
        QStringList tmpPaths;
    };
    QHash<QString, Listing> m_tmpListings;
    QHash<QString, QString> m_npCache;
    std::function<void(const QString &)> m_writeObserver;
};

} // namespace zd
