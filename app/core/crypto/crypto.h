#pragma once
// Thin layer over OpenSSL EVP and libargon2: the ciphers, key derivations, digests and
// random bytes the vault uses. No backend type leaks out of this header; every result is
// plain bytes. A failed authentication raises AuthenticationError, bad input FormatError.
#include "utils/errors.h"

#include <QByteArray>
#include <QString>
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace zd::crypto {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;

// The key did not open the data (wrong key, or the data was changed).
class AuthenticationError : public ZdError {
public:
    using ZdError::ZdError;
};

// Opens the crypto backend now, on any thread, so that the first operation does not wait
// for it (every operation opens it when needed). Throws ZdError when it cannot be opened.
void preload();

// Bytes from the operating system's secure random source.
[[nodiscard]] QByteArray randomBytes(int n);

[[nodiscard]] QByteArray sha256(const QByteArray &data);
[[nodiscard]] QString sha256Hex(const QByteArray &data);
// MD5 in 32 lower-case hexadecimal digits: only for matching other apps' content, never for
// security.
[[nodiscard]] QString md5Hex(const QByteArray &data);
[[nodiscard]] QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
[[nodiscard]] QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length);
[[nodiscard]] QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, qint64 iterations, int length);

struct Argon2Params {
    quint32 memoryKib = 47104;
    quint32 timeCost = 1;
    quint32 parallelism = 1;
};
// Argon2id (version 0x13). `secret` and `associated` are optional inputs of the algorithm.
[[nodiscard]] QByteArray argon2id(const QByteArray &password, const QByteArray &salt, const Argon2Params &params,
                                  int length, const QByteArray &secret = {}, const QByteArray &associated = {});

// One AES-256-GCM encryption: 12-byte nonce, ciphertext, 16-byte tag.
struct GcmSealed {
    QByteArray nonce;
    QByteArray ct;
    QByteArray tag;
};
// Encrypts under a fresh random nonce, or under `nonce` when it is given (12 bytes).
[[nodiscard]] GcmSealed aesGcmEncrypt(const QByteArray &key, const QByteArray &plain, const QByteArray &nonce = {},
                                      const QByteArray &aad = {});
[[nodiscard]] QByteArray aesGcmDecrypt(const QByteArray &key, const GcmSealed &sealed, const QByteArray &aad = {});

// The stored cipher box: compact JSON {"nonce","mac","ct"} with standard base64 values.
[[nodiscard]] QByteArray sealBox(const QByteArray &key, const QByteArray &plain);
[[nodiscard]] QByteArray sealBoxWithNonce(const QByteArray &key, const QByteArray &plain, const QByteArray &nonce);
// Seals as sealBox does and hands the box's text to `sink` in order, a piece at a time: the
// pieces joined are the bytes sealBox would return under that nonce. A long text's base64
// is made on worker threads a piece ahead of the one `sink` takes, so a caller writing the
// pieces out overlaps the writing with the encoding. With `patch`, a long text's first
// pieces go out before the rest is encrypted: the tag's place is handed over as padding and
// `patch` then gets the tag's text and its offset from the start of the box.
void sealBoxTo(const QByteArray &key, const QByteArray &plain, const std::function<void(QByteArrayView)> &sink,
               const QByteArray &nonce = {}, const std::function<void(qsizetype at, QByteArrayView bytes)> &patch = {});
[[nodiscard]] QByteArray openBox(const QByteArray &key, const QByteArray &boxText);
// Whether the text is a JSON object holding text "nonce", "mac" and "ct".
[[nodiscard]] bool looksLikeBox(const QByteArray &text);
[[nodiscard]] GcmSealed parseBox(const QByteArray &boxText);

// Overwrites the bytes in place before they are released.
void wipe(QByteArray &bytes);

// A secret key held in one shared, immutable buffer that is wiped when the last holder
// goes. Copies share the buffer, so two holders of one key compare equal by identity.
class SecretKey {
public:
    SecretKey() = default;
    explicit SecretKey(QByteArray bytes);
    [[nodiscard]] bool isNull() const { return !d; }
    [[nodiscard]] const QByteArray &bytes() const;
    [[nodiscard]] bool sameAs(const SecretKey &other) const { return d && d == other.d; }

private:
    struct Buffer;
    std::shared_ptr<Buffer> d;
};

// Incremental SHA-256 over pieces of data; one digest per instance.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const QByteArray &data);
    [[nodiscard]] QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zd::crypto
