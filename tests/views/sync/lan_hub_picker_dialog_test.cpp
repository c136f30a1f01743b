// The hub picker over the real hub scanner, an in-process DNS-SD on which test hubs are
// announced, and a trust store in a temporary folder: only paired hubs are offered, sorted
// by name, choosing yields the paired fingerprint with the address, and no discovery
// outlives the dialog.
#include "views/sync/lan_hub_picker_dialog.h"

#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_trust_store.h"
#include "l10n/localization_scope.h"
#include "support/nearby_loopback_dnssd.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// The loopback DNS-SD, counting the browses that run; optionally refusing to browse.
class HubPickerDnsSd final : public NearbyDnsSd {
public:
    // Wraps a loopback browse and keeps the owner's runningBrowses in step with its own running
    // flag. A browse adds at most one to the count however often it is stopped.
    struct Browse final : NearbyDnsSdBrowse {
        Browse(HubPickerDnsSd *o, std::unique_ptr<NearbyDnsSdBrowse> i) : owner(o), inner(std::move(i)) {}
        // A browse dropped without an explicit stop still leaves the count, because destruction
        // goes through stop().
        ~Browse() override { stop(); }
        // The refusal is thrown before the flag and the counter change, so a browse that fails to
        // start is not counted and its later stop() subtracts nothing.
        void start(std::function<void(const NearbyDnsSdEvent &)> onEvent) override {
            if (owner->browseFails)
                throw ZdError(QStringLiteral("no multicast on this network"));
            running = true;
            ++owner->runningBrowses;
            inner->start(std::move(onEvent));
        }
        void resolve(const NearbyServiceRecord &service) override { inner->resolve(service); }
        void stop() override {
            // The flag makes a repeated stop harmless to the count: an explicit stop takes it from
            // 1 to 0, and the destructor's stop then leaves it at 0.
            if (running) {
                running = false;
                --owner->runningBrowses;
            }
            inner->stop();
        }
        // Not owned; the HubPickerDnsSd must outlive the browses it hands out, as they write to
        // its counter on stopping.
        HubPickerDnsSd *owner;
        std::unique_ptr<NearbyDnsSdBrowse> inner;
        bool running = false;
    };
    std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &type) override {
        return std::make_unique<Browse>(this, loopback.createBrowse(type));
    }
    // Advertisers come from the same loopback object as the browses, which is how an announced hub
    // reaches the scanner. They are not counted.
    std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() override { return loopback.createAdvertiser(); }

    test::LoopbackDnsSd loopback;
    // Read when a browse starts, not when it is created, so a test sets it before opening the
    // dialog.
    bool browseFails = false;
    int runningBrowses = 0;
};

// Fixture joining the picker to a trust store and a counting DNS-SD. Tests arrange the network
// with announceHub and the pairings with pair, open the dialog with sources(), and read the result
// from its visible widgets and from runningBrowses.
class LanHubPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        ASSERT_TRUE(dir.isValid());
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Broadcasts are dropped first, while the DNS-SD they were built on is still there.
    void TearDown() override {
        broadcasts.clear();
        S::resetForTesting();
    }

    // Supplies what the dialog needs to start: an identity that is ready at once, and a factory
    // for real scanners bound to this fixture's trust store and DNS-SD.
    LanHubPickerSources sources() {
        LanHubPickerSources s;
        s.identity = [this]() -> QCoro::Task<NearbyDeviceIdentity> {
            NearbyDeviceIdentity copy = own;
            co_return copy;
        };
        s.makeScanner = [this](QString prefix) {
            // Counted so that a test can tell when the dialog code has got past loading the
            // identity.
            ++scannersMade;
            return std::make_unique<sync::LanHubScanner>(prefix, trust.get(), &dnsSd);
        };
        return s;
    }
    // A hub announced on the network by a device with this fingerprint.
    void announceHub(const QString &fingerprint, const QString &advertisedName, quint16 port) {
        auto broadcast = std::make_unique<NearbyBroadcast>(&dnsSd);
        // The announcement carries the first 16 characters of the 64-character fingerprint, so a
        // picked hub's full fingerprint has to come from the trust store.
        test::wait(broadcast->start(advertisedName, fingerprint.left(16), port, QStringLiteral("sync")));
        broadcasts.push_back(std::move(broadcast));
    }
    void pair(const QString &fingerprint, const QString &name) {
        test::wait(trust->add(TrustedDevice::paired(fingerprint, QStringLiteral("cert"), name, QStringLiteral("linux"),
                                                    QDateTime::currentDateTime())));
    }
    LanHubPickerDialog *dialog() { return window.findChild<LanHubPickerDialog *>(); }
    // Visible rows in the order findChildren returns them, which the tests take as display order;
    // empty while there is no dialog.
    QList<QPushButton *> rows() {
        QList<QPushButton *> out;
        if (dialog())
            for (QPushButton *b : dialog()->findChildren<QPushButton *>(QStringLiteral("hubPickerRow")))
                if (b->isVisible())
                    out << b;
        return out;
    }
    // Checks visibility and not mere existence, because a label that is present but hidden does
    // not count as shown.
    bool shows(const char *name) {
        if (!dialog())
            return false;
        for (QLabel *l : dialog()->findChildren<QLabel *>(QString::fromLatin1(name)))
            if (l->isVisible())
                return true;
        return false;
    }

    std::unique_ptr<QObject> l10nRoot;
    QTemporaryDir dir;
    std::unique_ptr<NearbyTrustStore> trust;
    HubPickerDnsSd dnsSd;
    std::vector<std::unique_ptr<NearbyBroadcast>> broadcasts;
    NearbyDeviceIdentity own = NearbyDeviceIdentity::generate();
    int scannersMade = 0;
    QWidget window;
};

TEST_F(LanHubPickerTest, OffersPairedHubsByNameAndYieldsTheChosenOne) {
    const QString studio = QStringLiteral("5a").repeated(32);
    const QString attic = QStringLiteral("a7").repeated(32);
    const QString stranger = QStringLiteral("0e").repeated(32);
    // Studio is paired and announced before Attic, so the expected order, Attic then Studio,
    // cannot arise from either sequence by accident.
    pair(studio, QStringLiteral("Studio"));
    pair(attic, QStringLiteral("Attic"));
    auto task = showLanHubPickerDialog(&window, sources());
    // The scanner appears after the identity has loaded; before that the dialog is in its looking
    // state, not the empty one checked next.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->scanner(); }));
    EXPECT_TRUE(shows("hubPickerNoneFound")) << "the empty-list text until a paired hub resolves";
    // The advertised name differs from the paired one on purpose: rows and result must carry
    // "Studio", not "studio-box".
    announceHub(studio, QStringLiteral("studio-box"), 47833);
    announceHub(attic, QStringLiteral("attic-box"), 47900);
    announceHub(stranger, QStringLiteral("not mine"), 47901);
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 2; }));
    QStringList names, addresses;
    for (QPushButton *row : rows()) {
        names << row->findChild<QLabel *>(QStringLiteral("hubPickerRowName"))->text();
        addresses << row->findChild<QLabel *>(QStringLiteral("hubPickerRowAddress"))->text();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Attic"), QStringLiteral("Studio")}));
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("127.0.0.1:47900"), QStringLiteral("127.0.0.1:47833")}));

    // A tap outside does not close it.
    QTest::mouseClick(DialogRoute::of(dialog()), Qt::LeftButton, {}, QPoint(3, 3));
    QApplication::processEvents();
    ASSERT_TRUE(dialog());

    // Index 1 is Studio after sorting, hence port 47833 in the result below.
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    const std::optional<sync::LanHubCandidate> hub = test::wait(std::move(task));
    ASSERT_TRUE(hub.has_value());
    EXPECT_EQ(hub->fingerprint, studio);
    EXPECT_EQ(hub->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hub->port, 47833);
    EXPECT_EQ(hub->name, QStringLiteral("Studio"));
    // Waited for instead of checked at once, as the task's result may arrive before the browse has
    // been torn down.
    EXPECT_TRUE(test::waitUntil([&] { return dnsSd.runningBrowses == 0; })) << "discovery ends with the dialog";
}

TEST_F(LanHubPickerTest, OnlyUnpairedHubsShowTheEmptyTextAndCancelYieldsNothing) {
    // Announced before the dialog opens, so the hub is already on the network when the browse
    // starts.
    announceHub(QStringLiteral("0e").repeated(32), QStringLiteral("not mine"), 47901);
    auto task = showLanHubPickerDialog(&window, sources());
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->scanner() && dnsSd.runningBrowses == 1; }));
    // That no row appears cannot be waited for as a condition, so this leaves a short time in
    // which a wrong one could turn up.
    QTest::qWait(20);
    EXPECT_TRUE(shows("hubPickerNoneFound"));
    EXPECT_TRUE(rows().isEmpty());
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubPickerCancel")), Qt::LeftButton);
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    EXPECT_TRUE(test::waitUntil([&] { return dnsSd.runningBrowses == 0; }));
}

TEST_F(LanHubPickerTest, ABrowseThatCannotStartSaysSo) {
    dnsSd.browseFails = true;
    auto task = showLanHubPickerDialog(&window, sources());
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->scanFailed(); }));
    EXPECT_TRUE(shows("hubPickerScanFailed"));
    // A failed scan must not also claim that no hubs were found; the two texts exclude each other.
    EXPECT_FALSE(shows("hubPickerNoneFound"));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubPickerCancel")), Qt::LeftButton);
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
}

TEST_F(LanHubPickerTest, ClosingWhileTheIdentityLoadsLeavesNoDiscovery) {
    // A gate shared with the identity coroutine: the load stays pending until the test sets it to
    // true, which makes room to close the dialog in between.
    auto released = std::make_shared<bool>(false);
    LanHubPickerSources s = sources();
    s.identity = [this, released]() -> QCoro::Task<NearbyDeviceIdentity> {
        while (!*released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        NearbyDeviceIdentity copy = own;
        co_return copy;
    };
    auto task = showLanHubPickerDialog(&window, s);
    ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shows("hubPickerLooking"));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubPickerCancel")), Qt::LeftButton);
    // The task ends while the identity is still loading, so cancelling does not wait for the load.
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    *released = true;
    // The scanner is made even though the dialog has gone. Waiting for it proves that the pending
    // load went on to that point; without it the zero below could merely mean that nothing had
    // happened yet.
    ASSERT_TRUE(test::waitUntil([&] { return scannersMade == 1; }));
    // Leaves time for a browse to start wrongly before the count is read.
    QTest::qWait(30);
    EXPECT_EQ(dnsSd.runningBrowses, 0);
}

} // namespace
