// The device identity: certificate form, fingerprints, challenge signatures, and loading from
// a keychain that holds a whole, partial, unreadable or write-refusing identity.
#include "core/keychain/keychain.h"
#include "core/nearby/nearby_device_identity.h"

#include "support/qcoro_wait.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <gtest/gtest.h>

#include <chrono>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// A keychain that counts writes, can refuse reads or writes, and answers after a delay, so
// two callers can overlap one load.
class ScriptedKeychain : public KeychainBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (failReads)
            throw KeychainError(QStringLiteral("Keychain unavailable: locked"));
        const auto it = items.find(key);
        co_return it == items.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        ++writes;
        if (failWrites)
            throw KeychainError(QStringLiteral("Keychain unavailable: read-only"));
        items[key] = value;
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        items.erase(key);
        co_return;
    }

    std::map<QString, QString> items;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
    std::chrono::milliseconds delay{0};
};

struct IdentityFixture : ::testing::Test {
    std::shared_ptr<ScriptedKeychain> kc = std::make_shared<ScriptedKeychain>();
    void SetUp() override {
        setKeychainBackendForTesting(kc);
        NearbyIdentityStore::resetForTesting();
    }
    void TearDown() override {
        NearbyIdentityStore::setGeneratorForTesting(nullptr);
        NearbyIdentityStore::resetForTesting();
        setKeychainBackendForTesting(nullptr);
    }
    void store(const NearbyDeviceIdentity &id) {
        kc->items[NearbyIdentityStore::kCertKey] = id.certificatePem();
        kc->items[NearbyIdentityStore::kKeyKey] = id.privateKeyPem();
        kc->items[NearbyIdentityStore::kIdKey] = id.id();
    }
};

QByteArray derOf(const QString &pem) {
    return QSslCertificate(pem.toUtf8(), QSsl::Pem).toDer();
}

} // namespace

TEST(NearbyDeviceIdentity, GeneratedCertificateHasTheAgreedForm) {
    const auto id = NearbyDeviceIdentity::generate();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(id.id())
                    .hasMatch())
        << id.id().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id.fingerprint()).hasMatch());
    EXPECT_EQ(id.fingerprintPrefix(), id.fingerprint().left(16));
    EXPECT_TRUE(id.privateKeyPem().startsWith(QLatin1String("-----BEGIN EC PRIVATE KEY-----"))) << id.privateKeyPem().toStdString();

    const QSslCertificate cert(id.certificatePem().toUtf8(), QSsl::Pem);
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(cert.version(), QByteArray("3"));
    EXPECT_EQ(cert.subjectInfo(QSslCertificate::CommonName), QStringList{id.id()});
    EXPECT_EQ(cert.issuerInfo(QSslCertificate::CommonName), QStringList{id.id()});
    EXPECT_TRUE(cert.extensions().isEmpty());
    EXPECT_TRUE(cert.isSelfSigned());
    EXPECT_EQ(cert.publicKey().algorithm(), QSsl::Ec);
    EXPECT_EQ(cert.publicKey().length(), 256);
    const qint64 days = cert.effectiveDate().daysTo(cert.expiryDate());
    EXPECT_EQ(days, 3650);
    EXPECT_LE(qAbs(cert.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())), 60);
    // The serial number is the creation time in milliseconds.
    bool ok = false;
    const qint64 serial = QByteArray::fromHex(cert.serialNumber().replace(':', "")).toHex().toLongLong(&ok, 16);
    ASSERT_TRUE(ok);
    EXPECT_LE(qAbs(serial - cert.effectiveDate().toMSecsSinceEpoch()), 1000);
    // The PrintableString tag (0x13) right before the id in the subject.
    const QByteArray der = cert.toDer();
    EXPECT_TRUE(der.contains(QByteArray("\x13\x24") + id.id().toLatin1()));
    EXPECT_TRUE(id.keyMatchesCertificate());
}

TEST(NearbyDeviceIdentity, FingerprintIsTheSameFromPemWithAnyLineEndsAndFromDer) {
    const auto id = NearbyDeviceIdentity::generate();
    const QByteArray der = derOf(id.certificatePem());
    ASSERT_FALSE(der.isEmpty());
    const QString lf = id.certificatePem();
    QString crlf = lf;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    const QString indented = QStringLiteral("\n  ") + lf.split(QLatin1Char('\n')).join(QStringLiteral("  \n  "));
    EXPECT_EQ(NearbyDeviceIdentity::fingerprintFromDer(der), id.fingerprint());
    for (const QString &pem : {lf, crlf, indented})
        EXPECT_EQ(NearbyDeviceIdentity::fingerprintFromCertPem(pem), id.fingerprint());
    EXPECT_EQ(NearbyDeviceIdentity::fingerprintFromDer(QByteArray("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_THROW(NearbyDeviceIdentity::fingerprintFromCertPem(QStringLiteral("-----BEGIN CERTIFICATE-----\n!!\n")), FormatError);
}

TEST(NearbyDeviceIdentity, SignatureBindsChallengeSignerAndVerifier) {
    const auto a = NearbyDeviceIdentity::generate();
    const auto b = NearbyDeviceIdentity::generate();
    const auto c = NearbyDeviceIdentity::generate();
    const QString challenge = QStringLiteral("3c1f0e9a");
    const QString sig = a.signChallenge(challenge, b.fingerprint());
    EXPECT_NE(a.signChallenge(challenge, b.fingerprint()), sig); // a fresh nonce each time
    EXPECT_TRUE(NearbyDeviceIdentity::verifyChallengeSignature(a.certificatePem(), challenge, a.fingerprint(), sig, b.fingerprint()));

    struct Case {
        const char *what;
        QString cert, challenge, signer, signature, verifier;
    };
    const QString flipped = [&] {
        QByteArray raw = QByteArray::fromBase64(sig.toLatin1());
        raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 0x01);
        return QString::fromLatin1(raw.toBase64());
    }();
    const Case cases[] = {
        {"another verifier", a.certificatePem(), challenge, a.fingerprint(), sig, c.fingerprint()},
        {"another challenge", a.certificatePem(), QStringLiteral("3c1f0e9b"), a.fingerprint(), sig, b.fingerprint()},
        {"another signer", a.certificatePem(), challenge, c.fingerprint(), sig, b.fingerprint()},
        {"another signer's key", c.certificatePem(), challenge, a.fingerprint(), sig, b.fingerprint()},
        {"changed signature", a.certificatePem(), challenge, a.fingerprint(), flipped, b.fingerprint()},
        {"not base64", a.certificatePem(), challenge, a.fingerprint(), QStringLiteral("%%%"), b.fingerprint()},
        {"empty signature", a.certificatePem(), challenge, a.fingerprint(), QString(), b.fingerprint()},
        {"garbage certificate", QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), challenge,
         a.fingerprint(), sig, b.fingerprint()},
    };
    for (const Case &k : cases)
        EXPECT_FALSE(NearbyDeviceIdentity::verifyChallengeSignature(k.cert, k.challenge, k.signer, k.signature, k.verifier))
            << k.what;
}

TEST(NearbyDeviceIdentity, SigningWithAnUnreadableKeyFails) {
    const auto a = NearbyDeviceIdentity::generate();
    const NearbyDeviceIdentity broken(a.id(), a.certificatePem(), QStringLiteral("not a key"), a.fingerprint());
    EXPECT_THROW(broken.signChallenge(QStringLiteral("x"), a.fingerprint()), ZdError);
    EXPECT_FALSE(broken.keyMatchesCertificate());
}

TEST(NearbyDeviceIdentity, BytesFromHexSkipsWhitespaceAndATrailingDigit) {
    EXPECT_EQ(NearbyDeviceIdentity::bytesFromHex(QStringLiteral("04 a1\nFF\t0")), QByteArray::fromHex("04a1ff"));
    EXPECT_EQ(NearbyDeviceIdentity::bytesFromHex(QString()), QByteArray());
    EXPECT_THROW(NearbyDeviceIdentity::bytesFromHex(QStringLiteral("zz")), FormatError);
}

TEST_F(IdentityFixture, EmptyKeychainGetsANewIdentityWrittenInFull) {
    const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
    EXPECT_EQ(kc->items.at(NearbyIdentityStore::kCertKey), id.certificatePem());
    EXPECT_EQ(kc->items.at(NearbyIdentityStore::kKeyKey), id.privateKeyPem());
    EXPECT_EQ(kc->items.at(NearbyIdentityStore::kIdKey), id.id());
    EXPECT_TRUE(NearbyIdentityStore::isPersisted());
    EXPECT_EQ(test::wait(NearbyIdentityStore::loadPersistentIdentity()), id);
    // The next run reads the same identity back.
    NearbyIdentityStore::resetForTesting();
    EXPECT_EQ(test::wait(NearbyIdentityStore::loadOrCreate()), id);
    EXPECT_EQ(NearbyIdentityStore::generatedCountForTesting(), 0);
    EXPECT_EQ(kc->writes, 3);
}

TEST_F(IdentityFixture, StoredIdentityWithoutIdReadsAsUnknownAndIsNotRewritten) {
    const auto stored = NearbyDeviceIdentity::generate();
    store(stored);
    kc->items.erase(NearbyIdentityStore::kIdKey);
    const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
    EXPECT_EQ(id.id(), QStringLiteral("unknown"));
    EXPECT_EQ(id.fingerprint(), stored.fingerprint());
    EXPECT_EQ(kc->writes, 0);
    EXPECT_TRUE(NearbyIdentityStore::isPersisted());
}

TEST_F(IdentityFixture, PartialOrMismatchedContentIsReplacedInFull) {
    const auto stored = NearbyDeviceIdentity::generate();
    const auto other = NearbyDeviceIdentity::generate();
    struct Case {
        const char *what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"empty key", [&] { store(stored); kc->items[NearbyIdentityStore::kKeyKey] = QString(); }},
        {"no certificate", [&] { store(stored); kc->items.erase(NearbyIdentityStore::kCertKey); }},
        {"certificate not PEM", [&] { store(stored); kc->items[NearbyIdentityStore::kCertKey] = QStringLiteral("%%"); }},
        {"key of another identity", [&] { store(stored); kc->items[NearbyIdentityStore::kKeyKey] = other.privateKeyPem(); }},
    };
    for (const Case &k : cases) {
        kc->items.clear();
        kc->writes = 0;
        NearbyIdentityStore::resetForTesting();
        k.arrange();
        const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
        EXPECT_NE(id.fingerprint(), stored.fingerprint()) << k.what;
        EXPECT_EQ(kc->writes, 3) << k.what;
        EXPECT_EQ(kc->items[NearbyIdentityStore::kCertKey], id.certificatePem()) << k.what;
        EXPECT_EQ(kc->items[NearbyIdentityStore::kKeyKey], id.privateKeyPem()) << k.what;
        EXPECT_EQ(kc->items[NearbyIdentityStore::kIdKey], id.id()) << k.what;
        EXPECT_TRUE(NearbyIdentityStore::isPersisted()) << k.what;
    }
}

// A keychain that cannot be read (locked, or its service not answering) may still hold the
// identity under which every paired device knows this one: it must survive the run.
TEST_F(IdentityFixture, UnreadableKeychainKeepsTheStoredIdentity) {
    const auto stored = NearbyDeviceIdentity::generate();
    store(stored);
    const auto before = kc->items;
    kc->failReads = true;
    const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
    EXPECT_NE(id.fingerprint(), stored.fingerprint());
    EXPECT_TRUE(id.keyMatchesCertificate());
    EXPECT_EQ(kc->writes, 0);
    EXPECT_EQ(kc->items, before);
    EXPECT_FALSE(NearbyIdentityStore::isPersisted());
    try {
        test::wait(NearbyIdentityStore::loadPersistentIdentity());
        ADD_FAILURE() << "an identity of this run only was given as a lasting one";
    } catch (const NearbyIdentityUnavailable &e) {
        EXPECT_EQ(e.message(), QStringLiteral("NearbyIdentityUnavailable: Device identity could not be persisted to the OS keychain"));
    }
    EXPECT_EQ(test::wait(NearbyIdentityStore::loadOrCreate()), id);
    // Once the keychain reads again, the next run is the old device again.
    kc->failReads = false;
    NearbyIdentityStore::resetForTesting();
    EXPECT_EQ(test::wait(NearbyIdentityStore::loadOrCreate()).fingerprint(), stored.fingerprint());
}

TEST_F(IdentityFixture, RefusedWritesLeaveAnIdentityForThisRunOnly) {
    kc->failWrites = true;
    const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
    EXPECT_EQ(kc->writes, 1); // the first refused write ends the attempt
    EXPECT_THROW(test::wait(NearbyIdentityStore::loadPersistentIdentity()), NearbyIdentityUnavailable);
    EXPECT_EQ(test::wait(NearbyIdentityStore::loadOrCreate()), id);
    EXPECT_EQ(kc->writes, 1);
    EXPECT_EQ(NearbyIdentityStore::generatedCountForTesting(), 1);
}

TEST_F(IdentityFixture, OverlappingFirstRequestsShareOneLoad) {
    kc->delay = 20ms;
    auto first = NearbyIdentityStore::loadOrCreate();
    auto second = NearbyIdentityStore::loadOrCreate();
    const auto a = test::wait(std::move(first));
    const auto b = test::wait(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(NearbyIdentityStore::generatedCountForTesting(), 1);
    EXPECT_EQ(kc->writes, 3);
}

TEST_F(IdentityFixture, AFailedGenerationReachesEveryWaiterAndTheNextCallTriesAgain) {
    kc->delay = 20ms;
    int attempts = 0;
    NearbyIdentityStore::setGeneratorForTesting([&]() -> NearbyDeviceIdentity {
        if (++attempts == 1)
            throw ZdError(QStringLiteral("no P-256 key could be made"));
        return NearbyDeviceIdentity::generate();
    });
    auto first = NearbyIdentityStore::loadOrCreate();
    auto second = NearbyIdentityStore::loadOrCreate();
    for (auto *task : {&first, &second}) {
        try {
            test::wait(std::move(*task));
            ADD_FAILURE() << "a failed generation yielded an identity";
        } catch (const ZdError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("no P-256 key could be made"));
        }
    }
    EXPECT_EQ(attempts, 1);
    const auto id = test::wait(NearbyIdentityStore::loadOrCreate());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(kc->items.at(NearbyIdentityStore::kCertKey), id.certificatePem());
}
