// The decorations block of the Vault Center's data section: the count line, export and
// import through their inputs, and the result callout.
#include "maintenance_test_support.h"

#include "ui/common/inline_settings_callout.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTextDocumentFragment>
#include <QTemporaryDir>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;

namespace {

// Drives the decorations block with scripted inputs. Each lambda in dataInputs() captures the
// fixture and reads its fields when the panel calls it, so a test sets count, archive, report or
// the paths first, then opens the panel and clicks. What the panel passes back lands in
// askedTitle, askedName, exports and imported. Results are read through message() and messageOk(),
// which look up the callout again on each call because open() replaces the whole panel.
class DecorationsBlockTest : public MaintenanceCenterFixture {
protected:
    MaintenanceCenterInputs dataInputs() {
        MaintenanceCenterInputs in;
        in.initialSection = QStringLiteral("data");
        in.vaultLabel = QStringLiteral("V");
        in.decorations.libraryAvailable = [this] { return available; };
        in.decorations.decorationCount = [this]() -> QCoro::Task<std::optional<int>> { co_return count; };
        // Counts the run before answering, so a test can tell an export that was never asked for
        // from one that returned nothing.
        in.decorations.exportZip = [this]() -> QCoro::Task<std::optional<QByteArray>> {
            ++exports;
            co_return archive;
        };
        in.decorations.importZip = [this](QByteArray bytes) -> QCoro::Task<DecorationImportCounts> {
            imported << bytes;
            co_return report;
        };
        // Stands in for the save dialog: it records what the block asked for and answers with
        // savePath, where nullopt means the user cancelled.
        in.decorations.pickSavePath = [this](QString title, QString suggested) -> std::optional<QString> {
            askedTitle = title;
            askedName = suggested;
            return savePath;
        };
        in.decorations.pickZipFile = [this]() -> std::optional<QString> { return openPath; };
        return in;
    }
    // The label holds rich text, so it goes through QTextDocumentFragment to compare plain
    // wording. With no callout the result is empty, which lets tests wait for a message with
    // !message().isEmpty().
    QString message() const {
        auto *callout = panel->findChild<InlineSettingsCallout *>(QStringLiteral("decorationsMessage"));
        return callout ? QTextDocumentFragment::fromHtml(callout->messageLabel()->text()).toPlainText() : QString();
    }
    // Also false when there is no callout at all, so a false result alone does not prove that an
    // error is shown; pair it with message().
    bool messageOk() const {
        auto *callout = panel->findChild<InlineSettingsCallout *>(QStringLiteral("decorationsMessage"));
        return callout && callout->property("ok").toBool();
    }

    // Real files for the export and import go here; the directory is removed when the fixture of
    // that test is destroyed.
    QTemporaryDir dir;
    bool available = true;
    // nullopt stands for a count that could not be found out; the line then appears without a
    // number.
    std::optional<int> count = 4;
    std::optional<QByteArray> archive = QByteArray("PK\x03\x04 archive", 14);
    DecorationImportCounts report;
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    QString askedTitle, askedName;
    int exports = 0;
    QList<QByteArray> imported;
};

TEST_F(DecorationsBlockTest, CountLineShowsTheNumberOnceKnown) {
    open(dataInputs());
    ASSERT_TRUE(waitUntil([&] { return text("decorationsCount") == "My decoration images (4)"; }))
        << text("decorationsCount").toStdString();
    EXPECT_EQ(text("decorationsNotInBackup"), "Not included in the backup above");
    count.reset();
    open(dataInputs());
    // A fixed wait, because the expected text has no number and so gives no change to wait for; it
    // leaves the count coroutine time to answer.
    QTest::qWait(20);
    EXPECT_EQ(text("decorationsCount"), "My decoration images");
}

TEST_F(DecorationsBlockTest, ExportWritesTheArchiveToTheChosenPath) {
    savePath = dir.filePath(QStringLiteral("lib.zip"));
    {
        QFile old(*savePath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is longer than the archive on purpose: if the export wrote over it
        // without truncating, the tail of this text would remain and the readAll() comparison
        // below would fail. The inner scope closes the file before the export opens it.
        old.write("an older export that is longer than the new one");
    }
    // Copied before the export runs, so the comparison does not depend on what the coroutine's
    // co_return leaves in the member.
    const QByteArray expected = *archive;
    open(dataInputs());
    click("decorationsExport");
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), "Material Library exported.");
    EXPECT_TRUE(messageOk());
    EXPECT_EQ(askedTitle, "Export Material Library backup");
    // Only the fixed start and end of the suggested name are compared; the part between them is
    // left open.
    EXPECT_TRUE(askedName.startsWith("material_library_backup_") && askedName.endsWith(".zip")) << askedName.toStdString();
    QFile written(*savePath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected);
}

TEST_F(DecorationsBlockTest, ExportOutcomesTable) {
    // exportsRun pins down the order of the checks. An unavailable library and a cancelled save
    // dialog both stop before exportZip is called, hence 0; an empty archive is only discovered by
    // calling it, hence 1. Empty bytes and nullopt lead to the same message.
    const struct {
        bool available;
        bool cancel;
        std::optional<QByteArray> bytes;
        const char *shown; // empty: no message
        int exportsRun;
    } cases[] = {
        {false, false, QByteArray("x"), "Material Library is unavailable — the device keychain may not be ready.", 0},
        {true, true, QByteArray("x"), "", 0},
        {true, false, QByteArray(), "Material Library is empty — nothing to export.", 1},
        {true, false, std::nullopt, "Material Library is empty — nothing to export.", 1},
    };
    for (const auto &c : cases) {
        available = c.available;
        archive = c.bytes;
        exports = 0;
        // The path is set even for the unavailable row, so that row cannot pass merely because the
        // dialog was cancelled.
        savePath = c.cancel ? std::nullopt : std::optional<QString>(dir.filePath(QStringLiteral("out.zip")));
        open(dataInputs());
        click("decorationsExport");
        // A fixed wait rather than waitUntil, since the cancelled row expects no message and would
        // have nothing to wait for.
        QTest::qWait(30);
        EXPECT_EQ(message(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(messageOk());
        EXPECT_EQ(exports, c.exportsRun);
        // Every outcome, including the early exits, has to leave the button usable for another
        // try.
        EXPECT_TRUE(find("decorationsExport")->isEnabled());
    }
}

TEST_F(DecorationsBlockTest, ExportToAnUnwritablePlaceReportsTheError) {
    // Neither missing nor folder exists in the temporary directory, so the file cannot be created.
    // Only the prefix is compared, because the rest is the system's own error text.
    savePath = dir.filePath(QStringLiteral("missing/folder/lib.zip"));
    open(dataInputs());
    click("decorationsExport");
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_TRUE(message().startsWith("Export failed: ")) << message().toStdString();
    EXPECT_FALSE(messageOk());
}

TEST_F(DecorationsBlockTest, ImportReadsTheFileAndReportsCounts) {
    openPath = dir.filePath(QStringLiteral("in.zip"));
    {
        QFile f(*openPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zip bytes");
    }
    report.imported = 3;
    report.skipped = 1;
    report.failed = 2;
    // Each step of this test opens a new panel, so the message of the step before cannot satisfy
    // the next wait.
    open(dataInputs());
    click("decorationsImport");
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), "Import complete: 3 added · 1 skipped · 2 failed.");
    EXPECT_TRUE(messageOk());
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0], QByteArray("zip bytes"));

    // The counts 3, 1 and 2 are still set from the first step; the error text takes precedence
    // over them.
    report.error = QStringLiteral("invalid_zip: not a zip");
    open(dataInputs());
    click("decorationsImport");
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), "Import failed: invalid_zip: not a zip");
    EXPECT_FALSE(messageOk());

    // This file is never created, so the failure comes from reading it and not from importZip's
    // report.
    openPath = dir.filePath(QStringLiteral("gone.zip"));
    open(dataInputs());
    click("decorationsImport");
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_TRUE(message().startsWith("Import failed: ")) << message().toStdString();

    openPath.reset();
    open(dataInputs());
    click("decorationsImport");
    QTest::qWait(20);
    EXPECT_EQ(message(), "") << "a cancelled pick leaves no message";
}

TEST_F(DecorationsBlockTest, BusyBlockDisablesBothButtonsAndRefusesASecondRun) {
    bool release = false;
    MaintenanceCenterInputs in = dataInputs();
    savePath = dir.filePath(QStringLiteral("slow.zip"));
    // Replaces the scripted export with one that stays suspended, polling release every 5 ms, to
    // hold the block in its busy state for as long as the checks need. It captures the local
    // release by reference, so the test has to see the export finish before it returns.
    in.decorations.exportZip = [&]() -> QCoro::Task<std::optional<QByteArray>> {
        ++exports;
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return QByteArray("bytes");
    };
    open(in);
    click("decorationsExport");
    // When click() returns the export has started and is suspended at its sleep, so the busy state
    // can be checked without waiting.
    ASSERT_EQ(exports, 1);
    EXPECT_FALSE(find("decorationsExport")->isEnabled());
    EXPECT_FALSE(find("decorationsImport")->isEnabled());
    // Called on the state directly, because a disabled button ignores mouse clicks. A ready task
    // has run to its end without suspending.
    QCoro::Task<void> second = panel->state().importDecorations();
    EXPECT_TRUE(second.isReady()) << "an import while exporting returns at once";
    EXPECT_TRUE(imported.isEmpty());
    // The loop notices this at its next 5 ms wake-up, which needs the event loop that waitUntil
    // keeps turning.
    release = true;
    ASSERT_TRUE(waitUntil([&] { return message() == "Material Library exported."; }));
    EXPECT_TRUE(find("decorationsImport")->isEnabled());
}

} // namespace
