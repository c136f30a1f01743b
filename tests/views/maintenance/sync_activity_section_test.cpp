// The sync section's activity log: the collapsed line and badge, the expanded list newest
// first, the empty text, the row times at their edges, and "Copy all logs" with its
// confirmation that returns after two seconds.
#include "maintenance_test_support.h"

#include "utils/date_display.h"
#include "views/maintenance/sync_activity_section.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Feeds hand-made sync events into the panel's inputs and reads the activity log back from the
// visible widgets. Events go in oldest first, and the log turns them round, so the last one leads
// the collapsed line, the list and the copied text. The log starts collapsed, so tests click its
// header before they read rows or copy. Whether it is open is kept in the panel's state and
// survives new inputs. Row times are also checked directly against a fixed moment.
MaintenanceCenterInputs activityInputs(QList<sync::SyncActivityEntry> entries) {
    MaintenanceCenterInputs in;
    in.initialSection = QStringLiteral("sync");
    in.vaultDirectory = QStringLiteral("/v");
    in.vaultLabel = QStringLiteral("V");
    in.syncAccountConfigured = true;
    in.syncProvider = QStringLiteral("webdav");
    in.syncEnabled = true;
    in.syncStatus = QStringLiteral("idle");
    in.activityEntries = std::move(entries);
    return in;
}

// A larger agoMs makes an older event, counted back from the moment of the call.
sync::SyncActivityEntry entry(sync::SyncActivityType type, const QString &msg, qint64 agoMs) {
    sync::SyncActivityEntry e;
    e.ts = QDateTime::currentDateTime().addMSecs(-agoMs);
    e.type = type;
    e.msg = msg;
    return e;
}

class SyncActivityTest : public MaintenanceCenterFixture {
protected:
    // Hidden widgets are passed over, so a null result stands for a part that is collapsed or not
    // built.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : panel->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Tries a label first and then a button. The marker for a missing widget keeps it apart from
    // one whose text is empty.
    QString shownText(const QString &name) const {
        if (auto *l = shown<QLabel>(name))
            return l->text();
        if (auto *b = shown<QPushButton>(name))
            return b->text();
        return QStringLiteral("<none>");
    }
    // The result is empty while the log is collapsed, since the list is then not visible.
    QStringList rows() const {
        QStringList out;
        if (auto *list = shown<QListWidget>(QStringLiteral("syncActivityList")))
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text();
        return out;
    }
};

TEST_F(SyncActivityTest, WithoutEntriesOnlyTheEmptyTextShows) {
    open(activityInputs({}));
    EXPECT_EQ(shownText(QStringLiteral("syncActivityTitle")), QStringLiteral("Activity Log"));
    EXPECT_EQ(shown(QStringLiteral("syncActivitySubtitle")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("syncActivityBadge")), nullptr);
    click(shown(QStringLiteral("syncActivityHeader")));
    EXPECT_EQ(shownText(QStringLiteral("syncActivityEmpty")), QStringLiteral("No sync activity yet"));
    EXPECT_EQ(shown(QStringLiteral("syncActivityCopy")), nullptr);
}

TEST_F(SyncActivityTest, TheNewestEventLeadsTheLineAndTheList) {
    QList<sync::SyncActivityEntry> entries;
    // The events run from 100 seconds old down to 1 second old, so list order and age agree at
    // first.
    for (int i = 0; i < 100; ++i)
        entries << entry(sync::SyncActivityType::upload, QStringLiteral("↑ notes/n%1").arg(i), (100 - i) * 1000);
    // The last event becomes three minutes old, older than the one before it. It must still lead,
    // which shows that position in the list decides and not the time stamp.
    entries.last() = entry(sync::SyncActivityType::conflict, QStringLiteral("⚠ notes/last"), 3 * 60'000);
    open(activityInputs(entries));
    EXPECT_EQ(shownText(QStringLiteral("syncActivityBadge")), QStringLiteral("100"));
    // The collapsed line and the rows word the same age differently: "3 min ago" here, "3m ago" in
    // the list.
    EXPECT_EQ(shownText(QStringLiteral("syncActivitySubtitle")), QStringLiteral("3 min ago · ⚠ notes/last"));
    EXPECT_EQ(shown(QStringLiteral("syncActivityList")), nullptr) << "collapsed at first";
    click(shown(QStringLiteral("syncActivityHeader")));
    const QStringList shownRows = rows();
    ASSERT_EQ(shownRows.size(), 100);
    EXPECT_EQ(shownRows.first(), QStringLiteral("3m ago  ⚠ notes/last"));
    // Event 98 is two seconds old, so it falls under the first minute.
    EXPECT_EQ(shownRows.at(1), QStringLiteral("Just now  ↑ notes/n98"));
    EXPECT_TRUE(panel->state().activityLogExpanded);
    // New inputs replace the list and keep it open.
    entries << entry(sync::SyncActivityType::syncComplete, QStringLiteral("Sync complete"), 0);
    panel->state().didUpdateWidget(activityInputs(entries));
    QApplication::processEvents();
    // value(0) gives an empty string for an empty list, so a log that had closed would fail the
    // comparison instead of stopping the program.
    EXPECT_EQ(rows().value(0), QStringLiteral("Just now  Sync complete"));
    EXPECT_EQ(shownText(QStringLiteral("syncActivityBadge")), QStringLiteral("101"));
}

TEST_F(SyncActivityTest, RowTimesAtTheirEdges) {
    const QDateTime now = QDateTime::currentDateTime();
    // Ages in milliseconds, rounded down to whole units: 59'999 is still under a minute, 60'000 is
    // one, and a millisecond short of a day is 23 hours. The negative age is a time in the future,
    // which reads as just now.
    const std::pair<qint64, const char *> cases[] = {
        {-5'000, "Just now"},      {59'999, "Just now"}, {60'000, "1m ago"}, {59 * 60'000 + 59'999, "59m ago"},
        {60 * 60'000, "1h ago"},   {24 * 3'600'000 - 1, "23h ago"},
    };
    for (const auto &[ago, expected] : cases)
        EXPECT_EQ(sync_activity::formatActivityTime(now.addMSecs(-ago), now), QString::fromUtf8(expected)) << ago;
    // From 25 hours back the row hands over to the general date text, so the two results are
    // compared instead of a fixed string.
    const QDateTime dayOld = now.addMSecs(-25 * 3'600'000);
    EXPECT_EQ(sync_activity::formatActivityTime(dayOld, now), smartDateTimeText(dayOld, now));
}

TEST_F(SyncActivityTest, CopyAllPutsEveryLineNewestFirstAndConfirmsForTwoSeconds) {
    // Without a message the copied line keeps the two spaces after its tag, as the expected text
    // shows.
    sync::SyncActivityEntry noMessage = entry(sync::SyncActivityType::info, QString(), 0);
    open(activityInputs({entry(sync::SyncActivityType::error, QStringLiteral("Server said 500"), 2 * 3'600'000),
                         entry(sync::SyncActivityType::deletion, QStringLiteral("🗑 notes/old"), 5 * 60'000), noMessage}));
    click(shown(QStringLiteral("syncActivityHeader")));
    // Emptied first, so whatever is read below must come from the click.
    QGuiApplication::clipboard()->clear();
    click(shown(QStringLiteral("syncActivityCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Just now  [info]  \n5m ago  [delete]  🗑 notes/old\n2h ago  [error]  Server said 500\n"));
    // Read straight after the click, while the confirmation is still showing.
    EXPECT_TRUE(shown(QStringLiteral("syncActivityCopy"))->property("copied").toBool());
    // Four seconds leave room beyond the two that the confirmation lasts.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("syncActivityCopy"))->property("copied").toBool(); }, 4s))
        << "the copy icon comes back";
}

} // namespace
