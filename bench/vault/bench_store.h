#pragma once
// The vault store as the benchmarks open it: a password prompt that answers at once, a plain
// atomic writer, and an open that hands over the master key of an earlier password check so
// that the key derivation stays out of the timed part.
#include "bench_common.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>
#include <memory>
#include <stdexcept>

namespace zd::bench {

inline std::unique_ptr<EncryptedRepo> makeStore(const QString &password = QStringLiteral("pw")) {
    PasswordPrompt ask = [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; };
    AtomicWriter writer = [](QString p, QString t) -> QCoro::Task<void> {
        writeFileAtomic(p, t.toUtf8());
        co_return;
    };
    auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
    // As the application's file service does, bytes are written as bytes.
    repo->setByteWriter([](QString p, QByteArray bytes) -> QCoro::Task<void> {
        writeFileAtomic(p, bytes);
        co_return;
    });
    return repo;
}

inline QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// Opens the store of `vaultDir`, whose master key `masterKey` was derived from `password`.
inline std::unique_ptr<EncryptedRepo> openStoreWithKey(const QString &vaultDir, const QByteArray &masterKey,
                                                       const QString &password = QStringLiteral("pw")) {
    auto repo = makeStore(password);
    const auto mk = parseJson(readFileBytes(QDir(vaultDir).filePath("mk.json")));
    const auto params = mk ? MkParams::fromJson(*mk) : nullptr;
    if (!params)
        throw std::runtime_error("the bench vault's mk.json does not parse");
    VaultOpenSession::offerVerifiedMk(vaultDir, *params, password, masterKey);
    run(repo->init(vaultDir));
    return repo;
}

} // namespace zd::bench
