#include "services/attachments/attachment_recovery_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/resources/resource_registry.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/file_names.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace zd {

namespace {

QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString normHex(const std::optional<QString> &hex) {
    return hex ? hex->trimmed().toLower() : QString();
}

AttachmentRecoveryResult withStatus(AttachmentRecoveryStatus status, int candidates = 0) {
    AttachmentRecoveryResult r;
    r.status = status;
    r.candidateCount = candidates;
    return r;
}

const QString kDeletedMark = QStringLiteral(".enc.deleted_");
// The candidates are read without a note password: protected notes are never opened.
const std::optional<QString> kNoPassword;

} // namespace

QString attachmentRecoveryStatusName(AttachmentRecoveryStatus status) {
    switch (status) {
    case AttachmentRecoveryStatus::recovered: return QStringLiteral("recovered");
    case AttachmentRecoveryStatus::alreadyPresent: return QStringLiteral("alreadyPresent");
    case AttachmentRecoveryStatus::notFound: return QStringLiteral("notFound");
    case AttachmentRecoveryStatus::ambiguous: return QStringLiteral("ambiguous");
    case AttachmentRecoveryStatus::blockedByNp: return QStringLiteral("blockedByNp");
    case AttachmentRecoveryStatus::unavailable: return QStringLiteral("unavailable");
    }
    return QStringLiteral("notFound");
}

bool sameBytes(const QByteArray &a, const QByteArray &b) {
    return a.size() == b.size() && a == b;
}

// ---------------------------------------------------------------- the service

QCoro::Task<std::optional<bool>> AttachmentRecoveryService::notePasswordOf(const QString &noteId) {
    try {
        co_return co_await m_source->hasNotePassword(noteId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] a candidate note is skipped:" << errorMessage(e);
        co_return std::nullopt;
    }
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::writeOut(const QString &missingName,
                                                                          const QByteArray &bytes) {
    try {
        const QString fileName = lastPathSegment(missingName);
        const QString path = co_await m_source->writeTempFile(fileName, bytes);
        AttachmentRecoveryResult r = withStatus(AttachmentRecoveryStatus::recovered);
        r.tempPath = path;
        co_return r;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] the found bytes could not be written out:" << errorMessage(e);
        co_return AttachmentRecoveryResult::notFound();
    }
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::pickVerified(
    QString missingName, QString nameFound, std::function<QCoro::Task<std::optional<QByteArray>>(int)> content,
    int count) {
    std::optional<QString> expected = co_await m_source->recordedSha256(nameFound);
    if (!expected)
        expected = co_await m_source->recordedSha256(missingName);
    const QString want = normHex(expected);
    QStringList digests; // distinct, in the order found
    QList<QByteArray> firstBytes;
    for (int i = 0; i < count && i < kMaxReads; ++i) {
        const std::optional<QByteArray> bytes = co_await content(i);
        if (!bytes || bytes->isEmpty())
            continue;
        const QString digest = sha256Hex(*bytes);
        if (!want.isEmpty() && digest == want)
            co_return co_await writeOut(missingName, *bytes);
        if (!digests.contains(digest)) {
            digests.append(digest);
            firstBytes.append(*bytes);
        }
    }
    if (digests.isEmpty())
        co_return AttachmentRecoveryResult::notFound();
    if (digests.size() == 1)
        co_return co_await writeOut(missingName, firstBytes.first());
    co_return withStatus(AttachmentRecoveryStatus::ambiguous, int(digests.size()));
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::recoverFromHits(QString missingName, QString name,
                                                                                 QStringList holders) {
    QStringList kept;
    for (const QString &holder : holders) {
        const std::optional<bool> np = co_await notePasswordOf(holder);
        if (np && !*np)
            kept.append(holder);
    }
    if (kept.isEmpty())
        co_return withStatus(AttachmentRecoveryStatus::blockedByNp);
    std::shared_ptr<AttachmentRecoverySource> source = m_source;
    auto content = [source, kept, name](int i) -> QCoro::Task<std::optional<QByteArray>> {
        try {
            co_return co_await source->readAttachment(kept.at(i), name);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AttachmentRecovery] a holder's copy is unreadable:" << errorMessage(e);
            co_return std::nullopt;
        }
    };
    co_return co_await pickVerified(missingName, name, content, int(kept.size()));
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::recoverFromOrphans(QString missingName, QString name) {
    const QList<OrphanCandidate> candidates = co_await m_source->listOrphanCandidates(name);
    if (candidates.isEmpty())
        co_return AttachmentRecoveryResult::notFound();
    QList<OrphanCandidate> usable;
    bool blocked = false;
    for (const OrphanCandidate &c : candidates) {
        const std::optional<bool> np = co_await notePasswordOf(c.noteId);
        if (!np)
            continue;
        if (*np)
            blocked = true;
        else
            usable.append(c);
    }
    if (usable.isEmpty())
        co_return withStatus(blocked ? AttachmentRecoveryStatus::blockedByNp : AttachmentRecoveryStatus::notFound);
    std::shared_ptr<AttachmentRecoverySource> source = m_source;
    auto content = [source, usable, name](int i) -> QCoro::Task<std::optional<QByteArray>> {
        try {
            co_return co_await source->readOrphanCandidate(usable.at(i), name);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AttachmentRecovery] an orphan candidate is unreadable:" << errorMessage(e);
            co_return std::nullopt;
        }
    };
    co_return co_await pickVerified(missingName, name, content, int(usable.size()));
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::recoverBySha(QString missingName, QStringList names,
                                                                              QString noteId) {
    QStringList digests;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const QString d = normHex(co_await m_source->recordedSha256(names.at(i)));
        if (!d.isEmpty() && !digests.contains(d))
            digests.append(d);
    }
    if (digests.isEmpty())
        co_return AttachmentRecoveryResult::notFound();
    QStringList candidateNotes = co_await m_source->listCandidateNoteIds();
    if (!candidateNotes.contains(noteId))
        candidateNotes.append(noteId);

    int attempts = 0;
    bool blocked = false;
    std::optional<AttachmentRecoveryResult> found;
    // Tests one content; true when it was written out.
    auto test = [&](const std::optional<QByteArray> &bytes) -> bool {
        ++attempts;
        return bytes && !bytes->isEmpty() && digests.contains(sha256Hex(*bytes));
    };
    for (const QString &digest : std::as_const(digests)) {
        const QList<std::pair<QString, QString>> holders = co_await m_source->resourcesWithSha256(digest);
        for (const auto &[holderNote, resource] : holders) {
            if (attempts >= kMaxReads)
                break;
            if (names.contains(resource))
                continue;
            bool listed = false;
            if (candidateNotes.contains(holderNote)) {
                const QStringList present = co_await m_source->listAttachmentNames(holderNote);
                listed = present.contains(resource);
            }
            if (listed) {
                const std::optional<bool> np = co_await notePasswordOf(holderNote);
                if (!np)
                    continue;
                if (*np) {
                    blocked = true;
                    continue;
                }
                std::optional<QByteArray> bytes;
                try {
                    bytes = co_await m_source->readAttachment(holderNote, resource);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[AttachmentRecovery] a copy with the recorded digest is unreadable:" << errorMessage(e);
                }
                if (test(bytes))
                    co_return co_await writeOut(missingName, *bytes);
                continue;
            }
            const QList<OrphanCandidate> orphans = co_await m_source->listOrphanCandidates(resource);
            for (const OrphanCandidate &c : orphans) {
                if (attempts >= kMaxReads)
                    break;
                const std::optional<bool> np = co_await notePasswordOf(c.noteId);
                if (!np)
                    continue;
                if (*np) {
                    blocked = true;
                    continue;
                }
                std::optional<QByteArray> bytes;
                try {
                    bytes = co_await m_source->readOrphanCandidate(c, resource);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[AttachmentRecovery] an orphan with the recorded digest is unreadable:" << errorMessage(e);
                }
                if (test(bytes))
                    co_return co_await writeOut(missingName, *bytes);
            }
        }
        if (attempts >= kMaxReads)
            break;
    }
    co_return withStatus(blocked ? AttachmentRecoveryStatus::blockedByNp : AttachmentRecoveryStatus::notFound);
}

QCoro::Task<AttachmentRecoveryResult> AttachmentRecoveryService::recover(QString noteId, QString missingName) {
    const QString name = missingName.trimmed();
    if (name.isEmpty())
        co_return AttachmentRecoveryResult::notFound();

    const QStringList own = co_await m_source->listAttachmentNames(noteId);
    QStringList lookFor{name};
    if (own.contains(name)) {
        const std::optional<bool> np = co_await notePasswordOf(noteId);
        if (np && *np)
            co_return withStatus(AttachmentRecoveryStatus::alreadyPresent);
        if (co_await m_source->isReadableInNote(noteId, name))
            co_return withStatus(AttachmentRecoveryStatus::alreadyPresent);
        const std::optional<QString> target = co_await m_source->localAliasTarget(noteId, name);
        if (target && !target->trimmed().isEmpty() && target->trimmed() != name)
            lookFor.append(target->trimmed());
    }

    QStringList candidates = co_await m_source->listCandidateNoteIds();
    candidates.removeAll(noteId);
    QHash<QString, QStringList> listings;
    QString nameFound;
    QStringList holders;
    for (const QString &look : std::as_const(lookFor)) {
        for (const QString &candidate : std::as_const(candidates)) {
            if (!listings.contains(candidate))
                listings.insert(candidate, co_await m_source->listAttachmentNames(candidate));
            if (listings.value(candidate).contains(look))
                holders.append(candidate);
        }
        if (!holders.isEmpty()) {
            nameFound = look;
            break;
        }
    }

    AttachmentRecoveryResult first;
    if (!holders.isEmpty()) {
        first = co_await recoverFromHits(name, nameFound, holders);
    } else {
        for (const QString &look : std::as_const(lookFor)) {
            first = co_await recoverFromOrphans(name, look);
            if (first.status != AttachmentRecoveryStatus::notFound)
                break;
        }
    }
    if (first.status == AttachmentRecoveryStatus::recovered)
        co_return first;
    const AttachmentRecoveryResult bySha = co_await recoverBySha(name, lookFor, noteId);
    if (bySha.status == AttachmentRecoveryStatus::recovered || first.status == AttachmentRecoveryStatus::notFound)
        co_return bySha;
    co_return first;
}

// ---------------------------------------------------------------- landing in the note

QCoro::Task<AttachmentRecoveryResult> landRecoveredInPlace(
    std::function<QCoro::Task<std::optional<QByteArray>>()> readCurrent, AttachmentRecoveryResult result,
    std::function<QCoro::Task<void>(QByteArray)> write) {
    if (result.status != AttachmentRecoveryStatus::recovered || !result.tempPath)
        co_return result;
    try {
        QFile file(*result.tempPath);
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot read the recovered copy: ") + file.errorString());
        const QByteArray bytes = file.readAll();
        file.close();
        if (bytes.isEmpty())
            co_return result;
        QCoro::Task<void> writing = write(bytes);
        co_await std::move(writing);
        QCoro::Task<std::optional<QByteArray>> reading = readCurrent();
        const std::optional<QByteArray> current = co_await std::move(reading);
        if (current && sameBytes(*current, bytes)) {
            AttachmentRecoveryResult landed = result;
            landed.inPlace = true;
            co_return landed;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] the recovered bytes could not be put back into the note:"
                             << errorMessage(e);
    }
    co_return result;
}

void removeRecoveryTempFolder(const QString &tempPath) {
    const QFileInfo file(tempPath);
    const QDir folder = file.absoluteDir();
    if (!folder.dirName().startsWith(QStringLiteral("qx_recover_")))
        return; // only the folders this service made
    if (!QDir(folder.absolutePath()).removeRecursively())
        qWarning().noquote() << "[AttachmentRecovery] a temporary recovery folder could not be deleted";
}

QCoro::Task<AttachmentRecoveryResult> recoverMissingAttachment(EncryptedRepo &repo, std::optional<QString> vaultDir,
                                                               QString noteId, QString missingName,
                                                               std::optional<QString> notePassword) {
    AttachmentRecoveryService service(std::make_shared<EncryptedRepoRecoverySource>(repo, vaultDir));
    const AttachmentRecoveryResult found = co_await service.recover(noteId, missingName);
    EncryptedRepo *store = &repo;
    const QString name = missingName.trimmed();
    auto readCurrent = [store, noteId, name, notePassword]() -> QCoro::Task<std::optional<QByteArray>> {
        try {
            co_return co_await store->notes().readAttachment(noteId, name, notePassword);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AttachmentRecovery] the landed attachment does not read back:" << errorMessage(e);
            co_return std::nullopt;
        }
    };
    auto write = [store, noteId, name](QByteArray bytes) -> QCoro::Task<void> {
        (void)co_await store->saveAttachment(std::move(bytes), noteId, name, false);
    };
    AttachmentRecoveryResult landed = co_await landRecoveredInPlace(readCurrent, found, write);
    DiagnosticLog::instance().recordStorage(
        QStringLiteral("attachmentRecover"), attachmentRecoveryStatusName(landed.status), noteId, std::nullopt,
        QStringLiteral("rid=%1 candidates=%2 inPlace=%3")
            .arg(name)
            .arg(landed.candidateCount)
            .arg(landed.inPlace ? QStringLiteral("true") : QStringLiteral("false")));
    if (landed.inPlace && landed.tempPath) {
        removeRecoveryTempFolder(*landed.tempPath);
        landed.tempPath.reset();
    }
    co_return landed;
}

// ---------------------------------------------------------------- the vault as source

EncryptedRepoRecoverySource::EncryptedRepoRecoverySource(EncryptedRepo &repo, std::optional<QString> vaultDir)
    : m_repo(repo), m_vaultDir(std::move(vaultDir)) {}

QCoro::Task<QStringList> EncryptedRepoRecoverySource::listAttachmentNames(QString noteId) {
    co_return co_await m_repo.notes().listAttachmentNames(noteId);
}

QCoro::Task<QStringList> EncryptedRepoRecoverySource::listCandidateNoteIds() {
    QStringList ids;
    const QList<IndexRecord> live = co_await m_repo.list();
    const QList<IndexRecord> trashed = co_await m_repo.listTrash();
    for (const QList<IndexRecord> *records : {&live, &trashed})
        for (const IndexRecord &r : *records)
            if (!ids.contains(r.id))
                ids.append(r.id);
    co_return ids;
}

QCoro::Task<bool> EncryptedRepoRecoverySource::hasNotePassword(QString noteId) {
    co_return co_await m_repo.index().hasNotePassword(noteId);
}

QCoro::Task<QList<std::pair<QString, QString>>> EncryptedRepoRecoverySource::resourcesWithSha256(QString sha256) {
    QList<std::pair<QString, QString>> out;
    if (ResourceRegistryV1 *registry = m_repo.resourceRegistry()) {
        const QList<ResourceHolder> holders = co_await registry->findBySha256(sha256);
        for (const ResourceHolder &h : holders)
            out.append({h.noteId, h.resourceId});
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> EncryptedRepoRecoverySource::recordedSha256(QString resourceId) {
    ResourceRegistryV1 *registry = m_repo.resourceRegistry();
    if (!registry)
        co_return std::nullopt;
    const std::optional<ResourceEntryV1> entry = registry->get(resourceId);
    co_return entry ? entry->sha256 : std::nullopt;
}

QCoro::Task<QString> EncryptedRepoRecoverySource::writeTempFile(QString fileName, QByteArray bytes) {
    QString safeName = lastPathSegment(fileName);
    if (safeName.isEmpty() || safeName == QLatin1String(".") || safeName == QLatin1String(".."))
        safeName = QStringLiteral("attachment");
    // The plain copy stays inside the vault's own folder (never the shared temporary folder),
    // in a folder of a random name that only the owner can read.
    QString base = QDir::tempPath();
    if (m_vaultDir && !m_vaultDir->isEmpty()) {
        base = QDir(*m_vaultDir).filePath(QStringLiteral(".qx_staging"));
        if (!QDir().mkpath(base))
            throw IoError(QStringLiteral("Cannot create the vault's staging folder"));
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("qx_recover_XXXXXX")));
    if (!folder.isValid())
        throw IoError(QStringLiteral("Cannot create a temporary folder: ") + folder.errorString());
    folder.setAutoRemove(false);
    const QString path = QDir(folder.path()).filePath(safeName);
    QFile out(path);
    const bool opened = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (opened)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        QDir(folder.path()).removeRecursively();
        throw IoError(QStringLiteral("Cannot write the recovered copy: ") + why);
    }
    out.close();
    co_return path;
}

QCoro::Task<std::optional<QString>> EncryptedRepoRecoverySource::localAliasTarget(QString noteId, QString name) {
    try {
        co_return co_await m_repo.notes().attachmentAliasTarget(noteId, name, kNoPassword);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] the note's file is no readable alias:" << errorMessage(e);
        co_return std::nullopt;
    }
}

QCoro::Task<bool> EncryptedRepoRecoverySource::isReadableInNote(QString noteId, QString name) {
    try {
        const QByteArray bytes = co_await m_repo.notes().readAttachment(noteId, name, kNoPassword);
        co_return !bytes.isEmpty();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] the note's own file is unreadable:" << errorMessage(e);
        co_return false;
    }
}

QCoro::Task<QByteArray> EncryptedRepoRecoverySource::readAttachment(QString noteId, QString name) {
    co_return co_await m_repo.notes().readAttachment(noteId, name, kNoPassword);
}

QList<OrphanCandidate> EncryptedRepoRecoverySource::scanSyncDeletedBackups(const QString &name) const {
    QList<OrphanCandidate> out;
    if (!m_vaultDir)
        return out;
    const QDir backups(QDir(*m_vaultDir).filePath(QStringLiteral("daveruznotesBackups/notes/attachments")));
    if (!backups.exists())
        return out;
    const QString stem = name + kDeletedMark;
    for (const QFileInfo &noteDir : backups.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        const QDir dir(noteDir.absoluteFilePath());
        for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
            if (f.fileName().startsWith(stem))
                out.append(OrphanCandidate{noteDir.fileName(), f.absoluteFilePath()});
    }
    return out;
}

std::optional<QString> EncryptedRepoRecoverySource::parkedOrphanName(const QString &fileName, const QString &noteId) {
    const QString head = noteId + QLatin1Char('_');
    if (noteId.isEmpty() || !fileName.startsWith(head))
        return std::nullopt;
    QString rest = fileName.mid(head.size());
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        bool isInteger = false;
        (void)rest.mid(dot + 1).toLongLong(&isInteger);
        if (isInteger)
            rest.truncate(dot);
    }
    if (rest.endsWith(QStringLiteral(".enc")))
        rest.chop(4);
    return rest;
}

QList<OrphanCandidate> EncryptedRepoRecoverySource::scanTrashOrphans(const QString &name, const QStringList &noteIds) const {
    QList<OrphanCandidate> out;
    if (!m_vaultDir)
        return out;
    const QDir orphans(QDir(*m_vaultDir).filePath(QStringLiteral(".trash/orphans")));
    if (!orphans.exists())
        return out;
    for (const QFileInfo &f : orphans.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        for (const QString &id : noteIds) {
            const std::optional<QString> parked = parkedOrphanName(f.fileName(), id);
            if (!parked)
                continue;
            if (*parked == name)
                out.append(OrphanCandidate{id, f.absoluteFilePath()});
            break; // the first note id the name starts with decides
        }
    }
    return out;
}

QCoro::Task<QList<OrphanCandidate>> EncryptedRepoRecoverySource::listOrphanCandidates(QString name) {
    if (!m_vaultDir)
        co_return QList<OrphanCandidate>();
    QList<OrphanCandidate> out = scanSyncDeletedBackups(name);
    const QStringList ids = co_await listCandidateNoteIds();
    out += scanTrashOrphans(name, ids);
    co_return out;
}

QCoro::Task<std::optional<QByteArray>> EncryptedRepoRecoverySource::readOrphanCandidate(OrphanCandidate candidate,
                                                                                        QString name) {
    const QStringList present = co_await m_repo.notes().listAttachmentNames(candidate.noteId);
    if (present.contains(name)) {
        try {
            co_return co_await m_repo.notes().readAttachment(candidate.noteId, name, kNoPassword);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AttachmentRecovery] a returned orphan is unreadable:" << errorMessage(e);
            co_return std::nullopt;
        }
    }
    if (!m_vaultDir)
        co_return std::nullopt;
    const QString copy = m_repo.notes().attPath(candidate.noteId, name); // makes the note's folder
    if (QFileInfo::exists(copy))
        co_return std::nullopt; // never overwrite a file of that name
    std::optional<QByteArray> bytes;
    try {
        if (!QFile::copy(candidate.path, copy))
            throw IoError(QStringLiteral("Cannot copy the orphan candidate into its note"));
        bytes = co_await m_repo.notes().readAttachment(candidate.noteId, name, kNoPassword);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AttachmentRecovery] an orphan candidate does not open:" << errorMessage(e);
        bytes.reset();
    }
    if (QFileInfo::exists(copy) && !QFile::remove(copy))
        qWarning().noquote() << "[AttachmentRecovery] the temporary copy of an orphan could not be removed";
    co_return bytes;
}

} // namespace zd
