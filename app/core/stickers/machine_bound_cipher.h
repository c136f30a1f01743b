#pragma once
// Seals every file of the material library with AES-256-GCM under one random key that
// belongs to this machine: the key is made on first use and lives only in the system
// keychain ("material_library_kek_v1"). Without a working keychain there is no key and
// nothing can be sealed or opened. Sealed form: 12-byte nonce, ciphertext, 16-byte tag.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

class KeychainBackend;

class MachineBoundCipher {
public:
    static inline const QString kKeyEntry = QStringLiteral("material_library_kek_v1");
    static inline const QString kProbeEntry = QStringLiteral("material_library_probe_v1");
    static constexpr int kOverhead = 28;

    // `keychain` null: the process keychain.
    explicit MachineBoundCipher(KeychainBackend *keychain = nullptr);
    ~MachineBoundCipher();
    MachineBoundCipher(const MachineBoundCipher &) = delete;
    MachineBoundCipher &operator=(const MachineBoundCipher &) = delete;

    // Whether the keychain stores and returns a value; probed once per cipher. Never fails.
    QCoro::Task<bool> isAvailable();
    QCoro::Task<QByteArray> encrypt(QByteArray plaintext);
    // Raises StateError for a short input, crypto::AuthenticationError for a wrong key or
    // changed data, and the key's errors (see key()).
    QCoro::Task<QByteArray> decrypt(QByteArray sealed);

private:
    // The cached key, else the stored one, else a new one stored first. Callers that ask
    // while it is being read or made wait for that same result. Raises KeychainError when
    // the keychain fails, StateError for a stored key of the wrong length and FormatError
    // for one that is not base64; nothing is cached then.
    QCoro::Task<QByteArray> key();
    QCoro::Task<QByteArray> loadKey();
    KeychainBackend &store() const;

    struct KeyLoad;
    KeychainBackend *m_keychain;
    QByteArray m_key;
    std::optional<bool> m_available;
    std::shared_ptr<KeyLoad> m_loading;
};

} // namespace zd
