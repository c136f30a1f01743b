// A self-signed certificate for the local servers' remote addresses: an EC P-256 key and a
// certificate for it valid ten years, both PEM. Clients pin its SHA-256 fingerprint.
#include "core/http/http_listener.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <QSslCertificate>

#include <memory>

namespace zd {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

QByteArray drain(BIO *bio) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QByteArray(data, qsizetype(n)) : QByteArray();
}

} // namespace

std::optional<HttpTlsIdentity> makeSelfSignedIdentity(const QString &commonName, QString *error) {
    auto fail = [error](const char *what) -> std::optional<HttpTlsIdentity> {
        if (error)
            *error = QString::fromLatin1(what);
        return std::nullopt;
    };
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return fail("no EC key could be made");
    Cert cert(X509_new());
    if (!cert)
        return fail("no certificate could be made");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail("no random serial number");
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()),
                               int(cn.size()), -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return fail("the certificate could not be signed");
    Bio certOut(BIO_new(BIO_s_mem())), keyOut(BIO_new(BIO_s_mem()));
    if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail("the certificate could not be written");
    HttpTlsIdentity out;
    out.certificatePem = drain(certOut.get());
    out.privateKeyPem = drain(keyOut.get());
    return out;
}

QString certificateFingerprint(const QByteArray &certificatePem) {
    const QSslCertificate cert(certificatePem, QSsl::Pem);
    if (cert.isNull())
        return {};
    return QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

} // namespace zd
