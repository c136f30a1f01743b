#pragma once
// Recovery of an attachment whose file is missing from its note (copied from another note
// without its file, moved away by the orphan cleanup, deleted by a sync round). The open
// vault is searched for the same attachment: in other notes holding a file of that name,
// among parked orphans and sync deletion copies, and by the SHA-256 the resource registry
// recorded for the name. A content is trusted only when its SHA-256 is the recorded one, or
// when it is the only distinct content found. Notes with their own password are never read.
//
// The service writes found bytes to a temporary file only; landRecoveredInPlace puts them
// back into the note and proves them by reading them back.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class EncryptedRepo;

// Callers compare positions; the storage log records the names.
enum class AttachmentRecoveryStatus { recovered, alreadyPresent, notFound, ambiguous, blockedByNp, unavailable };
QString attachmentRecoveryStatusName(AttachmentRecoveryStatus status);

struct AttachmentRecoveryResult {
    AttachmentRecoveryStatus status = AttachmentRecoveryStatus::notFound;
    bool inPlace = false;               // written into the note and read back identical
    std::optional<QString> tempPath;    // with `recovered` only
    int candidateCount = 0;             // distinct contents, with `ambiguous` only
    static AttachmentRecoveryResult notFound() { return {}; }
    bool operator==(const AttachmentRecoveryResult &) const = default;
};

struct OrphanCandidate {
    QString noteId; // the note whose key encrypted the file
    QString path;   // the file's full path
    bool operator==(const OrphanCandidate &) const = default;
};

// The vault as the service sees it.
class AttachmentRecoverySource {
public:
    virtual ~AttachmentRecoverySource() = default;
    virtual QCoro::Task<QStringList> listAttachmentNames(QString noteId) = 0;
    // Every note of the index, outside the trash first, then in the trash, each once.
    virtual QCoro::Task<QStringList> listCandidateNoteIds() = 0;
    virtual QCoro::Task<QList<OrphanCandidate>> listOrphanCandidates(QString name) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> readOrphanCandidate(OrphanCandidate candidate, QString name) = 0;
    // Raises for a note that is not in the index.
    virtual QCoro::Task<bool> hasNotePassword(QString noteId) = 0;
    virtual QCoro::Task<QList<std::pair<QString, QString>>> resourcesWithSha256(QString sha256) = 0;
    virtual QCoro::Task<std::optional<QString>> recordedSha256(QString resourceId) = 0;
    virtual QCoro::Task<QString> writeTempFile(QString fileName, QByteArray bytes) = 0;
    virtual QCoro::Task<std::optional<QString>> localAliasTarget(QString noteId, QString name) = 0;
    virtual QCoro::Task<bool> isReadableInNote(QString noteId, QString name) = 0;
    // The note's attachment of that name (through alias files) without a note password.
    virtual QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) = 0;
};

// The source over the open vault's store and its registry. Without a vault folder there
// are no orphan candidates and no temporary copies.
class EncryptedRepoRecoverySource : public AttachmentRecoverySource {
public:
    EncryptedRepoRecoverySource(EncryptedRepo &repo, std::optional<QString> vaultDir);
    QCoro::Task<QStringList> listAttachmentNames(QString noteId) override;
    QCoro::Task<QStringList> listCandidateNoteIds() override;
    QCoro::Task<QList<OrphanCandidate>> listOrphanCandidates(QString name) override;
    QCoro::Task<std::optional<QByteArray>> readOrphanCandidate(OrphanCandidate candidate, QString name) override;
    QCoro::Task<bool> hasNotePassword(QString noteId) override;
    QCoro::Task<QList<std::pair<QString, QString>>> resourcesWithSha256(QString sha256) override;
    QCoro::Task<std::optional<QString>> recordedSha256(QString resourceId) override;
    QCoro::Task<QString> writeTempFile(QString fileName, QByteArray bytes) override;
    QCoro::Task<std::optional<QString>> localAliasTarget(QString noteId, QString name) override;
    QCoro::Task<bool> isReadableInNote(QString noteId, QString name) override;
    QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) override;

    // The two kinds of orphan candidates, as listOrphanCandidates joins them.
    QList<OrphanCandidate> scanSyncDeletedBackups(const QString &name) const;
    QList<OrphanCandidate> scanTrashOrphans(const QString &name, const QStringList &noteIds) const;
    // The attachment name a parked orphan's file name carries after "<note id>_", or none.
    static std::optional<QString> parkedOrphanName(const QString &fileName, const QString &noteId);

private:
    EncryptedRepo &m_repo;
    std::optional<QString> m_vaultDir;
};

class AttachmentRecoveryService {
public:
    // The most contents read per route, and read attempts of the SHA-256 route in all.
    static constexpr int kMaxReads = 16;

    explicit AttachmentRecoveryService(std::shared_ptr<AttachmentRecoverySource> source) : m_source(std::move(source)) {}

    // Never raises for a missing or unreadable candidate; errors listing folders or the
    // index (a locked vault) pass through.
    QCoro::Task<AttachmentRecoveryResult> recover(QString noteId, QString missingName);

private:
    QCoro::Task<AttachmentRecoveryResult> recoverFromHits(QString missingName, QString name, QStringList holders);
    QCoro::Task<AttachmentRecoveryResult> recoverFromOrphans(QString missingName, QString name);
    QCoro::Task<AttachmentRecoveryResult> pickVerified(QString missingName, QString nameFound,
                                                       std::function<QCoro::Task<std::optional<QByteArray>>(int)> content,
                                                       int count);
    QCoro::Task<AttachmentRecoveryResult> recoverBySha(QString missingName, QStringList names, QString noteId);
    QCoro::Task<AttachmentRecoveryResult> writeOut(const QString &missingName, const QByteArray &bytes);
    QCoro::Task<std::optional<bool>> notePasswordOf(const QString &noteId);

    std::shared_ptr<AttachmentRecoverySource> m_source;
};

bool sameBytes(const QByteArray &a, const QByteArray &b);

// Puts recovered bytes back into the note under the missing name: reads the temporary file,
// writes the bytes, reads the note's bytes back. The result comes back with `inPlace` true
// when they are identical, unchanged otherwise (and on any failure).
QCoro::Task<AttachmentRecoveryResult> landRecoveredInPlace(
    std::function<QCoro::Task<std::optional<QByteArray>>()> readCurrent, AttachmentRecoveryResult result,
    std::function<QCoro::Task<void>(QByteArray)> write);

// The whole recovery of one missing attachment of the open vault, as the editor and the
// vault's repair section run it: recover, land the bytes in the note (stored in full, no
// alias), prove them by reading back with the note's password when it has one, record the
// storage event "attachmentRecover", and delete the temporary copy once the bytes are in
// place. When they are not (`inPlace` false with a `tempPath`), the caller owns the
// temporary file and deletes its folder with removeRecoveryTempFolder.
QCoro::Task<AttachmentRecoveryResult> recoverMissingAttachment(EncryptedRepo &repo, std::optional<QString> vaultDir,
                                                               QString noteId, QString missingName,
                                                               std::optional<QString> notePassword = std::nullopt);
void removeRecoveryTempFolder(const QString &tempPath);

} // namespace zd
