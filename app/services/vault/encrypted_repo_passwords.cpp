// The store's password work: the recovery key, master password changes and the move to
// Argon2id, note passwords, and the check of a password against a closed vault folder.
#include "services/vault/encrypted_repo.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_files.h"

#include "services/vault/recovery_key.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_io.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// One value for the whole process, kept in a function-local static. Zero means no override:
// newMkFor uses the value only when it is above 0.
qint64 &newMkIterationsOverride() {
    static qint64 iterations = 0;
    return iterations;
}

QString passwordIncorrect() {
    return S::current().services_password_incorrect_or_canceled();
}

QString damagedRecovery(const QString &what) {
    return S::current().services_recovery_entry_damaged(what);
}

// Looks at the files directly in the directory, hidden ones included, and does not descend into
// subfolders. A missing directory has no entries and gives false.
bool anyFileEndingWith(const QString &dir, const QStringList &suffixes) {
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        for (const QString &s : suffixes)
            if (name.endsWith(s))
                return true;
    }
    return false;
}

// A failed read is logged and becomes empty bytes, so one unreadable file does not end the
// key-guard scans that call this.
QByteArray readFileOrEmpty(const QString &path) {
    try {
        return vaultio::readAll(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EncryptedRepo] reading " + QFileInfo(path).fileName() + " failed: " + errorMessage(e);
        return QByteArray();
    }
}

// Whether the key opens the sealed data key or one of the index snapshots of the folder.
bool keyOpensKeyGuard(const QString &root, const QByteArray &key) {
    const QDir guard(QDir(root).filePath(QStringLiteral(".keyguard")));
    const QString dekFile = guard.filePath(QStringLiteral("vault.dek.sealed"));
    if (QFileInfo::exists(dekFile)) {
        try {
            // The unwrapped key is thrown away: coming back without an exception is the proof that
            // the key fits.
            if (const auto w = parseJson(readFileOrEmpty(dekFile)); w && w->is_object()) {
                (void)unwrapDekNow(key, Wrapped::fromJson(*w));
                return true;
            }
        } catch (const crypto::AuthenticationError &) {
            // not this key: the snapshots may still tell
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] the sealed data key is damaged, the snapshots are tried: " +
                                        errorMessage(e);
        }
    }
    // Reached when the sealed data key is absent, is not a JSON object or did not open. One
    // snapshot that opens is enough for true; one that fails only moves the loop on.
    QDirIterator it(guard.filePath(QStringLiteral("index_snapshots")), QDir::Files);
    while (it.hasNext()) {
        const QByteArray bytes = readFileOrEmpty(it.next());
        if (!crypto::looksLikeBox(bytes))
            continue;
        try {
            (void)crypto::openBox(key, bytes);
            return true;
        } catch (const crypto::AuthenticationError &) {
            // not this key
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] an index snapshot is damaged: " + errorMessage(e);
        }
    }
    return false;
}

// Asks only whether sealed state is present, so no key is needed. keyFitsFolder uses the answer
// twice: to tell an unused folder from a vault that lost its index, and to refuse a plain index
// beside sealed state.
bool keyGuardHoldsEncryptedState(const QString &root) {
    const QDir guard(QDir(root).filePath(QStringLiteral(".keyguard")));
    if (QFileInfo::exists(guard.filePath(QStringLiteral("vault.dek.sealed"))))
        return true;
    QDirIterator it(guard.filePath(QStringLiteral("index_snapshots")), QDir::Files);
    while (it.hasNext())
        if (crypto::looksLikeBox(readFileOrEmpty(it.next())))
            return true;
    return false;
}

// The password's key against the folder, without the offer; raises on anything unusable.
QCoro::Task<bool> keyFitsFolder(QString root, QByteArray key) {
    const QDir dir(root);
    const QString indexFile = dir.filePath(QStringLiteral("index.json.enc"));
    if (!QFileInfo::exists(indexFile)) {
        // A folder that still holds notes or key-guard state is a vault that lost its
        // index: the key must open what is there, as the open demands.
        const QStringList noteSuffixes{QStringLiteral(".json.enc"), QStringLiteral(".md.enc")};
        const bool hasNotes = anyFileEndingWith(dir.filePath(QStringLiteral("notes")), noteSuffixes) ||
                              anyFileEndingWith(dir.filePath(QStringLiteral(".trash")), noteSuffixes);
        // With no notes and no sealed state there is nothing the key could contradict, so any key
        // is accepted.
        if (!hasNotes && !keyGuardHoldsEncryptedState(root))
            co_return true;
        // If there are notes but nothing in the key guard opens, the answer is false, because no
        // key can be confirmed.
        co_return keyOpensKeyGuard(root, key);
    }
    const QByteArray bytes = vaultio::readAll(indexFile);
    if (crypto::looksLikeBox(bytes)) {
        try {
            (void)co_await decryptBytesWithDek(key, QString::fromUtf8(bytes));
            co_return true;
        } catch (const crypto::AuthenticationError &) {
            co_return false; // a damaged index is raised, and reported by the caller
        }
    }
    // The older unencrypted form counts only in a vault whose index was never encrypted.
    if (keyGuardHoldsEncryptedState(root))
        co_return false;
    // The plain index is tried as JSON first and then as base64 around JSON. The bytes are trimmed
    // because the strict decoding would stop at a trailing newline.
    std::optional<Json> parsed = parseJson(bytes);
    if (!parsed)
        if (auto decoded = QByteArray::fromBase64Encoding(bytes.trimmed(), QByteArray::AbortOnBase64DecodingErrors))
            parsed = parseJson(*decoded);
    if (!parsed || !parsed->is_object())
        co_return false;
    // Without an items array there is no wrap to test the key on, so the index counts as fitting.
    if (!parsed->contains("items") || !(*parsed)["items"].is_array())
        co_return true;
    for (const Json &item : (*parsed)["items"]) {
        // Records without a master-key wrap are passed over, and the first one that has a wrap
        // decides. With three records of which only the second and third are wrapped, the second
        // is tested and the third is never looked at.
        if (!item.is_object() || !item.contains("wraps") || !item["wraps"].is_object() || !item["wraps"].contains("mk"))
            continue;
        (void)unwrapDekNow(key, Wrapped::fromJson(item["wraps"]["mk"])); // a wrong key raises
        co_return true;
    }
    // Nothing in a never-encrypted index is sealed under any key: the open takes it too.
    co_return true;
}

QString relativeTo(const QString &root, const QString &path) {
    return QDir(root).relativeFilePath(path);
}

// Matches names of 64 lowercase hex digits followed by .png.enc.json. reEncryptDecorationBlobs
// relies on this form, since it cuts the nonce out of the leading digits.
const QRegularExpression &decorationBlobName() {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}\\.png\\.enc\\.json$"));
    return re;
}

} // namespace

// ---------------------------------------------------------------- password check

QCoro::Task<bool> EncryptedRepo::verifyPasswordForVault(QString vaultPath, QString password) {
    // Every standard exception raised in here ends as false. An authentication error is the
    // ordinary wrong password and stays out of the log; other errors are logged, so a damaged
    // vault can be told from a mistyped password.
    try {
        // Made absolute and cleaned, so different spellings of a folder give one root: /a/b/../v
        // becomes /a/v.
        const QString root = QDir::cleanPath(QFileInfo(vaultPath).absoluteFilePath());
        const QString mkFile = QDir(root).filePath(QStringLiteral("mk.json"));
        if (!QFileInfo::exists(mkFile))
            co_return false;
        const auto mkJson = parseJson(vaultio::readAll(mkFile));
        if (!mkJson || !mkJson->is_object())
            co_return false;
        const std::shared_ptr<const MkParams> params = MkParams::fromJson(*mkJson);
        QByteArray key = co_await deriveMkFromParams(password, params);
        const bool fits = co_await keyFitsFolder(root, key);
        // The offer has to come before the wipe below, which clears this copy of the key. A key
        // that does not fit is wiped without being offered.
        if (fits)
            VaultOpenSession::offerVerifiedMk(root, *params, password, key);
        crypto::wipe(key);
        co_return fits;
    } catch (const std::exception &e) {
        if (!dynamic_cast<const crypto::AuthenticationError *>(&e))
            qWarning().noquote() << "[EncryptedRepo] verifyPasswordForVault: " + errorMessage(e);
        co_return false;
    }
}

// ---------------------------------------------------------------- recovery key

std::optional<QString> EncryptedRepo::recoveryWrappedMk() const {
    // Gives the stored base64 text without decoding it. A missing or malformed entry is simply
    // nullopt here, whereas unwrapMkWithRecoveryMap raises on a malformed one.
    if (m_recoveryJson.isEmpty())
        return std::nullopt;
    const auto j = parseJson(m_recoveryJson);
    if (!j || !j->is_object() || !j->contains("wrapped_mk") || !(*j)["wrapped_mk"].is_string())
        return std::nullopt;
    return fromStd((*j)["wrapped_mk"].get<std::string>());
}

// Seals the current master key under a key derived from a fresh random secret and stores the
// result through writeMkJson. The entry holds the salt, the iterations and the wrap but not the
// secret, so the returned text is the caller's one chance to show it.
QCoro::Task<QString> EncryptedRepo::setupRecoveryKey() {
    if (m_mk.isNull())
        throw StateError(QStringLiteral("MK not unlocked"));
    const crypto::SecretKey mk = m_mk;
    QByteArray secret = RecoveryKey::generate();
    const QByteArray salt = randBytes(16);
    // The derivation takes the base64 text of the secret, not its raw bytes.
    // unwrapMkWithRecoveryMap builds the same text; if the two differed, existing recovery keys
    // would stop opening their wrap.
    QByteArray kek = co_await deriveMk(QString::fromLatin1(secret.toBase64()), QString::fromLatin1(salt.toBase64()),
                                       kRecoveryIterations);
    const crypto::GcmSealed sealed = crypto::aesGcmEncrypt(kek, mk.bytes());
    crypto::wipe(kek);
    Json recovery = Json::object();
    recovery["salt"] = toStd(QString::fromLatin1(salt.toBase64()));
    recovery["iter"] = kRecoveryIterations;
    recovery["kdf"] = "pbkdf2-hmac-sha256";
    // Nonce, ciphertext and tag are joined in this order without separators, and
    // unwrapMkWithRecoveryMap cuts them apart again by length. A change of order needs the same
    // change there.
    recovery["wrapped_mk"] = toStd(QString::fromLatin1((sealed.nonce + sealed.ct + sealed.tag).toBase64()));

    // writeMkJson takes no arguments, so the new entry has to be in the members before the call.
    // The old values are kept to undo that if the write fails.
    const QByteArray previous = m_recoveryJson;
    const qint64 previousVersion = m_wrapsVersion;
    m_recoveryJson = dumpJson(recovery);
    m_wrapsVersion = 2;
    m_keyGuard.backupMk();
    try {
        co_await writeMkJson();
    } catch (...) {
        // The file keeps the previous entry; so does the store.
        m_recoveryJson = previous;
        m_wrapsVersion = previousVersion;
        crypto::wipe(secret);
        throw;
    }
    // The text must be encoded before the wipe clears the secret.
    const QString text = RecoveryKey::encode(secret);
    crypto::wipe(secret);
    co_return text;
}

// Tells two failures apart: nullopt when the vault has no recovery entry or the typed text does
// not decode, and an exception when the stored entry itself is malformed.
QCoro::Task<std::optional<crypto::SecretKey>> EncryptedRepo::unwrapMkWithRecoveryKey(QString text) {
    if (m_recoveryJson.isEmpty())
        co_return std::nullopt;
    const std::optional<QByteArray> secret = RecoveryKey::decode(text.trimmed());
    if (!secret)
        co_return std::nullopt;
    const auto recovery = parseJson(m_recoveryJson);
    if (!recovery)
        throw FormatError(damagedRecovery(QStringLiteral("not JSON")));
    co_return co_await unwrapMkWithRecoveryMap(*recovery, *secret);
}

QCoro::Task<std::optional<crypto::SecretKey>> EncryptedRepo::unwrapMkWithRecoveryMap(Json recovery, QByteArray secret) {
    // Every field is checked before anything is derived: a hostile entry costs nothing.
    if (!recovery.is_object())
        throw FormatError(damagedRecovery(QStringLiteral("not an object")));
    if (!recovery.contains("salt") || !recovery["salt"].is_string())
        throw FormatError(damagedRecovery(QStringLiteral("salt must be a text")));
    if (!recovery.contains("iter") || !recovery["iter"].is_number())
        throw FormatError(damagedRecovery(QStringLiteral("iter must be a number")));
    if (!recovery.contains("wrapped_mk") || !recovery["wrapped_mk"].is_string())
        throw FormatError(damagedRecovery(QStringLiteral("wrapped_mk must be a text")));
    // The range is tested on the double, before the cast, because converting a double that does
    // not fit into qint64 is undefined behaviour. The finite test is needed as well, since NaN
    // would pass both comparisons.
    const double rawIter = recovery["iter"].get<double>();
    if (!std::isfinite(rawIter) || rawIter < MkKdfParams::kMinIterations || rawIter > MkKdfParams::kMaxIterations)
        throw KdfParamsOutOfRange(damagedRecovery(QStringLiteral("iter=") + fromStd(recovery["iter"].dump())));
    // The cast drops a fraction, so an in-range 250000.7 derives with 250000 iterations.
    const qint64 iterations = static_cast<qint64>(rawIter);
    const QString saltText = fromStd(recovery["salt"].get<std::string>());
    // The decoded salt serves only for this check of form and length; the derivation below gets
    // the text. The strict option makes a stray character an error instead of skipping it.
    const auto salt = QByteArray::fromBase64Encoding(saltText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.size() < 8)
        throw KdfParamsOutOfRange(damagedRecovery(QStringLiteral("salt")));
    const auto wrapDecoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(recovery["wrapped_mk"].get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
    if (!wrapDecoded)
        throw FormatError(damagedRecovery(QStringLiteral("wrapped_mk is not base64")));
    const QByteArray wrapBytes = wrapDecoded.decoded;
    const QByteArray *wrap = &wrapBytes;

    // Must repeat the derivation of setupRecoveryKey exactly: base64 text of the secret, salt
    // text, stored iterations. The local secret is wiped as soon as the derivation is done.
    QByteArray kek = co_await deriveMk(QString::fromLatin1(secret.toBase64()), saltText, iterations);
    crypto::wipe(secret);
    // A shorter wrap cannot hold both nonce and tag, and the cuts below would overlap. Exactly
    // this length still passes, with an empty ciphertext, which cannot yield a key of the required
    // size.
    if (wrap->size() < crypto::kNonceBytes + crypto::kTagBytes) {
        crypto::wipe(kek);
        co_return std::nullopt;
    }
    crypto::GcmSealed sealed;
    sealed.nonce = wrap->left(crypto::kNonceBytes);
    sealed.tag = wrap->right(crypto::kTagBytes);
    // What lies between nonce and tag. GCM does not change the length, so for a wrap from
    // setupRecoveryKey this part is as long as the master key.
    sealed.ct = wrap->mid(crypto::kNonceBytes, wrap->size() - crypto::kNonceBytes - crypto::kTagBytes);
    std::optional<crypto::SecretKey> out;
    try {
        QByteArray mk = crypto::aesGcmDecrypt(kek, sealed);
        // Authentication shows that the secret fits the wrap, not that the content is a key, so
        // the length is checked too. On a mismatch the result stays nullopt.
        if (mk.size() == crypto::kKeyBytes)
            out = crypto::SecretKey(mk);
        else
            qWarning().noquote() << "[Recovery] the recovery wrap holds no master key";
        crypto::wipe(mk);
    } catch (const crypto::AuthenticationError &) {
        // not the key of this vault
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recovery] opening the recovery wrap failed: " + errorMessage(e);
    }
    crypto::wipe(kek);
    co_return out;
}

// ---------------------------------------------------------------- master password

void EncryptedRepo::setNewMkIterationsForTesting(qint64 iterations) {
    newMkIterationsOverride() = iterations;
}

// Builds the key and the parameters that lead back to it, without touching the store. With
// Argon2id the key is random and the parameters are made around it; otherwise the key is itself
// the result of the derivation, so a new salt or password always means deriving a new key.
QCoro::Task<EncryptedRepo::NewMk> EncryptedRepo::newMkFor(QString password, bool argon2id) {
    NewMk out;
    if (argon2id) {
        out.mk = randBytes(crypto::kKeyBytes);
        out.params = co_await createArgon2idMkParams(password, out.mk);
        co_return out;
    }
    const QString salt = QString::fromLatin1(randBytes(16).toBase64());
    const qint64 iterations = newMkIterationsOverride() > 0 ? newMkIterationsOverride() : MkKdfParams::kDefaultIterations;
    out.mk = co_await deriveMk(password, salt, iterations);
    out.params = std::make_shared<MkKdfParams>(salt, iterations);
    co_return out;
}

// reEncryptDecorationBlobs writes this marker and rotationJournalTargets lists it, so both have to
// use the same path.
QString EncryptedRepo::decorationHealMarkerPath() const {
    return QDir(m_keyGuard.keyguardDir()).filePath(QStringLiteral("decoration_heal_pending"));
}

// Collects, relative to the vault root, files whose old copies the journal needs before
// rotateMasterKey rewrites them. The heal marker is listed too, although it may not exist yet when
// the journal begins.
QStringList EncryptedRepo::rotationJournalTargets() const {
    QStringList targets = rotationTagFileRelativePaths();
    targets << relativeTo(m_root, m_keyGuard.vaultDekSealedPath()) << relativeTo(m_root, decorationHealMarkerPath());
    const QDir blobs(QDir(m_root).filePath(QStringLiteral("decoration_blobs")));
    // The same listing flags and name test as in reEncryptDecorationBlobs, so the blobs journalled
    // are the blobs rewritten. Change both together.
    for (const QString &name : blobs.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (decorationBlobName().match(name).hasMatch())
            targets << QStringLiteral("decoration_blobs/") + name;
    targets << vaultBlobFiles();
    return targets;
}

// Walks the whole vault for names ending in .enc.json and returns sorted relative paths. Both the
// journal and reEncryptMkVaultBlobs take their list from here, so a folder excluded here is left
// out of both.
QStringList EncryptedRepo::vaultBlobFiles() const {
    static const QString kSuffix = QStringLiteral(".enc.json");
    QStringList out;
    const QDir root(m_root);
    QDirIterator it(m_root, {QStringLiteral("*") + kSuffix}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The path is made relative first because the folder tests below compare prefixes counted
        // from the vault root.
        const QString rel = root.relativeFilePath(it.next());
        // Decoration blobs have their own re-encryption; the key guard, the notes and the
        // trash hold no vault blobs.
        if (rel.startsWith(QLatin1String("decoration_blobs/")) || rel.startsWith(QLatin1String(".keyguard/")) ||
            rel.startsWith(QLatin1String("notes/")) || rel.startsWith(QLatin1String(".trash/")))
            continue;
        out << rel;
    }
    // Directory iteration has no guaranteed order; sorting makes the list the same from call to
    // call.
    out.sort();
    return out;
}

// Decides for each file by trying keys: one that opens with the data key stays as it is, one that
// opens with the old master key is sealed again, and one that opens with neither is logged and
// left untouched.
QCoro::Task<void> EncryptedRepo::reEncryptMkVaultBlobs(QByteArray oldMk, QByteArray newMk) {
    const QDir root(m_root);
    // An empty dek stands for a store without a loaded data key; the first attempt is then skipped
    // and the new master key does the sealing.
    const QByteArray dek = m_keyGuard.vaultDek().isNull() ? QByteArray() : m_keyGuard.vaultDek().bytes();
    for (const QString &rel : vaultBlobFiles()) {
        const QString file = root.filePath(rel);
        const QString box = QString::fromUtf8(vaultio::readAll(file));
        if (!dek.isEmpty()) {
            try {
                (void)co_await decryptBytesWithDek(dek, box);
                continue; // under the data key, which the change seals again as a whole
            } catch (const crypto::AuthenticationError &) {
                // not under the data key: the older form, under the master key
            } catch (const std::exception &e) {
                qWarning().noquote() << "[EncryptedRepo] reEncryptMkVaultBlobs: " + rel +
                                            " is damaged, left as it is: " + errorMessage(e);
                continue;
            }
        }
        QByteArray plain;
        try {
            plain = co_await decryptBytesWithDek(oldMk, box);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] reEncryptMkVaultBlobs: " + rel +
                                        " opens with neither key, left as it is: " + errorMessage(e);
            continue;
        }
        // With a data key present, an older file moves under it here instead of under the new
        // master key. At the next password change the first attempt above then opens it and it
        // needs no rewrite.
        const QString sealed = co_await encryptWithDek(dek.isEmpty() ? newMk : dek, plain);
        crypto::wipe(plain);
        // A failed write is passed on: the change is then rolled back.
        writeFileNow(file, sealed.toUtf8());
    }
}

// Changes only the wrapping of the data key, not the key itself, so files sealed under it stay
// readable without being rewritten.
QCoro::Task<void> EncryptedRepo::resealVaultDek(QByteArray oldMk, QByteArray newMk) {
    const QString file = m_keyGuard.vaultDekSealedPath();
    QByteArray dek = m_keyGuard.vaultDek().isNull() ? QByteArray() : m_keyGuard.vaultDek().bytes();
    // Without a loaded data key it is taken from the sealed file with the old master key. No file
    // means nothing to do, and a file that does not open is left in place without failing the
    // change.
    if (dek.isEmpty()) {
        if (!QFileInfo::exists(file))
            co_return;
        try {
            const auto w = parseJson(vaultio::readAll(file));
            if (!w || !w->is_object())
                throw FormatError(QStringLiteral("vault.dek.sealed is not JSON"));
            dek = unwrapDekNow(oldMk, Wrapped::fromJson(*w));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] resealVaultDek: the sealed data key did not open, left as it is: " +
                                        errorMessage(e);
            co_return;
        }
    }
    // Outside the try on purpose of control flow: a failure to write leaves this method and makes
    // rotateMasterKey roll back.
    writeFileNow(file, dumpJson(wrapDekNow(newMk, dek).toJson()));
}

QCoro::Task<void> EncryptedRepo::reEncryptDecorationBlobs(QByteArray oldMk, QByteArray newMk) {
    const QDir blobs(QDir(m_root).filePath(QStringLiteral("decoration_blobs")));
    if (!blobs.exists())
        co_return;
    // Written before the first blob is touched and removed only when no blob was skipped. A
    // leftover marker therefore means that the pass was cut short or that some blob did not open
    // with the old key.
    writeFileNow(decorationHealMarkerPath(), QByteArray());
    int skipped = 0;
    for (const QString &name : blobs.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (!decorationBlobName().match(name).hasMatch())
            continue;
        const QString file = blobs.filePath(name);
        QByteArray plain;
        try {
            plain = co_await decryptBytesWithDek(oldMk, QString::fromUtf8(vaultio::readAll(file)));
        } catch (const std::exception &e) {
            ++skipped;
            qWarning().noquote() << "[EncryptedRepo] reEncryptDecorationBlobs: skipped " + name.left(8) + "…: " +
                                        errorMessage(e);
            continue;
        }
        // The first 24 hex digits of the name give 12 bytes of nonce, so a blob keeps its nonce
        // across key changes while the key differs. The name must therefore stay as it is.
        const QByteArray nonce = QByteArray::fromHex(name.left(24).toLatin1());
        // A failed write is passed on: the change is then rolled back.
        writeFileNow(file, encryptBytesWithDekDeterministic(newMk, plain, nonce).toUtf8());
    }
    if (skipped == 0)
        vaultio::removePath(decorationHealMarkerPath());
}

QCoro::Task<void> EncryptedRepo::reEncryptTagFiles(QByteArray oldMk, QByteArray newMk) {
    // A tag file whose new form could not be written would stay under the old key, unreadable
    // once the change is done: such a failure fails the change, which the journal rolls back.
    auto failed = std::make_shared<QStringList>();
    // The inner lambda captures nothing and gets everything as parameters. Parameters are kept in
    // the coroutine frame, while captures would live in the temporary closure, which is gone once
    // the call has returned a suspended task.
    const TagFileWriter writer = [this, failed](QString path, QString text) {
        return [](EncryptedRepo *self, std::shared_ptr<QStringList> failures, QString p, QString t) -> QCoro::Task<void> {
            try {
                co_await self->atomicSavePublic(p, t);
            } catch (...) {
                // The name is noted before the exception goes on, so the check after the pass sees
                // the failure even if the code calling the writer handles the exception itself.
                failures->append(QFileInfo(p).fileName());
                throw;
            }
        }(this, failed, std::move(path), std::move(text));
    };
    // The new key comes before the old one in this call, the reverse of the other steps here. Both
    // are plain byte arrays, so the compiler would not notice a swap.
    co_await reEncryptVaultTagFiles(writer, newMk, oldMk, m_root);
    if (!failed->isEmpty()) {
        const QString message = QStringLiteral("tag files not re-encrypted: ") + failed->join(QStringLiteral(", "));
        qWarning().noquote() << "[EncryptedRepo] tag file re-encrypt failed: " + message;
        throw IoError(message);
    }
}

// Handles the files named by mkDirectRecordPaths, which are sealed directly under the master key.
// Paths that are not existing files are skipped.
QCoro::Task<void> EncryptedRepo::reEncryptMkDirectRecords(QByteArray oldMk, QByteArray newMk) {
    const QDir root(m_root);
    for (const QString &rel : VaultKeyGuard::mkDirectRecordPaths(m_root)) {
        const QString file = root.filePath(rel);
        if (!QFileInfo(file).isFile())
            continue;
        const QString box = QString::fromUtf8(vaultio::readAll(file));
        // The new key is tried first, so a record that has already been resealed is recognised and
        // left alone. Only an authentication error leads on to the old key; other errors mean
        // damage, and the file stays as it is.
        try {
            (void)co_await decryptBytesWithDek(newMk, box);
            continue; // already under the new key
        } catch (const crypto::AuthenticationError &) {
            // still under the old key
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] reEncryptMkDirectRecords: " + rel +
                                        " is damaged, left as it is: " + errorMessage(e);
            continue;
        }
        QByteArray plain;
        try {
            plain = co_await decryptBytesWithDek(oldMk, box);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] reEncryptMkDirectRecords: " + rel +
                                        " opens with neither key, left as it is: " + errorMessage(e);
            continue;
        }
        const QString sealed = co_await encryptWithDek(newMk, plain);
        // Not caught here, so a failed write reaches rotateMasterKey and undoes the change.
        writeFileNow(file, sealed.toUtf8());
    }
}

// Everything sealed under the old key is journalled with its old copy before the first
// byte changes, so an interruption anywhere rolls the whole vault back to the old key.
QCoro::Task<void> EncryptedRepo::rotateMasterKey(crypto::SecretKey oldMk, NewMk next,
                                                 std::optional<std::pair<QByteArray, std::shared_ptr<const MkFile>>> adopted) {
    // The state in memory is copied before anything changes. The journal covers the files, these
    // copies cover the members, and the two must go back together or memory and disk would
    // disagree about the key.
    const std::shared_ptr<const MkParams> oldParams = m_mkParams;
    const QByteArray oldRecovery = m_recoveryJson;
    const qint64 oldWrapsVersion = m_wrapsVersion;
    const std::optional<QString> oldHint = m_hint;
    const QList<IndexRecord> oldRecords = m_index.records();
    const crypto::SecretKey newMk(next.mk);
    // Wiped only after newMk has been built from it; from here on newMk is the one to use.
    crypto::wipe(next.mk);
    // Stays false if the backup or the start of the journal fails. No sealed file has been
    // rewritten at that point, so the roll-back is not called.
    bool journalBegun = false;
    // co_await is not allowed inside a catch handler, so the exception is stored and the roll-back
    // runs after the handler.
    std::exception_ptr failure;
    try {
        m_keyGuard.backupMk();
        m_keyGuard.beginRotationJournal(rotationJournalTargets());
        journalBegun = true;
        // These three steps run while m_mk still holds the old key, so they get both keys as
        // arguments.
        co_await resealVaultDek(oldMk.bytes(), newMk.bytes());
        co_await reEncryptDecorationBlobs(oldMk.bytes(), newMk.bytes());
        co_await reEncryptMkVaultBlobs(oldMk.bytes(), newMk.bytes());
        // Set before mk.json is written, since writeMkJson takes no parameters of its own.
        m_mkParams = next.params;
        if (adopted) {
            // The other device's recovery wrap already holds the new key.
            m_recoveryJson = adopted->second->recoveryJson;
            m_wrapsVersion = adopted->second->wrapsVersion;
            m_hint = adopted->second->hint;
            // The other device's bytes are written exactly as received instead of being generated
            // from the members.
            writeFileNow(m_mkParamsJson, adopted->first);
            co_await m_keyGuard.sealMkIfChanged();
        } else {
            m_recoveryJson.clear(); // the recovery wrap holds the old key
            // Goes with the cleared recovery entry; setupRecoveryKey sets 2 when it adds one.
            // After a local password change the vault has no recovery key until that method runs
            // again.
            m_wrapsVersion = 1;
            co_await writeMkJson();
        }
        // The note keys under the new key, all at once on this thread.
        QList<IndexRecord> &records = m_index.records();
        for (IndexRecord &r : records) {
            if (!r.mkWrap)
                continue;
            // Only the wrap changes; the note key inside stays the same, so the note files need no
            // rewrite. A wrap that does not open with the old key raises and fails the whole
            // change.
            QByteArray noteKey = unwrapDekNow(oldMk.bytes(), *r.mkWrap);
            r.mkWrap = wrapDekNow(newMk.bytes(), noteKey);
            crypto::wipe(noteKey);
        }
        // Follows the loop without a suspension in between, so no other coroutine can see new
        // wraps together with the old master key. It must also precede the save, which is not
        // passed a key.
        m_mk = newMk;
        co_await m_indexStore.saveIndex();
        co_await reEncryptTagFiles(oldMk.bytes(), newMk.bytes());
        co_await reEncryptMkDirectRecords(oldMk.bytes(), newMk.bytes());
        // The point of no return: a failure in any step before this one leads to the roll-back.
        m_keyGuard.endRotationJournal();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << "[EncryptedRepo] master key change failed, rolling back: " + errorMessage(failure);
    // The members go back before the roll-back is awaited, so code that runs during that wait
    // finds the old key with the old records.
    m_mk = oldMk;
    m_index.records() = oldRecords;
    m_mkParams = oldParams;
    m_recoveryJson = oldRecovery;
    m_wrapsVersion = oldWrapsVersion;
    m_hint = oldHint;
    if (journalBegun) {
        try {
            co_await m_keyGuard.rollBackRotation(true);
        } catch (const std::exception &e) {
            // The journal stays: the next open rolls back. Until then the store takes no
            // writes that the roll-back would undo.
            qWarning().noquote() << "[EncryptedRepo] roll-back of the master key change failed; the next open rolls back: " +
                                        errorMessage(e);
            m_mkParams = oldParams;
            m_recoveryJson = oldRecovery;
            m_wrapsVersion = oldWrapsVersion;
            dropKey();
        }
    }
    // The caller gets the error that stopped the change, whether or not the roll-back worked.
    std::rethrow_exception(failure);
}

QCoro::Task<void> EncryptedRepo::changeMasterPassword(QString oldPassword, QString newPassword, bool upgradeToArgon2id) {
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    const crypto::SecretKey current = m_mk;
    QByteArray derived;
    try {
        // A wrong password shows in one of two ways, depending on the parameters: the derivation
        // raises, or it returns a different key. Both end in the same error text.
        derived = co_await deriveMkFromParams(oldPassword, m_mkParams);
    } catch (const crypto::AuthenticationError &) {
        throw StateError(passwordIncorrect());
    }
    const bool matches = derived == current.bytes();
    crypto::wipe(derived);
    // m_mk is compared again because the derivation suspends, and the store may have been locked
    // or given another key meanwhile.
    if (!matches || !m_mk.sameAs(current))
        throw StateError(passwordIncorrect());
    // The flag can only move a vault to Argon2id. A vault already there stays there even when
    // false is passed.
    const bool argon2id = upgradeToArgon2id || dynamic_cast<const Argon2idMkParams *>(m_mkParams.get()) != nullptr;
    NewMk next = co_await newMkFor(newPassword, argon2id);
    // newMkFor suspends too, so the key is checked once more before the rotation begins.
    if (!m_mk.sameAs(current))
        throw StateError(S::current().services_vault_not_unlocked());
    co_await rotateMasterKey(current, std::move(next));
}

QCoro::Task<bool> EncryptedRepo::acceptRemoteRotation(QString mkText, std::optional<QString> cloudMeta, QByteArray newMk,
                                                      std::shared_ptr<const MkParams> newParams) {
    // Returning false means that nothing was changed. Errors from parsing the text or from the
    // rotation are raised instead.
    if (!isUnlocked() || !newParams || newMk.size() != crypto::kKeyBytes)
        co_return false;
    // Missing metadata and metadata made of blanks both become empty and take the second branch
    // below.
    const QByteArray meta = cloudMeta ? cloudMeta->trimmed().toUtf8() : QByteArray();
    if (!meta.isEmpty()) {
        // The metadata is sealed under the master key: opening it confirms the new key. A
        // plain metadata file confirms nothing.
        if (!crypto::looksLikeBox(meta)) {
            qWarning("[Keyguard] the cloud vault metadata is not sealed: the new password cannot be confirmed");
            co_return false;
        }
        try {
            // Only the success of the opening matters, so the content is wiped at once.
            QByteArray opened = crypto::openBox(newMk, meta);
            crypto::wipe(opened);
        } catch (const ZdError &e) {
            qWarning().noquote() << "[Keyguard] the cloud vault metadata does not open with the new password: " + e.message();
            co_return false;
        }
    } else {
        // With nothing to confirm the new key, a single record with a master-key wrap is enough to
        // refuse. An index without such wraps goes ahead.
        for (const IndexRecord &r : m_index.records())
            if (r.mkWrap) {
                qWarning("[Keyguard] no cloud vault metadata to confirm the new password: keeping the current key");
                co_return false;
            }
    }
    const QByteArray bytes = mkText.toUtf8();
    // Parsed before the rotation starts, so malformed text raises while the vault is still
    // untouched.
    auto parsed = std::make_shared<const MkFile>(parseMkFile(bytes, true));
    NewMk next;
    next.params = std::move(newParams);
    next.mk = std::move(newMk);
    // Bytes and parsed form travel as a pair: rotateMasterKey writes the bytes to disk and takes
    // the recovery entry, version and hint from the parsed form.
    std::optional<std::pair<QByteArray, std::shared_ptr<const MkFile>>> adopted(std::in_place, bytes, parsed);
    const crypto::SecretKey current = m_mk;
    co_await rotateMasterKey(current, std::move(next), std::move(adopted));
    co_return true;
}

// Takes the master key in place of the old password, such as the one unwrapMkWithRecoveryKey
// returns. Only its presence and length are checked up front.
QCoro::Task<void> EncryptedRepo::changeMasterPasswordWithMk(crypto::SecretKey mk, QString newPassword) {
    if (mk.isNull() || mk.bytes().size() != crypto::kKeyBytes)
        throw StateError(S::current().services_vault_not_unlocked());
    // An open still waiting for its password: the recovered key stands for it, so what the
    // open staged (folders, seals, a roll-back) is done first.
    if (m_session.staging())
        co_await commitOpenWrites();
    // Taken after the staged writes are committed, so a failure returns to the state those writes
    // left behind.
    const crypto::SecretKey previous = m_mk;
    const QList<IndexRecord> previousRecords = m_index.records();
    m_mk = mk;
    try {
        // If the records are not in memory yet, they must be loaded first: the rotation saves the
        // index, and an empty list would otherwise replace the one on disk.
        if (m_index.records().isEmpty() && QFileInfo::exists(m_indexEnc))
            co_await m_indexStore.loadIndex();
        const bool argon2id = dynamic_cast<const Argon2idMkParams *>(m_mkParams.get()) != nullptr;
        NewMk next = co_await newMkFor(newPassword, argon2id);
        co_await rotateMasterKey(mk, std::move(next));
    } catch (...) {
        // After a failed rotation m_mk is back at the given key, and this goes one step further,
        // to what the store held before the call. If the failed roll-back dropped the key, it
        // stays dropped.
        if (m_mk.sameAs(mk)) { // not dropped by a failed roll-back
            m_mk = previous;
            m_index.records() = previousRecords;
        }
        throw;
    }
    // By now m_mk is the new key, so a data key set up here belongs to the changed password.
    if (!m_keyGuard.hasVaultDek())
        co_await m_keyGuard.initOrUnwrapVaultDek(m_mk);
}

// An absent, empty or blank hint clears the stored one; any other is stored trimmed. No key is
// involved, so only mk.json is written.
QCoro::Task<void> EncryptedRepo::setVaultPasswordHint(std::optional<QString> hint) {
    std::optional<QString> next;
    if (hint && !hint->trimmed().isEmpty())
        next = hint->trimmed();
    const std::optional<QString> previous = m_hint;
    m_hint = next;
    try {
        m_keyGuard.backupMk();
        co_await writeMkJson();
    } catch (...) {
        m_hint = previous;
        throw;
    }
}

// Keeps the master key and replaces only the parameters that lead from the password to it. Returns
// false, before looking at the password, when the vault already uses Argon2id.
QCoro::Task<bool> EncryptedRepo::upgradeKdfToArgon2id(QString password) {
    requireUnlocked(&AppLocalizations::services_vault_not_unlocked);
    if (dynamic_cast<const Argon2idMkParams *>(m_mkParams.get()))
        co_return false;
    const crypto::SecretKey current = m_mk;
    QByteArray derived;
    try {
        derived = co_await deriveMkFromParams(password, m_mkParams);
    } catch (const crypto::AuthenticationError &) {
        throw StateError(passwordIncorrect());
    }
    const bool matches = derived == current.bytes();
    crypto::wipe(derived);
    if (!matches)
        throw StateError(passwordIncorrect());
    // The existing key is passed in, unlike in newMkFor, where a random one is made. Everything
    // sealed under it stays valid.
    const std::shared_ptr<const MkParams> next = co_await createArgon2idMkParams(password, current.bytes());
    const std::shared_ptr<const MkParams> oldParams = m_mkParams;
    bool journalBegun = false;
    std::exception_ptr failure;
    try {
        m_keyGuard.backupMk();
        // The target list is empty because no sealed file is rewritten; the journal is still
        // opened so that an interrupted change of mk.json can be rolled back.
        m_keyGuard.beginRotationJournal({});
        journalBegun = true;
        m_mkParams = next;
        co_await writeMkJson();
        m_keyGuard.endRotationJournal();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Restored first, so the parameters in memory match the old ones again before the wait for the
    // roll-back.
    m_mkParams = oldParams;
    if (journalBegun) {
        try {
            co_await m_keyGuard.rollBackRotation(true);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] roll-back of the key-derivation upgrade failed; the next open rolls back: " +
                                        errorMessage(e);
        }
    }
    std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- note passwords

QCoro::Task<void> EncryptedRepo::setNotePassword(QString noteId, QString notePassword, std::optional<QString> hint) {
    // Adds a second wrap of the note key, under a key derived from the note password. The
    // master-key wrap is left in place, and a record without one is refused because the note key
    // could not be obtained.
    co_await ensureUnlocked(S::current().services_enter_password_lock_note());
    const IndexRecord record = co_await m_indexStore.getRecord(noteId);
    if (!record.mkWrap)
        throw StateError(S::current().services_record_missing_mk_wrap_note_password());
    QByteArray noteKey = co_await unwrapDek(m_mk.bytes(), *record.mkWrap);
    const QString salt = QString::fromLatin1(randBytes(16).toBase64());
    QByteArray kek = co_await deriveMk(notePassword, salt, kNotePasswordIterations);
    const Wrapped wrap = co_await wrapDek(kek, noteKey);
    // The fresh wrap is opened again and compared before it is stored, so a wrap that does not
    // give the note key back never reaches the index.
    QByteArray check = co_await unwrapDek(kek, wrap);
    const bool roundTrips = check == noteKey;
    crypto::wipe(check);
    crypto::wipe(kek);
    crypto::wipe(noteKey);
    if (!roundTrips)
        throw StateError(QStringLiteral("Note password wrap did not open again"));
    // The record fetched above is a copy made before several suspensions, so the live one is
    // looked up now. The pointer is used only up to the save, with no suspension in between.
    IndexRecord *r = findRecord(noteId);
    if (!r)
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    // Salt and iterations are stored beside the wrap, so verifyNotePassword repeats the derivation
    // with the values used here, even if the constant changes later.
    r->np = NotePasswordWrap{wrap, salt, kNotePasswordIterations};
    r->hasNp = true;
    r->npHint = hint ? hint->trimmed() : QString();
    r->updated = QDateTime::currentMSecsSinceEpoch();
    co_await m_indexStore.saveIndex();
}

// Only answers whether the password opens the wrap; the note key is wiped at once. A note without
// a password, or an empty password, gives false before any derivation.
QCoro::Task<bool> EncryptedRepo::verifyNotePassword(QString noteId, QString notePassword) {
    const IndexRecord record = co_await m_indexStore.getRecord(noteId);
    if (!record.np || notePassword.isEmpty())
        co_return false;
    // Missing parameters are raised rather than returned as false, so they are not mistaken for a
    // wrong password.
    if (!record.np->salt || !record.np->iter)
        throw StateError(S::current().services_note_password_params_missing());
    QByteArray kek = co_await deriveMk(notePassword, *record.np->salt, *record.np->iter);
    bool opens = false;
    try {
        // Only an authentication error counts as a wrong password; any other exception goes to the
        // caller.
        QByteArray key = unwrapDekNow(kek, record.np->wrap);
        crypto::wipe(key);
        opens = true;
    } catch (const crypto::AuthenticationError &) {
        opens = false;
    }
    crypto::wipe(kek);
    co_return opens;
}

} // namespace zd
