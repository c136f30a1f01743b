// The settings dialog's frame driven with clicks: the first section, the rail and the phone
// section list, the header, the size rules, the apply step and its keychain writes.
#include "views/settings/settings_dialog.h"
#include "views/settings/fake_settings_inputs.h"

#include "core/keychain/keychain.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_views.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Failure messages show texts as text.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace zd;
using namespace std::chrono_literals;

namespace {

// A keychain whose writes take the time the test gives each one, so a write started first
// can end last when writes overlap.
class SlowKeychain : public KeychainBackend {
public:
    // A missing key gives nullopt. Unlike a write, a read takes no time.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto it = items.find(key);
        co_return it == items.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Takes the next entry of `delays`, or 1 ms once the list is used up. The value is stored only
    // after the wait, so overlapping writes land in the order they end. The arguments are taken by
    // value because a reference could dangle while the coroutine is suspended.
    QCoro::Task<void> write(QString key, QString value) override {
        const int delay = delays.isEmpty() ? 1 : delays.takeFirst();
        ++inFlight;
        // The peak is taken before the wait, when an overlapping write would still be counted. A
        // peak of 1 therefore means that writes never ran side by side.
        maxInFlight = std::max(maxInFlight, inFlight);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
        --inFlight;
        items[key] = value;
        history << value;
    }
    QCoro::Task<void> remove(QString key) override {
        items.erase(key);
        co_return;
    }
    std::map<QString, QString> items;
    QList<int> delays;
    QStringList history;
    int inFlight = 0;
    int maxInFlight = 0;
};

// Shows the dialog on its own, built from fake inputs, with the keychain replaced by the slow one
// for the length of a test. Each settings change the dialog reports is added to `changes`, in
// order.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        // The test keeps its own reference so that it can set delays and read the history while
        // the keychain is installed.
        keychain = std::make_shared<SlowKeychain>();
        setKeychainBackendForTesting(keychain);
        // The writer is one object for the whole process, so state from an earlier test has to be
        // dropped.
        KeyedSecretWriter::instance().resetForTesting();
    }
    // The dialog goes first so that it can't start further writes. Those already queued are
    // finished while the slow keychain is still installed; after the switch back they would reach
    // another backend.
    void TearDown() override {
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }
    // The change hook is always replaced by the recording one, while a tag centre hook set by the
    // test is kept. On a second call the new dialog is built before the old one is destroyed, so
    // for a moment both exist.
    void open(test::FakeSettingsInputs inputs, QSize host = QSize(1200, 800)) {
        inputs.hook.onSettingsChanged = [this](const AppSettings &s) { changes << s; };
        if (!inputs.hook.onOpenTagCenter)
            inputs.hook.onOpenTagCenter = [this] { ++tagCenterOpened; };
        dialog = std::make_unique<SettingsDialog>(std::make_shared<test::FakeSettingsInputs>(std::move(inputs)));
        // Set before showing, so the first layout is already the wide or the phone one.
        dialog->setHostSizeForTesting(host);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // "settingsNav_" has 12 characters, so "settingsNav_sync" gives "sync". Hidden entries are
    // left out, and the rest come in the order in which the rail holds them.
    QStringList railIds() const {
        QStringList out;
        for (auto *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->objectName().startsWith(QStringLiteral("settingsNav_")))
                out << b->objectName().mid(12);
        return out;
    }
    QString headerTitle() const { return find<QLabel>(QStringLiteral("settingsTitle"))->text(); }

    std::unique_ptr<QObject> l10nRoot;
    std::shared_ptr<SlowKeychain> keychain;
    std::unique_ptr<SettingsDialog> dialog;
    QList<AppSettings> changes;
    int tagCenterOpened = 0;
};

TEST_F(SettingsDialogTest, FirstSectionOnWideAndPhoneWindows) {
    struct Case {
        std::optional<QString> id;
        QSize host;
        QString section;
        bool pageShown;
        QString title;
    };
    // A known section opens its page on either size. An unknown or missing one falls back to
    // security, and on a phone that shows the list first and not the page.
    const QList<Case> cases = {
        {QStringLiteral("sync"), {1200, 800}, QStringLiteral("sync"), true, QStringLiteral("Settings")},
        {QStringLiteral("sync"), {420, 800}, QStringLiteral("sync"), true, QStringLiteral("Sync & Transfer")},
        {QStringLiteral("nothing"), {1200, 800}, QStringLiteral("security"), true, QStringLiteral("Settings")},
        {QStringLiteral("nothing"), {420, 800}, QStringLiteral("security"), false, QStringLiteral("Settings")},
        {std::nullopt, {420, 800}, QStringLiteral("security"), false, QStringLiteral("Settings")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.value_or(QStringLiteral("<none>")).toStdString() + " " + std::to_string(c.host.width()));
        test::FakeSettingsInputs in;
        in.initialSection = c.id;
        open(in, c.host);
        EXPECT_EQ(settingsSectionId(dialog->state().currentSection), c.section);
        EXPECT_EQ(headerTitle(), c.title);
        const bool phone = c.host.width() < 600;
        // A phone shows no rail and no maximize button. It has either the section list or the back
        // button, depending on whether a page is open.
        EXPECT_EQ(find(QStringLiteral("settings-nav-rail")) != nullptr, !phone);
        EXPECT_EQ(find(QStringLiteral("settingsMaximize")) != nullptr, !phone);
        EXPECT_EQ(find(QStringLiteral("settingsSectionList")) != nullptr, phone && !c.pageShown);
        EXPECT_EQ(find(QStringLiteral("settingsBack")) != nullptr, phone && c.pageShown);
        if (!phone)
            EXPECT_TRUE(find<QPushButton>(QStringLiteral("settingsNav_") + c.section)->isChecked());
        if (c.pageShown) {
            // Looked up with findChild and not find(), because on a phone the label exists but is
            // hidden, and find() would give null for it.
            auto *title = dialog->findChild<QLabel *>(QStringLiteral("settingsSectionTitle"));
            ASSERT_TRUE(title);
            // On a phone the header names the section; the card's own title is hidden.
            EXPECT_EQ(title->isVisible(), !phone);
        }
    }
}

TEST_F(SettingsDialogTest, RailAndPhoneListNavigate) {
    open({}, QSize(1200, 800));
    click(QStringLiteral("settingsNav_backup"));
    EXPECT_EQ(dialog->state().currentSection, SettingsSection::backup);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("settingsNav_backup"))->isChecked());
    // The tag centre opens over the dialog; the section stays.
    click(QStringLiteral("settingsNav_tagCenter"));
    // The tag centre is an action and not a section, so its entry is never left checked.
    EXPECT_EQ(tagCenterOpened, 1);
    EXPECT_EQ(dialog->state().currentSection, SettingsSection::backup);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("settingsNav_backup"))->isChecked());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("settingsNav_tagCenter"))->isChecked());

    // Shrinking below 600 switches to the section list; a tile opens the page, back returns.
    dialog->setHostSizeForTesting(QSize(500, 800));
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(QStringLiteral("settings-nav-rail")));
    // Shrinking can leave the current page open, so the list is brought up by hand.
    dialog->state().setMobileSectionOpen(false);
    ASSERT_TRUE(find(QStringLiteral("settingsSectionList")));
    click(QStringLiteral("settingsTile_notifications"));
    EXPECT_EQ(headerTitle(), QStringLiteral("Notifications"));
    click(QStringLiteral("settingsBack"));
    EXPECT_TRUE(find(QStringLiteral("settingsSectionList")));
    EXPECT_EQ(headerTitle(), QStringLiteral("Settings"));
}

TEST_F(SettingsDialogTest, ConditionalEntriesFollowTheWorkingCopyAndLayout) {
    const QStringList base = {QStringLiteral("security"),   QStringLiteral("notifications"), QStringLiteral("backup"),
                              QStringLiteral("history"),    QStringLiteral("sync"),          QStringLiteral("editor"),
                              QStringLiteral("appearance"), QStringLiteral("aiSettings"),    QStringLiteral("tagCenter")};
    open({}, QSize(1200, 800));
    EXPECT_EQ(railIds(), base);
    // Copying the working settings, changing one field and applying the copy leaves the other
    // fields as they are.
    AppSettings dev = dialog->state().s;
    dev.devModeEnabled = true;
    dialog->state().apply(dev);
    QCoreApplication::processEvents();
    QStringList withDev = base;
    // Index 7 lies right after appearance. The second insert at 8 follows it, so both developer
    // entries stand before aiSettings.
    withDev.insert(7, QStringLiteral("noteKind"));
    withDev.insert(8, QStringLiteral("extensions"));
    EXPECT_EQ(railIds(), withDev);

    // narrowLayout is a separate input from the host width: at 1200 pixels the rail still shows,
    // with the help entry added at its end. The fresh inputs also bring the developer entries back
    // to hidden.
    test::FakeSettingsInputs narrow;
    narrow.narrowLayout = true;
    open(narrow, QSize(1200, 800));
    QStringList withHelp = base;
    withHelp << QStringLiteral("helpAndInfo");
    EXPECT_EQ(railIds(), withHelp);
}

TEST_F(SettingsDialogTest, HelpEntriesShowOnlyWhatTheHostOffers) {
    test::FakeSettingsInputs in;
    in.narrowLayout = true;
    in.initialSection = QStringLiteral("helpAndInfo");
    QStringList calls;
    // Only this hook is set. The guide and about entries have nothing to call, so they must not
    // appear.
    in.hook.onShowShortcuts = [&] { calls << QStringLiteral("shortcuts"); };
    open(in, QSize(1200, 800));
    EXPECT_EQ(find(QStringLiteral("helpUserGuide")), nullptr);
    EXPECT_EQ(find(QStringLiteral("helpAbout")), nullptr);
    // Compared with the inputs' own answer and not a fixed value, since whether a vault centre is
    // offered is decided there.
    EXPECT_EQ(find(QStringLiteral("helpVaultCenter")) != nullptr, in.offersVaultCenter());
    click(QStringLiteral("helpShortcuts"));
    ASSERT_TRUE(test::waitUntil([&] { return calls.endsWith(QStringLiteral("shortcuts")); }));
}

TEST_F(SettingsDialogTest, HelpEntriesCloseTheDialogThenAct) {
    QStringList calls;
    for (bool rate : {false, true}) {
        test::FakeSettingsInputs in;
        in.narrowLayout = true;
        in.initialSection = QStringLiteral("helpAndInfo");
        in.hook.onShowAbout = [&] { calls << QStringLiteral("about"); };
        // The rating entry depends on its hook alone: the first round leaves it out, the second
        // sets it.
        if (rate)
            in.hook.onRateApp = [&] { calls << QStringLiteral("rate"); };
        open(in, QSize(1200, 800));
        EXPECT_EQ(find(QStringLiteral("helpRate")) != nullptr, rate);
        click(QStringLiteral("helpAbout"));
        // The dialog is hidden as soon as the click is handled, while the action may follow later
        // and is therefore waited for.
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_TRUE(test::waitUntil([&] { return calls.endsWith(QStringLiteral("about")); }));
    }
}

TEST_F(SettingsDialogTest, SizesFollowTheHostWindow) {
    struct Case {
        QSize host;
        bool maximized;
        QSize size;
    };
    // Maximized leaves 48 pixels in each direction, so 1000x700 gives 952x652. The width also
    // stops at 1280, so a host of 2000x1200 gives 1280x1152 and not 1952x1152. The normal size is
    // 860x640, and a phone uses the whole host.
    const QList<Case> cases = {
        {{2000, 1200}, true, {1280, 1152}},
        {{1000, 700}, true, {952, 652}},
        {{2000, 1200}, false, {860, 640}},
        {{1000, 700}, false, {860, 640}},
        {{500, 700}, false, {500, 700}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsDialog::sizeFor(c.host, c.maximized, c.host.width() < 600), c.size) << c.host.width();
    open({}, QSize(2000, 1200));
    EXPECT_EQ(dialog->size(), QSize(860, 640));
    click(QStringLiteral("settingsMaximize"));
    EXPECT_EQ(dialog->size(), QSize(1280, 1152));
    EXPECT_EQ(find<QToolButton>(QStringLiteral("settingsMaximize"))->toolTip(), QStringLiteral("Restore size"));
    // The same button restores the size, so maximizing must not lose the normal one.
    click(QStringLiteral("settingsMaximize"));
    EXPECT_EQ(dialog->size(), QSize(860, 640));
}

TEST_F(SettingsDialogTest, FieldPairStacksBelow440) {
    // Both sides of the limit: 439 stacks the fields and 440 is already wide enough. Side by side
    // the two have the same y, so the comparison below is false.
    for (int width : {439, 440}) {
        auto *a = new QLineEdit;
        auto *b = new QLineEdit;
        FieldPair pair({a, b});
        pair.resize(width, 100);
        pair.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(pair.stacked(), width < 440) << width;
        EXPECT_EQ(a->y() < b->y(), width < 440) << width;
    }
}

TEST_F(SettingsDialogTest, RailWidthFitsItsLabels) {
    // The width follows the longest label but stays between 160 and 240. One letter gives the
    // lower limit, and eighty wide letters the upper.
    EXPECT_EQ(settingsNavRailWidth({QStringLiteral("A")}), 160);
    EXPECT_EQ(settingsNavRailWidth({QString(80, QLatin1Char('W'))}), 240);
}

TEST_F(SettingsDialogTest, QuickChangesEachReachTheHostInOrder) {
    open({}, QSize(1200, 800));
    AppSettings first = dialog->state().s;
    first.autoLockMinutes = 3;
    dialog->state().apply(first);
    // Read again after the first apply, so the second change builds on the first. Starting from an
    // older copy would set the lock time back.
    AppSettings second = dialog->state().s;
    second.backupKeepDays = 9;
    dialog->state().apply(second);
    // Both changes arrive one by one; they are not merged into a single call.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].autoLockMinutes, 3);
    EXPECT_EQ(changes[1].autoLockMinutes, 3);
    EXPECT_EQ(changes[1].backupKeepDays, 9);
}

TEST_F(SettingsDialogTest, AKeyTypedFastLeavesItsLastValueInTheKeychain) {
    open({}, QSize(1200, 800));
    // The first write is slow and later ones quick: written side by side, the first value
    // would land last.
    keychain->delays = {300, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // The key has 16 characters and the loop applies one more of them each time, without letting
    // the event loop run in between.
    const QString key = QStringLiteral("sk-typed-quickly");
    for (int i = 1; i <= key.size(); ++i) {
        AppSettings next = dialog->state().s;
        next.aiApiKey = key.left(i);
        dialog->state().apply(next);
    }
    // Waits for the queued writes, including the slow first one. Checked earlier, the keychain
    // could still hold only a part of the key.
    test::wait(dialog->state().flushSecrets(), 10s);
    ASSERT_TRUE(test::waitUntil([&] { return keychain->inFlight == 0 && !keychain->history.isEmpty(); }));
    EXPECT_EQ(keychain->items[QStringLiteral("ai-api-key")], key);
    // The stored item could be right by chance after a late write, so the order of the writes is
    // checked as well.
    EXPECT_EQ(keychain->history.last(), key);
    EXPECT_EQ(keychain->maxInFlight, 1);
    // The burst is coalesced: far fewer writes than keystrokes.
    EXPECT_LT(keychain->history.size(), key.size());
}

} // namespace

// Opened without a section the dialog shows the security page with its controls, not a
// title alone, and each control stores its change through the dialog's one apply step.
TEST_F(SettingsDialogTest, OpensOnTheSecurityPageWhoseControlsStoreTheirChanges) {
    open({}, QSize(1200, 800));
    QWidget *page = find(QStringLiteral("settingsPage_security"));
    ASSERT_NE(page, nullptr);
    for (const char *control : {"securityOpenLastVault", "securityAutoLock", "securityClearClipboard", "securityForceReauth",
                                "securityNpPolicy", "securityNpIdle", "securityLockAllNotes"})
        EXPECT_NE(find(QString::fromLatin1(control)), nullptr) << control;

    click(QStringLiteral("securityForceReauth"));
    // Stops the test when nothing was reported, because last() needs a list with at least one
    // entry.
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_TRUE(changes.last().forceReauthOnSwitch);

    auto *autoLock = find<QComboBox>(QStringLiteral("securityAutoLock"));
    ASSERT_NE(autoLock, nullptr);
    EXPECT_EQ(autoLock->currentText(), QStringLiteral("15 min"));
    autoLock->setFocus();
    // Down on the closed list moves to the entry after 15 minutes, which is 30, and stores it
    // without a further confirmation.
    QTest::keyClick(autoLock, Qt::Key_Down);
    EXPECT_EQ(changes.last().autoLockMinutes, 30);

    auto *clipboard = find<QLineEdit>(QStringLiteral("securityClearClipboard"));
    ASSERT_NE(clipboard, nullptr);
    QTest::mouseClick(clipboard, Qt::LeftButton);
    // Selecting everything makes the first key replace the old number. The field then holds 4 and
    // then 45, and the last change carries 45.
    clipboard->selectAll();
    QTest::keyClicks(clipboard, QStringLiteral("45"));
    EXPECT_EQ(changes.last().clearClipboardAfterSeconds, 45);
    // The field now reads 45x, which is no number, so the setting stays at 45.
    QTest::keyClicks(clipboard, QStringLiteral("x"));
    EXPECT_EQ(changes.last().clearClipboardAfterSeconds, 45) << "text that is no number keeps the stored value";

    // Note passwords forgotten on every switch: no idle time to set.
    auto *policy = find<QComboBox>(QStringLiteral("securityNpPolicy"));
    ASSERT_NE(policy, nullptr);
    policy->setFocus();
    QTest::keyClick(policy, Qt::Key_Down);
    EXPECT_EQ(changes.last().npCachePolicy, QStringLiteral("none"));
    // find() gives null for a hidden field too, so this asks only that the idle time is no longer
    // shown.
    EXPECT_EQ(find(QStringLiteral("securityNpIdle")), nullptr);
}

// Shown as the app shows it, the dialog dragged far towards every side stays wholly inside
// the window.
TEST_F(SettingsDialogTest, DraggedAboutItStaysInsideTheWindow) {
    QWidget window;
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The dialog belongs to the route and not to the fixture. A QPointer becomes null by itself if
    // the route deletes it.
    QPointer<SettingsDialog> shown;
    DialogRoute *route = openMovableDialog(
        &window,
        [&shown](QWidget *parent) -> QWidget * {
            test::FakeSettingsInputs in;
            auto *d = new SettingsDialog(std::make_shared<test::FakeSettingsInputs>(in), parent);
            shown = d;
            return d;
        },
        settingsDialogOptions());
    ASSERT_NE(route, nullptr);
    auto *frame = qobject_cast<MovableDialogFrame *>(route->body());
    ASSERT_NE(frame, nullptr);
    // The frame places its content only after measuring it, so a position read earlier would not
    // be the final one.
    ASSERT_TRUE(test::waitUntil([&] { return frame->contentVisible() && frame->placement().measured(); }));
    ASSERT_TRUE(shown);
    // A lambda, because the rectangle has to be worked out anew after each drag.
    const auto dialogRect = [&] { return QRect(shown->mapTo(&window, QPoint()), shown->size()); };
    const QRect inside = window.rect();
    ASSERT_TRUE(inside.contains(dialogRect())) << "opens inside";
    // The drags follow each other without a reset. The way back is 4000 pixels because the dialog
    // already sits at the far edge, and each distance is far more than the 1200x800 window offers.
    for (const QPoint delta : {QPoint(2000, 0), QPoint(0, 2000), QPoint(-4000, 0), QPoint(0, -4000)}) {
        auto *title = shown->findChild<QLabel *>(QStringLiteral("settingsTitle"));
        ASSERT_NE(title, nullptr);
        // The start is kept in window coordinates. The title moves along with the dialog, so each
        // target is turned into the title's own coordinates just before its event is sent; a fixed
        // local point would drift with the drag.
        const QPoint start = title->mapTo(&window, title->rect().center());
        QTest::mousePress(title, Qt::LeftButton, {}, title->mapFrom(&window, start));
        // Moves in quarters, for 2000 pixels at 500, 1000, 1500 and 2000, so the dialog meets the
        // edge during the drag and not only on release.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(title, title->mapFrom(&window, start + delta * i / 4));
        QTest::mouseRelease(title, Qt::LeftButton, {}, title->mapFrom(&window, start + delta));
        const QRect r = dialogRect();
        EXPECT_TRUE(inside.contains(r)) << "dragged by " << delta.x() << "," << delta.y() << " it sits at " << r.x() << ","
                                        << r.y() << " " << r.width() << "x" << r.height();
    }
    // Closes the dialog through its route while the window beneath it still exists.
    DialogRoute::pop(shown);
}
