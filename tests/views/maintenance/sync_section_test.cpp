// The Vault Center's sync section: its three branches, the status line, the relative time,
// and the vault's switches, which change at once, call the opener and move back with the
// error shown when the opener's change fails.
#include "maintenance_test_support.h"

#include "utils/errors.h"
#include "views/maintenance/sync_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTimer>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;

namespace {

// Opens the panel at its sync section with inputs for a configured, idle WebDAV account, which
// each test changes where it needs to. Widgets are then found by object name and compared, or
// clicked to see which callbacks run. For the switches and the interval, a gate holds the opener's
// callback open, so a test can look at the section while the change is pending and then let it
// succeed or fail. Opening again with changed inputs rebuilds the section, so widgets are looked
// up afresh.
MaintenanceCenterInputs syncInputs() {
    MaintenanceCenterInputs in;
    in.initialSection = QStringLiteral("sync");
    in.vaultDirectory = QStringLiteral("/v");
    in.vaultLabel = QStringLiteral("V");
    in.syncAccountConfigured = true;
    in.syncProvider = QStringLiteral("webdav");
    in.syncEnabled = true;
    in.syncStatus = QStringLiteral("idle");
    in.syncAccountLabel = QStringLiteral("WebDAV · alice");
    return in;
}

// A callback that finishes when the test says so, failing with `failure` when set.
struct Gate {
    // The callback polls this flag, so setting it lets a waiting call go on at its next poll.
    bool open = false;
    std::optional<QString> failure;
    QList<QVariant> calls;
    // The returned function keeps a pointer to this gate, and a waiting call still uses both, so
    // the gate and the function must live until the call has ended.
    template <typename T> std::function<QCoro::Task<void>(T)> callback() {
        return [this](T value) -> QCoro::Task<void> {
            // Stored before the first wait, so a test can compare the value right after its click.
            calls << QVariant::fromValue(value);
            // The timed wait gives control back to the event loop, so the section goes on painting
            // and reacting while the change is pending.
            while (!open)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Looked at after the gate opens, so the failure arrives late, when the control has
            // already moved.
            if (failure)
                throw IoError(*failure);
        };
    }
};

class SyncSectionTest : public MaintenanceCenterFixture {};

TEST_F(SyncSectionTest, StatusLineFollowsSwitchAndStatusWord) {
    // The switch comes before the status word: {false, "syncing"} reads as not enabled. With the
    // switch on, a missing word and one outside the known set, such as "connecting", fall back to
    // that same text.
    const struct {
        bool enabled;
        std::optional<QString> status;
        const char *text;
    } cases[] = {
        {false, QStringLiteral("syncing"), "Sync Not Enabled"}, {true, std::nullopt, "Sync Not Enabled"},
        {true, QStringLiteral("syncing"), "Syncing..."},       {true, QStringLiteral("error"), "Sync Error"},
        {true, QStringLiteral("conflict"), "Conflicts to Resolve"}, {true, QStringLiteral("idle"), "Synced"},
        {true, QStringLiteral("offline"), "Can't Reach Server"},  {true, QStringLiteral("connecting"), "Sync Not Enabled"},
    };
    for (const auto &c : cases) {
        MaintenanceCenterInputs in = syncInputs();
        in.syncEnabled = c.enabled;
        in.syncStatus = c.status;
        open(in);
        EXPECT_EQ(text("syncStatusText"), c.text) << c.status.value_or("none").toStdString();
        // Depends on the status word alone, so in the first case the spinner and the busy button
        // are expected although the text says sync is off.
        const bool running = c.status == QStringLiteral("syncing");
        EXPECT_EQ(find("syncSpinner") != nullptr, running);
        EXPECT_EQ(find("syncBusyButton") != nullptr, running);
        EXPECT_EQ(find("syncNowButton") != nullptr, !running);
    }
}

TEST_F(SyncSectionTest, RelativeTimeBoundaries) {
    // A fixed moment is handed to the formatter, so the edges are exact and do not depend on how
    // long the test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Ages are in seconds and rounded down: 59 * 60 + 59 is 3599, still 59 minutes, and 3600 is
    // the first hour. The age of -30 lies in the future and reads as just now. The German cases
    // cover both singular and plural days.
    const struct {
        const char *lang;
        qint64 ago;
        const char *shown;
    } cases[] = {{"en", -30, "Just now"},     {"en", 59, "Just now"},         {"en", 60, "1 min ago"},
                 {"en", 59 * 60 + 59, "59 min ago"}, {"en", 3600, "1 hours ago"}, {"en", 23 * 3600 + 59 * 60, "23 hours ago"},
                 {"en", 24 * 3600, "1 days ago"}, {"de", 24 * 3600, "vor 1 Tag"}, {"de", 3 * 86400, "vor 3 Tagen"},
                 {"de", 120, "vor 2 Min."},     {"zh", 7200, "2小时前"}};
    for (const auto &c : cases) {
        setLanguage(QString::fromLatin1(c.lang));
        EXPECT_EQ(sync_section::formatSyncTime(now.addSecs(-c.ago), now), QString::fromUtf8(c.shown))
            << c.lang << " " << c.ago;
    }
}

TEST_F(SyncSectionTest, BranchesByAccountAndProvider) {
    MaintenanceCenterInputs in = syncInputs();
    in.syncAccountConfigured = false;
    // Without an account the provider picks the branch: a local folder gets a notice, WebDAV gets
    // its quick set-up. Once an account is configured, both providers get the status card.
    in.syncProvider = QStringLiteral("local_folder");
    open(in);
    EXPECT_NE(find("syncLocalNotice"), nullptr);
    EXPECT_EQ(find("syncStatusCard"), nullptr);
    EXPECT_EQ(find("webdavQuickSetup"), nullptr);
    in.syncProvider = QStringLiteral("webdav");
    open(in);
    EXPECT_NE(find("webdavQuickSetup"), nullptr);
    EXPECT_EQ(find("syncStatusCard"), nullptr);
    in.syncAccountConfigured = true;
    in.syncProvider = QStringLiteral("local_folder");
    in.syncAccountLabel = QStringLiteral("External Folder · Shared");
    open(in);
    EXPECT_NE(find("syncStatusCard"), nullptr);
    EXPECT_EQ(find("syncFromCloud"), nullptr) << "only WebDAV offers the cloud wizard";
    EXPECT_EQ(text("syncAccountSubtitle"), "External Folder · Shared");
    in.syncProvider = QStringLiteral("webdav");
    // Without a label the account row falls back to a text of its own, even though the account
    // counts as configured.
    in.syncAccountLabel.reset();
    open(in);
    EXPECT_NE(find("syncFromCloud"), nullptr);
    EXPECT_EQ(text("syncAccountSubtitle"), "Sync not set up yet");
}

TEST_F(SyncSectionTest, ConflictButtonShowsTheCountAndLastSyncTime) {
    MaintenanceCenterInputs in = syncInputs();
    // A count of zero leaves the button out altogether instead of showing it with a zero.
    in.conflictCount = 0;
    in.lastSyncTime = QDateTime::currentDateTimeUtc();
    open(in);
    EXPECT_EQ(find("syncViewConflicts"), nullptr);
    EXPECT_EQ(text("syncLastSync"), "Last sync: Just now");
    int viewed = 0;
    in.conflictCount = 1;
    // Without a time the whole line is missing; there is no text for a sync that never ran.
    in.lastSyncTime.reset();
    in.onViewConflicts = [&] { ++viewed; };
    open(in);
    // Comparing just the ending leaves room for something in front of the label, such as an icon
    // character.
    EXPECT_TRUE(text("syncViewConflicts").endsWith("View Conflicts (1)")) << text("syncViewConflicts").toStdString();
    EXPECT_EQ(find("syncLastSync"), nullptr);
    click("syncViewConflicts");
    EXPECT_EQ(viewed, 1);
}

TEST_F(SyncSectionTest, TurningSyncOffDisablesRemindersAtOnceAndCallsTheOpener) {
    Gate gate;
    MaintenanceCenterInputs in = syncInputs();
    // The gate starts closed, so this call stays pending until the test opens it.
    in.onSyncEnabledChanged = gate.callback<bool>();
    open(in);
    // Checked beforehand, because the later check that reminders are disabled proves something
    // only if they were enabled.
    ASSERT_TRUE(find<QCheckBox>("syncRemindersSwitch")->isEnabled());
    click("syncEnabledSwitch");
    // No wait is needed: the click reaches the opener directly, and the gate logs the value before
    // it suspends.
    ASSERT_EQ(gate.calls.size(), 1);
    EXPECT_EQ(gate.calls[0].toBool(), false);
    // Before the opener has finished: the switch shows off and reminders are disabled.
    EXPECT_FALSE(find<QCheckBox>("syncEnabledSwitch")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("syncRemindersSwitch")->isEnabled());
    EXPECT_NE(find("syncRemindersInfo"), nullptr) << "the explanation follows the reminder switch alone";
    EXPECT_EQ(text("syncStatusText"), "Synced") << "the status line follows the opener's input";
    gate.open = true;
    // Thirty milliseconds span several of the gate's 5 ms polls, time for the callback to return
    // and the section to react.
    QTest::qWait(30);
    EXPECT_FALSE(find<QCheckBox>("syncEnabledSwitch")->isChecked());
    EXPECT_EQ(find("syncFeedback"), nullptr);
}

TEST_F(SyncSectionTest, FailedSwitchChangeMovesTheControlBackAndShowsTheError) {
    // The three controls share one rule, so the loop gives each its own gate and a freshly opened
    // panel.
    const struct {
        const char *control;
    } cases[] = {{"syncEnabledSwitch"}, {"syncRemindersSwitch"}, {"syncIntervalCombo"}};
    for (const auto &c : cases) {
        Gate gate;
        // Set before the panel opens, but thrown only after the gate lets the call go on.
        gate.failure = QStringLiteral("disk full");
        MaintenanceCenterInputs in = syncInputs();
        // The starting value fixes what one step down selects, and it is the value the control
        // must return to.
        in.syncIntervalSeconds = 900;
        in.onSyncEnabledChanged = gate.callback<bool>();
        in.onSyncRemindersChanged = gate.callback<bool>();
        in.onSyncIntervalChanged = gate.callback<int>();
        open(in);
        const QString name = QString::fromLatin1(c.control);
        if (name == QLatin1String("syncIntervalCombo")) {
            // The interval is changed by keyboard, which needs the focus on the combo box and no
            // open popup.
            auto *combo = find<QComboBox>(name);
            ASSERT_NE(combo, nullptr);
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down); // 900 → 1800
            QApplication::processEvents();
            EXPECT_EQ(panel->state().localSyncInterval, 1800);
        } else {
            click(name);
            // Both switches start on, so a moved one is off while the opener is still busy.
            EXPECT_FALSE(find<QCheckBox>(name)->isChecked());
        }
        ASSERT_EQ(gate.calls.size(), 1) << c.control;
        gate.open = true;
        ASSERT_TRUE(waitUntil([&] { return find("syncFeedback") != nullptr; })) << c.control;
        // The text joins the section's own wording with the message carried by the error.
        EXPECT_EQ(text("inlineFeedbackText"), "Could not change the sync setting: disk full");
        EXPECT_TRUE(find("syncFeedback")->property("isError").toBool());
        if (name == QLatin1String("syncIntervalCombo")) {
            // Control and stored value are compared separately, since going back in one of them
            // alone would leave them disagreeing.
            EXPECT_EQ(find<QComboBox>(name)->currentData().toInt(), 900);
            EXPECT_EQ(panel->state().localSyncInterval, 900);
        } else {
            EXPECT_TRUE(find<QCheckBox>(name)->isChecked()) << c.control << " stayed moved";
        }
    }
}

TEST_F(SyncSectionTest, IntervalSelectorOffersSixChoicesAndKeepsAnOddStoredValue) {
    MaintenanceCenterInputs in = syncInputs();
    in.syncIntervalSeconds = 300;
    open(in);
    auto *combo = find<QComboBox>("syncIntervalCombo");
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentText(), "Every 5 minutes");
    EXPECT_EQ(combo->itemText(5), "Every hour");
    // 45 is not among the six choices, so it is added as a seventh. Without that the combo box
    // could not show the stored value.
    in.syncIntervalSeconds = 45;
    open(in);
    // Looked up again because opening the panel anew can replace the earlier combo box.
    combo = find<QComboBox>("syncIntervalCombo");
    ASSERT_EQ(combo->count(), 7);
    EXPECT_EQ(combo->currentText(), "Every 45 seconds");
}

TEST_F(SyncSectionTest, ActionsThatLeaveTheCentreCloseItFirst) {
    int settings = 0, cloud = 0, syncs = 0, closes = 0;
    MaintenanceCenterInputs in = syncInputs();
    in.onOpenSyncSettings = [&] { ++settings; };
    in.onSyncFromCloud = [&] { ++cloud; };
    in.onSyncNow = [&]() -> QCoro::Task<void> {
        ++syncs;
        co_return;
    };
    open(in);
    // Connected after opening, because the signal belongs to the state of the panel that was just
    // opened.
    QObject::connect(&panel->state(), &MaintenanceCenterPanelState::closeRequested, [&] { ++closes; });
    click("syncNowButton");
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(closes, 0) << "Sync Now leaves the centre open";
    click("syncManageAccount");
    click("syncFromCloud");
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(cloud, 1);
    // Account management and the cloud wizard account for one close request each.
    EXPECT_EQ(closes, 2);
}

TEST_F(SyncSectionTest, SyncNowHasItsOwnFrenchWording) {
    setLanguage(QStringLiteral("fr"));
    open(syncInputs());
    EXPECT_TRUE(text("syncNowButton").endsWith("Synchroniser maintenant"));
    // The status line is expected in English even with French chosen, so the translated wording is
    // checked on the button alone.
    EXPECT_EQ(text("syncStatusText"), "Synced");
}

} // namespace
