// The three indicators of the signals bar: which colour, pulse and words each state of the
// activity signal, the sync status and the LAN hub gets; where a click on the sync dot goes;
// and the LAN hub's failure texts in English and German.
#include "ui/library/status_dots.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "views/commands/commands_ui_support.h"

#include "l10n/localization_scope.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace zd;

namespace dots_test {

// The table's language (and the display locale) for `name` while it lives.
struct DotsLocale {
    // The root object is created in the initializer list because the localization scope becomes
    // its child and needs it alive. The language is loaded into the scope before S::init is given
    // that root, so text lookups made after construction find a filled table.
    explicit DotsLocale(const QString &name) : root(std::make_unique<QObject>()) {
        setDisplayLocale(name);
        auto *scope = new LocalizationScope(root.get());
        scope->load(QLocale(name));
        S::init(root.get());
    }
    // The body runs before the members are destroyed, so S lets go of the table while root and its
    // scope still exist. Both settings are process wide: without this reset the language of one
    // test would leak into the next.
    ~DotsLocale() {
        S::resetForTesting();
        setDisplayLocale(QString());
    }
    std::unique_ptr<QObject> root;
};

// Expected colours and the colours under test are computed from this same scheme, so the
// comparisons hold whatever palette it carries.
ColorScheme dotsScheme() {
    return commands_ui::schemeFor(nullptr);
}

// The colour arrives by value, so the caller's copy keeps its own alpha. QColor compares alpha
// along with the channels, which means a right hue with the wrong opacity still fails a test.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace dots_test

using namespace dots_test;

TEST(StatusDots, SignalStatesMapToColourPulseAndText) {
    DotsLocale english(QStringLiteral("en_US"));
    const ColorScheme s = dotsScheme();
    // These three depend on the scheme, so they are derived with the scheme's surface instead of
    // being written out as numbers. The other signal colours in the table are fixed channel values
    // with their own opacity.
    const QColor danger = StatusColor::danger(s, s.surface, 3.0);
    const QColor warning = StatusColor::warning(s, s.surface, 3.0);
    const QColor success = StatusColor::success(s, s.surface, 3.0);
    // A missing message falls back to the type's own words, and a given one replaces them: Error
    // reads "Error" without a message and "Disk full" with that one. Saving and Idle are the
    // exceptions in this table, keeping their fixed words although their rows carry a message.
    const struct {
        SignalType type;
        std::optional<QString> message;
        QColor colour;
        bool pulses;
        const char *text;
    } cases[] = {
        {SignalType::Error, std::nullopt, danger, true, "Error"},
        {SignalType::Error, QStringLiteral("Disk full"), danger, true, "Disk full"},
        {SignalType::Auth, std::nullopt, withAlpha(QColor(0xFF, 0x57, 0x22), 0.9), true, "Auth Required"},
        {SignalType::Warning, QStringLiteral("Careful"), withAlpha(QColor(0xFF, 0xC1, 0x07), 0.9), false, "Careful"},
        {SignalType::Refactoring, std::nullopt, withAlpha(QColor(0x3F, 0x51, 0xB5), 0.8), true, "Refactoring..."},
        // Saving reads the same whatever the signal carries.
        {SignalType::Saving, QStringLiteral("note.md"), warning, true, "Saving..."},
        {SignalType::Saved, std::nullopt, success, false, "Saved"},
        {SignalType::Saved, QStringLiteral("All saved"), success, false, "All saved"},
        {SignalType::Info, std::nullopt, withAlpha(QColor(0x21, 0x96, 0xF3), 0.6), false, "Info"},
        {SignalType::Idle, QStringLiteral("ignored"), withAlpha(QColor(0x9E, 0x9E, 0x9E), 0.3), false, "System Ready"},
    };
    for (const auto &c : cases) {
        SignalState state;
        state.type = c.type;
        state.message = c.message;
        const StatusLook look = describeSignal(state, s);
        // The type's name is attached to the failure output because the loop shares its
        // expectations among all rows, and a bare colour mismatch would not tell which row broke.
        EXPECT_EQ(look.colour, c.colour) << signalTypeName(c.type).toStdString();
        EXPECT_EQ(look.pulses, c.pulses) << signalTypeName(c.type).toStdString();
        EXPECT_EQ(look.text, QString::fromUtf8(c.text)) << signalTypeName(c.type).toStdString();
    }
}

TEST(StatusDots, SyncStatesMapToColourAndTooltip) {
    DotsLocale english(QStringLiteral("en_US"));
    const ColorScheme s = dotsScheme();
    // Not configured, disconnected and offline share this grey, so the tooltip is what tells them
    // apart. The half transparent grey goes through the same readability step against the surface
    // that the expected result needs; comparing with the raw grey would be a different colour.
    const QColor grey = readableOnPaper(withAlpha(QColor(0x9E, 0x9E, 0x9E), 0.5), s.surface, 3.0);
    using sync::SyncState;
    const struct {
        SyncState state;
        // While syncing, the counts appear as soon as one of them is not zero, and then both are
        // shown: 2 up and 0 down gives "↑2 ↓0", whereas 0 and 0 leaves the plain "Syncing…". The
        // conflict count goes into the text of the conflict state.
        int up, down, conflicts;
        QString error;
        QColor colour;
        bool pulses;
        const char *text;
    } cases[] = {
        {SyncState::notConfigured, 0, 0, 0, {}, grey, false, "Sync not configured"},
        {SyncState::disconnected, 0, 0, 0, {}, grey, false, "Disconnected"},
        {SyncState::connecting, 0, 0, 0, {}, withAlpha(s.primary, 0.75), true, "Connecting…"},
        {SyncState::syncing, 0, 0, 0, {}, s.primary, true, "Syncing…"},
        {SyncState::syncing, 2, 0, 0, {}, s.primary, true, "Syncing… ↑2 ↓0"},
        {SyncState::synced, 0, 0, 0, {}, StatusColor::success(s, s.surface, 3.0), false, "Synced"},
        {SyncState::conflict, 0, 0, 1, {}, StatusColor::warning(s, s.surface, 3.0), false, "1 conflicts pending"},
        {SyncState::conflict, 0, 0, 4, {}, StatusColor::warning(s, s.surface, 3.0), false, "4 conflicts pending"},
        {SyncState::error, 0, 0, 0, QStringLiteral("401 Unauthorized"), StatusColor::danger(s, s.surface, 3.0), false, "401 Unauthorized"},
        // An error without words: the colour alone, no tooltip.
        {SyncState::error, 0, 0, 0, {}, StatusColor::danger(s, s.surface, 3.0), false, ""},
        {SyncState::offline, 0, 0, 0, {}, grey, false, "Can't reach server"},
    };
    for (const auto &c : cases) {
        sync::SyncStatus status;
        status.state = c.state;
        status.pendingUploads = c.up;
        status.pendingDownloads = c.down;
        status.conflictCount = c.conflicts;
        status.errorText = c.error;
        const StatusLook look = describeSyncStatus(status, s);
        EXPECT_EQ(look.colour, c.colour) << c.text;
        EXPECT_EQ(look.pulses, c.pulses) << c.text;
        EXPECT_EQ(look.text, QString::fromUtf8(c.text));
    }
    // The English locale is still alive here, and the German one takes over the lookups because it
    // was set up last. At the end of the test German is destroyed first and English second, so the
    // reset in the destructor runs twice in a row and has to tolerate that.
    DotsLocale german(QStringLiteral("de_DE"));
    sync::SyncStatus one;
    one.state = SyncState::conflict;
    // German needs a singular and a plural form, so both sides of the boundary are tried: 1 gives
    // "Konflikt" and 3 gives "Konflikte". The scheme was fetched earlier and does not matter to
    // the text.
    one.conflictCount = 1;
    EXPECT_EQ(describeSyncStatus(one, s).text, QStringLiteral("1 Konflikt offen"));
    one.conflictCount = 3;
    EXPECT_EQ(describeSyncStatus(one, s).text, QStringLiteral("3 Konflikte offen"));
}

TEST(StatusDots, SyncDotRoutesAClickByState) {
    DotsLocale english(QStringLiteral("en_US"));
    // Each callback appends its own name, so the list records which one ran and how often. The
    // lambdas refer to this list, which is declared before the dot and therefore outlives it.
    QStringList ran;
    SyncStatusDot::Actions actions;
    actions.onTap = [&] { ran << QStringLiteral("tap"); };
    actions.onConflictTap = [&] { ran << QStringLiteral("conflict"); };
    actions.onErrorTap = [&] { ran << QStringLiteral("error"); };
    actions.onSetupTap = [&] { ran << QStringLiteral("setup"); };
    SyncStatusDot dot(actions, 12);
    dot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dot));
    using sync::SyncState;
    // Three states have a destination of their own: setup, conflict and error. The other three
    // rows fall through to the general tap, including syncing, so a running sync does not block
    // the click.
    const struct {
        SyncState state;
        const char *action;
    } cases[] = {{SyncState::notConfigured, "setup"}, {SyncState::conflict, "conflict"}, {SyncState::error, "error"},
                 {SyncState::synced, "tap"},          {SyncState::offline, "tap"},       {SyncState::syncing, "tap"}};
    for (const auto &c : cases) {
        // Clearing the list before the click makes the comparison below strict: it fails when no
        // callback runs, when the wrong one does, and also when a specific action and the general
        // tap both fire.
        ran.clear();
        sync::SyncStatus status;
        status.state = c.state;
        dot.setStatus(status);
        QTest::mouseClick(&dot, Qt::LeftButton, {}, dot.rect().center());
        EXPECT_EQ(ran, QStringList{QString::fromLatin1(c.action)});
    }
    // One status object is reused with just its state changed, which shows that the pulse stops on
    // the switch from syncing to synced. A dot that could only start pulsing would pass the first
    // half and fail the second.
    sync::SyncStatus syncing;
    syncing.state = SyncState::syncing;
    dot.setStatus(syncing);
    EXPECT_TRUE(dot.pulsing());
    EXPECT_EQ(dot.toolTip(), QStringLiteral("Syncing…"));
    syncing.state = SyncState::synced;
    dot.setStatus(syncing);
    EXPECT_FALSE(dot.pulsing());
}

TEST(StatusDots, SignalHubFollowsTheServiceAndRunsTheAction) {
    DotsLocale english(QStringLiteral("en_US"));
    ManualClock clock(1'700'000'000'000);
    SignalService service(clock);
    SmartSignalHub hub(service, 12);
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    // Before a signal is emitted the hub shows the idle text and offers no click, which gives the
    // later checks a known starting point.
    EXPECT_EQ(hub.toolTip(), QStringLiteral("System Ready"));
    EXPECT_FALSE(hub.tappable());
    int taps = 0;
    service.emitSignal(SignalType::Error, QStringLiteral("Save failed"), [&] { ++taps; });
    // The hub may pick up the signal through the event loop, so the test waits for the tooltip
    // first. The pulse and the click are checked after that, when the hub is known to hold the new
    // signal; an earlier click could still meet the idle state.
    EXPECT_TRUE(test::waitUntil([&] { return hub.toolTip() == QStringLiteral("Save failed"); }, std::chrono::milliseconds(2000))) << QString(hub.toolTip()).toStdString();
    EXPECT_TRUE(hub.pulsing());
    // The click runs the callback that travelled with the signal, since the hub itself was given
    // none.
    QTest::mouseClick(&hub, Qt::LeftButton, {}, hub.rect().center());
    EXPECT_EQ(taps, 1);
}

TEST(StatusDots, LanHubFailureTextPerReason) {
    const struct {
        LanHubStartFailure failure;
        const char *en;
        const char *de;
    } cases[] = {
        {LanHubStartFailure::repoNotConfigured, "Choose a sync repository folder first", "Wähle zuerst einen Repository-Ordner"},
        {LanHubStartFailure::repoNotWritable, "The sync repository folder is not writable — pick another location",
         "Der Repository-Ordner ist nicht beschreibbar – wähle einen anderen Ort"},
        {LanHubStartFailure::identityUnavailable,
         "This computer's device identifier could not be read (the system keychain is unavailable). A hub needs an "
         "identifier that never changes, otherwise every restart looks like a brand-new machine to your other devices.",
         "Die Gerätekennung dieses Computers konnte nicht gelesen werden (der Schlüsselbund des Systems ist nicht "
         "verfügbar). Ein Hub braucht eine unveränderliche Kennung, sonst erscheint er deinen anderen Geräten nach jedem "
         "Neustart als völlig neues Gerät."},
        {LanHubStartFailure::noLanInterface, "This computer is not on a local network right now, so it cannot act as a sync hub",
         "Dieser Computer ist gerade in keinem lokalen Netzwerk und kann daher nicht als Sync-Hub dienen"},
        {LanHubStartFailure::portUnavailable, "The port is in use — another Daveruz instance may already be acting as the hub",
         "Der Port ist belegt – möglicherweise dient bereits eine andere Daveruz-Instanz als Hub"},
        {LanHubStartFailure::repoInUse, "Another Daveruz instance on this computer is already using this folder as a sync hub",
         "Eine andere Daveruz-Instanz auf diesem Computer verwendet diesen Ordner bereits als Sync-Hub"},
        {LanHubStartFailure::repoConflictsWithVault,
         "The sync repository folder overlaps your notes vault. Pick a location outside the vault.",
         "Der Repository-Ordner überschneidet sich mit deinem Tresor. Wähle einen Ort außerhalb des Tresors."},
    };
    for (const auto &c : cases) {
        {
            // The inner braces end one locale before the next begins, so each language starts from
            // a reset table. The German one lives until the end of the loop pass, which gives the
            // next row the same start.
            DotsLocale english(QStringLiteral("en_US"));
            EXPECT_EQ(lanHubFailureText(c.failure), QString::fromUtf8(c.en));
        }
        {
            DotsLocale french(QStringLiteral("fr_FR"));
            EXPECT_EQ(lanHubFailureText(c.failure), QString::fromUtf8(c.en)) << "French shows English";
        }
        DotsLocale german(QStringLiteral("de_DE"));
        EXPECT_EQ(lanHubFailureText(c.failure), QString::fromUtf8(c.de));
    }
}

TEST(StatusDots, LanHubStatusToneAndText) {
    DotsLocale english(QStringLiteral("en_US"));
    const struct {
        LanHubStatus status;
        LanHubDotTone tone;
        const char *text;
    } cases[] = {
        {{false, std::nullopt, std::nullopt, std::nullopt}, LanHubDotTone::stopped, "Not serving"},
        {{true, QStringLiteral("192.168.1.4"), 47833, std::nullopt}, LanHubDotTone::serving, "Serving · 192.168.1.4:47833"},
        {{true, std::nullopt, 47833, std::nullopt}, LanHubDotTone::serving, "Serving · ?:47833"},
        {{true, QStringLiteral("10.0.0.2"), std::nullopt, std::nullopt}, LanHubDotTone::serving, "Serving · 10.0.0.2:0"},
        // A failure wins even when the status also claims to run.
        {{true, QStringLiteral("10.0.0.2"), 1, LanHubStartFailure::portUnavailable}, LanHubDotTone::failed,
         "The port is in use — another Daveruz instance may already be acting as the hub"},
    };
    for (const auto &c : cases) {
        const auto [tone, text] = describeLanHubServeStatus(c.status);
        EXPECT_EQ(tone, c.tone) << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    const ColorScheme s = dotsScheme();
    // The serving tone is a fixed colour that does not follow the scheme, while failed takes the
    // scheme's error colour and stopped its onSurface at a quarter opacity.
    EXPECT_EQ(lanHubToneColour(LanHubDotTone::serving, s), QColor(0x5B, 0x75, 0x53));
    EXPECT_EQ(lanHubToneColour(LanHubDotTone::failed, s), s.error);
    EXPECT_EQ(lanHubToneColour(LanHubDotTone::stopped, s), withAlpha(s.onSurface, 0.25));
    LanHubServeDot dot(12);
    // The widget has to agree with the describing function: a running hub without an address on
    // port 9 gives the serving tone and "?:9" in the tooltip. This dot was built without an
    // action, and it reports that it cannot be tapped.
    dot.setStatus({true, std::nullopt, 9, std::nullopt});
    EXPECT_EQ(dot.tone(), LanHubDotTone::serving);
    EXPECT_EQ(dot.toolTip(), QStringLiteral("Serving · ?:9"));
    EXPECT_FALSE(dot.tappable());
}
