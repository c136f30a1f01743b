/*
 * Creates this device's P-256 key and self-signed certificate, signs and checks challenges with
 * such identities, and keeps one identity for the whole process. OpenSSL calls go through a table
 * of pointers filled on first use; macros redirect the usual names to it and are undefined again
 * at the end. `loadPersistentIdentity` builds on `loadOrCreate`, which answers from the cache,
 * joins a load in flight or starts `loadOrCreateOnce`; that one reads the keychain and generates
 * an identity when it finds no usable one. Keys and certificates are held as PEM text and parsed
 * when used. The store's shared state has no lock, so its callers belong on one thread.
 */
#include "core/nearby/nearby_device_identity.h"

#include "core/keychain/keychain.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <dlfcn.h>

// libcrypto is opened on first use, as the crypto layer does: linking it into the App library
// would bind all its symbols before the first window. The calls below go through this table.
namespace zd::nearby_ossl {
// One list drives both the fields of `Lib` and their lookup. A new libcrypto call needs an entry
// here, a redirect below and an #undef at the end; without them it would refer to the library
// directly. Some entries serve OpenSSL macros: EVP_EC_gen expands to EVP_PKEY_Q_keygen,
// BIO_get_mem_data to BIO_ctrl and OPENSSL_free to CRYPTO_free.
#define ZD_NEARBY_OPENSSL_FUNCTIONS(X) \
    X(ASN1_INTEGER_set_int64) X(ASN1_TIME_adj) X(ASN1_TIME_set) X(BIO_free_all) \
    X(BIO_ctrl) X(BIO_new) X(BIO_new_mem_buf) X(BIO_s_mem) \
    X(EVP_DigestSign) X(EVP_DigestSignInit) X(EVP_DigestVerify) X(EVP_DigestVerifyInit) \
    X(EVP_PKEY_Q_keygen) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_PKEY_free) \
    X(EVP_sha256) X(CRYPTO_free) X(PEM_read_bio_PrivateKey) X(PEM_read_bio_X509) \
    X(PEM_write_bio_PrivateKey_traditional) X(PEM_write_bio_X509) X(X509_NAME_add_entry_by_txt) X(X509_REQ_free) \
    X(X509_REQ_get0_pubkey) X(X509_REQ_get_subject_name) X(X509_REQ_new) X(X509_REQ_set_pubkey) \
    X(X509_REQ_set_version) X(X509_REQ_sign) X(X509_REQ_verify) X(X509_check_private_key) \
    X(X509_free) X(X509_get_X509_PUBKEY) X(X509_get_serialNumber) X(X509_getm_notAfter) \
    X(X509_getm_notBefore) X(X509_new) X(X509_set_issuer_name) X(X509_set_pubkey) \
    X(X509_set_subject_name) X(X509_set_version) X(X509_sign) X(d2i_PUBKEY) \
    X(i2d_X509_PUBKEY) X(ERR_get_error) X(ERR_error_string_n) X(ERR_clear_error) \

struct Lib {
// The type comes from the OpenSSL header's own declaration. `decltype` does not evaluate its
// operand, so this makes no link reference to the function.
#define ZD_NEARBY_OSSL_POINTER(name) decltype(&::name) name = nullptr;
    ZD_NEARBY_OPENSSL_FUNCTIONS(ZD_NEARBY_OSSL_POINTER)
#undef ZD_NEARBY_OSSL_POINTER
};

// The table is built once, on the first redirected call, so that call can throw ZdError. If
// building it throws, the static stays uninitialised and the next call tries again. The library is
// not closed afterwards, because the pointers must stay valid.
inline const Lib &lib() {
    static const Lib table = [] {
        // The name follows the headers this was built with: a shared library version of 3 gives
        // "libcrypto.so.3". That keeps the declared types and the loaded functions at the same
        // major version.
        static constexpr const char *kLibCrypto = "libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION);
        // RTLD_LOCAL keeps the library's symbols out of the lookup of other modules; the functions
        // are reached through the handle alone.
        void *handle = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw ::zd::ZdError(QStringLiteral("Cannot load the crypto library %1: %2")
                              .arg(QLatin1String(kLibCrypto), QString::fromLocal8Bit(dlerror())));
        Lib t;
// A missing function is reported by name while the table is built, instead of showing up later as
// a call through a null pointer.
#define ZD_NEARBY_OSSL_RESOLVE(name)                                                                                \
    t.name = reinterpret_cast<decltype(t.name)>(dlsym(handle, #name));                                              \
    if (!t.name)                                                                                                     \
        throw ::zd::ZdError(QStringLiteral("The crypto library %1 has no %2").arg(QLatin1String(kLibCrypto), QLatin1String(#name)));
        ZD_NEARBY_OPENSSL_FUNCTIONS(ZD_NEARBY_OSSL_RESOLVE)
#undef ZD_NEARBY_OSSL_RESOLVE
        return t;
    }();
    return table;
}

} // namespace zd::nearby_ossl

// These redirects must come after the OpenSSL headers and after `Lib`, which both need the plain
// names. A macro is not expanded again inside its own replacement, so the member name at the end
// stays as it is. They carry no parameters, so names that arise from OpenSSL's own macros are
// redirected as well.
#define ASN1_INTEGER_set_int64 (::zd::nearby_ossl::lib().ASN1_INTEGER_set_int64)
#define ASN1_TIME_adj (::zd::nearby_ossl::lib().ASN1_TIME_adj)
#define ASN1_TIME_set (::zd::nearby_ossl::lib().ASN1_TIME_set)
#define BIO_free_all (::zd::nearby_ossl::lib().BIO_free_all)
#define BIO_ctrl (::zd::nearby_ossl::lib().BIO_ctrl)
#define BIO_new (::zd::nearby_ossl::lib().BIO_new)
#define BIO_new_mem_buf (::zd::nearby_ossl::lib().BIO_new_mem_buf)
#define BIO_s_mem (::zd::nearby_ossl::lib().BIO_s_mem)
#define EVP_DigestSign (::zd::nearby_ossl::lib().EVP_DigestSign)
#define EVP_DigestSignInit (::zd::nearby_ossl::lib().EVP_DigestSignInit)
#define EVP_DigestVerify (::zd::nearby_ossl::lib().EVP_DigestVerify)
#define EVP_DigestVerifyInit (::zd::nearby_ossl::lib().EVP_DigestVerifyInit)
#define EVP_PKEY_Q_keygen (::zd::nearby_ossl::lib().EVP_PKEY_Q_keygen)
#define EVP_MD_CTX_free (::zd::nearby_ossl::lib().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::zd::nearby_ossl::lib().EVP_MD_CTX_new)
#define EVP_PKEY_free (::zd::nearby_ossl::lib().EVP_PKEY_free)
#define EVP_sha256 (::zd::nearby_ossl::lib().EVP_sha256)
#define CRYPTO_free (::zd::nearby_ossl::lib().CRYPTO_free)
#define PEM_read_bio_PrivateKey (::zd::nearby_ossl::lib().PEM_read_bio_PrivateKey)
#define PEM_read_bio_X509 (::zd::nearby_ossl::lib().PEM_read_bio_X509)
#define PEM_write_bio_PrivateKey_traditional (::zd::nearby_ossl::lib().PEM_write_bio_PrivateKey_traditional)
#define PEM_write_bio_X509 (::zd::nearby_ossl::lib().PEM_write_bio_X509)
#define X509_NAME_add_entry_by_txt (::zd::nearby_ossl::lib().X509_NAME_add_entry_by_txt)
#define X509_REQ_free (::zd::nearby_ossl::lib().X509_REQ_free)
#define X509_REQ_get0_pubkey (::zd::nearby_ossl::lib().X509_REQ_get0_pubkey)
#define X509_REQ_get_subject_name (::zd::nearby_ossl::lib().X509_REQ_get_subject_name)
#define X509_REQ_new (::zd::nearby_ossl::lib().X509_REQ_new)
#define X509_REQ_set_pubkey (::zd::nearby_ossl::lib().X509_REQ_set_pubkey)
#define X509_REQ_set_version (::zd::nearby_ossl::lib().X509_REQ_set_version)
#define X509_REQ_sign (::zd::nearby_ossl::lib().X509_REQ_sign)
#define X509_REQ_verify (::zd::nearby_ossl::lib().X509_REQ_verify)
#define X509_check_private_key (::zd::nearby_ossl::lib().X509_check_private_key)
#define X509_free (::zd::nearby_ossl::lib().X509_free)
#define X509_get_X509_PUBKEY (::zd::nearby_ossl::lib().X509_get_X509_PUBKEY)
#define X509_get_serialNumber (::zd::nearby_ossl::lib().X509_get_serialNumber)
#define X509_getm_notAfter (::zd::nearby_ossl::lib().X509_getm_notAfter)
#define X509_getm_notBefore (::zd::nearby_ossl::lib().X509_getm_notBefore)
#define X509_new (::zd::nearby_ossl::lib().X509_new)
#define X509_set_issuer_name (::zd::nearby_ossl::lib().X509_set_issuer_name)
#define X509_set_pubkey (::zd::nearby_ossl::lib().X509_set_pubkey)
#define X509_set_subject_name (::zd::nearby_ossl::lib().X509_set_subject_name)
#define X509_set_version (::zd::nearby_ossl::lib().X509_set_version)
#define X509_sign (::zd::nearby_ossl::lib().X509_sign)
#define d2i_PUBKEY (::zd::nearby_ossl::lib().d2i_PUBKEY)
#define i2d_X509_PUBKEY (::zd::nearby_ossl::lib().i2d_X509_PUBKEY)
#define ERR_get_error (::zd::nearby_ossl::lib().ERR_get_error)
#define ERR_error_string_n (::zd::nearby_ossl::lib().ERR_error_string_n)
#define ERR_clear_error (::zd::nearby_ossl::lib().ERR_clear_error)

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QObject>
#include <QUuid>

#include <ctime>
#include <exception>
#include <memory>
#include <optional>

namespace zd {

namespace {

// The deleters reach libcrypto through the table like other calls. `unique_ptr` does not run them
// for null, so an object that was never made needs no separate handling.
struct KeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct CertFree { void operator()(X509 *p) const { X509_free(p); } };
struct RequestFree { void operator()(X509_REQ *p) const { X509_REQ_free(p); } };
struct BioFree { void operator()(BIO *p) const { BIO_free_all(p); } };
struct DigestFree { void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Request = std::unique_ptr<X509_REQ, RequestFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using DigestCtx = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// The library's queued error text, or `what` when it queued none.
QString sslError(const char *what) {
    // Takes the errors off the thread's queue, oldest first, and appends each one: "x" with two
    // queued errors becomes "x (first) (second)". The queue is empty afterwards, so the next
    // message does not repeat them.
    QString out = QString::fromLatin1(what);
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        out += QStringLiteral(" (") + QString::fromLatin1(buf) + QLatin1Char(')');
    }
    return out;
}

QByteArray drain(BIO *bio) {
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer; the QByteArray made from it is a copy and
    // outlives the BIO.
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QByteArray(data, qsizetype(n)) : QByteArray();
}

// The BIO reads `bytes` in place without copying, so they must outlive it. The two readers below
// declare their byte array before the BIO, which destroys it after the BIO.
Bio readBio(const QByteArray &bytes) {
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Gives null for text that holds no readable key and leaves the reason in the error queue, where
// the caller's `sslError` picks it up.
Key readPrivateKey(const QString &pem) {
    const QByteArray bytes = pem.toUtf8();
    Bio bio = readBio(bytes);
    if (!bio)
        return {};
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert readCertificate(const QString &pem) {
    const QByteArray bytes = pem.toUtf8();
    Bio bio = readBio(bytes);
    if (!bio)
        return {};
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The exact text that is signed, signer before verifier: "c1", "aa" and "bb" give "c1|aa|bb".
// Signing and checking both build it here; a changed order or separator would make signatures from
// other devices fail.
QByteArray challengeMessage(const QString &challenge, const QString &signer, const QString &verifier) {
    return (challenge + QLatin1Char('|') + signer + QLatin1Char('|') + verifier).toUtf8();
}

// The common name as a printable string (a UUID holds only characters that type allows).
void setCommonName(X509_NAME *name, const QString &commonName) {
    const QByteArray cn = commonName.toLatin1();
    // Position -1 with set 0 appends the entry as a new component at the end of the name.
    if (X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_PRINTABLESTRING,
                                   reinterpret_cast<const unsigned char *>(cn.constData()), int(cn.size()), -1, 0) != 1)
        throw ZdError(sslError("the certificate name could not be set"));
}

} // namespace

// Takes the four values as given, without checking that they belong together;
// `keyMatchesCertificate` makes that check for the key and the certificate.
NearbyDeviceIdentity::NearbyDeviceIdentity(QString id, QString certificatePem, QString privateKeyPem, QString fingerprint)
    : m_id(std::move(id)), m_certificatePem(std::move(certificatePem)), m_privateKeyPem(std::move(privateKeyPem)),
      m_fingerprint(std::move(fingerprint)) {}

// Works in order: key, signing request, certificate, PEM text. A failed step throws ZdError and
// the smart pointers release what was made so far. The error queue is cleared first so that
// messages name errors of this call alone.
NearbyDeviceIdentity NearbyDeviceIdentity::generate() {
    ERR_clear_error();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        throw ZdError(sslError("no P-256 key could be made"));

    // A signing request for CN=id, signed by the new key...
    Request request(X509_REQ_new());
    // Version 0 is how version 1 of the request format is encoded.
    if (!request || X509_REQ_set_version(request.get(), 0) != 1)
        throw ZdError(sslError("no certificate request could be made"));
    setCommonName(X509_REQ_get_subject_name(request.get()), id);
    // X509_REQ_sign returns the length of the signature on success, so failure is tested with <= 0
    // and not by comparing with 1; X509_sign below works the same way.
    if (X509_REQ_set_pubkey(request.get(), key.get()) != 1 || X509_REQ_sign(request.get(), key.get(), EVP_sha256()) <= 0)
        throw ZdError(sslError("the certificate request could not be signed"));
    // A borrowed pointer owned by `request`, which therefore has to live until the key has been
    // set in the certificate.
    EVP_PKEY *requestKey = X509_REQ_get0_pubkey(request.get());
    if (!requestKey || X509_REQ_verify(request.get(), requestKey) != 1)
        throw ZdError(sslError("the certificate request does not verify"));

    // ...then the self-signed certificate issued from it: version 3 without extensions, the
    // creation time in milliseconds as serial number, valid 3650 days from now.
    Cert cert(X509_new());
    // Version numbers count from zero here, so 2 stands for version 3.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        throw ZdError(sslError("no certificate could be made"));
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), nowMs) != 1)
        throw ZdError(sslError("the serial number could not be set"));
    // Serial number and validity come from the same clock reading: 1700000000123 ms is the serial
    // number and 1700000000 s the start. The end is counted in days, so it falls a little short of
    // ten calendar years because of leap days.
    const time_t now = time_t(nowMs / 1000);
    if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), now) ||
        !ASN1_TIME_adj(X509_getm_notAfter(cert.get()), now, 3650, 0))
        throw ZdError(sslError("the validity could not be set"));
    // Subject and issuer are the same name, as a self-signed certificate needs. The certificate
    // takes its own copies, so the request may be released afterwards.
    if (X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(request.get())) != 1 ||
        X509_set_issuer_name(cert.get(), X509_REQ_get_subject_name(request.get())) != 1 ||
        X509_set_pubkey(cert.get(), requestKey) != 1)
        throw ZdError(sslError("the certificate could not be filled in"));
    // Signing comes last: a field changed after it would no longer be covered by the signature.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        throw ZdError(sslError("the certificate could not be signed"));

    // The key as the SEC 1 EC private key structure (named curve and public point included).
    Bio certOut(BIO_new(BIO_s_mem())), keyOut(BIO_new(BIO_s_mem()));
    // The null cipher leaves the key text unencrypted, so it must be handled as a secret;
    // `loadOrCreateOnce` hands it to the keychain.
    if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey_traditional(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw ZdError(sslError("the identity could not be encoded"));
    const QString certPem = QString::fromLatin1(drain(certOut.get()));
    const QString keyPem = QString::fromLatin1(drain(keyOut.get()));
    // The fingerprint is taken from the PEM text, by the same function that is applied to a
    // certificate received from a peer, so both sides arrive at the same value.
    return NearbyDeviceIdentity(id, certPem, keyPem, fingerprintFromCertPem(certPem));
}

// SHA-256 gives 32 bytes, hence 64 lower-case hex digits. Fingerprints are compared as text, so
// the case matters.
QString NearbyDeviceIdentity::fingerprintFromDer(const QByteArray &der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

// Joins the lines between the markers, decodes them and hashes the result, without parsing the
// certificate. Lines "MIIB" and "AQID" become "MIIBAQID", which decodes to 6 bytes. Since the
// lines outside the markers are joined whatever block they stand in, the text should hold a single
// certificate.
QString NearbyDeviceIdentity::fingerprintFromCertPem(const QString &pem) {
    QString body;
    const QStringList lines = pem.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed(); // also drops the CR of CR LF line ends
        if (line.isEmpty() || line.startsWith(QLatin1String("-----")))
            continue;
        body += line;
    }
    // Strict decoding: a stray character raises FormatError instead of being skipped, which would
    // give the fingerprint of other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw FormatError(QStringLiteral("the certificate PEM holds no base64 body"));
    return fingerprintFromDer(decoded.decoded);
}

// Signs with ECDSA over SHA-256 and returns base64. This device stands as signer and
// `peerFingerprint` as verifier, so the peer must pass its own fingerprint as `ownFingerprint`
// when it checks.
QString NearbyDeviceIdentity::signChallenge(const QString &challenge, const QString &peerFingerprint) const {
    ERR_clear_error();
    Key key = readPrivateKey(m_privateKeyPem);
    if (!key)
        throw ZdError(sslError("the device's private key cannot be read"));
    const QByteArray message = challengeMessage(challenge, m_fingerprint, peerFingerprint);
    DigestCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign has no output buffer and only asks for the greatest possible
    // length; the second one signs.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size())) != 1)
        throw ZdError(sslError("the challenge could not be signed"));
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1)
        throw ZdError(sslError("the challenge could not be signed"));
    // An ECDSA signature in DER varies in length: with 72 bytes announced and 70 written, the last
    // two must go or the peer would get trailing zeros.
    signature.truncate(qsizetype(length));
    return QString::fromLatin1(signature.toBase64());
}

// Answers false for an unreadable certificate, key or signature instead of throwing, so a peer's
// bad input is a plain refusal. The key comes from `certificatePem`, while `signerFingerprint`
// only enters the signed text; the caller has to pass two that belong together.
bool NearbyDeviceIdentity::verifyChallengeSignature(const QString &certificatePem, const QString &challenge,
                                                    const QString &signerFingerprint, const QString &signatureBase64,
                                                    const QString &ownFingerprint) {
    ERR_clear_error();
    auto failed = [](const QString &why) {
        qWarning().noquote() << QStringLiteral("[NearbyIdentity] verifyChallengeSignature failed: ") + why;
        return false;
    };
    const Cert cert = readCertificate(certificatePem);
    if (!cert)
        return failed(sslError("the certificate cannot be parsed"));
    // The subject public key info, as DER.
    unsigned char *spki = nullptr;
    // With a null target OpenSSL allocates the buffer itself. It belongs to this function, which
    // copies it into `spkiDer` and then frees it.
    const int spkiLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
    if (spkiLength <= 0 || !spki)
        return false;
    const QByteArray spkiDer(reinterpret_cast<const char *>(spki), spkiLength);
    OPENSSL_free(spki);
    // d2i_PUBKEY moves the pointer it is given past what it has read, so it gets a separate
    // cursor.
    const auto *cursor = reinterpret_cast<const unsigned char *>(spkiDer.constData());
    const Key publicKey(d2i_PUBKEY(nullptr, &cursor, long(spkiDer.size())));
    if (!publicKey)
        return failed(sslError("the public key cannot be read"));
    const auto signature = QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.isEmpty())
        return failed(QStringLiteral("the signature is not base64"));
    // Must repeat what the peer signed: the peer as signer, this device as verifier.
    const QByteArray message = challengeMessage(challenge, signerFingerprint, ownFingerprint);
    DigestCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) != 1)
        return failed(sslError("verification could not start"));
    // The result is three-way: 1 for a match, 0 for a mismatch, negative when the check itself
    // failed. Testing it as a boolean would take a negative value for success.
    const int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                         size_t(signature.decoded.size()),
                                         reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
    if (verdict == 1)
        return true;
    if (verdict < 0)
        return failed(sslError("the signature is malformed"));
    ERR_clear_error(); // a well-formed signature that does not match: a plain "no"
    return false;
}

// White space is ignored: "01 aF3" becomes "01aF3", loses its unpaired last digit and gives the
// two bytes 01 and AF. A pair that is not hexadecimal raises FormatError.
QByteArray NearbyDeviceIdentity::bytesFromHex(const QString &hex) {
    QByteArray digits;
    for (const QChar c : hex)
        if (!c.isSpace())
            digits += char(c.toLatin1());
    if (digits.size() % 2 != 0)
        digits.chop(1);
    QByteArray out;
    out.reserve(digits.size() / 2);
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        bool ok = false;
        const int byte = QByteArray(digits.constData() + i, 2).toInt(&ok, 16);
        if (!ok)
            throw FormatError(QStringLiteral("not a hexadecimal digit pair: ") + QString::fromLatin1(digits.mid(i, 2)));
        out += char(byte);
    }
    return out;
}

// Compares the public half of the key with the one in the certificate. Unreadable text on either
// side gives false. The queue is cleared at the end as well, because false is an ordinary answer
// here and its errors would otherwise turn up in a later message.
bool NearbyDeviceIdentity::keyMatchesCertificate() const {
    ERR_clear_error();
    const Key key = readPrivateKey(m_privateKeyPem);
    const Cert cert = readCertificate(m_certificatePem);
    const bool matches = key && cert && X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    return matches;
}

// --- the process-wide store ---------------------------------------------------------------

const QString NearbyIdentityStore::kCertKey = QStringLiteral("nearby-device-cert");
// These names are where an earlier run left its identity. Under other names it would not be found,
// and the next load would make a new one with another fingerprint.
const QString NearbyIdentityStore::kKeyKey = QStringLiteral("nearby-device-key");
const QString NearbyIdentityStore::kIdKey = QStringLiteral("nearby-device-id");

namespace {

// One load in flight; callers that arrive meanwhile wait for `finished` and share its result.
class PendingIdentityLoad : public QObject {
    Q_OBJECT
public:
    // Lets a caller that still holds this object after the load ended skip the wait for a signal
    // that has already been sent.
    bool done = false;
    // Once `done` is set, either this or `error` is filled; waiters look at `error` first.
    std::optional<NearbyDeviceIdentity> value;
    std::exception_ptr error;
Q_SIGNALS:
    void finished();
};

// `cached` with `persisted` false means an identity that serves this run but is not in the
// keychain. `pending` is set while a load runs. `generator` replaces `generate` when it is set.
struct StoreState {
    std::optional<NearbyDeviceIdentity> cached;
    bool persisted = false;
    std::shared_ptr<PendingIdentityLoad> pending;
    int generated = 0;
    std::function<NearbyDeviceIdentity()> generator;
};

StoreState &state() {
    // Built on first use, so it does not depend on the order in which static objects of the
    // program are initialised.
    static StoreState s;
    return s;
}

} // namespace

// Also false before the first load has ended, so false alone does not say that the keychain
// failed.
bool NearbyIdentityStore::isPersisted() {
    return state().persisted;
}

// The generator stays in place. A load still running keeps its own state and may fill the cache
// again when it ends.
void NearbyIdentityStore::resetForTesting() {
    state().cached.reset();
    state().persisted = false;
    state().pending.reset();
    state().generated = 0;
}

int NearbyIdentityStore::generatedCountForTesting() {
    return state().generated;
}

void NearbyIdentityStore::setGeneratorForTesting(std::function<NearbyDeviceIdentity()> generator) {
    // An empty function brings back the normal generation.
    state().generator = std::move(generator);
}

QCoro::Task<NearbyDeviceIdentity> NearbyIdentityStore::loadOrCreate() {
    // Copies: a QCoro task moves out of an lvalue given to co_return, which would empty the cache.
    if (state().cached) {
        NearbyDeviceIdentity cached = *state().cached;
        co_return cached;
    }
    // The local copy keeps the object alive during the wait: the loading caller drops
    // `state().pending` before it sends the signal.
    if (const std::shared_ptr<PendingIdentityLoad> waiting = state().pending) {
        if (!waiting->done)
            co_await qCoro(waiting.get(), &PendingIdentityLoad::finished);
        if (waiting->error)
            std::rethrow_exception(waiting->error);
        NearbyDeviceIdentity shared = *waiting->value;
        co_return shared;
    }
    const auto load = std::make_shared<PendingIdentityLoad>();
    // Set before the first suspension, so a caller that comes while the keychain is being read
    // joins this load. Two loads side by side could write two different identities.
    state().pending = load;
    try {
        NearbyDeviceIdentity identity = co_await loadOrCreateOnce();
        load->value = identity;
    } catch (...) {
        // Kept for the waiters too: the callers that joined this load get the same exception as
        // the one that started it.
        load->error = std::current_exception();
    }
    // The order matters: the result and `done` are in place and the slot is free before the signal
    // wakes the waiters. A call made from there after a failure starts a new load instead of
    // meeting the old error.
    load->done = true;
    // After `resetForTesting` another load may hold the slot by now; that one must stay.
    if (state().pending == load)
        state().pending.reset();
    Q_EMIT load->finished();
    if (load->error)
        std::rethrow_exception(load->error);
    NearbyDeviceIdentity loaded = *load->value;
    co_return loaded;
}

// For callers that need an identity which lasts beyond this run. After a failed write the unsaved
// identity stays cached, so later calls throw as well instead of trying the keychain again.
QCoro::Task<NearbyDeviceIdentity> NearbyIdentityStore::loadPersistentIdentity() {
    NearbyDeviceIdentity identity = co_await loadOrCreate();
    if (!state().persisted)
        throw NearbyIdentityUnavailable(QStringLiteral("Device identity could not be persisted to the OS keychain"));
    co_return identity;
}

// Reads the stored identity and otherwise makes a new one. Absent, partial, mismatched or
// undecodable content is replaced in the keychain; after a KeychainError while reading, the new
// identity stays in memory.
QCoro::Task<NearbyDeviceIdentity> NearbyIdentityStore::loadOrCreateOnce() {
    if (state().cached) {
        NearbyDeviceIdentity cached = *state().cached;
        co_return cached;
    }
    KeychainBackend &store = keychain();
    // A keychain that cannot be read may still hold this device's identity, under which its
    // peers know it: then a fresh identity serves this run only and nothing is written over
    // the stored one.
    bool storeUnreadable = false;
    try {
        const std::optional<QString> cert = co_await store.read(kCertKey);
        const std::optional<QString> key = co_await store.read(kKeyKey);
        const std::optional<QString> id = co_await store.read(kIdKey);
        // Certificate and key are both required, and an empty entry counts as absent. The id is
        // not: without it the identity is kept under the id "unknown".
        if (cert && !cert->isEmpty() && key && !key->isEmpty()) {
            // A certificate text that cannot be decoded raises FormatError, which ends in the
            // general handler below, and a new identity then replaces the stored one.
            const QString fingerprint = NearbyDeviceIdentity::fingerprintFromCertPem(*cert);
            NearbyDeviceIdentity stored(id ? *id : QStringLiteral("unknown"), *cert, *key, fingerprint);
            // A key left from another identity (a write broken off half-way) would sign
            // nothing the certificate verifies: such content is as good as partial.
            if (stored.keyMatchesCertificate()) {
                state().cached = stored;
                state().persisted = true;
                co_return stored;
            }
            qWarning().noquote() << "[NearbyIdentity] keychain read failed: the stored key does not belong to the stored certificate";
        }
    } catch (const KeychainError &e) {
        qWarning().noquote() << QStringLiteral("[NearbyIdentity] keychain read failed: ") + errorMessage(e) +
                                    QStringLiteral(" (stored identity kept; a new one serves this run only)");
        // This flag is what separates the two handlers: it prevents the writes further down. The
        // handler has to stand before the general one, which would otherwise catch this case too.
        storeUnreadable = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyIdentity] keychain read failed: ") + errorMessage(e);
    }

    NearbyDeviceIdentity fresh = state().generator ? state().generator() : NearbyDeviceIdentity::generate();
    ++state().generated;
    if (storeUnreadable) {
        state().cached = fresh;
        state().persisted = false;
        co_return fresh;
    }
    try {
        // Three separate writes, with `persisted` set after the last. If the certificate is
        // written and the key is not, the next start finds a new certificate beside an old key or
        // none, rejects the pair and generates again.
        co_await store.write(kCertKey, fresh.certificatePem());
        co_await store.write(kKeyKey, fresh.privateKeyPem());
        co_await store.write(kIdKey, fresh.id());
        state().persisted = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyIdentity] keychain write failed (in-memory only): ") + errorMessage(e);
        state().persisted = false;
    }
    // Cached even when the writes failed, so the fingerprint stays the same for the rest of the
    // run. The copy has to be made before `fresh` is returned.
    state().cached = fresh;
    co_return fresh;
}

} // namespace zd

#include "nearby_device_identity.moc"

#undef ASN1_INTEGER_set_int64
#undef ASN1_TIME_adj
#undef ASN1_TIME_set
#undef BIO_free_all
#undef BIO_ctrl
#undef BIO_new
#undef BIO_new_mem_buf
#undef BIO_s_mem
#undef EVP_DigestSign
#undef EVP_DigestSignInit
#undef EVP_DigestVerify
#undef EVP_DigestVerifyInit
#undef EVP_PKEY_Q_keygen
#undef EVP_MD_CTX_free
#undef EVP_MD_CTX_new
#undef EVP_PKEY_free
#undef EVP_sha256
#undef CRYPTO_free
#undef PEM_read_bio_PrivateKey
#undef PEM_read_bio_X509
#undef PEM_write_bio_PrivateKey_traditional
#undef PEM_write_bio_X509
#undef X509_NAME_add_entry_by_txt
#undef X509_REQ_free
#undef X509_REQ_get0_pubkey
#undef X509_REQ_get_subject_name
#undef X509_REQ_new
#undef X509_REQ_set_pubkey
#undef X509_REQ_set_version
#undef X509_REQ_sign
#undef X509_REQ_verify
#undef X509_check_private_key
#undef X509_free
#undef X509_get_X509_PUBKEY
#undef X509_get_serialNumber
#undef X509_getm_notAfter
#undef X509_getm_notBefore
#undef X509_new
#undef X509_set_issuer_name
#undef X509_set_pubkey
#undef X509_set_subject_name
#undef X509_set_version
#undef X509_sign
#undef d2i_PUBKEY
#undef i2d_X509_PUBKEY
#undef ERR_get_error
#undef ERR_error_string_n
#undef ERR_clear_error
#undef ZD_NEARBY_OPENSSL_FUNCTIONS
