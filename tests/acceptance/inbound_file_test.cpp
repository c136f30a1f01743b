// A notes package opened with the running application on a real display: the system's
// file-open request reaches the host, the host hands the file to App, the main window shows
// the import sheet, Import brings the note into the open vault and Open shows it; a second
// request for the same file is dropped as a repeat. The vault is then read back through the
// vault service.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "support/notes_package_bytes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QLabel>
#include <QPushButton>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

void openWithTheApp(const QString &path) {
    QFileOpenEvent request(QUrl::fromLocalFile(path));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &request);
}

// Runs inside the application process that runApplicationPhase starts; args carry "key=value"
// strings that phaseArg looks up. Findings go out through report, and the test process reads them
// back by key. Each step needs the one before it, so a failed unlock, wait or click returns at
// once and leaves the later keys unreported.
void inboundPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString package = phaseArg(args, QStringLiteral("package"));
    // sendEvent delivers directly, so the event can live on the stack and its handlers have run
    // when the call returns. The sheet may still come later, hence the wait of up to 30 s.
    openWithTheApp(package);
    auto *import = s.waitForShown<QPushButton>(QStringLiteral("inboundImport"), 30s);
    if (!import)
        return;
    // The text labels are read only if they show up. A missing one leaves its key unreported but
    // does not stop the import.
    if (auto *callout = s.waitForShown<QLabel>(QStringLiteral("inboundFileCalloutText"), 5s))
        s.report(QStringLiteral("SHEET_FILE"), callout->text());
    if (auto *target = s.waitForShown<QLabel>(QStringLiteral("inboundTarget"), 5s))
        s.report(QStringLiteral("SHEET_TARGET"), target->text());
    s.screenshot(QStringLiteral("inbound-1-sheet"));
    if (!s.click(import, QStringLiteral("Import")))
        return;
    // The Open button marks the end of the import, so nothing about the result is read before it
    // shows.
    auto *open = s.waitForShown<QPushButton>(QStringLiteral("inboundOpen"), 30s);
    if (!open)
        return;
    if (auto *done = s.waitForShown<QLabel>(QStringLiteral("inboundDoneCalloutText"), 5s))
        s.report(QStringLiteral("SHEET_DONE"), done->text());
    s.screenshot(QStringLiteral("inbound-2-done"));
    if (!s.click(open, QStringLiteral("Open")))
        return;
    // The vault already holds another note, so a current note alone proves nothing. The title must
    // match the one passed in args; no current note counts as not yet.
    const bool opened = test::waitUntil(
        [&] {
            const auto current = s.page()->state().currentNote();
            return current && current->title() == phaseArg(args, QStringLiteral("title"));
        },
        30s);
    if (!opened) {
        s.fail(QStringLiteral("Open did not show the imported note"));
        return;
    }
    // The imported note gets an id the test cannot know beforehand, so it is reported for the
    // read-back from the vault.
    s.report(QStringLiteral("OPENED"), s.page()->state().currentNote()->id());
    s.report(QStringLiteral("SHOWN"), s.shownText());
    // The same file again at once: a repeat, no second sheet.
    openWithTheApp(package);
    // That nothing appears cannot be waited for, so a second sheet gets 1.5 s to show before the
    // check.
    s.pause(1500);
    // Either sign is enough for "yes": the dialog found by its name, or a shown Import button.
    s.report(QStringLiteral("SECOND_SHEET"), AppSession::dialog(QStringLiteral("inboundImportSheet")) ||
                                                     findShown(QStringLiteral("inboundImport"), "QPushButton")
                                                 ? QStringLiteral("yes")
                                                 : QStringLiteral("no"));
    s.screenshot(QStringLiteral("inbound-3-opened"));
    closeMainWindow(s, window);
}

// Runs during static initialisation, so the phase is known by name before a test starts. The
// stored result gives SetUp something to assert.
const bool kRegistered = registerPhase(QStringLiteral("inbound"), inboundPhase);

class InboundFileInTheApp : public ::testing::Test {
protected:
    // Leaves a vault with one note on disk and marks it for the next launch. The vault service is
    // closed again before the test starts the application on the same folder.
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_shots = freshScreenshotFolder();
        m_vault = QDir::home().filePath(QStringLiteral("Notes/") + name);
        QDir().mkpath(m_vault);
        // Must follow mkpath, because canonicalPath returns an empty string for a folder that does
        // not exist. It also resolves links in the path.
        m_vault = QDir(m_vault).canonicalPath();
        openVaultService(m_vault);
        createStoredNote(QStringLiteral("Already here"));
        closeVaultService();
        ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    }
    // Its last path part is the test's name, which the sheet must show as the name of the target
    // vault.
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(InboundFileInTheApp, APackageOpenedWithTheRunningAppIsImportedAndOpens) {
    const QString title = QStringLiteral("Postcard from Lisbon");
    // The package lies in the home folder, outside the vault, so the later check that it still
    // exists is about the source file and not the imported copy.
    const QString package = QDir::home().filePath(QStringLiteral("postcard.qxn"));
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(test::oneNotePackage(QStringLiteral("6a1e2c3d-4b5f-4a6b-8c7d-9e0f1a2b3c4d"), title,
                                 QStringLiteral("Sunny, with tiles everywhere.")));
    // Closing writes out the buffered bytes before the other process reads the file.
    f.close();

    const PhaseRun run = runApplicationPhase(QStringLiteral("inbound"),
                                             {QStringLiteral("package=") + package, QStringLiteral("title=") + title},
                                             m_shots);
    ASSERT_EQ(run.exitCode, 0) << run.all();
    // Only the file name and the separator are checked; what the sheet adds after them is left
    // open.
    EXPECT_TRUE(run.value("SHEET_FILE").startsWith(QStringLiteral("postcard.qxn · "))) << run.all();
    EXPECT_EQ(run.value("SHEET_TARGET"),
              QStringLiteral("Will be imported into the current vault \"") + QFileInfo(m_vault).fileName() + QStringLiteral("\""));
    EXPECT_EQ(run.value("SHEET_DONE"), QStringLiteral("Received 1 note"));
    EXPECT_TRUE(run.value("SHOWN").contains(QStringLiteral("Sunny, with tiles everywhere."))) << run.all();
    EXPECT_EQ(run.value("SECOND_SHEET"), QStringLiteral("no"));
    EXPECT_TRUE(QFileInfo::exists(package)) << "the user's own file is left where it was";

    // The note is in the vault as its own copy.
    const QString id = run.value("OPENED");
    // An assertion, since the lookup below needs an id.
    ASSERT_FALSE(id.isEmpty());
    // The id written into the package must not be the one in the vault: the import gives the note
    // its own.
    EXPECT_NE(id, QStringLiteral("6a1e2c3d-4b5f-4a6b-8c7d-9e0f1a2b3c4d"));
    const Json stored = readStoredDocument(m_vault, id);
    EXPECT_EQ(stored["meta"].value("title", std::string()), title.toStdString());
}
