/*
 * Keeps remembered vault passwords and master key fingerprints as items of the process's keychain
 * backend. A password entry is a JSON object with "pwd" and "fp", stored under a hash of the
 * canonical path. Both password reads go through locate, which tries the current key, then the
 * legacy ones, and moves what it finds. Saving and deleting act on the current key first and clear
 * the legacy keys afterwards. Reads turn a keychain failure into "nothing" with a warning, while
 * saves let it reach the caller.
 */
#include "core/keychain/vault_keychain.h"

#include "core/keychain/keychain.h"

#include "core/crypto/crypto.h"
#include "core/settings/vault_paths.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

VaultKeychain &VaultKeychain::instance() {
    static VaultKeychain inst;
    return inst;
}

QCoro::Task<std::optional<QString>> VaultKeychain::readMkFingerprint(QString vaultId) {
    try {
        // Awaited inside the try on purpose: the task's exception surfaces at the await, so
        // handing the task on unawaited would let it slip past the catch.
        co_return co_await keychain().read(mkFpKeyFor(vaultId));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeychain] readMkFingerprint failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<void> VaultKeychain::saveMkFingerprint(QString vaultId, QString fingerprint) {
    co_await keychain().write(mkFpKeyFor(vaultId), fingerprint);
}

QCoro::Task<void> VaultKeychain::deleteMkFingerprint(QString vaultId) {
    try {
        co_await keychain().remove(mkFpKeyFor(vaultId));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeychain] deleteMkFingerprint failed:" << e.what();
    }
}

QString VaultKeychain::keyFor(const QString &vaultPath) {
    return QStringLiteral("vault_pwd_") + crypto::sha256Hex(canonVaultPathForKey(vaultPath).toUtf8());
}

QStringList VaultKeychain::legacyKeysFor(const QString &vaultPath) {
    const QString current = keyFor(vaultPath);
    QStringList out;
    // Hashes the spellings of both the path as given and its canonical form. The current key is
    // left out because dropLegacy deletes whatever is listed here, right after a save has written
    // the current entry; repeated keys are left out so that no item is tried twice.
    for (const QString &form : {vaultPath, canonVaultPath(vaultPath)})
        for (const QString &spelling : vaultPathSpellings(form)) {
            const QString key = QStringLiteral("vault_pwd_") + crypto::sha256Hex(spelling.toUtf8());
            if (key != current && !out.contains(key))
                out.append(key);
        }
    return out;
}

QCoro::Task<std::optional<Json>> VaultKeychain::readJson(QString key) {
    std::optional<QString> text;
    try {
        text = co_await keychain().read(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultKeychain] readJson failed:" << e.what();
        co_return std::nullopt;
    }
    if (!text || text->isEmpty())
        co_return std::nullopt;
    auto j = parseJson(*text);
    if (!j || !j->is_object())
        co_return std::nullopt;
    co_return Json(*j);
}

QCoro::Task<void> VaultKeychain::writeJson(QString key, Json object) {
    co_await keychain().write(key, dumpJsonString(object));
}

// An entry under the current key wins and the legacy keys are then not looked at. A failed read
// counts as a missing entry, because readJson reports both as nothing.
QCoro::Task<std::optional<Json>> VaultKeychain::locate(QString vaultPath) {
    const QString current = keyFor(vaultPath);
    const auto atCurrent = co_await readJson(current);
    if (atCurrent)
        co_return Json(*atCurrent);
    for (const QString &legacy : legacyKeysFor(vaultPath)) {
        auto found = co_await readJson(legacy);
        if (!found)
            continue;
        // Only string fields move to the current key, while this call still returns the object as
        // found: {"pwd":"a","n":1} is stored as {"pwd":"a"}.
        Json texts = Json::object();
        for (auto it = found->begin(); it != found->end(); ++it)
            if (it.value().is_string())
                texts[it.key()] = it.value();
        // The new copy is written before the old one is removed, so a failure in between never
        // loses the password. If the write fails, the legacy entry stays and the next call tries
        // the move again.
        try {
            co_await writeJson(current, texts);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeychain] locate: moving an entry to its current key failed:" << e.what();
            co_return Json(*found);
        }
        try {
            co_await keychain().remove(legacy);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeychain] locate: removing an older entry failed:" << e.what();
        }
        co_return Json(*found);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> VaultKeychain::readPassword(QString vaultPath) {
    const auto entry = co_await locate(vaultPath);
    if (!entry)
        co_return std::nullopt;
    // An empty "pwd" does not end the search: {"pwd":"","value":"x"} gives "x".
    for (const char *k : {"pwd", "value"})
        if (auto v = jsonOptString(*entry, k); v && !v->isEmpty())
            co_return QString(*v);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> VaultKeychain::readPasswordIfFingerprintMatches(QString vaultPath,
                                                                                     QString fingerprint) {
    const auto entry = co_await locate(vaultPath);
    if (!entry)
        co_return std::nullopt;
    const QString pwd = jsonString(*entry, "pwd");
    const QString fp = jsonString(*entry, "fp");
    // An empty stored fingerprint never matches, not even an empty argument, so an entry made by
    // savePassword can be read through readPassword but not here.
    if (pwd.isEmpty() || fp.isEmpty() || fp != fingerprint)
        co_return std::nullopt;
    co_return pwd;
}

QCoro::Task<void> VaultKeychain::savePassword(QString vaultPath, QString password) {
    co_await savePasswordWithFingerprint(std::move(vaultPath), QString(), std::move(password));
}

QCoro::Task<void> VaultKeychain::savePasswordWithFingerprint(QString vaultPath, QString fingerprint, QString password) {
    Json entry = Json::object();
    entry["pwd"] = toStd(password);
    entry["fp"] = toStd(fingerprint);
    // If this write throws, dropLegacy does not run and the older entries remain as they were.
    co_await writeJson(keyFor(vaultPath), entry);
    co_await dropLegacy(vaultPath);
}

QCoro::Task<void> VaultKeychain::deletePassword(QString vaultPath) {
    co_await keychain().remove(keyFor(vaultPath));
    // Without this step the next locate would find a legacy entry and copy the deleted password
    // back to the current key.
    co_await dropLegacy(vaultPath);
}

QCoro::Task<void> VaultKeychain::dropLegacy(QString vaultPath) {
    for (const QString &legacy : legacyKeysFor(vaultPath)) {
        // The try sits inside the loop so that one failed removal does not keep the remaining keys
        // from being tried.
        try {
            co_await keychain().remove(legacy);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[VaultKeychain] dropLegacy: removing an older entry failed (ignored):" << e.what();
        }
    }
}

} // namespace zd
