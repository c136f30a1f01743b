// The history viewer over a real history service, driven with clicks: snapshots grouped by
// day with the newest selected, the line comparison with the stored note, selection races,
// marking important, deleting with its confirmation, restoring through the caller, and the
// empty and error states.
#include "core/history/history_test_vault.h"
#include "core/history/note_history_service.h"
#include "l10n/localization_scope.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "views/dialogs/history_viewer_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::TestHistoryVault;
using test::waitUntil;
using namespace std::chrono_literals;

// Builds a note with one paragraph per line. The blocks are named b1, b2 and so on, and root lists
// the names in order: the lines "x" and "y" give b1 and b2. Tests read the first line back through
// "b1".
Json note(const QStringList &lines) {
    Json d = Json::object();
    d["format"] = "qxnote.primary";
    d["doc"] = Json::object();
    d["doc"]["blocks"] = Json::object();
    d["doc"]["root"] = Json::array();
    int n = 0;
    for (const QString &line : lines) {
        const std::string id = "b" + std::to_string(++n);
        d["doc"]["blocks"][id] = Json::object({{"type", "paragraph"}, {"content", Json::object({{"text", line.toStdString()}})}});
        d["doc"]["root"].push_back(id);
    }
    d["meta"] = Json::object({{"title", "Plan"}});
    return d;
}

// Keeps the history in a temporary vault and plays the caller of the dialog: it supplies the
// current note, takes the restored version and counts the requests to close.
class HistoryViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare English texts, so the table is set up afresh here whatever ran before.
        S::resetForTesting();
        l10nRoot = std::make_unique<QObject>();
        // Belongs to l10nRoot and is deleted together with it in TearDown().
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        vaultPath = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(vaultPath);
        vault = std::make_shared<TestHistoryVault>(vaultPath);
        history = std::make_shared<NoteHistoryService>(vault, &clock, [this]() -> QCoro::Task<AppSettings> { co_return AppSettings(); });
    }
    // The widgets go first, while the texts they were built with still exist. The viewer is a
    // child of host and is deleted with it.
    void TearDown() override {
        host.reset();
        S::resetForTesting();
        l10nRoot.reset();
    }
    // Moves the clock on before saving, so each snapshot is later than the one before, by a minute
    // unless told otherwise. The last one saved is the newest.
    void snapshot(const QStringList &lines, const QString &trigger, qint64 advanceMs = 60'000) {
        clock.advance(advanceMs);
        SnapshotSaveRequest r;
        r.vaultFolder = vaultPath;
        r.noteId = QStringLiteral("n1");
        r.document = SharedJson(note(lines));
        r.trigger = trigger;
        // Set whatever the trigger says, so a snapshot labelled "beforeSwitch" is stored as a
        // manual save as well.
        r.isManualSave = true;
        // Insists on saved, because a test that counts rows would be misled by a snapshot the
        // service did not store.
        ASSERT_EQ(QCoro::waitFor(history->saveHistorySnapshotDetailed(std::move(r))), SnapshotSaveOutcome::saved);
    }
    // Can be called again within a test: the new host replaces the old one and deletes the viewer
    // in it, so the history is loaded from the start.
    HistoryViewerDialog *open(QSize size = QSize(1000, 720)) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        HistoryViewerInputs in;
        in.vaultFolder = vaultPath;
        in.noteId = QStringLiteral("n1");
        in.noteTitle = QStringLiteral("Plan");
        in.history = history;
        // Reads the member at the time of the call, so a test can change the note between two
        // openings. An empty value stands for a note that cannot be read.
        in.readCurrentDocument = [this]() -> QCoro::Task<std::optional<Json>> {
            std::optional<Json> answer = current;
            co_return answer;
        };
        in.restore = [this](Json s) -> QCoro::Task<void> {
            // Recorded before the error is thrown, so a failed attempt counts in restored too.
            restored << s;
            if (restoreError)
                throw StateError(*restoreError);
            co_return;
        };
        viewer = new HistoryViewerDialog(in, host.get());
        viewer->resize(size);
        // The request is only counted and nothing closes here, so the viewer remains usable
        // afterwards.
        QObject::connect(viewer, &HistoryViewerDialog::closeRequested, [this] { ++closes; });
        // The viewer appears together with its parent and needs no show() of its own.
        host->show();
        return viewer;
    }
    // Finds hidden widgets as well and gives null if there is none, so callers ask for visibility
    // separately.
    template <typename T = QWidget> T *find(const QString &name) const { return host->findChild<T *>(name); }
    // Leaves out hidden rows, so the result is empty while a narrow window shows the comparison.
    // The tests take the first row as the newest snapshot.
    QList<QWidget *> rows() const {
        QList<QWidget *> out;
        for (QWidget *w : host->findChildren<QWidget *>(QStringLiteral("historyRow")))
            if (w->isVisible())
                out << w;
        return out;
    }
    QStringList shown(const QString &name) const {
        QStringList out;
        for (QLabel *l : host->findChildren<QLabel *>(name))
            if (l->isVisible())
                out << l->text();
        return out;
    }
    void click(QWidget *w) {
        // A name that find() did not know arrives here as null and ends the helper before the
        // pointer is used.
        ASSERT_NE(w, nullptr);
        // A content just rebuilt is laid out with the next events.
        ASSERT_TRUE(waitUntil([&] { return w->isVisible() && !w->rect().isEmpty(); }, 5s)) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // True when the comparison is on screen and the selected version is loaded. This is the state
    // most tests wait for before they act.
    bool comparing() const {
        auto *view = find<DiffView>(QStringLiteral("historyDiffView"));
        return view && view->isVisible() && viewer->selectedDocument();
    }
    // Also empty when the view has no list, which is the case for two equal texts.
    QStringList diffRows() const {
        QStringList out;
        auto *view = find<DiffView>(QStringLiteral("historyDiffView"));
        if (view && view->list())
            for (int i = 0; i < view->list()->count(); ++i)
                out << view->list()->item(i)->text();
        return out;
    }
    // The buttons are named after their dialog: "historyDeleteConfirm" with "Yes" gives
    // "historyDeleteConfirmYes". The last wait makes sure that the dialog is gone, as a second
    // question of the same name would otherwise meet the old one.
    void answer(const QString &dialog, const QString &button) {
        ASSERT_TRUE(waitUntil([&] { return find(dialog) && find(dialog)->isVisible(); }, 5s)) << dialog.toStdString();
        click(find(dialog + button));
        ASSERT_TRUE(waitUntil([&] { return !find(dialog); }, 5s));
    }

    QTemporaryDir dir;
    QString vaultPath;
    // Starts ten days back, so snapshots made by advancing it by minutes still lie in the past.
    ManualClock clock{QDateTime::currentDateTime().addDays(-10).toMSecsSinceEpoch()};
    std::shared_ptr<TestHistoryVault> vault;
    std::shared_ptr<NoteHistoryService> history;
    // The stored note that snapshots are compared with unless a test replaces it.
    std::optional<Json> current = note({QStringLiteral("Buy milk"), QStringLiteral("Call Ann"), QStringLiteral("Walk")});
    std::optional<QString> restoreError;
    QList<Json> restored;
    int closes = 0;
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> host;
    HistoryViewerDialog *viewer = nullptr;
};

TEST(HistoryViewerTexts, DayGroupsTriggersAndSizes) {
    const QDateTime now(QDate(2026, 12, 31), QTime(9, 0));
    EXPECT_EQ(history_viewer::formatDateKey(now.addSecs(-3600), now), QStringLiteral("Today"));
    // Yesterday evening is yesterday although less than 24 hours ago.
    EXPECT_EQ(history_viewer::formatDateKey(QDateTime(QDate(2026, 12, 30), QTime(22, 0)), now), QStringLiteral("Yesterday"));
    // 6 days and 23 hours before 31 December 9:00 is 24 December 10:00. That is seven dates back
    // but less than seven full days, so it still gets the name of its weekday. The next line is
    // exactly seven days back and gets a date.
    EXPECT_EQ(history_viewer::formatDateKey(now.addSecs(-(6 * 24 + 23) * 3600), now),
              QLocale(QStringLiteral("en")).dayName(now.addSecs(-(6 * 24 + 23) * 3600).date().dayOfWeek()));
    EXPECT_EQ(history_viewer::formatDateKey(now.addDays(-7), now), smartDateText(now.addDays(-7), now));
    EXPECT_EQ(history_viewer::triggerLabel(QStringLiteral("beforeRestore")), QStringLiteral("Before restore"));
    // A trigger without a label of its own is shown as it is.
    EXPECT_EQ(history_viewer::triggerLabel(QStringLiteral("somethingNew")), QStringLiteral("somethingNew"));
    // 1536 bytes are 1.5 times 1024. One byte below a megabyte still counts in KB and rounds up to
    // 1024.0, because the unit is chosen before the rounding.
    for (const auto &[bytes, text] : std::vector<std::pair<qint64, const char *>>{
             {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}})
        EXPECT_EQ(history_viewer::sizeText(bytes).toStdString(), text);
}

TEST(HistoryDiffView, CountsAndOrdersTheChangedLines) {
    QWidget host;
    DiffView same(QStringLiteral("a\nb"), QStringLiteral("a\nb"), QStringLiteral("Dec 1"), &host);
    // Equal texts get no list at all but a label that says so, while the counters still show +0.
    EXPECT_EQ(same.list(), nullptr);
    EXPECT_EQ(same.findChild<QLabel *>(QStringLiteral("historyDiffAdded"))->text(), QStringLiteral("+0"));
    EXPECT_TRUE(same.findChild<QLabel *>(QStringLiteral("historyNoChanges")));
    // The first text is the old version and the second the current one. Y replaces X, with the
    // added line placed before the removed one. The newline at the end of the second text makes
    // one more, empty line, so two lines are added and one removed.
    DiffView changed(QStringLiteral("A\nX\nB"), QStringLiteral("A\nY\nB\n"), QStringLiteral("Dec 1"), &host);
    ASSERT_TRUE(changed.list());
    QStringList rows;
    for (int i = 0; i < changed.list()->count(); ++i)
        rows << changed.list()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"  A", "+ Y", "- X", "  B", "+ "}));
    EXPECT_EQ(changed.findChild<QLabel *>(QStringLiteral("historyDiffAdded"))->text(), QStringLiteral("+2"));
    EXPECT_EQ(changed.findChild<QLabel *>(QStringLiteral("historyDiffRemoved"))->text(), QStringLiteral("-1"));
    EXPECT_EQ(changed.findChild<QLabel *>(QStringLiteral("historyDiffLabel"))->text(), QStringLiteral("Comparing: Dec 1 ↔ Current"));
}

TEST_F(HistoryViewerTest, TheNewestSnapshotIsComparedWithTheStoredNote) {
    snapshot({QStringLiteral("Buy milk")}, QStringLiteral("manual"));
    snapshot({QStringLiteral("Buy milk"), QStringLiteral("Call Bob")}, QStringLiteral("beforeSwitch"));
    open();
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    ASSERT_EQ(rows().size(), 2);
    // The snapshots are ordered from the newest, so first() is the one saved last.
    EXPECT_EQ(viewer->selected()->filename, viewer->history()->snapshots.first().filename) << "the newest is selected";
    EXPECT_TRUE(rows().first()->property("selected").toBool());
    EXPECT_EQ(shown(QStringLiteral("historyCount")), QStringList{"2 snapshots"});
    EXPECT_EQ(shown(QStringLiteral("historyTitle")), QStringList{"Note History · Plan"});
    EXPECT_EQ(shown(QStringLiteral("historyRowDetail")).first().section(QStringLiteral(" · "), 0, 0), QStringLiteral("Before switch"));
    // "Buy milk" is in both versions, the note has "Call Ann" and "Walk" in addition, and only the
    // snapshot has "Call Bob". The last row is an empty line common to both texts.
    EXPECT_EQ(diffRows(), (QStringList{"  Buy milk", "+ Call Ann", "+ Walk", "- Call Bob", "  "}));
    // The older one on a click.
    click(rows().last());
    // "Call Ann" is added against either snapshot. Only the missing "Call Bob" shows that the
    // older version has arrived.
    ASSERT_TRUE(waitUntil([&] { return comparing() && diffRows().contains(QStringLiteral("+ Call Ann")) &&
                                       !diffRows().contains(QStringLiteral("- Call Bob")); }, 5s));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("historyRestore"))->isEnabled());
}

TEST_F(HistoryViewerTest, ALateAnswerForAnEarlierRowIsDropped) {
    snapshot({QStringLiteral("first")}, QStringLiteral("manual"));
    snapshot({QStringLiteral("second")}, QStringLiteral("manual"));
    open();
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    const QList<SnapshotMeta> list = viewer->history()->snapshots;
    // The store answers slowly; two taps in a row.
    vault->reads.closed = true;
    // The older version is asked for first and the newest second. The second choice has to win,
    // whatever comes of the first read.
    auto a = viewer->selectSnapshot(list[1]);
    auto b = viewer->selectSnapshot(list[0]);
    EXPECT_TRUE(viewer->loadingSnapshot());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("historyRestore"))->isEnabled()) << "Restore while the version loads";
    vault->reads.open();
    ASSERT_TRUE(waitUntil([&] { return !viewer->loadingSnapshot() && viewer->selectedDocument(); }, 5s));
    EXPECT_EQ(viewer->selected()->filename, list[0].filename);
    // Looks at the content too, since the right file name could stand above the text of the other
    // version.
    EXPECT_EQ((*viewer->selectedDocument())["doc"]["blocks"]["b1"]["content"]["text"], "second");
}

TEST_F(HistoryViewerTest, MarkingImportantKeepsTheComparisonAndDeletingSelectsTheNewest) {
    snapshot({QStringLiteral("one")}, QStringLiteral("manual"));
    snapshot({QStringLiteral("two")}, QStringLiteral("manual"));
    snapshot({QStringLiteral("three")}, QStringLiteral("manual"));
    open();
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    // A copy, as the viewer's own list changes with the deletions below. list[0] remains the
    // newest and list[1] the middle one.
    const QList<SnapshotMeta> list = viewer->history()->snapshots;
    click(rows()[1]);
    ASSERT_TRUE(waitUntil([&] { return comparing() && viewer->selected()->filename == list[1].filename; }, 5s));
    // Manual saves start out important: the button unmarks, then marks again.
    const bool before = viewer->selected()->important;
    const auto label = [&] { return find<QPushButton>(QStringLiteral("historyImportant"))->property("label").toString(); };
    EXPECT_EQ(label(), before ? QStringLiteral("Remove important mark") : QStringLiteral("Mark as important"));
    // Flips the mark and flips it back, so both directions are tried and the snapshot ends as it
    // began.
    for (const bool expected : {!before, before}) {
        click(find(QStringLiteral("historyImportant")));
        ASSERT_TRUE(waitUntil([&] { return viewer->selected()->important == expected; }, 5s));
        // Checked without waiting: the comparison must have stayed on screen the whole time.
        EXPECT_TRUE(comparing()) << "nothing reloads";
        EXPECT_EQ(label(), expected ? QStringLiteral("Remove important mark") : QStringLiteral("Mark as important"));
        // A star is found as long as one of the three rows has the mark, so the other two
        // snapshots have to be taken into account.
        EXPECT_EQ(bool(find(QStringLiteral("historyRowStar"))), expected || viewer->history()->snapshots[0].important ||
                                                                   viewer->history()->snapshots[2].important);
        EXPECT_EQ(QCoro::waitFor(history->getHistory(vaultPath, QStringLiteral("n1"))).snapshots[1].important, expected) << "stored";
    }
    // Deleting: Cancel keeps it; Delete removes it and the newest becomes selected, not a neighbour.
    click(find(QStringLiteral("historyDelete")));
    // A fatal failure inside answer() would leave only that helper. The macro ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyDeleteConfirm"), QStringLiteral("No")));
    EXPECT_EQ(viewer->history()->snapshots.size(), 3);
    click(find(QStringLiteral("historyDelete")));
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyDeleteConfirm"), QStringLiteral("Yes")));
    ASSERT_TRUE(waitUntil([&] { return viewer->history()->snapshots.size() == 2 && comparing(); }, 5s));
    EXPECT_EQ(viewer->selected()->filename, list[0].filename);
    EXPECT_EQ(QCoro::waitFor(history->getHistory(vaultPath, QStringLiteral("n1"))).snapshots.size(), 2);
    // Deleting the last ones leads to the empty state without the bar.
    for (int i = 0; i < 2; ++i) {
        click(find(QStringLiteral("historyDelete")));
        ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyDeleteConfirm"), QStringLiteral("Yes")));
        // The first round leaves one snapshot and the second none.
        ASSERT_TRUE(waitUntil([&] { return int(viewer->history()->snapshots.size()) == 1 - i; }, 5s));
    }
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("historyEmpty")) && find(QStringLiteral("historyEmpty"))->isVisible(); }, 5s));
    // The bar may be gone or merely hidden. Either will do here.
    EXPECT_FALSE(find(QStringLiteral("historyBottomBar")) && find(QStringLiteral("historyBottomBar"))->isVisible());
}

TEST_F(HistoryViewerTest, RestoreAsksThenHandsTheVersionToTheCallerAndCloses) {
    snapshot({QStringLiteral("old text")}, QStringLiteral("manual"));
    open();
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    click(find(QStringLiteral("historyRestore")));
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyRestoreConfirm"), QStringLiteral("No")));
    // Answering No must not hand anything to the caller.
    EXPECT_TRUE(restored.isEmpty());
    restoreError = QStringLiteral("disk full");
    click(find(QStringLiteral("historyRestore")));
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyRestoreConfirm"), QStringLiteral("Yes")));
    // The caller was reached once and threw, so the attempt is recorded although the restore
    // failed.
    ASSERT_TRUE(waitUntil([&] { return restored.size() == 1; }, 5s));
    EXPECT_EQ(closes, 0) << "a failed restore leaves the dialog open";
    restoreError.reset();
    click(find(QStringLiteral("historyRestore")));
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("historyRestoreConfirm"), QStringLiteral("Yes")));
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, 5s));
    // Two entries: the failed attempt and the successful one.
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored.last()["doc"]["blocks"]["b1"]["content"]["text"], "old text");
}

TEST_F(HistoryViewerTest, AnUnreadableNoteStillRestoresAndAFailedHistoryOffersRetry) {
    snapshot({QStringLiteral("kept")}, QStringLiteral("manual"));
    // Without a current note there is nothing to compare with, but the snapshot itself loads, and
    // restoring needs no more than that.
    current.reset();
    open();
    ASSERT_TRUE(waitUntil([&] { return viewer->selectedDocument().has_value(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("historyNotAvailable")) && find(QStringLiteral("historyNotAvailable"))->isVisible(); }, 5s));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("historyRestore"))->isEnabled());
    // A version that cannot be read: the error, and Retry loads the whole history again.
    const QString file = QDir(NoteHistoryService::getHistoryDir(vaultPath, QStringLiteral("n1")))
                             .filePath(viewer->history()->snapshots.first().filename);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Kept to put the file back later, so that Retry has something readable to find.
    const QByteArray good = f.readAll();
    f.close();
    test::putFile(file, QByteArray("damaged"));
    // The same text as in the snapshot, so the comparison after Retry has to report no changes.
    current = note({QStringLiteral("kept")});
    open();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("historyError")) && find(QStringLiteral("historyError"))->isVisible(); }, 5s));
    // Only the beginning is fixed, as the rest is the detail of the error.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("historyErrorText"))->text().startsWith(u"Failed to load snapshot: "));
    test::putFile(file, good);
    click(find(QStringLiteral("historyRetry")));
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    EXPECT_TRUE(find(QStringLiteral("historyNoChanges")));
}

TEST_F(HistoryViewerTest, ANoteWithoutHistoryShowsTheEmptyState) {
    open();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("historyEmpty")) && find(QStringLiteral("historyEmpty"))->isVisible(); }, 5s));
    EXPECT_EQ(shown(QStringLiteral("historyEmptyText")), QStringList{"No history snapshots available"});
    // The bar is not even created here, whereas after deleting the last snapshot it may still
    // exist hidden.
    EXPECT_FALSE(find(QStringLiteral("historyBottomBar")));
}

// At a width of 480 the comparison comes first. Back swaps it for the list with the bar out of
// sight, and a click on a row returns to the comparison.
TEST_F(HistoryViewerTest, ANarrowWindowShowsTheComparisonThenTheListBehindBack) {
    snapshot({QStringLiteral("a")}, QStringLiteral("manual"));
    snapshot({QStringLiteral("b")}, QStringLiteral("manual"));
    open(QSize(480, 640));
    ASSERT_TRUE(waitUntil([&] { return comparing(); }, 5s));
    EXPECT_TRUE(rows().isEmpty()) << "the list is behind the comparison";
    ASSERT_TRUE(find(QStringLiteral("historyBack")));
    click(find(QStringLiteral("historyBack")));
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }, 5s));
    EXPECT_FALSE(find(QStringLiteral("historyBottomBar")) && find(QStringLiteral("historyBottomBar"))->isVisible());
    click(rows().last());
    ASSERT_TRUE(waitUntil([&] { return comparing() && find(QStringLiteral("historyBottomBar")); }, 5s));
}

} // namespace
} // namespace zd
