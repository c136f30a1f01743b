// The LAN hub block of the sync settings over a real hub service (serving on loopback), the
// real hub scanner on an in-process DNS-SD and a trust store in a temporary folder, driven
// with typed text and clicks as the settings dialog hosts it: every change comes back as the
// block's new settings.
#include "views/settings/lan_hub_settings_block.h"

#include "core/nearby/nearby_discovery.h"
#include "l10n/localization_scope.h"
#include "services/lan_hub/lan_hub_service.h"
#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Drives the hub settings block with typed text and clicks and checks the settings it hands back.
// The fixture plays the hosting dialog: env() gives the block a hub service, a trust store and a
// scanner that share one loopback DNS-SD, and open() keeps each change in `current` and feeds it
// back through setSettings on a later event loop turn. Because such a rebuild may replace widgets,
// tests call settle() or waitUntil after an action and look the widget up again. A test that opens
// a second block has to delete the first one itself.
class LanHubBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        // The tests compare literal English texts, so the language is fixed here rather than taken
        // from the machine.
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        ASSERT_TRUE(dir.isValid());
        vault = dir.filePath(QStringLiteral("vault"));
        ASSERT_TRUE(QDir().mkpath(vault));
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        LanHubService::Options o;
        o.trustStore = trust.get();
        o.dnsSd = &dnsSd;
        // Port 0 is the usual request for whichever port the system has free, so parallel runs
        // don't collide. Tests read the real number from the service status.
        o.port = 0;
        o.addressProvider = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        // Service and block get the same identity, which is why the shown identifier can be
        // compared with own.fingerprint(). The lambda is a coroutine and reaches `this` through
        // its closure, so the stored loader must outlive a running call.
        o.identityLoader = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            const NearbyDeviceIdentity copy = own;
            co_return copy;
        };
        o.hostName = [] { return QStringLiteral("deskbox"); };
        // The options carry raw pointers to the trust store and the DNS-SD, so both have to
        // outlive the service. They are declared before it and so destroyed after it.
        service = std::make_unique<LanHubService>(std::move(o));
        service->setVaultPathProvider([this] { return std::optional<QString>(vault); });
        window.resize(900, 1400);
        window.show();
        // Typing needs focus and some tests compare y() positions, so the window has to be on
        // screen before a block is built in it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The order matters. The block goes first because it points at the service and, when deleted,
    // may still hand a typed folder to the hub. The service is then stopped and awaited before it
    // is freed, the broadcasts end while their DNS-SD is alive, and the texts go last. Deleting a
    // null block is harmless when a test failed early.
    void TearDown() override {
        delete block;
        block = nullptr;
        if (service) {
            test::wait(service->stop());
            service.reset();
        }
        broadcasts.clear();
        S::resetForTesting();
    }

    // Everything handed over points into the fixture, so the block must not outlive it. The folder
    // and confirmation answers are read from members at the moment of the call, which lets a test
    // change them between two clicks.
    LanHubBlockEnv env() {
        LanHubBlockEnv e;
        e.service = service.get();
        e.trustStore = trust.get();
        e.identity = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            const NearbyDeviceIdentity copy = own;
            co_return copy;
        };
        // The scanner listens on the same DNS-SD that announceHub() broadcasts on and looks at the
        // same trust store that pair() fills. With separate objects no announced hub would turn
        // up.
        e.makeScanner = [this](QString prefix) {
            return std::make_unique<sync::LanHubScanner>(prefix, trust.get(), &dnsSd);
        };
        e.openVaultFolder = [this] { return std::optional<QString>(vault); };
        e.pickFolder = [this](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = pickAnswer;
            co_return answer;
        };
        // The count shows that the question was really asked. The answer has three states: true
        // agrees, false is Cancel and nullopt is a dismissed question.
        e.confirmSelfJoin = [this](QWidget *) -> QCoro::Task<std::optional<bool>> {
            ++confirmations;
            const std::optional<bool> answer = confirmAnswer;
            co_return answer;
        };
        // A text built from the enum number lets a test match the failure without depending on
        // real wording.
        e.failureText = [](LanHubStartFailure f) { return QStringLiteral("failure #%1").arg(int(f)); };
        e.suggestedRepoPath = [this] { return suggested; };
        e.syncStatus = &syncStatus;
        return e;
    }
    // Returns once the block has a scanner or has given up on one, since the scanner is not
    // expected to be there straight after construction. An ASSERT in this helper ends only the
    // helper, and the calling test runs on.
    void open(AppSettings settings = {}) {
        current = settings;
        block = new LanHubSettingsBlock(
            settings,
            [this](const AppSettings &s) {
                // `current` is replaced before the timer is set, so after several changes in one
                // turn each queued rebuild passes the newest settings. The block is the timer's
                // context object, so a pending rebuild is dropped when the block is deleted.
                current = s;
                ++applies;
                // The dialog rebuilds the block with its new settings after the current call.
                QTimer::singleShot(0, block, [this] { block->setSettings(current); });
            },
            [this] { ++joinRequests; }, [this] { ++openRequests; }, env(), &window);
        block->show();
        ASSERT_TRUE(test::waitUntil([&] { return block->scanner() || block->scanFailed(); }));
        settle();
    }
    // One pass is not enough: a click queues the zero timer, and the rebuild it runs may queue
    // more events. No real time is waited for, so work on the network or disk needs waitUntil
    // instead.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Gives null for a widget that is hidden as well as for one that doesn't exist, so
    // EXPECT_FALSE(find(...)) means "not shown". Visibility is judged relative to the block,
    // whatever the state of the window around it.
    template <typename T = QWidget> T *find(const char *name) const {
        for (T *w : block->findChildren<T *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(block))
                return w;
        return nullptr;
    }
    QString text(const char *name) const {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    // A callout's message as written (its label shows it formatted).
    QString calloutText(const char *name) const {
        auto *l = find<QLabel>(name);
        if (!l)
            return QStringLiteral("<none>");
        return l->accessibleName().isEmpty() ? l->text() : l->accessibleName();
    }
    // Clears the field first, then sends one key per character, so the block sees every state on
    // the way: typing 478 passes through an empty field, 4 and 47. Tests on stored values have to
    // allow for these steps.
    void type(const char *name, const QString &value) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, value);
        settle();
    }
    // Aims 6 pixels from the left edge, where a check box has its indicator. The middle of a wide
    // check box can lie beyond its label, and a click there would not toggle it.
    void click(const char *name) {
        auto *b = find<QAbstractButton>(name);
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
        settle();
    }
    // Waits until the device is stored, so a block opened afterwards already knows it.
    void pair(const NearbyDeviceIdentity &who, const QString &name) {
        test::wait(trust->add(TrustedDevice::paired(who.fingerprint(), who.certificatePem(), name,
                                                    QStringLiteral("linux"), QDateTime::currentDateTime())));
    }
    // Announces only the first 16 characters of the fingerprint. A test that later finds the full
    // one in the settings therefore shows that the announcement was matched with a paired device.
    // The broadcast is kept in `broadcasts` so that it lasts until TearDown.
    void announceHub(const QString &fingerprint, quint16 port) {
        auto b = std::make_unique<NearbyBroadcast>(&dnsSd);
        test::wait(b->start(QStringLiteral("hub"), fingerprint.left(16), port, QStringLiteral("sync")));
        broadcasts.push_back(std::move(b));
    }
    static AppSettings hubProvider() {
        AppSettings s;
        s.syncProvider = QStringLiteral("lan_hub");
        return s;
    }

    std::unique_ptr<QObject> l10nRoot;
    QTemporaryDir dir;
    QString vault;
    std::unique_ptr<NearbyTrustStore> trust;
    test::LoopbackDnsSd dnsSd;
    std::vector<std::unique_ptr<NearbyBroadcast>> broadcasts;
    NearbyDeviceIdentity own = NearbyDeviceIdentity::generate();
    std::unique_ptr<LanHubService> service;
    QWidget window;
    // The window owns it as a child widget. A test that deletes it must also set the pointer to
    // null, or TearDown would delete it again.
    LanHubSettingsBlock *block = nullptr;
    AppSettings current;
    int applies = 0;
    int joinRequests = 0;
    int openRequests = 0;
    int confirmations = 0;
    std::optional<QString> pickAnswer;
    std::optional<bool> confirmAnswer;
    std::optional<QString> suggested;
    // Declared last and so destroyed first. The block holds its address, which works because
    // TearDown has deleted the block by then.
    sync::SyncStatusService syncStatus;
};

TEST_F(LanHubBlockTest, TheConnectSectionShowsOnlyForTheHubProviderAndComesFirst) {
    open();
    EXPECT_FALSE(find("hubConnectSection"));
    EXPECT_TRUE(find("hubServeSection"));
    // Without this, the first block would stay in the window beside the second one.
    delete block;
    block = nullptr;
    open(hubProvider());
    QWidget *connectSection = find("hubConnectSection");
    QWidget *serveSection = find("hubServeSection");
    ASSERT_TRUE(connectSection && serveSection);
    EXPECT_LT(connectSection->y(), serveSection->y());
    // The first 24 characters end with the "P" that opens the second sentence, so the rest of the
    // text can change without failing the test.
    EXPECT_EQ(text("hubNoPaired").left(24), QStringLiteral("No paired devices yet. P"));
}

TEST_F(LanHubBlockTest, SwitchingOnFillsTheSuggestedFolderUnlessItOverlapsTheVault) {
    suggested = dir.filePath(QStringLiteral("Documents/DaveruzHub"));
    ASSERT_TRUE(QDir().mkpath(*suggested));
    open();
    EXPECT_FALSE(find("hubRepoPath")) << "nothing of the hub while it is off";
    click("hubServeSwitch");
    EXPECT_TRUE(current.lanHubServeEnabled);
    EXPECT_EQ(current.lanHubRepoPath, suggested);
    // The stored path reaches the field with the queued rebuild, not with the click. The field is
    // looked up twice because a rebuild may have replaced it.
    ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("hubRepoPath") &&
                                             find<QLineEdit>("hubRepoPath")->text() == *suggested; }));
    ASSERT_TRUE(test::waitUntil([&] { return service->isRunning(); })) << "the switch starts the hub";

    delete block;
    block = nullptr;
    // The first half left the hub running. It is stopped so that the second half starts from a hub
    // that is off.
    test::wait(service->stop());
    // With a suggestion inside the vault the switch still goes on, but the path stays unset and
    // the block shows the reason.
    suggested = vault + QStringLiteral("/hub");
    open();
    click("hubServeSwitch");
    EXPECT_TRUE(current.lanHubServeEnabled);
    EXPECT_FALSE(current.lanHubRepoPath.has_value()) << "a folder inside the vault is never stored";
    EXPECT_EQ(block->repoIssue(), LanHubRepoPathIssue::insideVault);
    EXPECT_TRUE(find("hubRepoIssue"));
}

TEST_F(LanHubBlockTest, TypedFoldersAreCheckedStoredAtOnceAndAppliedToTheHubOnCommit) {
    AppSettings s;
    s.lanHubServeEnabled = true;
    open(s);
    // Opening with the hub enabled may already have applied settings, so only the difference from
    // this count is checked.
    const int hubRunsBefore = block->hubApplications();

    // Inside the vault: refused, the stored path stays as it was.
    type("hubRepoPath", vault + QStringLiteral("/inner"));
    EXPECT_EQ(block->repoIssue(), LanHubRepoPathIssue::insideVault);
    // Each keystroke is checked: what got stored on the way never overlaps the vault.
    EXPECT_NE(current.lanHubRepoPath, vault + QStringLiteral("/inner"));
    // Typing .../vault/inner first passes .../vaul, a sibling that may be stored, and then
    // .../vault, which may not. The test therefore checks whatever path got through last instead
    // of expecting a fixed one. An unset path is checked as an empty string and counts as no
    // issue.
    EXPECT_EQ(checkHubRepoPath(current.lanHubRepoPath.value_or(QString()), vault), LanHubRepoPathIssue::none);
    ASSERT_TRUE(find("hubRepoIssue"));
    EXPECT_TRUE(calloutText("hubRepoIssueText").startsWith(QStringLiteral("This folder is inside your notes vault.")));
    // The vault itself inside the folder: the other refusal.
    type("hubRepoPath", dir.path());
    EXPECT_EQ(block->repoIssue(), LanHubRepoPathIssue::containsVault);
    EXPECT_NE(current.lanHubRepoPath, dir.path());
    EXPECT_EQ(checkHubRepoPath(current.lanHubRepoPath.value_or(QString()), vault), LanHubRepoPathIssue::none);

    // Outside: stored at every keystroke, the hub left alone until the field is left.
    const QString outside = dir.filePath(QStringLiteral("hubrepo"));
    type("hubRepoPath", outside);
    EXPECT_EQ(block->repoIssue(), LanHubRepoPathIssue::none);
    EXPECT_FALSE(find("hubRepoIssue"));
    EXPECT_EQ(current.lanHubRepoPath, outside);
    EXPECT_TRUE(block->repoTypingPending());
    EXPECT_EQ(block->hubApplications(), hubRunsBefore);
    // Return commits the field. The count rises by exactly one however many characters were typed,
    // so the hub isn't restarted for half a path.
    QTest::keyClick(find<QLineEdit>("hubRepoPath"), Qt::Key_Return);
    settle();
    EXPECT_EQ(block->hubApplications(), hubRunsBefore + 1);
    EXPECT_FALSE(block->repoTypingPending());
    ASSERT_TRUE(test::waitUntil([&] { return service->servingRepoPath() == outside; }));

    // A path typed and then the block closed: the hub takes it on the way out.
    const QString second = dir.filePath(QStringLiteral("hubrepo2"));
    type("hubRepoPath", second);
    EXPECT_TRUE(block->repoTypingPending());
    delete block;
    block = nullptr;
    // The block is gone here, so only the service can tell whether the pending path was handed
    // over.
    EXPECT_TRUE(test::waitUntil([&] { return service->servingRepoPath() == second; }));
}

// The button needs all three parts. The test adds device, address and port one after the other and
// finds it missing until the last one is valid.
TEST_F(LanHubBlockTest, JoinButtonNeedsHubAddressAndPort) {
    NearbyDeviceIdentity desk = NearbyDeviceIdentity::generate();
    pair(desk, QStringLiteral("Desk"));
    open(hubProvider());
    ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("hubDevice") != nullptr; }));
    EXPECT_FALSE(find("hubJoinFromHub"));
    auto *combo = find<QComboBox>("hubDevice");
    EXPECT_EQ(combo->currentIndex(), -1) << "no stored hub: nothing chosen";
    combo->setFocus();
    // With no current entry, at index -1, Down moves to the first one, which is the only paired
    // device.
    QTest::keyClick(combo, Qt::Key_Down);
    settle();
    EXPECT_EQ(current.lanHubFingerprint, desk.fingerprint());
    EXPECT_FALSE(find("hubJoinFromHub"));
    ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("hubHost") != nullptr; }));
    // Spaces around a pasted address are dropped before it is stored.
    type("hubHost", QStringLiteral("  192.168.1.20 "));
    EXPECT_EQ(current.lanHubHost, QStringLiteral("192.168.1.20"));
    EXPECT_FALSE(find("hubJoinFromHub"));
    type("hubPort", QStringLiteral("abc"));
    // Text that is no number is stored as port 0, which counts as no port, so the button stays
    // away.
    EXPECT_EQ(current.lanHubPort, 0);
    EXPECT_FALSE(find("hubJoinFromHub"));
    type("hubPort", QStringLiteral("47833"));
    EXPECT_EQ(current.lanHubPort, 47833);
    ASSERT_TRUE(find("hubJoinFromHub"));
    click("hubJoinFromHub");
    EXPECT_EQ(joinRequests, 1);
}

TEST_F(LanHubBlockTest, DiscoveredHubsShowTheChosenOneAndUseStoresAnother) {
    NearbyDeviceIdentity desk = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity attic = NearbyDeviceIdentity::generate();
    pair(desk, QStringLiteral("Desk"));
    pair(attic, QStringLiteral("Attic"));
    AppSettings s = hubProvider();
    s.lanHubFingerprint = desk.fingerprint();
    open(s);
    // Nothing has been announced yet, so even the stored hub is not listed as nearby.
    EXPECT_TRUE(find("hubNoneFound"));
    announceHub(desk.fingerprint(), 47833);
    announceHub(attic.fingerprint(), 47900);
    // This identity was never paired. It gets no row of its own and is only counted in the note
    // about unpaired hubs.
    announceHub(NearbyDeviceIdentity::generate().fingerprint(), 47901);
    // findChildren also counts hidden rows, which a rebuild may leave behind for a while, so this
    // only tells that enough rows exist. The visible ones are picked out below.
    ASSERT_TRUE(test::waitUntil([&] { return block->findChildren<QWidget *>(QStringLiteral("hubNearbyRow")).size() >= 2 &&
                                             find<QLabel>("hubUnpairedText"); }));
    settle();
    QList<QWidget *> rows;
    for (QWidget *r : block->findChildren<QWidget *>(QStringLiteral("hubNearbyRow")))
        if (r->isVisibleTo(block))
            rows << r;
    ASSERT_EQ(rows.size(), 2);
    // The order of the rows is not assumed; they are told apart by their fingerprint property.
    QWidget *deskRow = rows[0]->property("fingerprint").toString() == desk.fingerprint() ? rows[0] : rows[1];
    QWidget *atticRow = deskRow == rows[0] ? rows[1] : rows[0];
    EXPECT_TRUE(deskRow->findChild<QLabel *>(QStringLiteral("hubNearbyChosen")));
    EXPECT_FALSE(deskRow->findChild<QPushButton *>(QStringLiteral("hubNearbyUse")));
    EXPECT_TRUE(calloutText("hubUnpairedText").startsWith(QStringLiteral("1 nearby hub(s) aren't paired")));

    // "Use" takes over fingerprint, address and port together. Changing only the device would pair
    // the new hub with the old hub's address.
    QTest::mouseClick(atticRow->findChild<QPushButton *>(QStringLiteral("hubNearbyUse")), Qt::LeftButton);
    settle();
    EXPECT_EQ(current.lanHubFingerprint, attic.fingerprint());
    EXPECT_EQ(current.lanHubHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(current.lanHubPort, 47900);
    ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("hubHost") &&
                                             find<QLineEdit>("hubHost")->text() == QStringLiteral("127.0.0.1") &&
                                             find<QLineEdit>("hubPort")->text() == QStringLiteral("47900"); }));
    EXPECT_EQ(find<QComboBox>("hubDevice")->currentData().toString(), attic.fingerprint());
    EXPECT_TRUE(find("hubJoinFromHub"));
}

TEST_F(LanHubBlockTest, IncludingThisComputerAsksFirst) {
    // The provider is left at its default, webdav, which the refused questions below must not
    // change.
    AppSettings s;
    s.lanHubServeEnabled = true;
    s.lanHubRepoPath = dir.filePath(QStringLiteral("hubrepo"));
    open(s);
    ASSERT_TRUE(find("hubSelfInclude"));
    confirmAnswer = false;
    click("hubSelfInclude");
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(current.syncProvider, QStringLiteral("webdav")) << "Cancel changes nothing";
    confirmAnswer = std::nullopt;
    click("hubSelfInclude");
    EXPECT_EQ(current.syncProvider, QStringLiteral("webdav")) << "a dismissed question changes nothing";
    confirmAnswer = true;
    click("hubSelfInclude");
    // Sync on this computer then goes straight to the hub's own folder as a local folder, not over
    // the network.
    EXPECT_EQ(current.syncProvider, QStringLiteral("local_folder"));
    EXPECT_EQ(current.localFolderPath, dir.filePath(QStringLiteral("hubrepo")));
    ASSERT_TRUE(test::waitUntil([&] { return find("hubSelfIncluded") != nullptr; }));
    EXPECT_FALSE(find("hubSelfInclude"));
}

TEST_F(LanHubBlockTest, RunningHubShowsBlockedFoldersAddressAndCopiesItsIdentifier) {
    const QString repo = dir.filePath(QStringLiteral("hubrepo"));
    // live1 holds a .keyguard folder and live2 an index.json.enc file, and either is enough to
    // block a folder. The empty vaultA adds nothing, so the callout counts 2.
    ASSERT_TRUE(QDir().mkpath(repo + QStringLiteral("/live1/.keyguard")));
    ASSERT_TRUE(QDir().mkpath(repo + QStringLiteral("/live2")));
    QFile live(repo + QStringLiteral("/live2/index.json.enc"));
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    live.close();
    ASSERT_TRUE(QDir().mkpath(repo + QStringLiteral("/vaultA")));
    AppSettings s;
    s.lanHubServeEnabled = true;
    s.lanHubRepoPath = repo;
    // The hub runs before the block is opened, so the block has to show a state it didn't bring
    // about.
    test::wait(service->applySettings(s));
    ASSERT_TRUE(service->isRunning());
    open(s);
    ASSERT_TRUE(find("hubBlockedFolders"));
    EXPECT_TRUE(calloutText("hubBlockedFoldersText").startsWith(QStringLiteral("2 folder(s) in the sync repository")));
    EXPECT_LT(find("hubBlockedFolders")->y(), find("hubServing")->y());
    const LanHubStatus status = service->status().value();
    EXPECT_EQ(text("hubServing"), QStringLiteral("Serving · 127.0.0.1:") + QString::number(*status.port));
    EXPECT_EQ(text("hubIdentifier"), own.fingerprint());
    // Whether the folder holds vaults is found out after opening, so the button can't be expected
    // at once.
    ASSERT_TRUE(test::waitUntil([&] { return block->repoHasVaults(); }));
    EXPECT_TRUE(find("hubOpenOtherVault"));
    click("hubOpenOtherVault");
    EXPECT_EQ(openRequests, 1);

    click("hubCopyIdentifier");
    EXPECT_EQ(QApplication::clipboard()->text(), own.fingerprint());
    // The button says "Copied" straight after the click and returns to "Copy" on its own, for
    // which the next check allows five seconds.
    EXPECT_EQ(find<QPushButton>("hubCopyIdentifier")->text(), QStringLiteral("Copied"));
    ASSERT_TRUE(test::waitUntil([&] { return find<QPushButton>("hubCopyIdentifier") &&
                                             find<QPushButton>("hubCopyIdentifier")->text() == QStringLiteral("Copy"); },
                                5s));
}

TEST_F(LanHubBlockTest, TheHubConnectionFollowsTheSyncStatus) {
    open(hubProvider());
    // The rows run in order on one block, so each also checks that the state before it is cleared.
    // A null `shown` means that neither the line nor the callout may be visible.
    const struct {
        std::function<void()> set;
        const char *shown;
        const char *text;
    } cases[] = {
        {[&] { syncStatus.setHubOffNetwork(std::nullopt); }, "hubLeftNetworkText",
         "You've left the hub's network. Your edits are still saved on this device and will sync automatically once "
         "you're back."},
        {[&] { syncStatus.setHubOffline(std::nullopt); }, "hubConnectionLine", "Local Sync · Hub offline"},
        {[&] { syncStatus.setSynced(); }, "hubConnectionLine", "Local Sync · Hub online"},
        {[&] { syncStatus.setError(QStringLiteral("boom")); }, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        c.set();
        settle();
        if (c.shown) {
            // The expected texts hold a middle dot, which is not ASCII, so they are read as UTF-8.
            // Lines without an accessible name are compared by their label text.
            EXPECT_EQ(calloutText(c.shown), QString::fromUtf8(c.text));
        } else {
            EXPECT_FALSE(find("hubConnectionLine"));
            EXPECT_FALSE(find("hubLeftNetwork"));
        }
    }
    // Another provider: the connecting section and its status are gone.
    syncStatus.setSynced();
    block->setSettings(AppSettings());
    settle();
    EXPECT_FALSE(find("hubConnectionLine"));
}

TEST_F(LanHubBlockTest, AFailedStartShowsOnlyItsFailure) {
    AppSettings s;
    s.lanHubServeEnabled = true;
    s.lanHubRepoPath = vault; // the vault itself: the hub refuses to start
    // The failure is in the service status before the block opens, so it has to be shown from the
    // stored status and not from a live event.
    test::wait(service->applySettings(s));
    ASSERT_FALSE(service->isRunning());
    ASSERT_TRUE(service->status().value().failure.has_value());
    open(s);
    ASSERT_TRUE(find("hubStartFailure"));
    // The number is taken from the status itself, so the test doesn't fix which failure the
    // service reports.
    EXPECT_EQ(calloutText("hubStartFailureText"),
              QStringLiteral("failure #%1").arg(int(*service->status().value().failure)));
    EXPECT_FALSE(find("hubServing"));
    EXPECT_FALSE(find("hubNotServing"));
    EXPECT_TRUE(find<QCheckBox>("hubServeSwitch")->isChecked()) << "the switch stays on";
}

} // namespace
