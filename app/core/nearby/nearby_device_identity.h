#pragma once
// This installation's lasting device identity: a P-256 key, a self-signed certificate for it
// and a random id. The certificate's SHA-256 fingerprint names the device to its peers: it is
// advertised, pinned by TLS clients, stored for paired devices and bound into every challenge
// signature.
#include "utils/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace zd {

// No identity that survives a restart can be had in this run.
class NearbyIdentityUnavailable : public ZdError {
public:
    explicit NearbyIdentityUnavailable(const QString &message)
        : ZdError(QStringLiteral("NearbyIdentityUnavailable: ") + message), m_detail(message) {}
    // The message without the "NearbyIdentityUnavailable: " prefix.
    const QString &detail() const noexcept { return m_detail; }

private:
    QString m_detail;
};

class NearbyDeviceIdentity {
public:
    NearbyDeviceIdentity() = default;
    NearbyDeviceIdentity(QString id, QString certificatePem, QString privateKeyPem, QString fingerprint);

    // A random version-4 UUID, lower case with hyphens; "unknown" for a stored identity that has
    // a certificate and key but no id.
    const QString &id() const noexcept { return m_id; }
    const QString &certificatePem() const noexcept { return m_certificatePem; }
    const QString &privateKeyPem() const noexcept { return m_privateKeyPem; }
    // 64 lower-case hexadecimal digits.
    const QString &fingerprint() const noexcept { return m_fingerprint; }
    // The first 16 digits: the short form advertised on the network.
    QString fingerprintPrefix() const { return m_fingerprint.left(16); }

    // A new identity (not stored). Raises ZdError when the cryptographic library fails.
    static NearbyDeviceIdentity generate();

    // SHA-256 of the DER bytes as 64 lower-case hexadecimal digits.
    static QString fingerprintFromDer(const QByteArray &der);
    // The same fingerprint from the PEM text, whatever its line breaks. Raises FormatError when
    // the text holds no decodable certificate body.
    static QString fingerprintFromCertPem(const QString &pem);

    // Base64 of the DER ECDSA-SHA-256 signature over challenge|own fingerprint|peer fingerprint.
    // Raises ZdError when the private key cannot be read.
    QString signChallenge(const QString &challenge, const QString &peerFingerprint) const;
    // Checks a signature made by `signerFingerprint` for `ownFingerprint` with the public key
    // of `certificatePem`. Never raises: anything malformed is a failed verification.
    static bool verifyChallengeSignature(const QString &certificatePem, const QString &challenge,
                                         const QString &signerFingerprint, const QString &signatureBase64,
                                         const QString &ownFingerprint);

    // Whitespace removed, each pair of hexadecimal digits one byte; a single trailing digit is
    // ignored.
    static QByteArray bytesFromHex(const QString &hex);

    // True when the private key reads and belongs to the certificate's public key.
    bool keyMatchesCertificate() const;

    friend bool operator==(const NearbyDeviceIdentity &, const NearbyDeviceIdentity &) = default;

private:
    QString m_id;
    QString m_certificatePem;
    QString m_privateKeyPem;
    QString m_fingerprint;
};

// The process-wide identity, loaded from the keychain at the first request and cached.
class NearbyIdentityStore {
public:
    // Keychain items of the identity.
    static const QString kCertKey; // "nearby-device-cert"
    static const QString kKeyKey;  // "nearby-device-key"
    static const QString kIdKey;   // "nearby-device-id"

    // This device's identity. Keychain problems never make it fail; concurrent first calls
    // share one load, so at most one identity is generated per run.
    static QCoro::Task<NearbyDeviceIdentity> loadOrCreate();
    // The identity when it is also the one in the keychain; otherwise raises
    // NearbyIdentityUnavailable("Device identity could not be persisted to the OS keychain").
    static QCoro::Task<NearbyDeviceIdentity> loadPersistentIdentity();

    // True once the cached identity was read from the keychain or written to it whole.
    static bool isPersisted();
    // Forgets the cached identity, as a new run would. Tests only.
    static void resetForTesting();
    // How many identities this run has generated. Tests only.
    static int generatedCountForTesting();
    // Replaces NearbyDeviceIdentity::generate (null restores it). Tests only.
    static void setGeneratorForTesting(std::function<NearbyDeviceIdentity()> generator);

private:
    static QCoro::Task<NearbyDeviceIdentity> loadOrCreateOnce();
};

} // namespace zd
