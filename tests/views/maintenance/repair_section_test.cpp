// The Vault Center's repair section, driven with clicks over scripted repair answers: the
// confirmations before the repairs, the progress line, the result lines, the scan report
// with its rows and problem list, and the move of the problem notes to the trash.
#include "maintenance_test_support.h"

#include "ui/common/movable_dialog.h"
#include "utils/errors.h"
#include "views/maintenance/repair_section.h"

#include <QScrollArea>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Builds one scan result; the title is derived from the id, so "a" becomes "Note a".
NoteCheckResult result(const QString &id, NoteCheckStatus status, QStringList issues = {}) {
    NoteCheckResult r;
    r.noteId = id;
    r.title = QStringLiteral("Note ") + id;
    r.status = status;
    r.issues = std::move(issues);
    return r;
}

// Runs the repair section over scripted answers. The lambdas in inputs() read the report fields
// when they are called, so a test may set them after openRepair() as long as it is before the
// click. Each call is logged in calls, which is how tests prove that a cancelled confirmation ran
// nothing. The dialogs open and close asynchronously, so steps wait on shown() with a limit of
// five seconds.
class RepairSectionTest : public MaintenanceCenterFixture {
protected:
    RepairSectionInputs inputs() {
        RepairSectionInputs in;
        in.onScanNotes = [this](RepairProgress progress) -> QCoro::Task<RepairNoteReport> {
            calls << QStringLiteral("scan");
            // Reported before the possible throw, so a failing scan has also shown progress that
            // must be cleaned up.
            progress(1, 3);
            if (scanFails)
                throw IoError(QStringLiteral("disk gone"));
            // A copy: a coroutine's returned member would be moved out.
            RepairNoteReport answer = scanReport;
            co_return answer;
        };
        in.onRepairIndex = [this](RepairProgress progress) -> QCoro::Task<RepairIndexReport> {
            calls << QStringLiteral("repair index");
            progress(2, 5);
            // Read from inside the running repair, because the progress dialog is closed by the
            // time the test gets control back.
            progressLine = shownText(QStringLiteral("repairProgressText"));
            RepairIndexReport answer = indexReport;
            co_return answer;
        };
        in.onRecoverRegistry = [this](RepairProgress) -> QCoro::Task<RepairIndexReport> {
            calls << QStringLiteral("recover");
            RepairIndexReport answer = registryReport;
            co_return answer;
        };
        // Works on its own copy of the report and returns it changed. Invalid and unreadable notes
        // are marked and counted, except the one whose id is in stuck, which stays unmarked and so
        // ends up in the result line as not moved.
        in.onQuarantineNotes = [this](RepairNoteReport report) -> QCoro::Task<RepairNoteReport> {
            calls << QStringLiteral("quarantine");
            for (NoteCheckResult &r : report.results)
                if ((r.status == NoteCheckStatus::invalid || r.status == NoteCheckStatus::unreadable) && r.noteId != stuck) {
                    r.quarantined = true;
                    ++report.quarantinedCount;
                }
            co_return report;
        };
        return in;
    }
    // The section is installed on a panel that is already open, so notify() is needed to make the
    // panel take it up. The wait ends when the rebuild button is visible, so tests can click
    // straight away.
    void openRepair() {
        MaintenanceCenterInputs frame;
        frame.initialSection = QStringLiteral("repair");
        open(frame);
        section = RepairSection::install(*panel, inputs());
        panel->state().notify();
        QApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairRebuildIndex")) != nullptr; }, 5s));
    }
    // Searches from host, under which the dialog routes are found too, and not from panel as
    // find() does. It goes through all matches, since the first one with this name may be a hidden
    // widget; a widget that exists but is hidden counts as not shown.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : host->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    QString shownText(const QString &name) const {
        auto *l = shown<QLabel>(name);
        return l ? l->text() : QString();
    }
    QString feedback() const {
        QWidget *line = shown(QStringLiteral("repairFeedback"));
        if (!line)
            return QString();
        QStringList texts;
        for (QLabel *l : line->findChildren<QLabel *>())
            if (!l->text().isEmpty() && l->text().size() > 1)
                texts << l->text();
        return texts.join(u'|');
    }
    void clickShown(const QString &name) {
        QWidget *w = nullptr;
        // Buttons in dialogs may appear a moment after the click that opens them, so this waits
        // for the widget before clicking. The lambda stores the match in w for the click below.
        ASSERT_TRUE(waitUntil([&] { return (w = shown(name)) != nullptr; }, 5s)) << name.toStdString();
        click(w);
    }
    RepairNoteReport scanReport;
    RepairIndexReport indexReport;
    RepairIndexReport registryReport;
    // Id of the note that the scripted move leaves behind.
    QString stuck;
    bool scanFails = false;
    QString progressLine;
    QStringList calls;
    RepairSection *section = nullptr;
};

TEST_F(RepairSectionTest, TheIndexRepairAsksFirstAndReportsItsCount) {
    openRepair();
    clickShown(QStringLiteral("repairRebuildIndex"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairConfirm")) != nullptr; }, 5s));
    clickShown(QStringLiteral("repairConfirmCancel"));
    EXPECT_TRUE(calls.isEmpty()) << "cancelled: nothing runs";

    // Zero entries is still a success and has to give a result line, not silence.
    indexReport.count = 0;
    clickShown(QStringLiteral("repairRebuildIndex"));
    clickShown(QStringLiteral("repairConfirmContinue"));
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 5s));
    // Exactly one entry: the cancelled round before it has added nothing.
    EXPECT_EQ(calls, QStringList{"repair index"});
    EXPECT_EQ(progressLine, QStringLiteral("Checking 2/5..."));
    EXPECT_EQ(feedback(), QStringLiteral("Index rebuilt (0 entries)"));
    EXPECT_EQ(shown(QStringLiteral("repairProgress")), nullptr) << "the progress dialog closed";
}

TEST_F(RepairSectionTest, TheRegistryRecoveryResultLines) {
    struct Case {
        std::optional<QString> error;
        int count;
        QString line;
    };
    // Checks the wording without any UI: 1 takes the singular and 4 the plural, the code
    // no_valid_snapshot has a sentence of its own, and another error is appended to "Operation
    // failed: ". A present error also decides isError, whatever the count.
    for (const Case &c : {Case{std::nullopt, 1, "Note registry recovered (1 note)"}, Case{std::nullopt, 4, "Note registry recovered (4 notes)"},
                          Case{QStringLiteral("no_valid_snapshot"), 0, "No valid backup snapshot found"},
                          Case{QStringLiteral("disk full"), 0, "Operation failed: disk full"}}) {
        EXPECT_EQ(repair_section::registryRecoveryFeedback(RepairIndexReport{c.count, c.error}).message, c.line);
        EXPECT_EQ(repair_section::registryRecoveryFeedback(RepairIndexReport{c.count, c.error}).isError, c.error.has_value());
    }
    openRepair();
    // One row of the table again, this time through the clicks, to prove that the section uses the
    // same wording for its result line.
    registryReport.error = QStringLiteral("no_valid_snapshot");
    clickShown(QStringLiteral("repairRecoverRegistry"));
    clickShown(QStringLiteral("repairConfirmContinue"));
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 5s));
    EXPECT_EQ(feedback(), QStringLiteral("No valid backup snapshot found"));
}

TEST_F(RepairSectionTest, AValidVaultGetsAReportWithoutAMoveButton) {
    // One note of each status that is not a problem. Legacy, locked and too-new notes get rows of
    // their own, yet the vault still counts as valid and there is nothing to move.
    scanReport.results = {result("a", NoteCheckStatus::valid), result("b", NoteCheckStatus::legacyOnly),
                          result("c", NoteCheckStatus::skippedNp), result("d", NoteCheckStatus::needsNewerApp)};
    openRepair();
    clickShown(QStringLiteral("repairCheckIntegrity"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairScanReport")) != nullptr; }, 5s));
    EXPECT_TRUE(shown(QStringLiteral("repairAllValid")));
    QStringList rows;
    for (QLabel *l : shown(QStringLiteral("repairScanReport"))->findChildren<QLabel *>(QStringLiteral("repairScanStatText")))
        rows << l->text();
    // The order of the rows is part of the check, as the lists are compared element by element.
    EXPECT_EQ(rows, QStringList({"1 note(s) are valid", "1 legacy note(s) (Markdown only, no action needed)",
                                 "Skipped 1 password-locked note(s)", "1 note(s) need a newer version of the app to open (left untouched)"}));
    EXPECT_EQ(shown(QStringLiteral("repairScanMove")), nullptr);
    clickShown(QStringLiteral("repairScanClose"));
    EXPECT_FALSE(calls.contains(QStringLiteral("quarantine")));
}

TEST_F(RepairSectionTest, ProblemNotesAreListedAndMovedAfterTheQuestion) {
    // Three results of which two are problems, so the list below must have two entries. Note b
    // carries three issues to show that they are joined with semicolons into one line.
    scanReport.results = {result("a", NoteCheckStatus::valid),
                          result("b", NoteCheckStatus::invalid, {"meta section is required", "doc.root missing or not a list", "x"}),
                          result("c", NoteCheckStatus::unreadable, {"cannot decrypt"})};
    openRepair();
    clickShown(QStringLiteral("repairCheckIntegrity"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairScanReport")) != nullptr; }, 5s));
    EXPECT_EQ(shown(QStringLiteral("repairAllValid")), nullptr);
    const QList<QWidget *> entries = shown(QStringLiteral("repairProblemList"))->findChildren<QWidget *>(QStringLiteral("repairProblemEntry"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->findChild<QLabel *>(QStringLiteral("repairProblemIssues"))->text(),
              QStringLiteral("meta section is required; doc.root missing or not a list; x"));

    // The question: a tap outside moves nothing.
    clickShown(QStringLiteral("repairScanMove"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairQuarantineConfirm")) != nullptr; }, 5s));
    EXPECT_EQ(shownText(QStringLiteral("repairQuarantineBody")),
              QStringLiteral("Move 2 problem note(s) to the trash. You can restore them from the trash.\nA backup will be created automatically first."));
    DialogRoute *route = nullptr;
    // There is no break, so the last visible route that is not yet closed is kept; that is the one
    // to tap for the question.
    for (DialogRoute *r : host->findChildren<DialogRoute *>())
        if (r->isVisible() && !r->closed())
            route = r;
    ASSERT_TRUE(route);
    // The point 2, 2 lies in the route's top left corner, away from the dialog in it, so it counts
    // as a tap outside.
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("repairQuarantineConfirm")) == nullptr; }, 5s));
    EXPECT_FALSE(calls.contains(QStringLiteral("quarantine")));
    // Dismissing the question is not a failure, so it leaves no result line either.
    EXPECT_TRUE(feedback().isEmpty());

    // Again, confirmed; one note stays behind.
    stuck = QStringLiteral("c");
    // Without this the scan logged in the first half would satisfy the wait below before the
    // second scan had begun.
    calls.clear();
    clickShown(QStringLiteral("repairCheckIntegrity"));
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("scan")); }, 5s)) << "the second scan did not start";
    clickShown(QStringLiteral("repairScanMove"));
    clickShown(QStringLiteral("repairQuarantineMove"));
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 5s));
    // Of the two problem notes b is moved and c is the stuck one, which gives 1 and 1.
    EXPECT_EQ(feedback(), QStringLiteral("1 note(s) moved to trash; 1 could not be moved"));
    // A move that succeeds only in part is still flagged as an error.
    EXPECT_TRUE(panel->state().repairFeedback->isError);
}

TEST_F(RepairSectionTest, AFailingScanSaysWhyAndShowsNoReport) {
    scanFails = true;
    openRepair();
    clickShown(QStringLiteral("repairCheckIntegrity"));
    // Both conditions are needed: the scan is logged before the progress dialog closes, so the log
    // alone would end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("scan")) && !shown(QStringLiteral("repairProgress")); }, 5s));
    EXPECT_EQ(shown(QStringLiteral("repairScanReport")), nullptr);
    // A separate wait, because the result line may appear only after the progress dialog has gone.
    ASSERT_TRUE(waitUntil([&] { return !feedback().isEmpty(); }, 5s));
    // The message of the thrown IoError is passed on to the user behind the general prefix.
    EXPECT_EQ(feedback(), QStringLiteral("Operation failed: disk gone"));
    EXPECT_TRUE(panel->state().repairFeedback->isError);
}

} // namespace
