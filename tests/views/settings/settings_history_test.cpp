// The history page driven with clicks and keys: every control lands in the settings file
// under its key and shows again on reopening, the storage log switch acts at once, and the
// diagnostic export writes a package into the chosen folder or says why it could not.
#include "views/settings/settings_history_section.h"
#include "views/settings/fake_settings_inputs.h"

#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "services/diagnostics/diagnostic_service.h"
#include "support/qcoro_wait.h"
#include "support/read_only_folder.h"
#include "support/wait_until.h"
#include "utils/errors.h"
#include "utils/zip/zip_reader.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_vault_tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;
using namespace std::chrono_literals;

namespace settings_history_test {

// A message handler is a plain function that can't capture a fixture, so the lines live in a
// function-level static that both it and the tests can reach.
QStringList &historyLogLines() {
    static QStringList lines;
    return lines;
}
// Drops the type and context and keeps the text, so a test can search messages of whatever
// severity.
void historyCaptureLog(QtMsgType, const QMessageLogContext &, const QString &m) { historyLogLines().append(m); }

// Written into the log by the export test and then searched for in each package member, where it
// must not turn up.
const QString kPlantedSecret = QStringLiteral("0f1ac1d3ced954eeb7d4111377b42e9e0d93c01a9c1eb40c");

// The host's package: a real one over the test's folder, with the log the test fills.
class HistoryVaultTools final : public SettingsVaultTools {
public:
    QString root;
    // Borrowed from the fixture, which sets it in SetUp and keeps the log alive longer than the
    // dialog.
    const DiagnosticLog *log = nullptr;
    QCoro::Task<QByteArray> buildDiagnosticPackage() const override {
        DiagnosticSources sources;
        sources.vaultRoot = root;
        sources.log = log;
        // The sources stay in this coroutine's frame while the build is awaited, so they remain
        // valid until the bytes are returned.
        QCoro::Task<QByteArray> building = DiagnosticService::instance().buildPackageBytes(sources);
        co_return co_await std::move(building);
    }
    std::optional<MigrationVault> migrationVault() const override { return std::nullopt; }
};

// Stands in for the system's save dialog: it replies at once with the path the test has set, and
// nullopt plays a cancelled dialog.
class AnsweringPicker final : public SaveFilePicker {
public:
    std::optional<QString> answer;
    // Mutable because the picking method is const yet has to note each request. Its size tells a
    // test how many times the page has asked.
    mutable QStringList asked;
    QCoro::Task<std::optional<QString>> pickSaveFile(QWidget *, QString title, QString suggested,
                                                     QString extension) const override {
        // Joined as title|suggested name|extension, the form the export test checks from both
        // ends.
        asked << title + QLatin1Char('|') + suggested + QLatin1Char('|') + extension;
        co_return answer;
    }
};

class HistoryInputs final : public test::FakeSettingsInputs {
public:
    const HistoryVaultTools *tools = nullptr;
    // Dereferenced without a check by saveFilePicker(), so open() sets it before the dialog is
    // built.
    const AnsweringPicker *picker = nullptr;
    const SettingsVaultTools *vaultTools() const override { return tools; }
    const SaveFilePicker &saveFilePicker() const override { return *picker; }
};

class SettingsHistoryTest : public ::testing::Test {
protected:
    // Settings, vault folder and log are kept in a temporary directory, so a test neither reads
    // nor changes the user's own files. The captured lines are cleared before the handler goes in,
    // so that none from an earlier test count.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        KeyedSecretWriter::instance().resetForTesting();
        settingsFile = dir.filePath(QStringLiteral("app_settings.json"));
        service = std::make_unique<SettingsService>(settingsFile);
        tools.root = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(tools.root);
        tools.log = &log;
        historyLogLines().clear();
        previousHandler = qInstallMessageHandler(historyCaptureLog);
    }
    // The previous handler is put back first, so messages from the rest of the teardown go where
    // they normally would. The dialog is gone before pending writes are flushed, and the log lets
    // go of its file before the temporary directory is removed.
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        log.disposeFileLog();
        S::resetForTesting();
    }
    // Opens the dialog on the history page over the record stored in the file; every change
    // is saved to the file as the home page does.
    void open(bool withVault = true) {
        // The old dialog is closed before the file is read, so what the new one shows can come
        // only from the stored record and not from earlier widgets.
        dialog.reset();
        const AppSettings stored = test::wait(service->loadApp(), 10s);
        auto in = std::make_shared<HistoryInputs>();
        in->settings = stored;
        in->initialSection = QStringLiteral("history");
        // Null tools play a host without an open vault, which the export has to report as a
        // failure.
        in->tools = withVault ? &tools : nullptr;
        in->picker = &picker;
        // Waits for the save to finish inside the callback, so a test can read the file as soon as
        // its click returns.
        in->hook.onSettingsChanged = [this](const AppSettings &s) {
            ++saves;
            test::wait(service->saveApp(s), 10s);
        };
        dialog = std::make_unique<SettingsDialog>(in);
        dialog->setHostSizeForTesting(QSize(1200, 900));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(dynamic_cast<SettingsHistorySection *>(dialog->currentPage()));
    }
    // Returns the first visible match or null, so controls on a page that isn't shown are left
    // out.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        // Aims near the left edge because a check box may be wider than its clickable part, and
        // the middle could miss it.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        QCoreApplication::processEvents();
    }
    // Picks an item by its stored value, not its text, and gets there by keyboard: Home selects
    // the first item, then Down is pressed once per position, so index 3 takes three presses.
    // Items passed on the way may be saved too; the last one stands.
    void choose(const QString &name, int value) {
        auto *box = find<QComboBox>(name);
        ASSERT_TRUE(box) << name.toStdString();
        const int index = box->findData(value);
        // findData gives -1 for a value the list doesn't offer, and the test stops here instead of
        // choosing the wrong item.
        ASSERT_GE(index, 0) << value;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // Reads the file itself, not the service, so it checks what was really written. A file without
    // the app section gives an empty object.
    Json storedApp() const {
        QFile f(settingsFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const Json root = Json::parse(f.readAll().toStdString());
        return root.value("app", Json::object());
    }
    // An empty object name means the key sits directly in the app section. A missing key gives a
    // null value, which differs from a stored false or 0, so an unwritten setting can't pass as
    // one.
    static Json at(const Json &app, const std::string &object, const std::string &key) {
        // The conditional yields a temporary copy, and binding it to a const reference keeps it
        // alive until the function returns.
        const Json &holder = object.empty() ? app : app.value(object, Json::object());
        return holder.contains(key) ? holder.at(key) : Json();
    }
    // Gives the message in the export's feedback slot, or a marker text when there is none, so a
    // missing line can be compared like any other.
    QString feedback() const {
        QWidget *slot = find(QStringLiteral("diagFeedback"));
        auto *l = slot ? slot->findChild<QLabel *>(QStringLiteral("settingsFeedbackText")) : nullptr;
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Waits both for a new picker request and for the export to stop running. Checking only the
    // second could succeed before the click had started anything.
    QString exportInto(const QString &path) {
        picker.answer = path;
        const int before = int(picker.asked.size());
        click(QStringLiteral("diagExport"));
        EXPECT_TRUE(test::waitUntil([&] {
            return picker.asked.size() > before && !SettingsDiagnosticsExport::of(dialog->state()).running();
        }, 20s));
        return feedback();
    }

    // Declared first and so destroyed last: the service, log and dialog below are gone before the
    // folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<QObject> l10nRoot;
    QString settingsFile;
    std::unique_ptr<SettingsService> service;
    DiagnosticLog log;
    HistoryVaultTools tools;
    AnsweringPicker picker;
    std::unique_ptr<SettingsDialog> dialog;
    int saves = 0;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace settings_history_test

using namespace settings_history_test;

// Each row names a control, the value to choose, where it is stored and how it reads. A switch is
// clicked once, so its expected value is the opposite of its default: both history switches start
// on and the storage log starts off.
TEST_F(SettingsHistoryTest, EveryControlStoresItsKeyAndShowsItAgainOnReopening) {
    struct Case {
        const char *control;
        std::optional<int> choice; // none: a switch, clicked once
        const char *object;
        const char *key;
        Json stored;
        const char *shown; // the drop-down's text, or "" for a switch
    } cases[] = {
        {"historyEnabled", std::nullopt, "noteHistory", "enabled", false, ""},
        {"historyMaxEntries", 500, "noteHistory", "maxEntriesPerNote", 500, "500"},
        {"historyRetentionDays", 365, "noteHistory", "retentionDays", 365, "365"},
        {"historyMinInterval", 120, "noteHistory", "minIntervalSeconds", 120, "120s"},
        {"historyCheckpointInterval", 30, "noteHistory", "checkpointIntervalMinutes", 30, "30m"},
        {"chatHistoryEnabled", std::nullopt, "chatHistory", "enabled", false, ""},
        {"chatHistoryMaxSessions", 50, "chatHistory", "maxSessions", 50, "50"},
        {"chatHistoryRetentionDays", 30, "chatHistory", "retentionDays", 30, "30"},
        {"storageLogEnabled", std::nullopt, "", "storageLogEnabled", true, ""},
    };
    open();
    // History is switched off first: the drop-downs below it still store.
    for (const Case &c : cases) {
        if (c.choice)
            choose(QString::fromLatin1(c.control), *c.choice);
        else
            click(QString::fromLatin1(c.control));
        // Checked after each control, so a failure points at the control that caused it and not at
        // the final state.
        EXPECT_EQ(at(storedApp(), c.object, c.key), c.stored) << c.control;
    }
    // Later changes save the whole record again, so this makes sure that none of them switched the
    // history back on.
    EXPECT_EQ(at(storedApp(), "noteHistory", "enabled"), Json(false));
    open();
    for (const Case &c : cases) {
        if (c.choice) {
            auto *box = find<QComboBox>(QString::fromLatin1(c.control));
            ASSERT_TRUE(box) << c.control;
            // The text may carry a unit that the stored number lacks: 120 shows as 120s and 30 as
            // 30m, while 365 stays plain.
            EXPECT_EQ(box->currentText(), QString::fromLatin1(c.shown)) << c.control;
        } else {
            auto *check = find<QCheckBox>(QString::fromLatin1(c.control));
            ASSERT_TRUE(check) << c.control;
            EXPECT_EQ(check->isChecked(), c.stored.get<bool>()) << c.control;
        }
    }
}

TEST_F(SettingsHistoryTest, WrongTypesShowDefaultsAreLoggedAndSavingWritesValidTypes) {
    {
        // The inner block closes the file, and so writes out its contents, before the dialog loads
        // it.
        QFile f(settingsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each known key gets a value of the wrong type, including the near misses 1 for a switch
        // and true for a number. The two foreign entries, one inside the app section and one
        // beside it, must survive a save.
        f.write(R"({"app": {"noteHistory": {"enabled": "yes", "maxEntriesPerNote": "many", "retentionDays": [1],
                   "minIntervalSeconds": {"a": 1}, "checkpointIntervalMinutes": true},
                   "chatHistory": {"enabled": 1, "maxSessions": "x", "retentionDays": null},
                   "storageLogEnabled": "on", "someoneElsesKey": {"kept": 7}},
                   "ui_editor": {"mode": "dark"}})");
    }
    open();
    // The warning gives the key with its parent object, so a reader of the log can find the entry
    // in the file.
    EXPECT_TRUE(historyLogLines().join('\n').contains(QStringLiteral("noteHistory.maxEntriesPerNote")))
        << historyLogLines().join('\n').toStdString();
    EXPECT_TRUE(historyLogLines().join('\n').contains(QStringLiteral("storageLogEnabled")));
    // Each field falls back to its own default, so one bad value doesn't spoil the others: both
    // histories are on, the storage log is off, and the number 1 isn't taken as true.
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("historyEnabled"))->isChecked());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("chatHistoryEnabled"))->isChecked());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("storageLogEnabled"))->isChecked());
    EXPECT_EQ(find<QComboBox>(QStringLiteral("historyMaxEntries"))->currentText(), QStringLiteral("100"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("historyRetentionDays"))->currentText(), QStringLiteral("90"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("historyMinInterval"))->currentText(), QStringLiteral("30s"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("historyCheckpointInterval"))->currentText(), QStringLiteral("5m"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("chatHistoryMaxSessions"))->currentText(), QStringLiteral("100"));

    // A single valid choice is enough to save the record, and the remaining bad values are then
    // replaced by the defaults shown on the page.
    choose(QStringLiteral("chatHistoryRetentionDays"), 60);
    const Json app = storedApp();
    EXPECT_EQ(at(app, "noteHistory", "enabled"), Json(true));
    EXPECT_EQ(at(app, "noteHistory", "maxEntriesPerNote"), Json(100));
    EXPECT_EQ(at(app, "noteHistory", "retentionDays"), Json(90));
    EXPECT_EQ(at(app, "noteHistory", "minIntervalSeconds"), Json(30));
    EXPECT_EQ(at(app, "noteHistory", "checkpointIntervalMinutes"), Json(5));
    EXPECT_EQ(at(app, "chatHistory", "enabled"), Json(true));
    EXPECT_EQ(at(app, "chatHistory", "maxSessions"), Json(100));
    EXPECT_EQ(at(app, "chatHistory", "retentionDays"), Json(60));
    EXPECT_EQ(at(app, "", "storageLogEnabled"), Json(false));
    // Loading and saving a typed record must not drop keys it doesn't know.
    EXPECT_EQ(at(app, "someoneElsesKey", "kept"), Json(7));
    QFile f(settingsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The section beside app belongs to other settings and has to come through the save untouched.
    EXPECT_EQ(Json::parse(f.readAll().toStdString()).at("ui_editor").value("mode", ""), "dark");
}

// Works on the process-wide log instead of the fixture's, because that is the one the switch
// controls.
TEST_F(SettingsHistoryTest, TheStorageLogSwitchOpensAndStopsTheFileAtOnce) {
    DiagnosticLog &process = DiagnosticLog::instance();
    // Gives the log its folder but leaves writing off, so the first click is what turns it on.
    process.initFileLog(tools.root, false);
    open();
    click(QStringLiteral("storageLogEnabled"));
    EXPECT_TRUE(process.fileLogEnabled());
    ASSERT_TRUE(process.logFilePath().has_value());
    process.recordStorage(QStringLiteral("write"), QStringLiteral("ok"));
    // Entries are appended in the background, so they have to be flushed before the file is read.
    process.flushAppends();
    QFile file(*process.logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    EXPECT_TRUE(first.contains("action=write"));
    // Closed so that the second open reads from the start and sees the whole file.
    file.close();
    click(QStringLiteral("storageLogEnabled"));
    EXPECT_FALSE(process.fileLogEnabled());
    process.recordStorage(QStringLiteral("delete"), QStringLiteral("ok"));
    process.flushAppends();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The entry recorded after the second click must be missing, which shows that the switch stops
    // writing without a restart.
    EXPECT_FALSE(file.readAll().contains("action=delete"));
    // TearDown disposes only the fixture's own log, so this one has to release its file here
    // before the folder is removed.
    process.disposeFileLog();
}

TEST_F(SettingsHistoryTest, ExportWritesThePackageIntoTheChosenFolderWithoutPlantedSecrets) {
    // The log entry carries both the vault's path and the planted key, so the package has
    // something to strip from its log.
    log.initFileLog(tools.root, true);
    log.recordStorage(QStringLiteral("write"), QStringLiteral("ok"), std::nullopt, std::nullopt,
                      QStringLiteral("file=") + tools.root + QStringLiteral("/notes/a.json.enc key=") + kPlantedSecret);
    log.flushAppends();
    open();
    const QString target = dir.filePath(QStringLiteral("out/diag.zip"));
    // The target folder is created beforehand and starts out empty, so the listing at the end
    // shows exactly what the export left behind.
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(exportInto(target),
              QStringLiteral("Diagnostic package exported. Please send it to ") + kSupportEmail());
    EXPECT_FALSE(kSupportEmail().isEmpty());
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_TRUE(picker.asked[0].startsWith(QStringLiteral("Export Diagnostic Package|diagnostic_")));
    EXPECT_TRUE(picker.asked[0].endsWith(QStringLiteral(".zip|zip")));
    ZipReader zip(target);
    QStringList names;
    for (const ZipMember &m : zip.members())
        names << m.name;
    // Compares the order of the members as well as their names, so adding or moving one in the
    // package means changing this list.
    EXPECT_EQ(names, (QStringList{"system_info.json", "vault_meta.json", "index_status.json", "migration_info.json",
                                  "sync_status.json", "recent_errors.log", "storage.log"}));
    for (int i = 0; i < int(names.size()); ++i) {
        // Searches what the reader returns for each member, since text inside a compressed archive
        // wouldn't be found in the raw file.
        const QByteArray bytes = zip.read(i, 1 << 24).bytes;
        EXPECT_FALSE(bytes.contains(tools.root.toUtf8())) << names[i].toStdString();
        EXPECT_FALSE(bytes.contains(kPlantedSecret.toUtf8())) << names[i].toStdString();
    }
    // Hidden files are listed too, so a temporary file left beside the package would fail the
    // test.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"diag.zip"});
}

TEST_F(SettingsHistoryTest, CancelKeepsTheLineAndFailuresSayWhyAndLeaveNoFile) {
    open();
    picker.answer.reset();
    click(QStringLiteral("diagExport"));
    // A cancelled export leaves no message to wait for, so the picker's request count shows that
    // the click was handled.
    ASSERT_TRUE(test::waitUntil([&] { return picker.asked.size() == 1; }, 10s));
    EXPECT_EQ(feedback(), QStringLiteral("<none>"));

    test::ReadOnlyFolder locked(dir.filePath(QStringLiteral("locked")));
    ASSERT_TRUE(locked.ready());
    const QString said = exportInto(QDir(locked.path()).filePath(QStringLiteral("p.zip")));
    EXPECT_TRUE(said.startsWith(QStringLiteral("Failed to export diagnostic package: "))) << said.toStdString();
    // Longer than the bare prefix, so some reason must follow; its wording isn't fixed here.
    EXPECT_GT(said.size(), QStringLiteral("Failed to export diagnostic package: ").size());
    EXPECT_TRUE(locked.entries().isEmpty()) << locked.entries().join(',').toStdString();
    const QString before = feedback();
    picker.answer.reset();
    click(QStringLiteral("diagExport"));
    // The third request overall: the first cancel, the failed export into the locked folder, and
    // this one.
    ASSERT_TRUE(test::waitUntil([&] { return picker.asked.size() == 3; }, 10s));
    // Cancelling keeps the earlier error on screen instead of clearing it.
    EXPECT_EQ(feedback(), before);

    // Reopens without vault tools. The picker is still asked, which exportInto() relies on, and
    // the failure comes after a path has been chosen.
    open(false);
    const QString noVault = exportInto(dir.filePath(QStringLiteral("nv.zip")));
    EXPECT_EQ(noVault, QStringLiteral("Failed to export diagnostic package: EncryptedRepo not initialized. Call "
                                      "EncryptedRepo.init() before accessing EncryptedRepo.to."));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nv.zip"))));
}
