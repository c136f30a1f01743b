/*
 * Brings an older vault folder up to date in place, by moving loose files, deleting or encrypting
 * plaintext, and re-sealing boxes under another key. Work goes file by file inside nested try
 * blocks, so a failure is logged and the loop carries on. Two of the migrations share one marker
 * object: they load it whole, return early when their own flag is set, and write it back with that
 * flag added only when no file failed. The other two keep no flag and decide afresh from a file's
 * name or from which key opens its box. Keys are asked of the host at run time, and a null master
 * key ends the steps that need it before they touch a file.
 */
#include "services/vault/vault_migrations.h"

#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kIndexBakPrefix = QStringLiteral("index.json.enc.bak.");
const QString kMkBakPrefix = QStringLiteral("mk.json.bak.");
const QString kDecorationSuffix = QStringLiteral(".png.enc.json");

// A file that cannot be opened throws, so the caller's per-file catch logs it and leaves that file
// alone. An empty file is no error here and gives an empty array.
QByteArray readWhole(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return f.readAll();
}

// Moves the loose file onto the target; a target already there only deletes the loose one.
void moveLoose(const QString &from, const QString &to) {
    // This also finishes an earlier move whose copy succeeded but whose delete failed: the next
    // run finds the target and only has to remove the loose file.
    if (QFileInfo::exists(to)) {
        if (!QFile::remove(from))
            throw IoError(QStringLiteral("Cannot delete %1").arg(QFileInfo(from).fileName()));
        return;
    }
    // Neither rename nor copy creates missing folders. The result is not tested here, because a
    // folder that could not be made shows up as a failed copy below.
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (QFile::rename(from, to))
        return;
    // The source is deleted only after the copy has succeeded, so a failure at either step still
    // leaves the loose file in place.
    if (!QFile::copy(from, to))
        throw IoError(QStringLiteral("Cannot copy %1 into the key guard").arg(QFileInfo(from).fileName()));
    if (!QFile::remove(from))
        throw IoError(QStringLiteral("Cannot delete %1 after its copy").arg(QFileInfo(from).fileName()));
}

} // namespace

QString VaultMigrations::markerPath() const {
    return QDir(m_host.keyguardDir).filePath(QStringLiteral("migrations.json"));
}

// Failures to open, decrypt or parse end in an empty object rather than an exception. Callers then
// see no flag and run their migration again, which costs time but loses nothing.
QCoro::Task<Json> VaultMigrations::readMarker() const {
    const QString path = markerPath();
    if (!QFileInfo::exists(path))
        co_return Json::object();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        co_return Json::object();
    QByteArray text = f.readAll();
    f.close();
    // The content decides the form: a box is opened with the master key first, anything else goes
    // straight to the JSON parser.
    if (crypto::looksLikeBox(text)) {
        const crypto::SecretKey mk = m_host.masterKey();
        if (mk.isNull())
            co_return Json::object();
        try {
            const QByteArray key = mk.bytes();
            const QString box = QString::fromUtf8(text);
            QCoro::Task<QByteArray> opening = decryptBytesWithDek(key, box);
            text = co_await std::move(opening);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] the migration marker does not open, counted as empty:" << errorMessage(e);
            co_return Json::object();
        }
    }
    // An array or a bare number counts as empty too, since the callers index the result by string
    // key and that throws on a JSON value that is not an object.
    const std::optional<Json> j = parseJson(text);
    co_return j && j->is_object() ? *j : Json::object();
}

// Reports failure by a log line and false, never by throwing a standard exception. A lost write
// only means the flag is missing next time and the migration repeats.
QCoro::Task<bool> VaultMigrations::writeMarker(Json marker, const char *failureLine) const {
    try {
        const crypto::SecretKey mk = m_host.masterKey();
        if (mk.isNull())
            throw StateError(QStringLiteral("Vault not unlocked"));
        if (!QDir().mkpath(m_host.keyguardDir))
            throw IoError(QStringLiteral("Cannot create the key guard folder"));
        const QByteArray key = mk.bytes();
        const QByteArray plain = dumpJson(marker);
        QCoro::Task<QByteArray> sealing = sealWithDek(key, plain);
        const QByteArray box = co_await std::move(sealing);
        // Written whole through a temporary file: a torn marker would only make the
        // migrations run again, but a whole one costs nothing more.
        if (m_host.writeFileNow)
            m_host.writeFileNow(markerPath(), box);
        else
            writeFileAtomic(markerPath(), box);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QLatin1String(failureLine) + errorMessage(e);
    }
    co_return false;
}

bool VaultMigrations::isDecorationHealPending(const QString &keyguardDir) {
    try {
        // QDir takes an empty path for the current directory, so without this test a file of that
        // name in the working directory would count as the marker.
        if (keyguardDir.isEmpty())
            return false;
        return QFileInfo::exists(QDir(keyguardDir).filePath(QStringLiteral("decoration_heal_pending")));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] the decoration heal marker could not be tested:" << errorMessage(e);
        return false;
    }
}

QCoro::Task<void> VaultMigrations::migrateOldBackups() {
    try {
        const QDir root(m_host.root);
        // Listing a missing folder would just give an empty list and look like success; the throw
        // turns it into a logged failure.
        if (!root.exists())
            throw IoError(QStringLiteral("the vault folder cannot be listed"));
        // The listing is complete before the first move, so moving files out of the root does not
        // disturb the loop.
        const auto files = root.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System, QDir::Name);
        for (const QFileInfo &f : files) {
            if (!f.isFile() || f.isSymLink())
                continue;
            const QString name = f.fileName();
            QString target;
            // Index backups are renamed on the way, master key backups keep their name:
            // "index.json.enc.bak.5" becomes "5.enc" among the snapshots, while "mk.json.bak.5"
            // goes into the key guard unchanged.
            if (name.startsWith(kIndexBakPrefix))
                target = QDir(m_host.indexSnapshotsDir).filePath(name.mid(kIndexBakPrefix.size()) + QStringLiteral(".enc"));
            else if (name.startsWith(kMkBakPrefix))
                target = QDir(m_host.keyguardDir).filePath(name);
            else
                continue;
            try {
                moveLoose(f.absoluteFilePath(), target);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[Keyguard] a loose backup stays in the vault root:" << errorMessage(e);
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Keyguard] Migration of old .bak files failed: " + errorMessage(e);
    }
    // Nothing above awaits, so this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<void> VaultMigrations::migrateDerivedPlaintext() {
    if (m_host.masterKey().isNull())
        co_return;
    Json marker = co_await readMarker();
    // The contains test comes first because indexing a missing key would insert a null member into
    // the marker. Only the boolean true counts as done.
    if (marker.contains("derived_encryption_v1") && marker["derived_encryption_v1"] == true)
        co_return;
    bool failed = false;
    const QDir root(m_host.root);
    const QString derivedIndex = root.filePath(QStringLiteral("derived_index.json"));
    // This one is deleted without being converted; no encrypted blob is written from its content.
    if (QFileInfo::exists(derivedIndex)) {
        try {
            if (!QFile::remove(derivedIndex))
                throw IoError(QStringLiteral("the file cannot be deleted"));
            qInfo().noquote() << "[EncryptedRepo] Migrated: deleted plaintext derived_index.json";
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] Migrate derived_index.json failed: " + errorMessage(e);
            failed = true;
        }
    }
    const std::pair<const char *, const char *> pairs[] = {{"derived/ai_topic_cache.json", "derived/ai_topic_cache"},
                                                           {"derived/agent_audit.json", "derived/agent_audit"}};
    for (const auto &[rel, blob] : pairs) {
        const QString path = root.filePath(QLatin1String(rel));
        if (!QFileInfo::exists(path))
            continue;
        try {
            const QByteArray text = readWhole(path);
            // Text that does not parse is neither encrypted nor deleted. It sets failed, which
            // withholds the flag, so the file is tried again on the next run.
            if (!parseJson(text))
                throw FormatError(QStringLiteral("not valid JSON"));
            // The encrypted blob is written before the plaintext goes, so a failed write leaves
            // the original file untouched.
            QCoro::Task<void> writing = m_host.writeVaultBlob(QLatin1String(blob), text);
            co_await std::move(writing);
            if (!QFile::remove(path))
                throw IoError(QStringLiteral("the plaintext file cannot be deleted"));
            qInfo().noquote() << QStringLiteral("[EncryptedRepo] Migrated: %1 → %2.enc.json").arg(QLatin1String(rel), QLatin1String(blob));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EncryptedRepo] Migrate %1 failed: %2").arg(QLatin1String(rel), errorMessage(e));
            failed = true;
        }
    }
    if (failed)
        co_return;
    marker["derived_encryption_v1"] = true;
    marker["derived_encryption_v1_ts"] = QDateTime::currentMSecsSinceEpoch();
    co_await writeMarker(std::move(marker), "[EncryptedRepo] Write migration marker failed: ");
}

QCoro::Task<void> VaultMigrations::migrateV1BlobsToV2() {
    const crypto::SecretKey mk = m_host.masterKey();
    const crypto::SecretKey dek = m_host.vaultDek();
    // Both keys are needed: the old box opens under the master key and the new one is sealed under
    // the vault data key.
    if (mk.isNull() || dek.isNull())
        co_return;
    Json marker = co_await readMarker();
    if (marker.contains("derived_encryption_v2") && marker["derived_encryption_v2"] == true)
        co_return;
    bool failed = false;
    const QDir root(m_host.root);
    for (const char *key : {"derived_index", "derived/ai_topic_cache", "derived/agent_audit"}) {
        const QString file = root.filePath(QLatin1String(key) + QStringLiteral(".enc.json"));
        if (!QFileInfo::exists(file))
            continue;
        try {
            const QString box = QString::fromUtf8(readWhole(file));
            const QByteArray dekBytes = dek.bytes();
            const QByteArray mkBytes = mk.bytes();
            // The outcome is carried in a flag because C++ forbids co_await inside a catch
            // handler, so the attempt with the master key has to stand after it.
            bool current = false;
            try {
                QCoro::Task<QByteArray> opening = decryptBytesWithDek(dekBytes, box);
                (void)co_await std::move(opening);
                current = true;
            } catch (const std::exception &) {
                // not under the vault data key: the older form, tried with the master key
            }
            if (current)
                continue;
            // A box that opens under neither key throws here, reaches the outer catch and keeps
            // the flag from being set; its file stays as it was.
            QCoro::Task<QByteArray> opening = decryptBytesWithDek(mkBytes, box);
            QByteArray plain = co_await std::move(opening);
            QCoro::Task<QByteArray> sealing = sealWithDek(dekBytes, plain);
            const QByteArray sealed = co_await std::move(sealing);
            crypto::wipe(plain);
            QCoro::Task<void> writing = m_host.writeAtomic(file, sealed);
            co_await std::move(writing);
            qInfo().noquote() << "[EncryptedRepo] Migrated v1→v2: " + QLatin1String(key);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EncryptedRepo] Migrate v1→v2 %1 failed: %2").arg(QLatin1String(key), errorMessage(e));
            failed = true;
        }
    }
    if (failed)
        co_return;
    marker["derived_encryption_v2"] = true;
    marker["derived_encryption_v2_ts"] = QDateTime::currentMSecsSinceEpoch();
    try {
        const QByteArray raw = dek.bytes();
        // The fingerprint is the first 16 hex digits, that is 8 bytes, of the key's SHA-256. It is
        // extra information: when it cannot be made, the flag is still written without it.
        if (raw.size() == crypto::kKeyBytes)
            marker["derived_encryption_v2_dek_fp"] = toStd(QString::fromLatin1(crypto::sha256(raw).toHex()).left(16));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] the vault data key's fingerprint is left out of the marker:" << errorMessage(e);
    }
    co_await writeMarker(std::move(marker), "[EncryptedRepo] Write v2 migration marker failed: ");
}

QCoro::Task<void> VaultMigrations::migrateDecorationBlobsToMk() {
    const crypto::SecretKey mk = m_host.masterKey();
    const QString folder = QDir(m_host.root).filePath(QStringLiteral("decoration_blobs"));
    if (mk.isNull() || !QFileInfo(folder).isDir())
        co_return;
    const crypto::SecretKey dek = m_host.vaultDek();
    static const QRegularExpression hexName(QStringLiteral("^[0-9a-f]{64}$"));
    int migrated = 0, alreadyMk = 0, otherDevice = 0;
    const auto files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        if (!f.isFile() || !name.endsWith(kDecorationSuffix))
            continue;
        // The suffix has 13 characters, so a fitting name of 77 leaves the 64 hex digits. The size
        // is tested besides the pattern because "$" also matches before a trailing newline.
        const QString hash = name.chopped(kDecorationSuffix.size());
        if (hash.size() != 64 || !hexName.match(hash).hasMatch())
            continue;
        try {
            const QString box = QString::fromUtf8(readWhole(f.absoluteFilePath()));
            const QByteArray mkBytes = mk.bytes();
            bool underMk = false;
            // The master key is tried first, so a blob already moved costs one decryption and is
            // not written again.
            try {
                QCoro::Task<QByteArray> opening = decryptBytesWithDek(mkBytes, box);
                (void)co_await std::move(opening);
                underMk = true;
            } catch (const std::exception &) {
                // not under the master key
            }
            if (underMk) {
                ++alreadyMk;
                continue;
            }
            // Without a data key the blob cannot be opened here; it is counted and left for a
            // later run.
            if (dek.isNull()) {
                ++otherDevice;
                continue;
            }
            QByteArray plain;
            const QByteArray dekBytes = dek.bytes();
            try {
                QCoro::Task<QByteArray> opening = decryptBytesWithDek(dekBytes, box);
                plain = co_await std::move(opening);
            } catch (const std::exception &) {
                ++otherDevice; // another device's data key, or damaged: left as it is
                continue;
            }
            // The first 24 hex digits give a 12-byte nonce, so the same name yields the same nonce
            // on each run. The check for pure hex matters here, as fromHex skips invalid
            // characters and would return fewer bytes.
            const QByteArray nonce = QByteArray::fromHex(hash.left(24).toLatin1());
            const QString sealed = encryptBytesWithDekDeterministic(mkBytes, plain, nonce);
            crypto::wipe(plain);
            QCoro::Task<void> writing = m_host.writeAtomic(f.absoluteFilePath(), sealed.toUtf8());
            co_await std::move(writing);
            ++migrated;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EncryptedRepo] decoration blob migrate skipped %1…: %2")
                                        .arg(hash.left(16), errorMessage(e));
        }
    }
    // A run that found only blobs already under the master key stays silent.
    if (migrated >= 1 || otherDevice >= 1)
        qInfo().noquote() << QStringLiteral("[EncryptedRepo] decoration blob migration: migrated=%1, already_mk=%2, other_device=%3")
                                 .arg(migrated)
                                 .arg(alreadyMk)
                                 .arg(otherDevice);
}

// The steps must not overlap: the first two each read, extend and rewrite the same marker, and
// running them together could lose one flag. Blobs written by the first are also in place when the
// second looks at them.
QCoro::Task<void> VaultMigrations::runAfterUnlock() {
    co_await migrateDerivedPlaintext();
    co_await migrateV1BlobsToV2();
    co_await migrateDecorationBlobsToMk();
}

} // namespace zd
