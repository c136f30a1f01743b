// The extensions page over a real vault: the migration status chips, a run started with
// clicks (once, however often pressed) with its progress and toast, the latest report in
// its dialog, and leaving developer mode.
#include "views/settings/settings_extensions_section.h"
#include "views/settings/fake_settings_inputs.h"

#include "core/overlay/app_toast.h"
#include "import/markdown_importer.h"
#include "l10n/localization_scope.h"
#include "services/notes/note_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/detached_task.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_vault_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace zd;
using namespace std::chrono_literals;

namespace settings_extensions_test {

// Answers through a function the test can swap, so a fixture can offer a full vault or none
// without another subclass. The diagnostic package is left empty because the tests here don't
// export one.
class ExtVaultTools final : public SettingsVaultTools {
public:
    // Called afresh on each request, never cached here, so a later change to what it returns is
    // seen at the next call. Left unset, it counts as having no vault.
    std::function<std::optional<MigrationVault>()> vault;
    QCoro::Task<QByteArray> buildDiagnosticPackage() const override { co_return QByteArray(); }
    std::optional<MigrationVault> migrationVault() const override { return vault ? vault() : std::nullopt; }
};

class ExtInputs final : public test::FakeSettingsInputs {
public:
    // Borrowed from the fixture, which resets the dialog in TearDown while its own tools member is
    // still alive.
    const ExtVaultTools *tools = nullptr;
    const SettingsVaultTools *vaultTools() const override { return tools; }
};

class SettingsExtensionsTest : public test::UnlockedVaultTest {
protected:
    // The base fixture goes first because it provides the repository that the vault function hands
    // out. The singletons are then cleared, so a toast or pending write from an earlier test can't
    // be taken for this one's.
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        l10nRoot = std::make_unique<QObject>();
        // Owned by l10nRoot through Qt's parent link, so there is no delete for it here.
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        KeyedSecretWriter::instance().resetForTesting();
        // Builds a new MigrationVault per call around borrowed pointers. It captures the fixture,
        // not copies, so the repository and the cached passwords are read as they stand when
        // asked.
        tools.vault = [this]() -> std::optional<MigrationVault> {
            MigrationVault v;
            v.store = repo.get();
            v.documents = &MarkdownImporter::instance();
            // An id without an entry gives nullopt, not an empty password. That difference is what
            // splits protected notes into the unlocked chip and the one that still requires a
            // password.
            v.cachedNotePassword = [this](const QString &id) -> std::optional<QString> {
                return cached.contains(id) ? std::optional<QString>(cached.value(id)) : std::nullopt;
            };
            v.notes = &NoteService::instance();
            return v;
        };
        AppToast::instance().dismiss();
    }
    // The order matters: the dialog goes first so no page reacts any more, then queued secret
    // writes are flushed, and a run still in progress is waited for before the base fixture takes
    // down the vault that run works on.
    void TearDown() override {
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        ASSERT_TRUE(test::waitUntil([] { return !MigrationService::instance().running(); }, 20s));
        AppToast::instance().dismiss();
        S::resetForTesting();
        UnlockedVaultTest::TearDown();
    }
    // Developer mode is on by default because the navigation lists the extensions page only then.
    // A second call in one test builds the new dialog before the assignment destroys the old one.
    void open(bool devMode = true, const QString &section = QStringLiteral("extensions")) {
        auto in = std::make_shared<ExtInputs>();
        in->settings.devModeEnabled = devMode;
        in->initialSection = section;
        in->tools = &tools;
        // Keeps each reported settings record in order, so changes.last() is the newest one.
        in->hook.onSettingsChanged = [this](const AppSettings &s) { changes << s; };
        dialog = std::make_unique<SettingsDialog>(in);
        dialog->setHostSizeForTesting(QSize(1200, 900));
        dialog->resize(1100, 800);
        dialog->show();
        // find() skips widgets that aren't visible, so the window has to be on screen before a
        // test looks for anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Looked up from the open dialog's state on each call, so it needs a live dialog and can't be
    // used after dialog.reset().
    SettingsMigrationRunner &runner() { return SettingsMigrationRunner::of(dialog->state()); }
    // Returns the first visible match or null. Testing visibility keeps a hidden widget of the
    // same name from being taken for the one on the page.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Presses 8 pixels from the left edge at half height, so a widget 40 pixels high is hit at (8,
    // 20). Queued events are processed before returning. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        QCoreApplication::processEvents();
    }
    // A chip that is absent or hidden gives -1, which keeps it apart from a visible chip that
    // counts 0.
    int chip(const QString &name) const {
        QWidget *w = find(name);
        return w ? w->property("count").toInt() : -1;
    }
    QString toastText() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QStringLiteral("<none>");
    }
    // The Markdown text with its front matter is what makes the note count as not yet migrated; a
    // note created without that argument shows up as migrated in a later test. Returns the new
    // note's id.
    QString legacyNote(const QString &title) {
        return test::wait(repo->notes().create(QStringLiteral("note"), {}, title, QStringLiteral("---\ntitle: x\n---\nBody")))
            .id;
    }
    // Lists the JSON reports in the vault's .migration folder. The tests use their number to tell
    // how many runs wrote a result.
    QStringList reportFiles() const {
        return QDir(path(QStringLiteral(".migration"))).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    std::unique_ptr<QObject> l10nRoot;
    ExtVaultTools tools;
    // Note id to password, filled by a test to play a note that is already unlocked.
    QHash<QString, QString> cached;
    std::unique_ptr<SettingsDialog> dialog;
    QList<AppSettings> changes;
};

} // namespace settings_extensions_test

using namespace settings_extensions_test;

// The unit follows from the byte count before rounding: 1048575 is one byte short of a megabyte,
// so it stays in KB, and 1023.999 rounds to 1024.0. Kilobytes get one decimal and megabytes two,
// so 5767168 / 1048576 gives 5.50 MB.
TEST(MigrationReportFormat, BytesAreWrittenInTheirUnitWithFixedDecimals) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 B"},         {1023, "1023 B"},       {1024, "1.0 KB"},
                 {1536, "1.5 KB"},   {1048575, "1024.0 KB"}, {1048576, "1.00 MB"},
                 {5767168, "5.50 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(MigrationReportDialog::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Three notes cover the three starting states: no password, a password that is cached, and a
// password that isn't. The run can migrate the first two, which is where the later counts of 2 and
// 1 come from.
TEST_F(SettingsExtensionsTest, ChipsCountTheVaultAndOneRunRunsWithProgressToastAndReport) {
    legacyNote(QStringLiteral("Plain"));
    const QString open_ = legacyNote(QStringLiteral("Open NP"));
    test::wait(repo->setNotePassword(open_, QStringLiteral("np1")));
    cached.insert(open_, QStringLiteral("np1"));
    const QString locked = legacyNote(QStringLiteral("Locked NP"));
    test::wait(repo->setNotePassword(locked, QStringLiteral("np2")));

    open();
    // The status arrives some time after the page is shown, so the chips can't be read straight
    // after open().
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("extMigrationStatus")) != nullptr; }, 10s));
    EXPECT_EQ(chip(QStringLiteral("extChipMigrated")), 0);
    EXPECT_EQ(chip(QStringLiteral("extChipPending")), 1);
    EXPECT_EQ(chip(QStringLiteral("extChipUnlocked")), 1);
    EXPECT_EQ(chip(QStringLiteral("extChipRequiresNp")), 1);

    click(QStringLiteral("extViewReport"));
    ASSERT_TRUE(test::waitUntil([&] { return toastText() == QStringLiteral("No migration report available"); }, 10s))
        << toastText().toStdString();

    QStringList seen;
    QObject::connect(&runner(), &SettingsMigrationRunner::changed, dialog.get(), [&] {
        // Just built: shown at the next turn of the event loop.
        if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("extMigrationCounts")))
            seen << l->text();
    });
    // Pressed without click(), which would process events first. The next check needs the running
    // flag to be set by the press itself.
    QPushButton *execute = find<QPushButton>(QStringLiteral("extExecute"));
    ASSERT_TRUE(execute);
    QTest::mouseClick(execute, Qt::LeftButton);
    EXPECT_TRUE(runner().migrating);
    QCoreApplication::processEvents();
    // Searched for again because the page may have rebuilt its buttons when the run began.
    QPushButton *during = find<QPushButton>(QStringLiteral("extExecute"));
    ASSERT_TRUE(during);
    EXPECT_FALSE(during->isEnabled());
    // A disabled button can't be clicked, so the second attempt goes straight to the runner, which
    // has to turn it down while the first run is active.
    runDetachedTask(runner().runMigration(false), QStringLiteral("second press"));
    // The toast left from the report button starts with "No migration", so the prefix can't match
    // before the run has posted its own.
    ASSERT_TRUE(test::waitUntil([&] { return !runner().migrating && toastText().startsWith("Migration"); }, 20s));
    // A second run would start once the first has let go of the service.
    QTest::qWait(200);
    ASSERT_TRUE(test::waitUntil([] { return !MigrationService::instance().running(); }, 20s));
    // One file means one run: a second one would have left its own report.
    EXPECT_EQ(reportFiles().size(), 1) << reportFiles().join(',').toStdString();
    // Progress reaches 3 of 3, so the locked note is counted as handled although it isn't
    // migrated.
    EXPECT_TRUE(seen.contains(QStringLiteral("Progress: 3/3"))) << seen.join('|').toStdString();

    const std::optional<MigrationReport> report =
        test::wait(MigrationService::instance().getLatestReport(*tools.vault()), 10s);
    ASSERT_TRUE(report.has_value());
    // The expected text is built from the stored report, so the toast and the file have to agree
    // on all three numbers.
    EXPECT_EQ(toastText(), QStringLiteral("Migration Complete: Success %1, Failed %2, Skipped %3")
                               .arg(report->success)
                               .arg(report->failed)
                               .arg(report->skipped));
    EXPECT_EQ(report->success, 2);
    ASSERT_TRUE(test::waitUntil([&] { return chip(QStringLiteral("extChipMigrated")) == 2; }, 10s));
    EXPECT_EQ(chip(QStringLiteral("extChipRequiresNp")), 1);
    // With no unlocked note left to migrate, the chip is gone, not shown with 0.
    EXPECT_EQ(chip(QStringLiteral("extChipUnlocked")), -1);

    click(QStringLiteral("extViewReport"));
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("migrationReportDialog")) != nullptr; }, 10s));
    auto *shown = static_cast<MigrationReportDialog *>(find(QStringLiteral("migrationReportDialog")));
    // One row per note, including the locked one that wasn't migrated.
    EXPECT_EQ(shown->findChildren<QWidget *>(QStringLiteral("migrationReportRow")).size(), 3);
    EXPECT_EQ(shown->findChild<QWidget *>(QStringLiteral("migrationReportDryRun")), nullptr);
    click(QStringLiteral("migrationReportFooterClose"));
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("migrationReportDialog")) == nullptr; }, 10s));
}

// The note is created without Markdown text, so there is nothing to convert and both run buttons
// are absent, while the report stays available.
TEST_F(SettingsExtensionsTest, AMigratedVaultShowsTheCheckLineAndNoRunButtons) {
    test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Stored")));
    open();
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("extAllMigrated")) != nullptr; }, 10s));
    EXPECT_EQ(find(QStringLiteral("extExecute")), nullptr);
    EXPECT_EQ(find(QStringLiteral("extDryRun")), nullptr);
    EXPECT_NE(find(QStringLiteral("extViewReport")), nullptr);
}

TEST_F(SettingsExtensionsTest, ClosingDuringARunShowsNothingAfterwards) {
    for (int i = 0; i < 5; ++i)
        legacyNote(QStringLiteral("N%1").arg(i));
    open();
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("extExecute")) != nullptr; }, 10s));
    click(QStringLiteral("extExecute"));
    // Either flag will do, since click() has already processed events and the run may be at a
    // different stage each time.
    ASSERT_TRUE(MigrationService::instance().running() || runner().migrating);
    // Destroys the page in the middle of the run. The service isn't part of the dialog, so the run
    // still finishes and writes its report.
    dialog.reset();
    ASSERT_TRUE(test::waitUntil([] { return !MigrationService::instance().running(); }, 20s));
    // Leaves a late toast time to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_EQ(toastText(), QStringLiteral("<none>"));
    EXPECT_EQ(reportFiles().size(), 1);
}

TEST_F(SettingsExtensionsTest, TheReportRowsChooseTheirIconAndSubtitle) {
    MigrationReport report;
    report.startedAt = QDateTime::currentDateTime();
    report.dryRun = true;
    const auto result = [](const char *title, bool success, bool skipped, std::optional<QString> reason,
                           std::optional<qint64> oldSize, std::optional<qint64> newSize) {
        NoteMigrationResult r;
        r.title = QString::fromLatin1(title);
        r.success = success;
        r.skipped = skipped;
        r.errorReason = std::move(reason);
        r.oldSizeBytes = oldSize;
        r.newSizeBytes = newSize;
        return r;
    };
    // The first case has a failure, a skipped flag, a reason and both sizes at once: failure wins
    // over skipped, and the reason over the sizes. The last case shows that a single size gives no
    // subtitle.
    const struct {
        NoteMigrationResult r;
        const char *kind;
        const char *subtitle; // nullptr: none
    } cases[] = {
        {result("failed and skipped", false, true, QStringLiteral("bad header"), 10, 20), "error", "bad header"},
        {result("skipped", true, true, std::nullopt, std::nullopt, std::nullopt), "skipped", nullptr},
        {result("sizes", true, false, std::nullopt, 1024, 1536), "done", "1.0 KB → 1.5 KB"},
        {result("one size", true, false, std::nullopt, 1024, std::nullopt), "done", nullptr},
    };
    for (const auto &c : cases)
        report.results << c.r;
    // This dialog is never shown, so rows are found with findChildren; the fixture's find() would
    // pass over them as invisible.
    MigrationReportDialog view(report);
    const QList<QWidget *> rows = view.findChildren<QWidget *>(QStringLiteral("migrationReportRow"));
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]->property("resultKind").toString(), QString::fromLatin1(cases[i].kind)) << i;
        auto *sub = rows[i]->findChild<QLabel *>(QStringLiteral("migrationReportRowSubtitle"));
        if (cases[i].subtitle) {
            ASSERT_TRUE(sub) << i;
            // Read as UTF-8 because the arrow between the two sizes isn't a Latin-1 character.
            EXPECT_EQ(sub->text(), QString::fromUtf8(cases[i].subtitle)) << i;
        } else {
            EXPECT_EQ(sub, nullptr) << i;
        }
    }
    EXPECT_NE(view.findChild<QWidget *>(QStringLiteral("migrationReportDryRun")), nullptr);
}

TEST_F(SettingsExtensionsTest, TheNavigationFollowsDeveloperModeAndLeavingItGoesToSecurity) {
    // Asks the current dialog on each call, so the same check works after a second open() and
    // after the mode changes.
    const auto listsExtensions = [this] {
        for (const SettingsNavItem &item : dialog->state().navItems())
            if (item.section == SettingsSection::extensions)
                return true;
        return false;
    };
    open(false, QStringLiteral("security"));
    EXPECT_FALSE(listsExtensions());
    open(true);
    EXPECT_TRUE(listsExtensions());
    ASSERT_TRUE(dynamic_cast<SettingsExtensionsSection *>(dialog->currentPage()));
    click(QStringLiteral("devModeDeactivate"));
    // Leaving the mode removes the page being shown, so the dialog has to move to another section;
    // the test waits for that before checking the reported settings.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().currentSection == SettingsSection::security; }, 5s));
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_FALSE(changes.last().devModeEnabled);
    EXPECT_FALSE(listsExtensions());
    EXPECT_EQ(dynamic_cast<SettingsExtensionsSection *>(dialog->currentPage()), nullptr);
}

TEST_F(SettingsExtensionsTest, WithoutAStatusOnlyTheReportIsOfferedAndAFailedRunSaysWhy) {
    // Replaced before open(), so the page never receives a status from a real vault.
    tools.vault = [] { return std::optional<MigrationVault>(); };
    open();
    // Absence gives no event to wait for, so the page gets a short fixed time in which a status
    // could have appeared.
    QTest::qWait(100);
    EXPECT_EQ(find(QStringLiteral("extMigrationStatus")), nullptr);
    EXPECT_EQ(find(QStringLiteral("extExecute")), nullptr);
    EXPECT_EQ(find(QStringLiteral("extDryRun")), nullptr);
    click(QStringLiteral("extViewReport"));
    ASSERT_TRUE(test::waitUntil([&] { return toastText() == QStringLiteral("No migration report available"); }, 10s))
        << toastText().toStdString();
    // There is no run button without a status, so the dry run is started on the runner directly.
    // It must end with the flag cleared and a toast giving the reason.
    QCoro::Task<void> run = runner().runMigration(true);
    test::wait(std::move(run), 10s);
    EXPECT_FALSE(runner().migrating);
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Migration failed: "))) << toastText().toStdString();
    EXPECT_FALSE(runner().migrationStatus.has_value());
}
