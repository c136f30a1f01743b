/*
 * Seals and opens the vault's boxes, wraps one key under another and derives master keys from
 * passwords. The text and QString forms all end in sealWithDek or openBoxWithDek, which pick the
 * calling thread or a worker by input size. The wrap functions stay on the calling thread even in
 * their coroutine form, while deriveMkFromParams goes to a worker each time. The opening and
 * deriving workers carry a failure back as text and a flag, and the awaiting side raises it again.
 */
#include "services/vault/vault_crypto.h"

#include <QtConcurrent/QtConcurrent>
#include <QCoroFuture>

#include <algorithm>

namespace zd {
namespace {

// Decoding is strict: a stray character fails with the field's name instead of being skipped. A
// character outside Latin-1 becomes a question mark in toLatin1, which is not base64 either.
QByteArray fromB64(const QString &text, const char *field) {
    auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        throw FormatError(QStringLiteral("Wrapped key field %1 is not base64").arg(QLatin1String(field)));
    return *r;
}

} // namespace

QCoro::Task<QByteArray> sealWithDek(QByteArray key, QByteArray bytes) {
    // 5120 bytes are still sealed in place; 5121 go to the worker.
    if (bytes.size() < kBackgroundCipherBytes)
        co_return crypto::sealBox(key, bytes);
    // g++ 12 destroys a closure that is a temporary of a co_await expression twice, so
    // every future is made before it is awaited.
    auto sealing = QtConcurrent::run([key, bytes] { return crypto::sealBox(key, bytes); });
    co_return co_await sealing;
}

QCoro::Task<QString> encryptWithDek(QByteArray key, QByteArray bytes) {
    const QByteArray box = co_await sealWithDek(std::move(key), std::move(bytes));
    co_return QString::fromUtf8(box);
}

QCoro::Task<QString> encryptTextWithDek(QByteArray key, QString text) {
    co_return co_await encryptWithDek(std::move(key), text.toUtf8());
}

QString encryptBytesWithDekDeterministic(const QByteArray &key, const QByteArray &bytes, const QByteArray &nonce) {
    // The message spells out the length, so it has to change together with kNonceBytes.
    if (nonce.size() != crypto::kNonceBytes)
        throw std::invalid_argument("fixedNonce must be exactly 12 bytes");
    return QString::fromUtf8(crypto::sealBoxWithNonce(key, bytes, nonce));
}

QCoro::Task<QByteArray> decryptBytesWithDek(QByteArray key, QString box) {
    co_return co_await openBoxWithDek(std::move(key), box.toUtf8());
}

QCoro::Task<QByteArray> openBoxWithDek(QByteArray key, QByteArray box) {
    // A box is ASCII text; other bytes are read as UTF-8 text first, as the box's text
    // would have been, so a damaged file fails exactly as it does when read as text.
    const bool ascii = std::all_of(box.cbegin(), box.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const QByteArray text = ascii ? std::move(box) : QString::fromUtf8(box).toUtf8();
    // The size compared is that of the box text, not of the bytes inside it, so sealing and
    // opening the same content can fall on different sides of the limit.
    if (text.size() < kBackgroundCipherBytes)
        co_return crypto::openBox(key, text);
    // The worker hands back either the bytes or the error's text and kind.
    struct Out {
        QByteArray bytes;
        QString error;
        bool auth = false;
    };
    auto opening = QtConcurrent::run([key, text] {
        Out o;
        try {
            o.bytes = crypto::openBox(key, text);
        } catch (const crypto::AuthenticationError &e) {
            o.error = e.message();
            // The flag lets the awaiting side raise the same type again, which callers such as
            // decryptIndexFile use to tell a wrong key from damage.
            o.auth = true;
        } catch (const ZdError &e) {
            o.error = e.message();
        }
        return o;
    });
    const Out out = co_await opening;
    if (!out.error.isEmpty()) {
        if (out.auth)
            throw crypto::AuthenticationError(out.error);
        // On this path any other ZdError arrives as a FormatError with its text kept.
        throw FormatError(out.error);
    }
    co_return out.bytes;
}

QCoro::Task<QString> decryptTextWithDek(QByteArray key, QString box) {
    co_return QString::fromUtf8(co_await decryptBytesWithDek(std::move(key), std::move(box)));
}

Wrapped wrapDekNow(const QByteArray &kek, const QByteArray &key32) {
    const crypto::GcmSealed s = crypto::aesGcmEncrypt(kek, key32);
    return Wrapped{QString::fromLatin1(s.ct.toBase64()), QString::fromLatin1(s.nonce.toBase64()),
                   QString::fromLatin1(s.tag.toBase64())};
}

QByteArray unwrapDekNow(const QByteArray &kek, const Wrapped &w) {
    // The two structs order their fields differently: GcmSealed begins with the nonce, Wrapped
    // with the ct.
    crypto::GcmSealed s{fromB64(w.nonce, "nonce"), fromB64(w.ct, "ct"), fromB64(w.mac, "mac")};
    return crypto::aesGcmDecrypt(kek, s);
}

QCoro::Task<Wrapped> wrapDek(QByteArray kek, QByteArray key32) {
    co_return wrapDekNow(kek, key32);
}

QCoro::Task<QByteArray> unwrapDek(QByteArray kek, Wrapped w) {
    co_return unwrapDekNow(kek, w);
}

namespace {
// Atomic because derivations read it on worker threads. The counter pointed to is not owned and
// has to stay alive until null is set.
std::atomic<std::atomic<int> *> &derivationCounter() {
    static std::atomic<std::atomic<int> *> counter{nullptr};
    return counter;
}
} // namespace

void setMkDerivationCounterForTesting(std::atomic<int> *counter) {
    derivationCounter().store(counter);
}

QByteArray deriveMkFromParamsNow(const QString &password, const MkParams &params) {
    if (std::atomic<int> *counter = derivationCounter().load())
        counter->fetch_add(1);
    const QByteArray pwd = password.toUtf8();
    if (const auto *p = dynamic_cast<const MkKdfParams *>(&params))
        return crypto::pbkdf2Sha256(pwd, fromB64(p->salt, "salt"), p->iterations, 32);
    // A reference cast, so parameters of any third type raise std::bad_cast.
    const auto &a = dynamic_cast<const Argon2idMkParams &>(params);
    const QByteArray kek = crypto::argon2id(
        pwd, fromB64(a.salt, "salt"),
        crypto::Argon2Params{static_cast<quint32>(a.memoryKib), static_cast<quint32>(a.timeCost),
                             static_cast<quint32>(a.parallelism)},
        32);
    // The Argon2id output is only the key to the wrap. A wrong password therefore fails here,
    // whereas the PBKDF2 branch returns some key for any password and leaves the check to its
    // user.
    return unwrapDekNow(kek, a.mkWrap);
}

QCoro::Task<QByteArray> deriveMk(QString password, QString saltB64, qint64 iterations) {
    const MkKdfParams params(saltB64, iterations);
    co_return co_await deriveMkFromParams(password, std::make_shared<MkKdfParams>(params));
}

QCoro::Task<QByteArray> deriveMkFromParams(QString password, std::shared_ptr<const MkParams> params) {
    struct Out {
        QByteArray key;
        QString error;
        bool auth = false;
    };
    // The closure holds its own copy of the password and a share of the parameters, so both live
    // as long as the worker needs them.
    auto deriving = QtConcurrent::run([password, params] {
        Out o;
        try {
            o.key = deriveMkFromParamsNow(password, *params);
        } catch (const crypto::AuthenticationError &e) {
            o.error = e.message();
            o.auth = true;
        } catch (const ZdError &e) {
            o.error = e.message();
        }
        return o;
    });
    const Out out = co_await deriving;
    if (!out.error.isEmpty()) {
        if (out.auth)
            throw crypto::AuthenticationError(out.error);
        throw FormatError(out.error);
    }
    co_return out.key;
}

} // namespace zd
