/*
 * Answers the questions that come up before a cloud vault is joined: whether its metadata can be
 * fetched, whether a password opens it, what label it carries and which local folder to use. The
 * network checks download to a temporary file through a callback, then remove it after success or
 * a caught failure. The password and label checks share one path: derive the key from the local
 * mk.json, fetch vault_meta.enc and open it with that key. The folder planning is separate and
 * takes its disk check as a callback.
 */
#include "services/sync_join/cloud_join_checks.h"

#include "core/sync/cloud_registry.h"
#include "core/sync/sync_errors.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace zd::sync {
namespace {

// Also runs when nothing was downloaded, so absent files are skipped; a file that cannot be
// removed is only logged and does not change the caller's result.
void cleanUp(const QString &temp) {
    for (const QString &path : {temp, temp + QStringLiteral(".sync.tmp")}) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            qWarning().noquote() << "[CloudJoin] cannot remove temporary file" << path;
    }
}

// A not-found proves absence only as an HttpError without the text "remote listing incomplete";
// with that text the file may still exist, so callers treat it like other failures.
bool isPlain404(const std::exception &e) {
    return dynamic_cast<const HttpError *>(&e) && isNotFound(e) &&
           !errorMessage(e).contains(QLatin1String("remote listing incomplete"));
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

void makeFolderOf(const QString &file) {
    const QString dir = QFileInfo(file).absolutePath();
    if (!makeOwnerOnlyPath(dir))
        throw IoError(QStringLiteral("Cannot create folder %1").arg(dir));
}

// Raises when the file cannot be read or does not hold a JSON object; both callers await it inside
// their try block.
QCoro::Task<QByteArray> masterKeyFrom(QString mkJsonFile, QString password) {
    const auto mk = parseJson(readFile(mkJsonFile));
    if (!mk || !mk->is_object())
        throw FormatError(QStringLiteral("mk.json is not a JSON object"));
    auto params = MkParams::fromJson(*mk);
    co_return co_await deriveMkFromParams(password, params);
}

// Opens the sealed text with the key; a text in the clear is refused, it proves no key.
QByteArray openSealed(const QByteArray &key, const QByteArray &text) {
    return crypto::openBox(key, text.trimmed());
}

} // namespace

QCoro::Task<CloudClonePreflight> preflightCloudClone(MetaDownload downloadMeta, RemoteNotesListing listRemoteNotes,
                                                     QString tempFile) {
    // C++ does not allow co_await inside a catch block, so the handler only records the outcome
    // here and the listing runs after it.
    bool missing = false;
    try {
        makeFolderOf(tempFile);
        co_await downloadMeta(tempFile);
        cleanUp(tempFile);
        co_return CloudClonePreflight::verifyAgainstMeta;
    } catch (const std::exception &e) {
        missing = isPlain404(e);
        if (!missing)
            qWarning().noquote() << "[CloudJoin] preflight: cannot fetch vault_meta.enc:" << errorMessage(e);
    }
    cleanUp(tempFile);
    if (!missing)
        co_return CloudClonePreflight::blockUnknown;
    try {
        const QStringList names = co_await listRemoteNotes();
        // One name ending in .json.enc is enough: notes without metadata block the clone, whereas
        // other names, or none, still count as an empty vault.
        for (const QString &name : names)
            if (name.endsWith(QLatin1String(".json.enc")))
                co_return CloudClonePreflight::blockMissingMeta;
        co_return CloudClonePreflight::confirmEmptyVault;
    } catch (const std::exception &e) {
        // A plain 404 for the listing itself is read as no notes; other errors leave the state
        // unknown and block.
        if (isPlain404(e))
            co_return CloudClonePreflight::confirmEmptyVault;
        qWarning().noquote() << "[CloudJoin] preflight: cannot list the notes:" << errorMessage(e);
    }
    co_return CloudClonePreflight::blockUnknown;
}

QCoro::Task<std::optional<QString>> verifyVaultPasswordViaCloudMeta(RemoteFileDownload download, QString mkJsonFile,
                                                                   QString newerVersionMessage, QString password,
                                                                   QString workDir, QString remoteVaultPath,
                                                                   QString wrongPasswordMessage) {
    const QString temp = QDir(workDir).filePath(QStringLiteral("verify.tmp"));
    bool unsupported = false;
    try {
        const QByteArray key = co_await masterKeyFrom(mkJsonFile, password);
        makeFolderOf(temp);
        bool absent = false;
        try {
            co_await download(remoteVaultPath + QStringLiteral("/vault_meta.enc"), temp);
        } catch (const std::exception &e) {
            if (!isPlain404(e))
                throw;
            absent = true;
        }
        // The opened text is dropped, since the check rests only on whether opening raises an
        // exception.
        if (!absent)
            (void)openSealed(key, readFile(temp));
        cleanUp(temp);
        co_return std::nullopt;
    } catch (const UnsupportedKdfException &e) {
        qWarning().noquote() << "[CloudJoin] unsupported key derivation:" << e.toString();
        // Remembered apart from the other failures, so that the end returns newerVersionMessage
        // rather than wrongPasswordMessage.
        unsupported = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CloudJoin] password not verified:" << errorMessage(e);
    }
    cleanUp(temp);
    co_return unsupported ? newerVersionMessage : wrongPasswordMessage;
}

QCoro::Task<std::optional<QString>> readVaultLabelFromCloudMeta(RemoteFileDownload download, QString mkJsonFile,
                                                               QString password, QString workDir,
                                                               QString remoteVaultPath) {
    const QString temp = QDir(workDir).filePath(QStringLiteral("label.tmp"));
    // Stands outside the try, so a folder that cannot be created raises to the caller; later
    // standard exceptions only leave the label unset.
    makeFolderOf(temp);
    std::optional<QString> label;
    try {
        const QByteArray key = co_await masterKeyFrom(mkJsonFile, password);
        co_await download(remoteVaultPath + QStringLiteral("/vault_meta.enc"), temp);
        const auto doc = parseJson(openSealed(key, readFile(temp)));
        // contains() has to come before the subscript: on a const Json, operator[] with an absent
        // key is undefined behaviour.
        if (doc && doc->is_object() && doc->contains("vaultLabel") && (*doc)["vaultLabel"].is_string()) {
            const QString text = fromStd((*doc)["vaultLabel"].get<std::string>()).trimmed();
            if (!text.isEmpty())
                label = text;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CloudJoin] no vault label:" << errorMessage(e);
    }
    cleanUp(temp);
    co_return label;
}

// Gives one path per name, in the order of the names. With nothing taken on disk, and names that
// sanitising leaves alone, "Work", "work", "Work" become "Work", "work (2)", "Work (3)".
QStringList planMultiJoinLocalPaths(const QStringList &names, const std::function<bool(const QString &)> &isTaken,
                                    const QString &parentDir) {
    QSet<QString> used;
    QStringList out;
    const QDir parent(parentDir);
    for (const QString &name : names) {
        QString base = sanitizeVaultDisplayName(name);
        // A name of dots alone would name the parent folder or a hidden one.
        if (base.count(QLatin1Char('.')) == base.size())
            base = QStringLiteral("Untitled");
        QString candidate = base;
        // Comparing in lower case keeps the planned folders apart on file systems that ignore
        // case; an empty isTaken skips the disk check.
        for (int n = 2; used.contains(candidate.toLower()) || (isTaken && isTaken(parent.filePath(candidate))); ++n)
            candidate = base + QStringLiteral(" (%1)").arg(n);
        used.insert(candidate.toLower());
        out << parent.filePath(candidate);
    }
    return out;
}

QString planJoinLocalPath(const QString &name, const std::function<bool(const QString &)> &isTaken,
                          const QString &parentDir) {
    return planMultiJoinLocalPaths({name}, isTaken, parentDir).constFirst();
}

// A path is free when nothing exists there or when it is a readable, empty folder; a plain file
// counts as taken.
bool joinFolderTaken(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isDir())
        return true;
    QDir dir(path);
    // An unreadable folder would list as empty and look free, so it is ruled out before the
    // listing.
    if (!dir.isReadable())
        return true;
    // Hidden and system entries count too, so a folder holding only a dot file is taken.
    return !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// The returned check holds the key by value and answers yes or no: a null key or a non-object wrap
// gives false without an unwrap, and a standard exception from unwrapping is logged and gives
// false.
std::function<bool(const Json &wrap)> mkWrapOpensWith(crypto::SecretKey masterKey) {
    return [masterKey](const Json &wrap) {
        if (masterKey.isNull() || !wrap.is_object())
            return false;
        try {
            (void)unwrapDekNow(masterKey.bytes(), Wrapped::fromJson(wrap));
            return true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultMeta] a key wrap does not open with the vault key:" << errorMessage(e);
            return false;
        }
    };
}

} // namespace zd::sync
