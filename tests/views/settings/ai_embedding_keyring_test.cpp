// The embedding provider's key typed on the AI page, with the desktop's keyring on a private
// session bus of the test's own: the key reaches the Secret Service, and neither the
// settings file nor a line of the log holds it.
#include "acceptance/private_bus.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/settings/fake_settings_inputs.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace zd {
namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so the collected
// lines have to live in a global.
QStringList g_keyringLog;
void keyringCollect(QtMsgType, const QMessageLogContext &, const QString &message) { g_keyringLog << message; }

// Searches the tree under root, hidden files included, for the raw bytes. Symbolic links are not
// followed, which keeps the search inside the tree, and a file that does not open is passed over.
bool keyringAnyFileHolds(const QString &root, const QByteArray &needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

// Types a key into the real dialog, lets the writes finish, then looks in three places: the Secret
// Service must hold the key, while the settings directory and the log lines must not.
TEST(AiEmbeddingKeyring, ATypedEmbeddingKeyReachesTheSecretServiceAndNoFileOrLogLine) {
    // Declared first and so destroyed last: the bus outlives the settings service and the other
    // locals below.
    acceptance::PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    const QByteArray previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Set before the dialog exists, so that a session bus connection opened from here on goes to
    // the private keyring and not to the desktop's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    QObject l10nRoot;
    auto *scope = new LocalizationScope(&l10nRoot);
    scope->load(QLocale(QStringLiteral("en")));
    S::init(&l10nRoot);
    KeyedSecretWriter::instance().resetForTesting();
    QTemporaryDir dir;
    SettingsService service(dir.filePath(QStringLiteral("app_settings.json")));
    g_keyringLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&keyringCollect);

    const QString typed = QStringLiteral("sk-embedding-keyring-7f3a9c");
    {
        // The inner block ends the dialog's life before the final flush and the checks, so nothing
        // it does on closing can come after them.
        test::FakeSettingsInputs inputs;
        inputs.settings.aiEnabled = true;
        inputs.settings.aiProviderType = QStringLiteral("ollama");
        inputs.initialSection = QStringLiteral("aiSettings");
        // Saving is waited for inside the hook, so each change is on disk before the dialog goes
        // on. The service is captured by reference and is declared outside the block, so it
        // outlives the dialog.
        inputs.hook.onSettingsChanged = [&service](const AppSettings &s) { test::wait(service.saveApp(s)); };
        SettingsDialog dialog(std::make_shared<test::FakeSettingsInputs>(std::move(inputs)));
        dialog.setHostSizeForTesting(QSize(1200, 900));
        dialog.resize(1200, 900);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QComboBox *provider = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            provider = dialog.findChild<QComboBox *>(QStringLiteral("aiEmbeddingProvider"));
            return provider && provider->isVisible();
        }));
        // The row index doubles as the number of key presses: Home goes to row 0, and a provider
        // at row 2 takes two presses of Down. Real keys take the path of a user's choice, which
        // setting the index in code would not.
        const int openai = provider->findData(QStringLiteral("openai"));
        provider->setFocus();
        QTest::keyClick(provider, Qt::Key_Home);
        for (int i = 0; i < openai; ++i)
            QTest::keyClick(provider, Qt::Key_Down);
        auto *key = dialog.findChild<QLineEdit *>(QStringLiteral("aiEmbeddingApiKey"));
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(key->isVisible());
        key->setFocus();
        QTest::keyClicks(key, typed);
        test::wait(dialog.state().flushSecrets(), 30s);
    }
    // The writer is shared and outlives the dialog, so it is flushed once more here. The lookup
    // below must not run ahead of a pending write.
    test::wait(KeyedSecretWriter::instance().flush(), 30s);
    qInstallMessageHandler(previous);

    // A separate process reads the key back over the private bus, so the result does not rest on
    // the application's own reading code.
    QProcess lookup;
    lookup.setProcessEnvironment(bus.environment());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"),
                                                 QStringLiteral("ai-embedding-api-key"), QStringLiteral("server"),
                                                 QStringLiteral("ZodozadErire")});
    ASSERT_TRUE(lookup.waitForFinished(20'000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()), typed) << lookup.readAllStandardError().toStdString();

    const QByteArray file = [&] {
        QFile f(dir.filePath(QStringLiteral("app_settings.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Shows that the settings really were written; without it the search for the key would also
    // pass on a missing or empty file. Both spacings of the JSON are accepted.
    EXPECT_TRUE(file.contains("\"embeddingProviderType\": \"openai\"") || file.contains("\"embeddingProviderType\":\"openai\""));
    EXPECT_FALSE(keyringAnyFileHolds(dir.path(), typed.toUtf8()));
    // Covers Qt's messages and the diagnostic log's entries. The tail of the key is searched for
    // on its own too, which catches a line that masks or cuts only the beginning.
    for (const QString &line : g_keyringLog + DiagnosticLog::instance().entries())
        EXPECT_FALSE(line.contains(typed) || line.contains(QStringLiteral("keyring-7f3a9c"))) << line.toStdString();

    S::resetForTesting();
    if (!previousBus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);
}

} // namespace
} // namespace zd
