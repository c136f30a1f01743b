// The pair dialog over the transfer service with a fake local-network receiver: which
// devices it lists, when "Pair" is enabled, a refused code, and a pairing that stores the
// device without sending anything.
#include "views/nearby/nearby_pair_dialog.h"

#include "nearby_fakes.h"

#include <QLineEdit>

using namespace zd;
using namespace zd::test_nearby;

namespace {

// Drives the pair dialog with clicks and keystrokes against fake "lan" and "mpc" transports. A
// dialog test starts showNearbyPairDialog, keeps the returned task, and polls until the dialog is
// in the window. Where scanning works, peers then enter through the fake scanner's report call.
// The task yields the paired device, or nothing after a cancel, so it is awaited only once the
// closing click has been made. The rule that enables the button is also checked alone, without a
// window.
struct PairDialogTest : NearbyScreenFixture {
    NearbyPairDialog *dialogIn(QWidget *root) { return root->findChild<NearbyPairDialog *>(); }
    QStringList rows(NearbyPairDialog *d) {
        QStringList out;
        for (QPushButton *row : d->findChildren<QPushButton *>(QStringLiteral("nearbyPairDeviceRow")))
            out << row->findChild<QLabel *>(QStringLiteral("nearbyPairDeviceName"))->text() +
                       (row->property("selected").toBool() ? QStringLiteral(" *") : QString());
        return out;
    }
};

TEST(NearbyPairRule, CanPairNow) {
    // Blank codes count as missing, since three spaces give false, but length is not checked: "1"
    // and " 12 " both pass. A running pairing blocks the button even with a device and a code.
    struct Case {
        bool selected;
        bool pairing;
        const char *code;
        bool expected;
    } cases[] = {
        {false, false, "123456", false}, {true, false, "   ", false}, {true, true, "123456", false},
        {true, false, "1", true},        {true, false, " 12 ", true}, {true, false, "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(canPairNow(c.selected, c.pairing, QString::fromLatin1(c.code)), c.expected) << c.code;
}

TEST_F(PairDialogTest, PairsWithTheChosenDeviceWithoutSending) {
    // The same fingerprint reachable both ways: a lan peer that carries its mpc twin as fallback.
    NearbyPeer both = peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("alpha"));
    both.fallback = std::make_shared<const NearbyPeer>(
        peer(QStringLiteral("mpc"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("alpha")));
    auto task = showNearbyPairDialog(&window, service);
    NearbyPairDialog *d = nullptr;
    // Both scanners must exist before the report calls below dereference them. The predicate also
    // assigns d, so it is valid from here on.
    ASSERT_TRUE(test::waitUntil([&] { return (d = dialogIn(&window)) && lan->lastScanner && mpc->lastScanner; }));
    EXPECT_TRUE(find<QLabel>(d, "nearbyPairNoDevices"));
    lan->lastScanner->report({both, peer(QStringLiteral("lan"), QStringLiteral("2222222222222222"), QStringLiteral("Zeta"))});
    mpc->lastScanner->report({peer(QStringLiteral("mpc"), QStringLiteral("3333333333333333"), QStringLiteral("Link only")),
                              peer(QStringLiteral("mpc"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("alpha"))});
    ASSERT_TRUE(test::waitUntil([&] { return !d->listedPeers().isEmpty(); }));
    // Four reports give two rows: "Link only", seen just over mpc, is left out, and alpha appears
    // once. Zeta comes first although alpha was reported first, as "Z" has a lower character code
    // than "a".
    EXPECT_EQ(rows(d), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha")}));
    auto *pairButton = find<QPushButton>(d, "nearbyPairSubmit");
    auto *code = find<QLineEdit>(d, "nearbyPairCodeField");
    EXPECT_FALSE(pairButton->isEnabled());
    EXPECT_FALSE(code->isVisible()) << "no code field before a device is chosen";

    ASSERT_TRUE(click(d, "nearbyPairDeviceRow", 1));
    EXPECT_EQ(rows(d), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha *")}));
    ASSERT_TRUE(code->isVisible());
    QTest::keyClicks(code, QStringLiteral("   "));
    EXPECT_FALSE(pairButton->isEnabled());
    code->clear();
    QTest::keyClicks(code, QStringLiteral("ab12345678"));
    EXPECT_EQ(code->text(), QStringLiteral("ab1234")) << "six characters of any kind";
    EXPECT_TRUE(pairButton->isEnabled());

    // A wrong code: the error under the field, the dialog ready for another try.
    QTest::keyClick(code, Qt::Key_Return);
    auto *error = find<QLabel>(d, "nearbyPairError");
    // The label is looked up before the refusal arrives, so the wait polls its visibility and not
    // its existence.
    ASSERT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Pairing failed: "))) << error->text().toStdString();
    EXPECT_TRUE(error->text().contains(QStringLiteral("bad_pin"))) << error->text().toStdString();
    EXPECT_TRUE(d->selected().has_value());
    EXPECT_EQ(code->text(), QStringLiteral("ab1234"));
    EXPECT_FALSE(d->pairing());

    // The field is already full with six characters, so without this clear the right code could
    // not be typed.
    code->clear();
    QTest::keyClicks(code, receiver.pin);
    EXPECT_TRUE(error->isVisible()) << "the error stays while the code is edited";
    ASSERT_TRUE(click(d, "nearbyPairSubmit"));
    const std::optional<TrustedDevice> device = test::wait(std::move(task));
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->fingerprint, receiver.fullFingerprint);
    EXPECT_TRUE(test::wait(trust->find(receiver.fullFingerprint)).has_value());
    // One attempt with the wrong code through Return, one with the right code through the button.
    EXPECT_EQ(lan->pairCount, 2);
    EXPECT_EQ(lan->sendCount + mpc->sendCount, 0) << "pairing sends nothing";
    EXPECT_TRUE(rendered.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return dialogIn(&window) == nullptr; }));
}

TEST_F(PairDialogTest, CancelAnswersNothingAndDisposesTheScanner) {
    auto task = showNearbyPairDialog(&window, service);
    NearbyPairDialog *d = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (d = dialogIn(&window)) && lan->lastScanner; }));
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("2222222222222222"), QStringLiteral("Zeta"))});
    ASSERT_TRUE(test::waitUntil([&] { return !d->listedPeers().isEmpty(); }));
    ASSERT_TRUE(click(d, "nearbyPairCancel"));
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    // Disposal may finish after the task has answered, so it is polled. Exactly one disposal is
    // expected.
    EXPECT_TRUE(test::waitUntil([&] { return lan->scannerDisposals == 1; }));
    EXPECT_EQ(lan->pairCount, 0);
}

TEST_F(PairDialogTest, ScanThatCannotStartSaysSo) {
    // Both transports have to fail here, which leaves the dialog no scanner at all.
    lan->scanFails = true;
    mpc->scanFails = true;
    auto task = showNearbyPairDialog(&window, service);
    NearbyPairDialog *d = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (d = dialogIn(&window)) && find<QLabel>(d, "nearbyPairScanFailed"); }));
    // Cancel must still work after a failed scan, because only closing the dialog completes the
    // task awaited next.
    ASSERT_TRUE(click(d, "nearbyPairCancel"));
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
}

} // namespace
