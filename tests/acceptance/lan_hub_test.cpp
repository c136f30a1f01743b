// The LAN hub of the real application: the settings turn serving on for a folder beside the
// vault; once the vault is open the application serves that folder over HTTPS on 127.0.0.1
// (the test-only address and port), with the device identity kept in the test's own keyring.
// A paired device, played by curl with the signatures the test makes for it, logs in and
// uploads a file that lands in the hub folder; without a token, or as an unpaired device, it
// is refused.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "core/lan_hub/lan_hub_protocol.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_trust_store.h"
#include "services/lan_hub/lan_hub_service.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace lan_hub_acceptance {

// Gives an empty array both for an empty file and for one that cannot be opened. Callers that
// compare with real content therefore see a missing file as a mismatch.
QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "<status> <body>" of a curl request to the hub; the token only through standard input.
QString hubCurl(quint16 port, const QString &method, const QString &pathAndQuery, const QString &token,
                const QByteArray &body = {}) {
    // With -o - the body goes to standard output, and -w adds a newline and the status after it.
    // -k accepts a certificate that curl cannot verify, and -s keeps progress output away.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-o"), QStringLiteral("-"),
                     QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), method};
    // "@-" makes curl read header lines from its standard input, so the token does not appear
    // among the process arguments.
    if (!token.isEmpty())
        args << QStringLiteral("-H") << QStringLiteral("@-");
    // Declared at function level because the folder is deleted with the object, and curl reads the
    // body file from it while running.
    QTemporaryDir dir;
    if (!body.isEmpty()) {
        // The file object ends with this block, which closes the file and writes out its bytes
        // before curl starts.
        QFile f(dir.filePath(QStringLiteral("body")));
        if (f.open(QIODevice::WriteOnly))
            f.write(body);
        args << QStringLiteral("--data-binary") << QStringLiteral("@") + f.fileName();
    }
    args << QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(pathAndQuery);
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForStarted(5000))
        return QStringLiteral("curl did not start");
    if (!token.isEmpty())
        p.write(QStringLiteral("x-daveruz-sync-token: %1\n").arg(token).toUtf8());
    // Ends curl's input; while reading headers from it, curl would otherwise go on waiting for
    // more.
    p.closeWriteChannel();
    // Waits in steps of 20 ms, at most 1000 of them. The hub belongs to this same process, so the
    // wait is made of short pauses and not one long blocking call.
    for (int waited = 0; p.state() != QProcess::NotRunning && waited < 20000; waited += 20)
        AppSession::pause(20);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The last newline is the one written before the status, even if the body has newlines of its
    // own. The output {"vaults":["v1"]}, newline, 200 turns into 200 {"vaults":["v1"]}. Without
    // any HTTP answer curl writes 000 as the status.
    const qsizetype cut = out.lastIndexOf(QLatin1Char('\n'));
    return out.mid(cut + 1) + QLatin1Char(' ') + out.left(cut);
}

// Cuts at the first space, which ends the status, and parses the rest. Exceptions are turned off:
// text that is not JSON gives a discarded value, for which is_object() is false, so callers test
// that first.
Json bodyOfAnswer(const QString &reported) {
    return Json::parse(reported.mid(reported.indexOf(QLatin1Char(' ')) + 1).toStdString(), nullptr, false);
}

// Logs in as `device`; the answer of /v2/auth.
QString login(quint16 port, const NearbyDeviceIdentity &device, const QString &hubFingerprint) {
    // Each login fetches a fresh challenge, so two logins do not share one.
    const Json hello = bodyOfAnswer(hubCurl(port, QStringLiteral("GET"), QStringLiteral("/v2/hello"), {}));
    if (!hello.is_object() || !hello.contains("challenge"))
        return QStringLiteral("no challenge");
    const QString challenge = QString::fromStdString(hello["challenge"].get<std::string>());
    // The signature covers the challenge together with the hub's fingerprint, and challenge_id is
    // sent back as received. The device names itself by its own fingerprint.
    const Json auth = {{"v", 2},
                       {"fp", device.fingerprint().toStdString()},
                       {"challenge_id", hello["challenge_id"]},
                       {"challenge", challenge.toStdString()},
                       {"signature", device.signChallenge(challenge, hubFingerprint).toStdString()}};
    return hubCurl(port, QStringLiteral("POST"), QStringLiteral("/v2/auth"), {}, QByteArray::fromStdString(auth.dump()));
}

NearbyDeviceIdentity identityFrom(const QString &certFile, const QString &keyFile) {
    const QString cert = QString::fromUtf8(readFileBytes(certFile));
    // The fingerprint is worked out from the certificate, so the two files are all that has to be
    // passed between the processes.
    return NearbyDeviceIdentity(QStringLiteral("phone"), cert, QString::fromUtf8(readFileBytes(keyFile)),
                                NearbyDeviceIdentity::fingerprintFromCertPem(cert));
}

// Runs inside the application, where the hub is a service of the same process, and plays the
// devices from there. The order matters: the phone is trusted before it logs in, its login gives
// the token, and the upload creates the vault that the last listing shows.
void lanHubPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    LanHubService &hub = LanHubService::instance();
    // At most 200 pauses of 100 ms, about 20 s. The loop ends early when the hub runs or has
    // reported a failure.
    for (int i = 0; i < 200 && !hub.isRunning() && !hub.status().value().failure; ++i)
        AppSession::pause(100);
    const LanHubStatus status = hub.status().value();
    // A failure number of -1 means that the hub gave no reason, as when the time simply ran out.
    if (!hub.isRunning())
        return void(s.fail(QStringLiteral("the hub did not start, failure %1")
                               .arg(status.failure ? int(*status.failure) : -1)));
    const quint16 port = quint16(status.port.value_or(0));
    AppSession::report(QStringLiteral("ADDRESS"), status.address.value_or(QString()));
    AppSession::report(QStringLiteral("PORT"), QString::number(port));
    AppSession::report(QStringLiteral("SERVED"), hub.servingRepoPath().value_or(QString()));
    const QString hubFp = status.fingerprint.value_or(QString());

    // The phone was paired with this computer through nearby transfer; the stranger was not.
    const NearbyDeviceIdentity phone = identityFrom(phaseArg(args, QStringLiteral("cert")), phaseArg(args, QStringLiteral("key")));
    // waitFor runs the coroutine to its end, so the phone is in the trust store before the first
    // login.
    QCoro::waitFor(NearbyTrustStore::instance().add(TrustedDevice::paired(
        phone.fingerprint(), phone.certificatePem(), QStringLiteral("Phone"), QStringLiteral("linux"), QDateTime::currentDateTime())));
    // A complete identity of its own that is never added to the store; the missing pairing is all
    // that sets it apart from the phone.
    const NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();

    const QString hello = hubCurl(port, QStringLiteral("GET"), QStringLiteral("/v2/hello"), {});
    const Json helloBody = bodyOfAnswer(hello);
    // On a mismatch the whole answer is reported in place of "yes", so the failed test shows what
    // came back.
    AppSession::report(QStringLiteral("HELLO_FP_MATCHES"),
                       helloBody.is_object() && helloBody.value("hub_fp", std::string()) == hubFp.toStdString()
                           ? QStringLiteral("yes")
                           : hello);
    AppSession::report(QStringLiteral("STRANGER"), login(port, stranger, hubFp));
    const QString auth = login(port, phone, hubFp);
    // Only the three status characters are reported, which keeps the token out of the phase's
    // output.
    AppSession::report(QStringLiteral("AUTH"), auth.left(3));
    const Json authBody = bodyOfAnswer(auth);
    // Stays empty after a failed login. hubCurl then sends no token header, and the later requests
    // are reported as they are answered.
    const QString token = authBody.is_object() ? QString::fromStdString(authBody.value("token", std::string())) : QString();
    // The same request as the last one below except for the token, so the difference in the
    // answers comes from the token alone.
    AppSession::report(QStringLiteral("NO_TOKEN"), hubCurl(port, QStringLiteral("GET"), QStringLiteral("/v2/vaults"), {}));
    // Must come before the listing: v1 exists in the hub folder only once this file has been
    // stored.
    AppSession::report(QStringLiteral("PUT"),
                       hubCurl(port, QStringLiteral("PUT"), QStringLiteral("/v2/file?vault=v1&path=notes/a.json.enc"), token,
                               QByteArray("sealed bytes")));
    AppSession::report(QStringLiteral("VAULTS"), hubCurl(port, QStringLiteral("GET"), QStringLiteral("/v2/vaults"), token));
    closeMainWindow(s, window);
}

const bool kLanHubPhases = registerPhase(QStringLiteral("lan-hub"), lanHubPhase);

QString settingsFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

// Reads the settings, changes two values and writes everything back, so other settings survive. It
// returns false if the file is absent or holds no JSON object; the test therefore calls it after
// rememberVaultAtLaunch.
bool writeHubSettings(const QString &repo) {
    QFile f(settingsFile());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Json settings = Json::parse(f.readAll().toStdString(), nullptr, false);
    // Closed here because the same file object is opened again for writing below, and an open
    // QFile cannot be opened a second time.
    f.close();
    if (!settings.is_object())
        return false;
    settings["app"]["lanHubServeEnabled"] = true;
    settings["app"]["lanHubRepoPath"] = repo.toStdString();
    // Truncating matters when the new text is shorter, as the tail of the old one would otherwise
    // remain.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray::fromStdString(settings.dump())) > 0;
}

TEST(LanHubInTheApp, AnOpenVaultServesTheHubFolderToAPairedDevice) {
    ASSERT_TRUE(kLanHubPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("LanHub"), currentTestName());
    // A folder separate from the vault, so the last check can tell that the upload went to the hub
    // folder alone.
    const QString repo = freshVaultFolder(QStringLiteral("LanHubRepo"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("Served elsewhere"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    ASSERT_TRUE(writeHubSettings(repo));
    const quint16 port = portForTheApplication();
    // Zero means that no port was found. The number is fixed before the start because the
    // application is told to use it and must report the same one.
    ASSERT_NE(port, 0);

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The phone's identity is made on the test's side and reaches the phase as two PEM files. The
    // work folder holding them has to outlive the run.
    const NearbyDeviceIdentity phone = NearbyDeviceIdentity::generate();
    const QString cert = work.filePath(QStringLiteral("phone.crt"));
    const QString key = work.filePath(QStringLiteral("phone.key"));
    for (const auto &[path, text] : {std::pair(cert, phone.certificatePem()), std::pair(key, phone.privateKeyPem())}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // The bus must run before the keyring starts on it, and both have to last until the
    // application has ended.
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    options.timeout = 90s;
    // Starts from the bus's environment, so the application finds the private bus, and adds the
    // hub's address and port. It goes into the options only after both inserts.
    QProcessEnvironment env = bus.environment();
    env.insert(QString::fromLatin1(LanHubService::kTestAddressEnv), QStringLiteral("127.0.0.1"));
    env.insert(QString::fromLatin1(LanHubService::kTestPortEnv), QString::number(port));
    options.environment = env;
    const PhaseRun run = runApplicationPhase(QStringLiteral("lan-hub"),
                                             {QStringLiteral("cert=") + cert, QStringLiteral("key=") + key}, shots, options);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("ADDRESS"), QStringLiteral("127.0.0.1")) << run.all();
    EXPECT_EQ(run.value("PORT"), QString::number(port)) << run.all();
    EXPECT_EQ(run.value("SERVED"), repo) << run.all();
    EXPECT_EQ(run.value("HELLO_FP_MATCHES"), QStringLiteral("yes")) << run.all();
    // The unpaired device is refused with 403 at login, while the request without a token below
    // gets 401.
    EXPECT_TRUE(run.value("STRANGER").startsWith(QStringLiteral("403 "))) << run.all();
    EXPECT_EQ(run.value("AUTH"), QStringLiteral("200")) << run.all();
    EXPECT_TRUE(run.value("NO_TOKEN").startsWith(QStringLiteral("401 "))) << run.all();
    EXPECT_TRUE(run.value("PUT").startsWith(QStringLiteral("200 "))) << run.all();
    // Compared as JSON values, so spacing in the answer does not matter.
    EXPECT_EQ(bodyOfAnswer(run.value("VAULTS")), Json({{"vaults", {"v1"}}})) << run.all();
    // The query's vault and path become folders below the hub folder: v1 and notes/a.json.enc give
    // v1/notes/a.json.enc. The bytes must be stored exactly as sent.
    EXPECT_EQ(readFileBytes(repo + QStringLiteral("/v1/notes/a.json.enc")), QByteArray("sealed bytes"));
    EXPECT_TRUE(QFile::exists(repo + QStringLiteral("/.daveruz_hub.lock")));
    EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/v1"))) << "nothing of the hub inside the vault";
}

} // namespace lan_hub_acceptance
