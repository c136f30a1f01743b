// Runs inside a D-Bus session with gnome-keyring-daemon (see CMakeLists.txt): the identity
// goes into the real Secret Service through QtKeychain and the next run reads it back.
#include "core/nearby/nearby_device_identity.h"

#include "support/qcoro_wait.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace zd;

namespace {
// Asks the Secret Service through the separate secret-tool program, so the comparison does not
// rely on the QtKeychain code path that stored the value.
QString secretToolLookup(const QString &account) {
    QProcess p;
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("user"), account, QStringLiteral("server"), QStringLiteral("ZodozadErire")});
    // The ten-second bound keeps a stuck lookup from hanging the test. EXPECT lets the function go
    // on and return whatever was printed.
    EXPECT_TRUE(p.waitForFinished(10000));
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

TEST(NearbyKeyring, IdentityLastsAcrossRunsInTheSecretService) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    NearbyIdentityStore::resetForTesting();
    const auto first = test::wait(NearbyIdentityStore::loadPersistentIdentity(), std::chrono::seconds(30));
    // A count of 1 needs a keyring without a stored identity at the start; an identity left there
    // would be loaded instead of generated.
    EXPECT_EQ(NearbyIdentityStore::generatedCountForTesting(), 1);
    EXPECT_EQ(secretToolLookup(QStringLiteral("nearby-device-cert")), first.certificatePem());
    EXPECT_EQ(secretToolLookup(QStringLiteral("nearby-device-key")), first.privateKeyPem());
    EXPECT_EQ(secretToolLookup(QStringLiteral("nearby-device-id")), first.id());

    NearbyIdentityStore::resetForTesting(); // as a restart
    const auto again = test::wait(NearbyIdentityStore::loadPersistentIdentity(), std::chrono::seconds(30));
    EXPECT_EQ(again, first);
    // Equality with the first identity and a count of 0 together show that the second load read
    // the stored entries and created nothing.
    EXPECT_EQ(NearbyIdentityStore::generatedCountForTesting(), 0);
    // The 64 letters fill the place of the other device's fingerprint. Verification below must get
    // the same text, because the signature covers it along with the challenge.
    const QString sig = again.signChallenge(QStringLiteral("c"), QString(64, QLatin1Char('b')));
    EXPECT_TRUE(NearbyDeviceIdentity::verifyChallengeSignature(first.certificatePem(), QStringLiteral("c"), first.fingerprint(), sig,
                                                               QString(64, QLatin1Char('b'))));
}
