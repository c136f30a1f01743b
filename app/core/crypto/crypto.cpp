/*
 * Wraps OpenSSL and Argon2 as byte-array functions: digests, HMAC, key derivation, AES-256-GCM and
 * a cipher box, a JSON text with base64 fields. OpenSSL is called through a table of function
 * pointers that ossl() fills on first use. Writing a box goes from beginGcmEncrypt through
 * encodeBase64Into to the text, with worker threads for large input; reading goes from scanBox, or
 * the JSON parser when that declines, through decodeB64 to aesGcmDecrypt. Failures leave as
 * exceptions: FormatError for input of the wrong shape or size, AuthenticationError for a tag
 * mismatch, ZdError for a library failure.
 */
#include "core/crypto/crypto.h"

#include "utils/first_call/first_call_library.h"
#include "utils/large_buffer.h"

#include <argon2.h>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <future>
#include <limits>
#include <optional>
#include <string.h>
#include <thread>
#include <vector>

ZD_DECLARE_FIRST_CALL_LIBRARY(argon2);

namespace zd::crypto {
namespace {

// libcrypto is opened on first use, not when the App library loads: it binds all its
// symbols at load time, which costs milliseconds the first window does not need.
#define ZD_OPENSSL_FUNCTIONS(X) \
    X(RAND_bytes) X(EVP_Digest) X(EVP_sha256) X(EVP_md5) X(EVP_MAC_fetch) X(EVP_MAC_CTX_new) X(EVP_MAC_init) \
    X(EVP_MAC_update) X(EVP_MAC_final) X(EVP_MAC_CTX_free) X(EVP_MAC_free) X(EVP_KDF_fetch) X(EVP_KDF_CTX_new) \
    X(EVP_KDF_free) X(EVP_KDF_derive) X(EVP_KDF_CTX_free) X(OSSL_PARAM_construct_utf8_string) \
    X(OSSL_PARAM_construct_octet_string) X(OSSL_PARAM_construct_end) X(PKCS5_PBKDF2_HMAC) \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_ctrl) X(EVP_aes_256_gcm) \
    X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate) X(EVP_EncryptFinal_ex) X(EVP_DecryptInit_ex) \
    X(EVP_DecryptUpdate) X(EVP_DecryptFinal_ex) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)

// One pointer per name in ZD_OPENSSL_FUNCTIONS. The same list declares the pointers here and
// resolves them in openOpenSsl, so a new OpenSSL function needs only its name added there and must
// then be called through ossl(); a direct call would bring back the load-time dependence on
// libcrypto.
struct OpenSsl {
// decltype does not evaluate its operand, so naming the function here takes its type from the
// header without making the linker look for it.
#define ZD_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    ZD_OPENSSL_FUNCTIONS(ZD_OPENSSL_POINTER)
#undef ZD_OPENSSL_POINTER
};

// The version comes from the OpenSSL headers of the build, so the library opened has the binary
// interface the pointer types were taken from; with OpenSSL 3 headers the name ends in ".so.3".
constexpr const char *kLibCrypto = "libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION);

OpenSsl openOpenSsl() {
    void *handle = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw ZdError(QStringLiteral("Cannot load the crypto library %1: %2")
                          .arg(QLatin1String(kLibCrypto), QString::fromLocal8Bit(dlerror())));
    // The handle stays open for the life of the process.
    OpenSsl lib;
// Each name is looked up and checked at once, so a table that is returned has no null pointer and
// callers need not test its members.
#define ZD_OPENSSL_RESOLVE(name)                                                                                     \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));                                           \
    if (!lib.name)                                                                                                    \
        throw ZdError(QStringLiteral("The crypto library %1 has no %2").arg(QLatin1String(kLibCrypto), QLatin1String(#name)));
    ZD_OPENSSL_FUNCTIONS(ZD_OPENSSL_RESOLVE)
#undef ZD_OPENSSL_RESOLVE
    return lib;
}

// Opened once; a failed open throws and is tried again by the next call.
const OpenSsl &ossl() {
    // The language guarantees that one thread initialises a local static while others arriving
    // meanwhile wait, so worker threads may call this freely.
    static const OpenSsl lib = openOpenSsl();
    return lib;
}

// Owns one cipher context for a scope, so the throws of fail() release it too. The context may be
// null when allocation failed, which users check before the first call; freeing null does nothing.
// Pass it by reference: a copy would free the same context a second time.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = ossl().EVP_CIPHER_CTX_new();
    ~CipherCtx() { ossl().EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL takes the key as a bare pointer and reads as many bytes as the cipher needs, so the
// length has to be checked before u(key) is handed over.
void requireKey(const QByteArray &key) {
    if (key.size() != kKeyBytes)
        throw FormatError(QStringLiteral("AES-256 key must be %1 bytes").arg(kKeyBytes));
}

const unsigned char *u(const QByteArray &b) {
    return reinterpret_cast<const unsigned char *>(b.constData());
}
// The non-const data() detaches a shared array first, so writing through this pointer does not
// alter other holders of the same bytes.
unsigned char *u(QByteArray &b) {
    return reinterpret_cast<unsigned char *>(b.data());
}

// Guards the OpenSSL calls that take an int length: above 2147483647 bytes the cast would wrap, so
// the input is refused instead.
int intLength(const QByteArray &b) {
    if (b.size() > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("Input too large"));
    return static_cast<int>(b.size());
}

[[noreturn]] void fail(const char *what) {
    throw ZdError(QStringLiteral("Crypto failure: %1").arg(QLatin1String(what)));
}


// Readies `c` for AES-256-GCM encryption under `key` with the 12-byte nonce `iv`.
void beginGcmEncrypt(CipherCtx &c, const QByteArray &key, const QByteArray &iv) {
    // The order matters: the cipher is chosen first without a key, then the nonce length is set,
    // and only then are key and nonce loaded, because the context must know the nonce length
    // before it reads the nonce.
    if (!c.ctx || ossl().EVP_EncryptInit_ex(c.ctx, ossl().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        ossl().EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, u(key), u(iv)) != 1)
        fail("GCM init");
}

} // namespace

// Pays the cost of loading libcrypto at a moment the caller picks; a failed load throws here
// instead of in the first operation.
void preload() { (void)ossl(); }

// Asking for zero bytes gives an empty array without calling the generator. A failing generator
// throws, so uninitialised memory is not returned as random data.
QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    if (n > 0 && ossl().RAND_bytes(u(out), n) != 1)
        fail("RAND_bytes");
    return out;
}

QByteArray sha256(const QByteArray &data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (ossl().EVP_Digest(data.constData(), static_cast<size_t>(data.size()), u(out), &len, ossl().EVP_sha256(), nullptr) != 1)
        fail("EVP_Digest");
    return out;
}

QString sha256Hex(const QByteArray &data) {
    return QString::fromLatin1(sha256(data).toHex());
}

// The 16 digest bytes become 32 lowercase hex characters.
QString md5Hex(const QByteArray &data) {
    QByteArray out(16, Qt::Uninitialized);
    unsigned int len = 0;
    if (ossl().EVP_Digest(data.constData(), static_cast<size_t>(data.size()), u(out), &len, ossl().EVP_md5(), nullptr) != 1)
        fail("EVP_Digest");
    return QString::fromLatin1(out.toHex());
}

// Computes the MAC in one pass through OpenSSL's fetched HMAC. The steps are chained into one flag
// instead of throwing one by one, so that both the context and the algorithm are freed before a
// failure is reported.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
    EVP_MAC *mac = ossl().EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        fail("EVP_MAC_fetch");
    EVP_MAC_CTX *ctx = ossl().EVP_MAC_CTX_new(mac);
    char digest[] = "SHA256";
    // A length of 0 makes OpenSSL measure the digest name itself. The name sits in a local char
    // array because the parameter takes a non-const pointer, and it must outlive the init call.
    OSSL_PARAM params[] = {ossl().OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), ossl().OSSL_PARAM_construct_end()};
    QByteArray out(32, Qt::Uninitialized);
    size_t outLen = 0;
    const bool ok = ctx && ossl().EVP_MAC_init(ctx, u(key), static_cast<size_t>(key.size()), params) == 1 &&
                    ossl().EVP_MAC_update(ctx, u(data), static_cast<size_t>(data.size())) == 1 &&
                    ossl().EVP_MAC_final(ctx, u(out), &outLen, static_cast<size_t>(out.size())) == 1;
    ossl().EVP_MAC_CTX_free(ctx);
    ossl().EVP_MAC_free(mac);
    if (!ok)
        fail("HMAC");
    return out;
}

// Runs both HKDF steps, extract and expand, which is OpenSSL's default mode. The standard limits
// the output to 255 digests, here 255 * 32 = 8160 bytes; a longer request makes the derivation
// fail and throws.
QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length) {
    EVP_KDF *kdf = ossl().EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        fail("EVP_KDF_fetch");
    EVP_KDF_CTX *ctx = ossl().EVP_KDF_CTX_new(kdf);
    // The context keeps its own reference to the algorithm, so this one can be dropped at once and
    // later exits have only the context to free.
    ossl().EVP_KDF_free(kdf);
    char digest[] = "SHA256";
    // The parameters want non-const pointers. These copies detach when data() is called and have
    // to live until the derivation is done, since the parameters store pointers and not bytes.
    QByteArray ikmC = ikm, saltC = salt, infoC = info;
    OSSL_PARAM params[] = {
        ossl().OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        ossl().OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikmC.data(), static_cast<size_t>(ikmC.size())),
        ossl().OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltC.data(), static_cast<size_t>(saltC.size())),
        ossl().OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoC.data(), static_cast<size_t>(infoC.size())),
        ossl().OSSL_PARAM_construct_end()};
    QByteArray out(length, Qt::Uninitialized);
    const bool ok = ctx && ossl().EVP_KDF_derive(ctx, u(out), static_cast<size_t>(length), params) == 1;
    ossl().EVP_KDF_CTX_free(ctx);
    if (!ok)
        fail("HKDF");
    return out;
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, qint64 iterations, int length) {
    // Checked before the cast to int below: a count of 4294967297 would otherwise narrow to 1 and
    // derive a different, far cheaper key without an error.
    if (iterations < 1 || iterations > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("PBKDF2 iteration count out of range: %1").arg(iterations));
    QByteArray out(length, Qt::Uninitialized);
    if (ossl().PKCS5_PBKDF2_HMAC(password.constData(), intLength(password), u(salt), intLength(salt),
                          static_cast<int>(iterations), ossl().EVP_sha256(), length, u(out)) != 1)
        fail("PBKDF2");
    return out;
}

// Fills an argon2_context directly, since the simple Argon2 calls have no place for a secret or
// associated data. The result depends on the salt, secret, associated data, costs, lanes, version
// and output length as well as the password, so a change to one of them gives a different key.
QByteArray argon2id(const QByteArray &password, const QByteArray &salt, const Argon2Params &params, int length,
                    const QByteArray &secret, const QByteArray &associated) {
    // The library is opened before the first argon2 call; a non-empty text is the reason it could
    // not be.
    if (const std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(argon2)); !why.empty())
        throw ZdError(QStringLiteral("Argon2id is unavailable: %1").arg(QString::fromStdString(why)));
    QByteArray out(length, Qt::Uninitialized);
    // The context has non-const pointers, so it gets copies. u(pwd) detaches its copy from the
    // caller's array, which is why wiping it below leaves the caller's password intact.
    QByteArray pwd = password, sl = salt, sec = secret, ad = associated;
    argon2_context ctx{};
    ctx.out = u(out);
    ctx.outlen = static_cast<uint32_t>(length);
    ctx.pwd = u(pwd);
    ctx.pwdlen = static_cast<uint32_t>(pwd.size());
    ctx.salt = u(sl);
    ctx.saltlen = static_cast<uint32_t>(sl.size());
    // An empty secret or associated data goes in as null with length 0, which Argon2 takes as
    // absent.
    ctx.secret = sec.isEmpty() ? nullptr : u(sec);
    ctx.secretlen = static_cast<uint32_t>(sec.size());
    ctx.ad = ad.isEmpty() ? nullptr : u(ad);
    ctx.adlen = static_cast<uint32_t>(ad.size());
    ctx.t_cost = params.timeCost;
    ctx.m_cost = params.memoryKib;
    // The lane count is part of the hash, while the thread count only decides how many lanes are
    // computed at once and does not change the result.
    ctx.lanes = params.parallelism;
    ctx.threads = params.parallelism;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    // Comes before the result check, so the password copy is cleared on failure too.
    wipe(pwd);
    if (rc != ARGON2_OK)
        throw ZdError(QStringLiteral("Argon2id failed: %1").arg(QLatin1String(argon2_error_message(rc))));
    return out;
}

// Encrypts in one call and returns nonce, ciphertext and tag apart. The ciphertext is as long as
// the plain text, since GCM adds no padding; an empty plain text gives an empty ciphertext and a
// tag that still covers the associated data.
GcmSealed aesGcmEncrypt(const QByteArray &key, const QByteArray &plain, const QByteArray &nonce, const QByteArray &aad) {
    requireKey(key);
    GcmSealed s;
    // An empty nonce asks for a random one. A nonce passed in must not have been used with this
    // key before: GCM loses both secrecy and authenticity when one repeats.
    s.nonce = nonce.isEmpty() ? randomBytes(kNonceBytes) : nonce;
    if (s.nonce.size() != kNonceBytes)
        throw FormatError(QStringLiteral("fixedNonce must be exactly 12 bytes"));
    CipherCtx c;
    int len = 0;
    s.ct.resize(plain.size());
    s.tag.resize(kTagBytes);
    beginGcmEncrypt(c, key, s.nonce);
    // A null output pointer tells OpenSSL that these bytes are associated data, to be
    // authenticated but not encrypted. They have to go in before the first byte of plain text.
    if (!aad.isEmpty() && ossl().EVP_EncryptUpdate(c.ctx, nullptr, &len, u(aad), intLength(aad)) != 1)
        fail("GCM aad");
    if (!plain.isEmpty() && ossl().EVP_EncryptUpdate(c.ctx, u(s.ct), &len, u(plain), intLength(plain)) != 1)
        fail("GCM update");
    // The tag exists only after the final call, so it is fetched last.
    if (ossl().EVP_EncryptFinal_ex(c.ctx, nullptr, &len) != 1 ||
        ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, s.tag.data()) != 1)
        fail("GCM final");
    return s;
}

// Returns the plain text only if the tag matches. The associated data must be the same bytes as at
// encryption; a difference there fails in the same way as a wrong key.
QByteArray aesGcmDecrypt(const QByteArray &key, const GcmSealed &s, const QByteArray &aad) {
    requireKey(key);
    // OpenSSL reads fixed lengths from both pointers below, so other sizes are refused first; this
    // also keeps a shortened tag from being accepted.
    if (s.nonce.size() != kNonceBytes || s.tag.size() != kTagBytes)
        throw FormatError(QStringLiteral("Cipher box has a nonce or tag of the wrong length"));
    CipherCtx c;
    int len = 0;
    QByteArray out(s.ct.size(), Qt::Uninitialized);
    QByteArray tag = s.tag;
    if (!c.ctx || ossl().EVP_DecryptInit_ex(c.ctx, ossl().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        ossl().EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, u(key), u(s.nonce)) != 1)
        fail("GCM init");
    if (!aad.isEmpty() && ossl().EVP_DecryptUpdate(c.ctx, nullptr, &len, u(aad), intLength(aad)) != 1)
        fail("GCM aad");
    // What lands in `out` here is not yet authenticated and must not leave this method before the
    // final call has succeeded.
    if (!s.ct.isEmpty() && ossl().EVP_DecryptUpdate(c.ctx, u(out), &len, u(s.ct), intLength(s.ct)) != 1)
        fail("GCM update");
    if (ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        fail("GCM tag");
    // The final call compares the computed tag with the one set above. On a mismatch the decrypted
    // bytes are cleared before the throw.
    if (ossl().EVP_DecryptFinal_ex(c.ctx, nullptr, &len) != 1) {
        wipe(out);
        throw AuthenticationError(QStringLiteral("Authentication failed: wrong key or damaged data"));
    }
    return out;
}

namespace {

// Writes standard base64 with padding (what QByteArray::toBase64 writes) of the n bytes at
// `src` to `dst`, two characters per table look-up: a note's ciphertext runs to tens of
// megabytes. `dst` has room for (n + 2) / 3 * 4 characters.
void encodeBase64Into(char *dst, const unsigned char *src, qsizetype n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Holds the two characters of each 12-bit value side by side, built at the first call and only
    // read afterwards, so several threads can encode at once.
    static const auto pairs = [] {
        std::array<char, 8192> t{};
        for (int i = 0; i < 4096; ++i) {
            t[static_cast<std::size_t>(2 * i)] = alphabet[i >> 6];
            t[static_cast<std::size_t>(2 * i + 1)] = alphabet[i & 63];
        }
        return t;
    }();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes make 24 bits, looked up as two halves of 12. The bytes 4D 61 6E give 4D6 and
        // 16E in hex, whose pairs are "TW" and "Fu".
        const unsigned v = (unsigned(src[i]) << 16) | (unsigned(src[i + 1]) << 8) | src[i + 2];
        std::memcpy(dst, &pairs[(v >> 12) * 2], 2);
        std::memcpy(dst + 2, &pairs[(v & 0xfff) * 2], 2);
        dst += 4;
    }
    // One or two bytes are left over and are filled up with zero bits: the single byte 4D becomes
    // "TQ==". Padding is written only here, so a text encoded in parts needs every part but the
    // last to be a multiple of three bytes.
    if (i < n) {
        const unsigned v = (unsigned(src[i]) << 16) | (i + 1 < n ? unsigned(src[i + 1]) << 8 : 0u);
        dst[0] = alphabet[v >> 18];
        dst[1] = alphabet[(v >> 12) & 63];
        dst[2] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        dst[3] = '=';
    }
}

} // namespace

// Builds the box in one buffer in the order nonce, mac, ct. An empty nonce is replaced by a random
// one; a given one must be new for this key.
QByteArray sealBoxWithNonce(const QByteArray &key, const QByteArray &plain, const QByteArray &nonce) {
    requireKey(key);
    const QByteArray iv = nonce.isEmpty() ? randomBytes(kNonceBytes) : nonce;
    if (iv.size() != kNonceBytes)
        throw FormatError(QStringLiteral("fixedNonce must be exactly 12 bytes"));
    // The box's compact JSON text, written directly: base64 needs no escaping, and a
    // serialiser escapes a note-sized ciphertext character by character. The plain text is
    // encrypted a piece at a time straight into the box's base64 (pieces of a multiple of
    // three bytes, so only the last is padded); the tag, known at the end, fills the room
    // left for it.
    constexpr qsizetype kPiece = 3 * 65536;
    // From this size on, the whole text is encrypted first and its base64 written in parts
    // on worker threads.
    constexpr qsizetype kSplitBytes = 2 * 1024 * 1024;
    constexpr qsizetype kMaxParts = 4;
    const qsizetype tagTextBytes = (kTagBytes + 2) / 3 * 4;
    QByteArray box;
    // The 96 spare characters cover everything but the ciphertext: with a 16-byte tag that is 35
    // up to the tag, 24 for it, 8 up to the ciphertext and 2 at the end, 69 in all.
    reserveLargeBuffer(box, (plain.size() + 2) / 3 * 4 + 96);
    box.append(R"({"nonce":")").append(iv.toBase64()).append(R"(","mac":")");
    const qsizetype tagAt = box.size();
    box.append(QByteArray(tagTextBytes, '='));
    box.append(R"(","ct":")");
    CipherCtx c;
    int len = 0;
    beginGcmEncrypt(c, key, iv);
    const qsizetype ctTextAt = box.size();
    box.resize(ctTextAt + (plain.size() + 2) / 3 * 4);
    // A raw pointer into the box, so the box must not grow or be copied until the last encoder is
    // done; the closing characters are appended only after that.
    char *const ctText = box.data() + ctTextAt;
    const bool split = plain.size() >= kSplitBytes;
    // In the split case this holds the whole ciphertext for the workers to read; otherwise it is a
    // scratch piece overwritten on each round.
    QByteArray ct;
    reserveLargeBuffer(ct, split ? plain.size() : std::min(kPiece, plain.size()));
    ct.resize(split ? plain.size() : std::min(kPiece, plain.size()));
    for (qsizetype at = 0; at < plain.size(); at += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, plain.size() - at));
        unsigned char *const out = u(ct) + (split ? at : 0);
        if (ossl().EVP_EncryptUpdate(c.ctx, out, &len, u(plain) + at, n) != 1 || len != n)
            fail("GCM update");
        // Three bytes map to four characters, so the piece at byte 196608 starts at character
        // 262144 without a look at earlier pieces.
        if (!split)
            encodeBase64Into(ctText + at / 3 * 4, out, len);
    }
    if (split) {
        // The number of hardware threads may be reported as 0 when unknown, which the lower bound
        // turns into one part.
        const qsizetype parts = std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, kMaxParts);
        // For 2097152 bytes in 4 parts: 524288 rounds up to 524289, so the parts start at 0,
        // 524289, 1048578 and 1572867, and the last has 524285 bytes.
        const qsizetype per = (ct.size() / parts + 2) / 3 * 3; // every part but the last a multiple of 3
        const auto *const cipher = reinterpret_cast<const unsigned char *>(ct.constData());
        const auto encode = [cipher, ctText](qsizetype from, qsizetype to) {
            encodeBase64Into(ctText + from / 3 * 4, cipher + from, to - from);
        };
        std::vector<std::future<void>> rest;
        // The workers take the parts from the second on while this thread encodes the first. They
        // write to separate ranges of the box and so need no lock.
        for (qsizetype from = per; from < ct.size(); from += per)
            rest.push_back(std::async(std::launch::async, encode, from, std::min(ct.size(), from + per)));
        encode(0, std::min(per, ct.size()));
        // Waits for each worker and passes on its exception; the box is touched again only
        // afterwards.
        for (auto &part : rest)
            part.get();
    }
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    if (ossl().EVP_EncryptFinal_ex(c.ctx, nullptr, &len) != 1 ||
        ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        fail("GCM final");
    const QByteArray tagText = tag.toBase64();
    // Overwrites the padding characters put in as a placeholder; the lengths agree because both
    // come from kTagBytes.
    std::memcpy(box.data() + tagAt, tagText.constData(), static_cast<std::size_t>(tagTextBytes));
    box.append(R"("})");
    return box;
}

// Hands the box to `sink` in consecutive pieces, called on this thread and in order. Small input
// goes out in one piece. Large input with `patch` is encrypted and sent piece by piece, and
// `patch` then receives the tag with its offset from the start of the box; until it is applied the
// output holds padding in the tag's place. Without `patch` the whole ciphertext is made first.
// `patch` is not called for small input, so the caller must not rely on it.
void sealBoxTo(const QByteArray &key, const QByteArray &plain, const std::function<void(QByteArrayView)> &sink,
               const QByteArray &nonce, const std::function<void(qsizetype at, QByteArrayView bytes)> &patch) {
    // Below this size the box is made whole and handed over at once.
    constexpr qsizetype kStreamBytes = 2 * 1024 * 1024;
    // Ciphertext bytes per piece of base64 (a multiple of three: only the last is padded),
    // and pieces being encoded ahead of the one handed over.
    static constexpr qsizetype kPiece = 3 * 512 * 1024;
    constexpr std::size_t kAhead = 3;
    requireKey(key);
    if (plain.size() < kStreamBytes) {
        sink(sealBoxWithNonce(key, plain, nonce.isEmpty() ? randomBytes(kNonceBytes) : nonce));
        return;
    }
    const QByteArray iv = nonce.isEmpty() ? randomBytes(kNonceBytes) : nonce;
    if (iv.size() != kNonceBytes)
        throw FormatError(QStringLiteral("fixedNonce must be exactly 12 bytes"));
    if (patch) {
        // The tag's place is handed over as padding and filled in at the end; each piece is
        // encrypted here, in order, and its base64 made on a worker.
        CipherCtx c;
        int len = 0;
        beginGcmEncrypt(c, key, iv);
        QByteArray head;
        head.append(R"({"nonce":")").append(iv.toBase64()).append(R"(","mac":")");
        const qsizetype tagAt = head.size();
        head.append(QByteArray((kTagBytes + 2) / 3 * 4, '=')).append(R"(","ct":")");
        sink(head);
        std::deque<std::future<QByteArray>> ahead;
        for (qsizetype at = 0; at < plain.size(); at += kPiece) {
            const int n = static_cast<int>(std::min(kPiece, plain.size() - at));
            QByteArray piece(n, Qt::Uninitialized);
            if (ossl().EVP_EncryptUpdate(c.ctx, u(piece), &len, u(plain) + at, n) != 1 || len != n)
                fail("GCM update");
            // The worker captures the piece by value and so keeps its bytes alive after this round
            // ends. Encryption stays on this thread because GCM has to see the pieces in order.
            ahead.push_back(std::async(std::launch::async, [piece] {
                QByteArray text((piece.size() + 2) / 3 * 4, Qt::Uninitialized);
                encodeBase64Into(text.data(), reinterpret_cast<const unsigned char *>(piece.constData()), piece.size());
                return text;
            }));
            // Handing over the oldest piece once a fourth is queued bounds memory: each holds at
            // most 1572864 bytes, or 2097152 characters once encoded, and a slow sink holds back
            // encryption.
            if (ahead.size() > kAhead) {
                sink(ahead.front().get());
                ahead.pop_front();
            }
        }
        for (; !ahead.empty(); ahead.pop_front())
            sink(ahead.front().get());
        QByteArray tag(kTagBytes, Qt::Uninitialized);
        if (ossl().EVP_EncryptFinal_ex(c.ctx, nullptr, &len) != 1 ||
            ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
            fail("GCM final");
        // With a 12-byte nonce the offset is 35: 10 characters before the nonce, 16 of nonce and 9
        // up to the tag.
        patch(tagAt, tag.toBase64());
        sink(QByteArrayView(R"("})"));
        return;
    }
    // The whole text is encrypted first: the tag comes before the ciphertext in the box.
    CipherCtx c;
    int len = 0;
    QByteArray ct(plain.size(), Qt::Uninitialized);
    beginGcmEncrypt(c, key, iv);
    // The steps of 1073741824 bytes stay below the int limit; the tag does not depend on how the
    // text is cut.
    constexpr qsizetype kUpdate = 1 << 30; // EVP_EncryptUpdate takes an int length
    for (qsizetype at = 0; at < plain.size(); at += kUpdate) {
        const int n = static_cast<int>(std::min(kUpdate, plain.size() - at));
        if (ossl().EVP_EncryptUpdate(c.ctx, u(ct) + at, &len, u(plain) + at, n) != 1 || len != n)
            fail("GCM update");
    }
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    if (ossl().EVP_EncryptFinal_ex(c.ctx, nullptr, &len) != 1 ||
        ossl().EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        fail("GCM final");
    QByteArray head;
    head.append(R"({"nonce":")").append(iv.toBase64()).append(R"(","mac":")").append(tag.toBase64());
    head.append(R"(","ct":")");
    sink(head);
    const auto *const cipher = reinterpret_cast<const unsigned char *>(ct.constData());
    // Encodes one piece from its byte offset. For 5242880 bytes the offsets are 0, 1572864,
    // 3145728 and 4718592, and the last piece has 524288 bytes, or 699052 characters.
    const auto encode = [cipher, &ct](qsizetype from) {
        const qsizetype n = std::min(kPiece, ct.size() - from);
        QByteArray text((n + 2) / 3 * 4, Qt::Uninitialized);
        encodeBase64Into(text.data(), cipher + from, n);
        return text;
    };
    std::vector<std::future<QByteArray>> ahead;
    qsizetype next = 0;
    // Starts the next piece if there is one and does nothing once the ciphertext is used up, so it
    // can be called after each piece without a check.
    const auto launch = [&] {
        if (next < ct.size()) {
            ahead.push_back(std::async(std::launch::async, encode, next));
            next += kPiece;
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i)
        launch();
    // Every worker is waited for before `ct` goes, also when `sink` throws.
    const auto drain = [&ahead] {
        for (auto &f : ahead)
            if (f.valid())
                f.wait();
    };
    try {
        // The list grows inside the loop, so the size is read anew each round and the futures are
        // reached by index: a reference would dangle when the vector reallocates.
        for (std::size_t i = 0; i < ahead.size(); ++i) {
            const QByteArray text = ahead[i].get();
            // Started before the sink runs, so a worker is busy while this thread writes.
            launch();
            sink(text);
        }
    } catch (...) {
        drain();
        throw;
    }
    sink(QByteArrayView(R"("})"));
}

// Takes a fresh nonce on each call, so sealing the same text again gives a different box.
QByteArray sealBox(const QByteArray &key, const QByteArray &plain) {
    return sealBoxWithNonce(key, plain, randomBytes(kNonceBytes));
}

namespace {

// The three texts of a box in the form sealBox writes: an object of "nonce", "mac" and "ct",
// each once, with texts of plain ASCII and no escapes, white space allowed between tokens.
// False for anything else, which the JSON parser then reads.
struct BoxTexts {
    QByteArrayView nonce, mac, ct;
};

// Walks the text once without copying it, which matters for large ciphertexts.
bool scanBox(QByteArrayView text, BoxTexts &out) {
    const char *p = text.data();
    const char *const end = p + text.size();
    auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    };
    auto consume = [&](char c) {
        skipSpace();
        if (p >= end || *p != c)
            return false;
        ++p;
        return true;
    };
    auto readText = [&](QByteArrayView &view) {
        if (!consume('"'))
            return false;
        const char *start = p;
        while (p < end && *p != '"') {
            const auto c = static_cast<unsigned char>(*p);
            // Bytes between the quotes equal the JSON value only when there is no escape; control
            // and non-ASCII bytes are left for the real parser to judge.
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
            ++p;
        }
        if (p >= end)
            return false;
        view = QByteArrayView(start, p - start);
        ++p;
        return true;
    };
    unsigned seen = 0;
    if (!consume('{'))
        return false;
    for (;;) {
        QByteArrayView key, value;
        if (!readText(key) || !consume(':') || !readText(value))
            return false;
        // Each field has its own bit, so an unknown name or a second occurrence is declined, and a
        // full set adds up to 1 + 2 + 4 = 7.
        const unsigned bit = key == "nonce" ? 1u : key == "mac" ? 2u : key == "ct" ? 4u : 0u;
        if (bit == 0 || (seen & bit))
            return false;
        seen |= bit;
        (bit == 1u ? out.nonce : bit == 2u ? out.mac : out.ct) = value;
        if (!consume(','))
            break;
    }
    if (!consume('}'))
        return false;
    skipSpace();
    return p == end && seen == 7u;
}

// Standard padded base64 with zero bits after the last byte, as the box writer makes it,
// decoded a group of four at a time; nullopt for any other text.
std::optional<QByteArray> decodeStrictB64(QByteArrayView text) {
    // Maps a byte to its 6-bit value and other characters, "=" included, to -1, so padding in the
    // middle of the text is refused.
    static const std::array<signed char, 256> digit = [] {
        std::array<signed char, 256> d{};
        d.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            d[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return d;
    }();
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    // A non-empty text has at least four characters here, so looking at the last two stays inside
    // it.
    const qsizetype pad = n == 0 ? 0 : s[n - 1] != '=' ? 0 : s[n - 2] != '=' ? 1 : 2;
    QByteArray out(n / 4 * 3 - pad, Qt::Uninitialized);
    auto *d = reinterpret_cast<unsigned char *>(out.data());
    const qsizetype whole = pad ? n - 4 : n;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = digit[s[i]], b = digit[s[i + 1]], c = digit[s[i + 2]], e = digit[s[i + 3]];
        // A single -1 makes the combined value negative, so one test covers four characters.
        if ((a | b | c | e) < 0)
            return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(e);
        *d++ = static_cast<unsigned char>(v >> 16);
        *d++ = static_cast<unsigned char>(v >> 8);
        *d++ = static_cast<unsigned char>(v);
    }
    if (pad) {
        const int a = digit[s[n - 4]], b = digit[s[n - 3]], c = pad == 1 ? digit[s[n - 2]] : 0;
        // The bits that carry no data must be zero. "TQ==" passes, as Q is 16 and its low four
        // bits are clear; "TR==" is declined, as R is 17.
        if ((a | b | c) < 0 || (pad == 2 && (b & 0xF)) || (pad == 1 && (c & 0x3)))
            return std::nullopt;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        *d++ = static_cast<unsigned char>(v >> 16);
        if (pad == 1)
            *d++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

// Tries the fast strict decoder first and leaves what it declines to Qt's, which stops at the
// first bad character. `field` only names the culprit in the error.
QByteArray decodeB64(QByteArrayView text, const char *field) {
    if (auto strict = decodeStrictB64(text))
        return *std::move(strict);
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), text.size()),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        throw FormatError(QStringLiteral("Cipher box field %1 is not base64").arg(QLatin1String(field)));
    return *r;
}

} // namespace

// Splits a box into its decoded parts without checking the nonce and tag lengths, which
// aesGcmDecrypt does. Once the scan has succeeded, bad base64 throws at once and the JSON parser
// is not tried.
GcmSealed parseBox(const QByteArray &boxText) {
    if (BoxTexts texts; scanBox(boxText, texts)) {
        GcmSealed s;
        s.nonce = decodeB64(texts.nonce, "nonce");
        s.tag = decodeB64(texts.mac, "mac");
        s.ct = decodeB64(texts.ct, "ct");
        return s;
    }
    // Reached for boxes with escapes or extra fields, among others. Exceptions are switched off,
    // so a syntax error gives a discarded value, which the object test below rejects.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(boxText.constData(), boxText.constData() + boxText.size(),
                                                             nullptr, false);
    if (!j.is_object())
        throw FormatError(QStringLiteral("Cipher box is not a JSON object"));
    for (const char *k : {"nonce", "mac", "ct"})
        if (!j.contains(k) || !j[k].is_string())
            throw FormatError(QStringLiteral("Cipher box misses text field %1").arg(QLatin1String(k)));
    GcmSealed s;
    s.nonce = decodeB64(j["nonce"].get_ref<const std::string &>(), "nonce");
    s.tag = decodeB64(j["mac"].get_ref<const std::string &>(), "mac");
    s.ct = decodeB64(j["ct"].get_ref<const std::string &>(), "ct");
    return s;
}

// Throws FormatError for a malformed box and AuthenticationError for a well-formed one that this
// key does not open.
QByteArray openBox(const QByteArray &key, const QByteArray &boxText) {
    return aesGcmDecrypt(key, parseBox(boxText));
}

// Checks only the shape, an object with three text fields. Neither base64 nor lengths are looked
// at, so true does not mean that openBox will succeed.
bool looksLikeBox(const QByteArray &text) {
    if (BoxTexts texts; scanBox(text, texts))
        return true;
    const auto j = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return j.is_object() && j.contains("nonce") && j.contains("mac") && j.contains("ct") && j["nonce"].is_string() &&
           j["mac"].is_string() && j["ct"].is_string();
}

// Clears the bytes in memory when this array is their only holder; otherwise it just lets go of
// its reference. Either way the array ends up empty.
void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes = QByteArray(); // shared data belongs to other holders too
    // explicit_bzero is used because an ordinary memset just before the memory is released may be
    // optimised away.
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// Wipes the key when the last SecretKey sharing this buffer goes. A QByteArray copied from bytes()
// is a further holder of the data, and while it lives the wipe only drops the reference.
struct SecretKey::Buffer {
    QByteArray bytes;
    ~Buffer() { wipe(bytes); }
};

SecretKey::SecretKey(QByteArray bytes) : d(std::make_shared<Buffer>()) {
    // Moved so that the parameter does not remain a second holder of the bytes.
    d->bytes = std::move(bytes);
}

// An object without a buffer, such as one moved from, yields an empty array instead of a null
// access. The reference lasts only as long as the buffer does.
const QByteArray &SecretKey::bytes() const {
    static const QByteArray empty;
    return d ? d->bytes : empty;
}

// Hashes data that arrives in pieces: construct, add() as often as needed in order, then finish()
// once.
struct Sha256::Impl {
    EVP_MD_CTX *ctx = ossl().EVP_MD_CTX_new();
    ~Impl() { ossl().EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : d(std::make_unique<Impl>()) {
    // When this throws, the already built member is destroyed and frees its context.
    if (!d->ctx || ossl().EVP_DigestInit_ex(d->ctx, ossl().EVP_sha256(), nullptr) != 1)
        fail("SHA-256 init");
}
// Defined here because destroying the unique_ptr needs the complete Impl.
Sha256::~Sha256() = default;

void Sha256::add(const QByteArray &data) {
    if (ossl().EVP_DigestUpdate(d->ctx, data.constData(), static_cast<size_t>(data.size())) != 1)
        fail("SHA-256 update");
}

// Closes the context: OpenSSL allows no further update after the final call without a new init, so
// another digest needs a new object.
QByteArray Sha256::finish() {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (ossl().EVP_DigestFinal_ex(d->ctx, u(out), &len) != 1)
        fail("SHA-256 final");
    return out;
}

} // namespace zd::crypto
