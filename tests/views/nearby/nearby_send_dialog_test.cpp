// The send dialog over the transfer service with a fake local-network receiver, driven with
// mouse clicks and typed keys: the device list, the pairing code, the phases of a send, its
// result, the receiver's lockout after wrong codes, cancelling and the error messages.
#include "views/nearby/nearby_dialog_common.h"
#include "views/nearby/nearby_send_dialog.h"

#include "nearby_fakes.h"

#include <QLineEdit>
#include <QProgressBar>

using namespace zd;
using namespace zd::test_nearby;

namespace {

// Walks the send dialog through its stages, from the device list through code entry and sending to
// done or error, and back to the list. open() builds the dialog and waits for the lan scanner,
// after which a test reports peers and clicks a tile. An unpaired peer leads to code entry first,
// while a peer whose fingerprint is in the trust store goes straight to sending. The fake
// transport parks a successful upload at lan->gate, which lets a test look at the progress,
// release it with give(true) or cancel it. Setting lan->failCode makes the send end in an error.
struct SendDialogTest : NearbyScreenFixture {
    NearbySendDialog *dialog = nullptr;
    int shares = 0;

    // The ids and titles are parallel lists, and the defaults make a send of two notes. The helper
    // returns void because the ASSERT macros need that.
    void open(QStringList ids = {QStringLiteral("n1"), QStringLiteral("n2")},
              QStringList titles = {QStringLiteral("Groceries"), QStringLiteral("Trip")}) {
        dialog = new NearbySendDialog(
            service, ids, titles,
            [this]() -> QCoro::Task<void> {
                ++shares;
                co_return;
            },
            NearbySendPresentation::dialog, &window);
        dialog->setGeometry(0, 0, 480, 600);
        dialog->show();
        ASSERT_TRUE(test::waitUntil([&] { return lan->lastScanner && find<QLabel>(dialog, "nearbySendSearching"); }));
    }
    // One line per tile, in the form "name | status | badge", so that order, pairing state and
    // transport are compared at once.
    QStringList tileNames() {
        QStringList out;
        for (QPushButton *tile : dialog->findChildren<QPushButton *>(QStringLiteral("nearbyDeviceTile")))
            out << tile->findChild<QLabel *>(QStringLiteral("nearbyDeviceName"))->text() + QStringLiteral(" | ") +
                       tile->findChild<QLabel *>(QStringLiteral("nearbyDeviceStatus"))->text() + QStringLiteral(" | ") +
                       tile->findChild<QLabel *>(QStringLiteral("nearbyDeviceBadge"))->text();
        return out;
    }
    // Types key by key instead of setting the text, so that the field's own filter and length
    // limit apply. The text is added to what the field already holds.
    void typePin(const QString &keys) {
        auto *field = find<QLineEdit>(dialog, "nearbySendPinField");
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, keys);
    }
    void pressEnterInPin() {
        auto *field = find<QLineEdit>(dialog, "nearbySendPinField");
        ASSERT_TRUE(field);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    // Stage changes follow asynchronous work, so this polls for the stage. It returns false if the
    // stage is not reached in time.
    bool at(SendStage stage) {
        return test::waitUntil([&] { return dialog->stage() == stage; });
    }
};

TEST_F(SendDialogTest, ListsPeersAsksForTheCodeFollowsTheSendAndShowsTheResult) {
    open();
    EXPECT_EQ(lan->scannerPrefix, identity.fingerprintPrefix());
    EXPECT_EQ(textOf(dialog, "nearbySendSubtitle"), QStringLiteral("2 notes"));
    EXPECT_TRUE(find<QLabel>(dialog, "nearbySendNoDevices"));

    // One paired peer (advertising a prefix of a stored fingerprint), two unpaired ones.
    test::wait(trust->add(TrustedDevice::paired(QStringLiteral("77").repeated(32), QStringLiteral("cert"),
                                                QStringLiteral("Old"), QStringLiteral("linux"),
                                                QDateTime::currentDateTime())));
    // The device was stored after the first dialog opened, so a new dialog is opened to list peers
    // with it. open() overwrites the pointer, which is why the old dialog is disposed of first.
    dialog->deleteLater();
    settle();
    open();
    // The third peer advertises sixteen 7s, the start of the stored fingerprint of sixty-four, and
    // so counts as paired.
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("alpha")),
                              peer(QStringLiteral("lan"), QStringLiteral("1111111111111111"), QStringLiteral("Zeta")),
                              peer(QStringLiteral("lan"), QStringLiteral("7777777777777777"), QStringLiteral("zz paired"))});
    settle();
    // Paired devices come first, although "zz paired" was reported last and its name would sort
    // last. Within the unpaired ones, "Zeta" precedes "alpha" because capitals have lower
    // character codes.
    EXPECT_EQ(tileNames(), (QStringList{QStringLiteral("zz paired | Online · Paired | Wi-Fi"),
                                        QStringLiteral("Zeta | Online · Needs pairing code | Wi-Fi"),
                                        QStringLiteral("alpha | Online · Needs pairing code | Wi-Fi")}));
    EXPECT_TRUE(find<QPushButton>(dialog, "nearbySendShareFile"));

    // Tapping the unpaired "alpha" asks for its code: an empty field, no refusal.
    ASSERT_TRUE(click(dialog, "nearbyDeviceTile", 2));
    ASSERT_TRUE(at(SendStage::pinEntry));
    EXPECT_EQ(lan->sendCount, 0) << "no code: the service asks for pairing before the transport";
    EXPECT_EQ(textOf(dialog, "nearbySendPinPrompt"),
              QStringLiteral("First send to “alpha”. Enter the 6-digit pairing code shown on their receive panel:"));
    EXPECT_FALSE(find<QWidget>(dialog, "nearbySendPinRefused"));

    // Letters and a seventh digit are refused; five digits submit nothing.
    typePin(QStringLiteral("48a29"));
    // The letter was dropped, so the field holds "4829", too short to submit, and the stage stays
    // where it was.
    ASSERT_TRUE(click(dialog, "nearbySendPinSubmit"));
    EXPECT_EQ(dialog->stage(), SendStage::pinEntry);
    typePin(QStringLiteral("137"));
    // Of "137" only 1 and 3 still fit: "4829" becomes "482913" and the 7 is refused.
    EXPECT_EQ(find<QLineEdit>(dialog, "nearbySendPinField")->text(), QStringLiteral("482913"));
    pressEnterInPin();

    // The send waits in the upload: the phase line, the fraction and the sizes.
    ASSERT_TRUE(test::waitUntil([&] { return lan->gate.has_value(); }));
    ASSERT_EQ(dialog->stage(), SendStage::sending);
    EXPECT_EQ(textOf(dialog, "nearbySendStatus"), QStringLiteral("Sending…"));
    EXPECT_EQ(textOf(dialog, "nearbySendCaption"), QStringLiteral("1.5 KB / 3.0 MB"));
    auto *bar = find<QProgressBar>(dialog, "nearbySendProgress");
    ASSERT_TRUE(bar);
    // A step is a tenth of a percent. 1536 of 3145728 bytes comes to about 0.49 steps, which shows
    // as 0.
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 0); // 1536 of 3 MiB rounds to 0.05 %
    EXPECT_EQ(rendered, (QList<QStringList>{{QStringLiteral("n1"), QStringLiteral("n2")}}));

    lan->gate->give(true);
    ASSERT_TRUE(at(SendStage::done));
    // The result names the receiver "Desk", while the tile keeps the advertised name "alpha".
    EXPECT_EQ(textOf(dialog, "nearbySendDoneText"), QStringLiteral("Sent to “Desk” (2 imported, 1 skipped)"));
    EXPECT_TRUE(test::wait(trust->find(receiver.fullFingerprint)).has_value());

    // Back on the list the device now shows as paired, and a second send needs no code.
    ASSERT_TRUE(click(dialog, "nearbySendAgain"));
    ASSERT_EQ(dialog->stage(), SendStage::deviceList);
    EXPECT_EQ(tileNames().first(), QStringLiteral("alpha | Online · Paired | Wi-Fi"));
    // The gate of the first send still has a value. Without the reset, the wait below would
    // succeed at once, before the second send had reached the upload.
    lan->gate.reset();
    ASSERT_TRUE(click(dialog, "nearbyDeviceTile", 0));
    ASSERT_TRUE(test::waitUntil([&] { return lan->gate.has_value(); }));
    // The tap that led to code entry never reached the transport, so only the two real sends are
    // counted.
    EXPECT_EQ(lan->sendCount, 2);
    lan->gate->give(true);
    ASSERT_TRUE(at(SendStage::done));
}

TEST_F(SendDialogTest, ThreeWrongCodesShowTheAttemptsLeftThenTheLockout) {
    open({QStringLiteral("n1")}, {QStringLiteral("Groceries")});
    // A single note is shown by its title, where several are shown as a count.
    EXPECT_EQ(textOf(dialog, "nearbySendSubtitle"), QStringLiteral("Groceries"));
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("Desk"))});
    settle();
    ASSERT_TRUE(click(dialog, "nearbyDeviceTile"));
    ASSERT_TRUE(at(SendStage::pinEntry));

    // The receiver allows three attempts. The first two wrong codes stay in code entry with a
    // remaining count of 2 and then 1, and the third ends in the error stage.
    const QStringList expected = {QStringLiteral("Incorrect pairing code. 2 attempts left."),
                                  QStringLiteral("Incorrect pairing code. 1 attempts left.")};
    for (const QString &text : expected) {
        typePin(QStringLiteral("000000"));
        ASSERT_TRUE(click(dialog, "nearbySendPinSubmit"));
        ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(dialog, "nearbySendPinRefused"); }));
        EXPECT_EQ(textOf(dialog, "nearbySendPinRefusedText"), text);
        // A refusal empties the field. Otherwise the next six digits typed would find it full.
        EXPECT_TRUE(find<QLineEdit>(dialog, "nearbySendPinField")->text().isEmpty());
    }
    typePin(QStringLiteral("000000"));
    ASSERT_TRUE(click(dialog, "nearbySendPinSubmit"));
    ASSERT_TRUE(at(SendStage::error));
    EXPECT_EQ(textOf(dialog, "nearbySendErrorText"),
              QStringLiteral("Too many incorrect pairing codes. The receiver needs to close and reopen their receive panel "
                             "before trying again."));
    // Even the right code is refused now, until the receiver reopens its panel.
    ASSERT_TRUE(click(dialog, "nearbySendBackToList"));
    ASSERT_TRUE(click(dialog, "nearbyDeviceTile"));
    // The dialog does not remember the lockout: the tile asks for a code as usual, and the refusal
    // comes after submitting.
    ASSERT_TRUE(at(SendStage::pinEntry));
    typePin(receiver.pin);
    ASSERT_TRUE(click(dialog, "nearbySendPinSubmit"));
    ASSERT_TRUE(at(SendStage::error));
    // The right code was typed, yet nothing may be stored for a receiver that refused it.
    EXPECT_FALSE(test::wait(trust->find(receiver.fullFingerprint)).has_value());
}

TEST_F(SendDialogTest, CancelDuringTheUploadReturnsToTheListWithoutAMessage) {
    // Pairing the receiver beforehand skips code entry, so the tap on the tile starts the upload
    // directly.
    test::wait(trust->add(TrustedDevice::paired(receiver.fullFingerprint, QStringLiteral("cert"), QStringLiteral("Desk"),
                                                QStringLiteral("linux"), QDateTime::currentDateTime())));
    open();
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("Desk"))});
    settle();
    ASSERT_TRUE(click(dialog, "nearbyDeviceTile"));
    // Waiting for the gate makes sure the cancel hits a running upload. The gate is never
    // released, so the send can only end through the cancel.
    ASSERT_TRUE(test::waitUntil([&] { return lan->gate.has_value(); }));
    EXPECT_TRUE(dialog->sendRunning());
    ASSERT_TRUE(click(dialog, "nearbySendCancel"));
    ASSERT_TRUE(at(SendStage::deviceList));
    EXPECT_FALSE(dialog->sendRunning());
    // Cancelling is the user's own choice and is not reported as an error.
    EXPECT_FALSE(find<QWidget>(dialog, "nearbySendError"));
    EXPECT_EQ(tileNames().size(), 1);
}

TEST_F(SendDialogTest, ProtocolErrorsShowTheirMessages) {
    // Maps the codes a receiver may answer with to the text shown. bad_request gets the general
    // connection message.
    struct Case {
        const char *code;
        const char *message;
    } cases[] = {
        {"rejected", "The receiver declined this transfer."},
        {"timeout", "The receiver is busy (possibly receiving something else). Try again shortly."},
        {"too_large", "The content exceeds the 512MB limit. Use Export → Notes Package (.qxn) and share the file instead."},
        {"import_failed", "Import failed on the receiving device (their vault was not changed). Please try again."},
        {"bad_request", "Connection failed. Make sure the receive panel is still open on the other device and both are on "
                        "the same network, then retry."},
    };
    test::wait(trust->add(TrustedDevice::paired(receiver.fullFingerprint, QStringLiteral("cert"), QStringLiteral("Desk"),
                                                QStringLiteral("linux"), QDateTime::currentDateTime())));
    open();
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("Desk"))});
    settle();
    for (const Case &c : cases) {
        // Set before the tap, as the send reads it while running. The peer is reported once, and
        // going back to the list at the end of each round brings its tile back for the next code.
        lan->failCode = QString::fromLatin1(c.code);
        ASSERT_TRUE(click(dialog, "nearbyDeviceTile")) << c.code;
        ASSERT_TRUE(at(SendStage::error)) << c.code;
        EXPECT_EQ(textOf(dialog, "nearbySendErrorText"), QString::fromUtf8(c.message)) << c.code;
        ASSERT_TRUE(click(dialog, "nearbySendBackToList"));
    }
}

TEST_F(SendDialogTest, ScanThatCannotStartShowsOnlyTheDiscoveryCallout) {
    lan->scanFails = true;
    mpc->scanFails = true;
    // open() cannot be used here, as it waits for a scanner and the searching label, and neither
    // appears when scanning fails. The empty braces pass no share action.
    dialog = new NearbySendDialog(service, {QStringLiteral("n1")}, {QStringLiteral("A")}, {},
                                  NearbySendPresentation::dialog, &window);
    dialog->show();
    ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(dialog, "nearbySendDiscoveryError"); }));
    // The fixed hint comes first, then a line break and the transport's own reason, "no
    // multicast".
    EXPECT_EQ(textOf(dialog, "nearbySendDiscoveryErrorText"),
              QStringLiteral("Device discovery is unavailable (Linux requires avahi-daemon).\nno multicast"));
    EXPECT_FALSE(find<QWidget>(dialog, "nearbySendShareFile"));
}

TEST_F(SendDialogTest, ShareAsFileRunsTheCallersAction) {
    open();
    ASSERT_TRUE(click(dialog, "nearbySendShareFile"));
    // The action is a coroutine started by the click, so the counter is polled. One click has to
    // run it exactly once.
    EXPECT_TRUE(test::waitUntil([&] { return shares == 1; }));
}

TEST(NearbySendBytes, FormatsInBinaryUnits) {
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MiB, so it stays in KB
    // and rounds up to "1024.0 KB". Bytes have no decimals, KB and MB have one, and GB has two.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},         {1024, "1.0 KB"},          {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {3 * 1048576, "3.0 MB"}, {1073741824, "1.00 GB"},
        {2147483648LL, "2.00 GB"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(nearby_ui::formatBytes(n), QString::fromLatin1(text)) << n;
}

} // namespace
