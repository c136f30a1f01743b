#pragma once
// The store's key handling: cipher boxes under data keys, key wraps and the master-key
// derivations. Large inputs and every derivation run on a background worker.
#include "core/crypto/crypto.h"
#include "services/vault/index_record.h"
#include "services/vault/mk_params.h"

#include <QCoro/QCoroTask>
#include <atomic>

namespace zd {

// From this many bytes on, encryption and decryption run on a background worker.
inline constexpr qsizetype kBackgroundCipherBytes = 5121;

QCoro::Task<QString> encryptWithDek(QByteArray key, QByteArray bytes);
// The same box as its UTF-8 bytes, for writing without a round trip through QString.
QCoro::Task<QByteArray> sealWithDek(QByteArray key, QByteArray bytes);
QCoro::Task<QString> encryptTextWithDek(QByteArray key, QString text);
// Raises "fixedNonce must be exactly 12 bytes" for another nonce length.
QString encryptBytesWithDekDeterministic(const QByteArray &key, const QByteArray &bytes, const QByteArray &nonce);
QCoro::Task<QByteArray> decryptBytesWithDek(QByteArray key, QString box);
QCoro::Task<QString> decryptTextWithDek(QByteArray key, QString box);
// The same as decryptBytesWithDek for a box read from a file as bytes.
QCoro::Task<QByteArray> openBoxWithDek(QByteArray key, QByteArray box);

Wrapped wrapDekNow(const QByteArray &kek, const QByteArray &key32);
QByteArray unwrapDekNow(const QByteArray &kek, const Wrapped &w);
QCoro::Task<Wrapped> wrapDek(QByteArray kek, QByteArray key32);
QCoro::Task<QByteArray> unwrapDek(QByteArray kek, Wrapped w);

QCoro::Task<QByteArray> deriveMk(QString password, QString saltB64, qint64 iterations);
// PBKDF2: the derived key; Argon2id: the key that opens "mk_wrap" (a wrong password
// raises crypto::AuthenticationError).
QCoro::Task<QByteArray> deriveMkFromParams(QString password, std::shared_ptr<const MkParams> params);
// The same, on the calling thread.
QByteArray deriveMkFromParamsNow(const QString &password, const MkParams &params);
// Tests count the master-key derivations: each one adds 1 to `counter` (null: none).
void setMkDerivationCounterForTesting(std::atomic<int> *counter);

inline QByteArray randBytes(int n) {
    return crypto::randomBytes(n);
}

} // namespace zd
