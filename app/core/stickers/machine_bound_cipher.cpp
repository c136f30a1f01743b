/*
 * Encrypts and decrypts byte arrays with a key kept in the keychain. Both directions get the key
 * from key(), which answers from memory, joins a load already under way, or starts one through
 * loadKey(). The availability probe uses an entry of its own and does not touch the key.
 */
#include "core/stickers/machine_bound_cipher.h"

#include "core/stickers/done_notifier.h"

#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QDebug>

#include <exception>

namespace zd {

// State of one key load, shared by the caller that runs it and those waiting for it. It ends with
// either a key or an error.
struct MachineBoundCipher::KeyLoad {
    DoneNotifier notifier;
    bool done = false;
    QByteArray key;
    std::exception_ptr error;
};

MachineBoundCipher::MachineBoundCipher(KeychainBackend *keychain) : m_keychain(keychain) {}

MachineBoundCipher::~MachineBoundCipher() {
    crypto::wipe(m_key);
}

KeychainBackend &MachineBoundCipher::store() const {
    return m_keychain ? *m_keychain : keychain();
}

QCoro::Task<bool> MachineBoundCipher::isAvailable() {
    if (m_available)
        co_return *m_available;
    try {
        KeychainBackend &kc = store();
        co_await kc.write(kProbeEntry, QStringLiteral("ok"));
        const std::optional<QString> back = co_await kc.read(kProbeEntry);
        co_await kc.remove(kProbeEntry);
        const bool ok = back == QStringLiteral("ok");
        if (!ok)
            qWarning().noquote() << QStringLiteral("[MaterialLibraryCipher] secure storage probe returned: ") +
                                        (back ? QStringLiteral("unexpected") : QStringLiteral("null")) +
                                        QStringLiteral(" — disabled");
        m_available = ok;
    } catch (const std::exception &e) {
        // A keychain that throws counts as unavailable, and that answer is cached too, so this
        // cipher does not probe again.
        qWarning().noquote() << QStringLiteral("[MaterialLibraryCipher] secure storage unavailable: ") + errorMessage(e);
        m_available = false;
    }
    co_return *m_available;
}

QCoro::Task<QByteArray> MachineBoundCipher::loadKey() {
    KeychainBackend &kc = store();
    const std::optional<QString> stored = co_await kc.read(kKeyEntry);
    if (stored && !stored->isEmpty()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw FormatError(QStringLiteral("Material Library KEK is not base64 — storage corruption; delete the keychain entry to regenerate."));
        // A damaged entry raises an error instead of being replaced: a new key could not open
        // files sealed under the old one.
        if (decoded.decoded.size() != crypto::kKeyBytes)
            throw StateError(QStringLiteral("Material Library KEK has wrong length (%1) — storage corruption; delete the keychain entry to regenerate.")
                                 .arg(decoded.decoded.size()));
        co_return decoded.decoded;
    }
    QByteArray fresh = crypto::randomBytes(crypto::kKeyBytes);
    // The key is stored before it is returned. If the write throws, nobody gets a key that would
    // be gone after a restart.
    co_await kc.write(kKeyEntry, QString::fromLatin1(fresh.toBase64()));
    qInfo().noquote() << QStringLiteral("[MaterialLibraryCipher] generated new KEK (%1 bits)").arg(fresh.size() * 8);
    co_return fresh;
}

QCoro::Task<QByteArray> MachineBoundCipher::key() {
    if (!m_key.isEmpty())
        co_return QByteArray(m_key); // a copy: the task takes its value by move
    if (m_loading) {
        // This reference keeps the notifier alive across the wait, since the loading caller resets
        // m_loading before it signals.
        const std::shared_ptr<KeyLoad> load = m_loading;
        if (!load->done)
            co_await qCoro(&load->notifier, &DoneNotifier::finished);
        if (load->error)
            std::rethrow_exception(load->error);
        co_return QByteArray(load->key);
    }
    const auto load = std::make_shared<KeyLoad>();
    m_loading = load;
    try {
        load->key = co_await loadKey();
        m_key = load->key;
    } catch (...) {
        // Kept rather than thrown at once, so that the waiters are woken first and raise the same
        // error.
        load->error = std::current_exception();
    }
    // The state is final before the signal goes out, because finish() may resume waiters before it
    // returns. One that asks again after a failure then starts a new load instead of joining the
    // finished one.
    load->done = true;
    m_loading.reset(); // a failure is not cached: the next call tries again
    load->notifier.finish();
    if (load->error)
        std::rethrow_exception(load->error);
    co_return QByteArray(m_key); // a copy: the task takes its value by move
}

QCoro::Task<QByteArray> MachineBoundCipher::encrypt(QByteArray plaintext) {
    const QByteArray k = co_await key();
    const crypto::GcmSealed sealed = crypto::aesGcmEncrypt(k, plaintext);
    QByteArray out;
    out.reserve(sealed.nonce.size() + sealed.ct.size() + sealed.tag.size());
    // decrypt() cuts the parts by position, so this order and the nonce and tag sizes define the
    // stored format.
    out.append(sealed.nonce).append(sealed.ct).append(sealed.tag);
    co_return out;
}

QCoro::Task<QByteArray> MachineBoundCipher::decrypt(QByteArray sealed) {
    // Exactly 28 bytes passes, as an empty ciphertext between nonce and tag; 100 bytes holds 72 of
    // ciphertext. The check runs before key(), so a short input never causes a keychain read.
    if (sealed.size() < kOverhead)
        throw StateError(QStringLiteral("ciphertext too short (%1 bytes)").arg(sealed.size()));
    crypto::GcmSealed parts;
    parts.nonce = sealed.left(crypto::kNonceBytes);
    parts.tag = sealed.right(crypto::kTagBytes);
    parts.ct = sealed.mid(crypto::kNonceBytes, sealed.size() - kOverhead);
    const QByteArray k = co_await key();
    co_return crypto::aesGcmDecrypt(k, parts);
}

} // namespace zd
