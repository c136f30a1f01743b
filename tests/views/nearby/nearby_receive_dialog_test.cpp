// The receive panel over the transfer service with a fake listener whose offers and payloads
// the test plays as a sender would: the device name and PIN, an offer accepted and imported
// with its counts, an offer declined, a start that fails, closing during a transfer, and a
// pairing begun from the panel.
#include "views/nearby/nearby_pair_dialog.h"
#include "views/nearby/nearby_receive_dialog.h"

#include "nearby_fakes.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>

using namespace zd;
using namespace zd::test_nearby;

namespace {

// Runs the receive panel against a real transfer service whose listener, storage and import are
// replaced by hooks the test controls. open() builds the panel, listening() waits until it is
// ready, and from then on the test acts as the sender by calling onOffer, onProgress and onPayload
// on the fake lan listener, in that order. The offer and payload calls return tasks that stay
// pending until the user's click or the import gate settles them, so they are held while the
// screen is checked and awaited afterwards. The renamed device name travels through storedNames,
// which the panel writes and the service reads back.
struct ReceiveDialogTest : NearbyScreenFixture {
    NearbyReceiveDialog *dialog = nullptr;
    QStringList opened;
    QStringList storedNames;
    QList<QByteArray> imported;
    // Empty until the import hook has been entered, so has_value() tells a test that the import is
    // running and parked.
    std::optional<NearbyOneShot<bool>> importGate;
    bool closeAsked = false;

    void SetUp() override {
        NearbyScreenFixture::SetUp();
        // The last stored name wins. An empty list or an empty last entry yields nullopt, meaning
        // that there is no override.
        service.deviceNameOverride = [this]() -> std::optional<QString> {
            if (storedNames.isEmpty() || storedNames.last().isEmpty())
                return std::nullopt;
            return storedNames.last();
        };
        storedNames << QStringLiteral("Study laptop");
        service.importPackageBytes = [this](QByteArray package) -> QCoro::Task<NearbyPackageImport> {
            imported << package;
            // The local gate and the copy in importGate share one state: give() on the member
            // resumes the co_await on the local one. The copy has to be made before the wait, or
            // the test would have nothing to release.
            const NearbyOneShot<bool> gate;
            importGate = gate;
            co_await gate;
            co_return NearbyPackageImport{3, 2, {QStringLiteral("note-a"), QStringLiteral("note-b"), QStringLiteral("note-c")}};
        };
    }
    void open() {
        // The two callbacks only record what they receive: ids of notes to open, and new device
        // names. Appending to storedNames also changes what deviceNameOverride returns next.
        dialog = new NearbyReceiveDialog(
            service, [this](const QString &id) { opened << id; },
            [this](QString name) -> QCoro::Task<void> {
                storedNames << name;
                co_return;
            },
            &window);
        // The request is only noted and nothing closes the panel, so a test can still inspect it
        // afterwards or delete it itself.
        QObject::connect(dialog, &NearbyReceiveDialog::closeRequested, [this] { closeAsked = true; });
        dialog->setGeometry(0, 0, 480, 640);
        dialog->show();
    }
    // Three things have to agree: the fake has a listener, the service reports listening, and the
    // PIN label has been drawn. Tests dereference lan->listener right after this, so they assert
    // the result first.
    bool listening() {
        return test::waitUntil([&] {
            return lan->listener.has_value() && service.currentStatus().state == NearbyReceiveState::listening &&
                   find<QLabel>(dialog, "nearbyReceivePin");
        });
    }
    // Titles are single letters counted up from A, so offer(2) holds "A" and "B". The size is
    // fixed at 3 MiB (3145728 bytes) whatever the number of notes.
    NearbyOffer offer(int notes) {
        NearbyOffer o;
        o.transferId = QStringLiteral("0123456789abcdef0123456789abcdef");
        o.senderName = QStringLiteral("Phone");
        o.senderPlatform = QStringLiteral("android");
        for (int i = 0; i < notes; ++i)
            o.noteTitles << QString(QChar(u'A' + i));
        o.totalBytes = 3 * 1024 * 1024;
        return o;
    }
};

TEST_F(ReceiveDialogTest, ShowsNameAndPinThenAcceptImportsAndShowsTheCounts) {
    open();
    ASSERT_TRUE(listening());
    ASSERT_TRUE(test::waitUntil([&] { return textOf(dialog, "nearbyReceiveDeviceName") == QStringLiteral("Study laptop"); }));
    // The PIN is read from the service, not from the label, so that the label, the listener and
    // the service can be compared with one another.
    const QString pin = service.currentStatus().pin;
    ASSERT_EQ(pin.size(), 6);
    // The label splits the six digits into two groups of three, as in "012 345".
    EXPECT_EQ(textOf(dialog, "nearbyReceivePin"), pin.left(3) + QLatin1Char(' ') + pin.mid(3));
    EXPECT_EQ(lan->listener->pin, pin) << "the listener checks the PIN the panel shows";

    // A sender's offer appears.
    const NearbyOffer o = offer(5);
    // The task stays pending while the offer is on screen. The button clicked below decides its
    // result: true for accept, false for decline.
    QCoro::Task<bool> decision = lan->listener->onOffer(o);
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyOfferSender"); }));
    EXPECT_EQ(textOf(dialog, "nearbyOfferSender"), QStringLiteral("Phone"));
    EXPECT_EQ(textOf(dialog, "nearbyOfferPaired"), QStringLiteral("New device"));
    EXPECT_EQ(textOf(dialog, "nearbyOfferHeading"), QStringLiteral("wants to send you 5 notes"));
    EXPECT_EQ(textOf(dialog, "nearbyOfferTitles"), QStringLiteral("A、B、C and 5 more"));
    EXPECT_EQ(textOf(dialog, "nearbyOfferSize"), QStringLiteral("3.0 MB"));

    ASSERT_TRUE(click(dialog, "nearbyOfferAccept"));
    EXPECT_TRUE(test::wait(std::move(decision)));

    // The bytes arrive, then the import runs.
    lan->listener->onProgress(1536, o.totalBytes);
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyReceiveProgressHeading"); }));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveProgressHeading"), QStringLiteral("Receiving notes from Phone…"));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveProgressCaption"), QStringLiteral("1.5 KB / 3.0 MB"));
    QCoro::Task<NearbyImportSummary> importing = lan->listener->onPayload(QByteArray("the package"), o);
    // With the import parked at the gate, the "Importing…" texts can be checked without racing
    // against its end.
    ASSERT_TRUE(test::waitUntil([&] { return importGate.has_value(); }));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveProgressHeading"), QStringLiteral("Importing…"));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveProgressCaption"), QStringLiteral("Encrypting into your vault"));
    importGate->give(true);
    const NearbyImportSummary summary = test::wait(std::move(importing));
    // The sender gets just the two counts. The note ids from the import stay on this side, where
    // "Open" uses the first one.
    EXPECT_EQ(summary, (NearbyImportSummary{3, 2}));
    EXPECT_EQ(imported, (QList<QByteArray>{QByteArray("the package")}));
    ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(dialog, "nearbyReceiveDone"); }));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveDoneText"), QStringLiteral("Received 3 notes (2 skipped)"));

    // "Open" closes the panel before the first imported note opens.
    ASSERT_TRUE(click(dialog, "nearbyReceiveOpen"));
    EXPECT_TRUE(closeAsked);
    EXPECT_EQ(opened, QStringList{QStringLiteral("note-a")});
}

TEST_F(ReceiveDialogTest, DeclineRefusesTheOfferAndKeepsListening) {
    open();
    ASSERT_TRUE(listening());
    // Remembered before the offer, to show that declining does not restart the listener under
    // another PIN.
    const QString pin = service.currentStatus().pin;
    QCoro::Task<bool> decision = lan->listener->onOffer(offer(1));
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyOfferHeading"); }));
    EXPECT_EQ(textOf(dialog, "nearbyOfferHeading"), QStringLiteral("wants to send you 1 note"));
    ASSERT_TRUE(click(dialog, "nearbyOfferDecline"));
    EXPECT_FALSE(test::wait(std::move(decision)));
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyReceivePin"); }));
    EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::listening);
    EXPECT_EQ(service.currentStatus().pin, pin) << "the same PIN after a refusal";
    EXPECT_TRUE(imported.isEmpty());
}

TEST_F(ReceiveDialogTest, ClosingDuringATransferAsksFirstAndStopsReceiving) {
    open();
    ASSERT_TRUE(listening());
    const NearbyOffer o = offer(2);
    QCoro::Task<bool> decision = lan->listener->onOffer(o);
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyOfferSender"); }));
    ASSERT_TRUE(click(dialog, "nearbyOfferAccept"));
    EXPECT_TRUE(test::wait(std::move(decision)));
    lan->listener->onProgress(10, o.totalBytes);
    // Checked without polling, so the progress call must already have moved the service to
    // receiving. That state is what makes the close button ask first.
    ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::receiving);

    ASSERT_TRUE(click(dialog, "nearbyReceiveClose"));
    // The confirmation is searched for under the window, not under the panel.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("nearbyInterruptConfirm")); }));
    ASSERT_TRUE(click(&window, "nearbyInterruptKeep"));
    // Gives a wrongly sent close request time to arrive before its absence is checked.
    settle();
    EXPECT_FALSE(closeAsked);
    ASSERT_TRUE(click(dialog, "nearbyReceiveClose"));
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("nearbyInterruptConfirm")); }));
    ASSERT_TRUE(click(&window, "nearbyInterruptClose"));
    ASSERT_TRUE(test::waitUntil([&] { return closeAsked; }));
    // The fixture only records closeRequested, so the test destroys the panel itself. Destroying
    // it is what takes the service back to idle. The pointer must not be used after this.
    delete dialog;
    EXPECT_TRUE(test::waitUntil([&] { return service.currentStatus().state == NearbyReceiveState::idle; }));
    EXPECT_FALSE(service.isReceiving());
}

TEST_F(ReceiveDialogTest, AStartThatFailsShowsTheStartError) {
    // Both transports are made to fail, so no listener is left to fall back on.
    lan->listenFails = true;
    mpc->listenFails = true;
    open();
    ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(dialog, "nearbyReceiveStartError"); }));
    // Only the beginning is compared, up to and including the line break, since the text after it
    // is the detail of the failure.
    EXPECT_TRUE(textOf(dialog, "nearbyReceiveStartErrorText")
                    .startsWith(QStringLiteral("Could not start receiving (port in use or network unavailable). Check your "
                                               "network and reopen this panel.\n")));
    EXPECT_FALSE(find<QLabel>(dialog, "nearbyReceivePin"));
}

TEST_F(ReceiveDialogTest, RenameStoresTheNameAndShowsIt) {
    open();
    ASSERT_TRUE(listening());
    ASSERT_TRUE(test::waitUntil([&] { return textOf(dialog, "nearbyReceiveDeviceName") == QStringLiteral("Study laptop"); }));
    ASSERT_TRUE(click(dialog, "nearby_rename_begin"));
    auto *field = find<QLineEdit>(dialog, "nearby_rename_field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->maxLength(), 40);
    field->clear();
    // The surrounding blanks are typed on purpose: "  Attic desk " has to be stored as "Attic
    // desk".
    QTest::keyClicks(field, QStringLiteral("  Attic desk "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->renaming(); }));
    EXPECT_EQ(storedNames.last(), QStringLiteral("Attic desk"));
    EXPECT_EQ(textOf(dialog, "nearbyReceiveDeviceName"), QStringLiteral("Attic desk"));
    // The listener is read afresh from the fake, because it took its name when it was started and
    // a new name needs a new start.
    EXPECT_EQ(lan->listener->deviceName, QStringLiteral("Attic desk")) << "the listeners restarted under the new name";
}

TEST_F(ReceiveDialogTest, PairingFromThePanelConfirmsWithTheDevicesName) {
    open();
    ASSERT_TRUE(listening());
    ASSERT_TRUE(click(dialog, "nearbyReceivePairNew"));
    NearbyPairDialog *pair = nullptr;
    // The pair dialog opens under the window and brings its own scanner, separate from the
    // listener that is already running. Both are awaited before a peer is reported.
    ASSERT_TRUE(test::waitUntil([&] { return (pair = window.findChild<NearbyPairDialog *>()) && lan->lastScanner; }));
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("Desk"))});
    ASSERT_TRUE(test::waitUntil([&] { return !pair->listedPeers().isEmpty(); }));
    ASSERT_TRUE(click(pair, "nearbyPairDeviceRow"));
    QTest::keyClicks(find<QLineEdit>(pair, "nearbyPairCodeField"), receiver.pin);
    ASSERT_TRUE(click(pair, "nearbyPairSubmit"));
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("nearbyPairSuccess")); }));
    // "Desk" is the name the peer was reported with. Only the first sentence is compared.
    EXPECT_TRUE(textOf(&window, "nearbyPairSuccessText").startsWith(QStringLiteral("You are now paired with \"Desk\".")));
    EXPECT_EQ(lan->sendCount, 0);
    ASSERT_TRUE(click(&window, "nearbyPairSuccessDone"));
}

TEST(NearbyReceiveTexts, PinOfferAndDoneLines) {
    // This test runs without the fixture and sets the locale itself. The default locale is
    // process-wide and stays set afterwards.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(nearbyPinDisplay(QStringLiteral("012345")), QStringLiteral("012 345"));
    // With no PIN yet, dashes stand in its place.
    EXPECT_EQ(nearbyPinDisplay(QString()), QStringLiteral("— — —"));
    EXPECT_EQ(nearbyOfferTitles({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}), QStringLiteral("A、B、C"));
    // No summary gives the general line, and zero skipped notes drop the bracket. Only a count of
    // 1 takes the singular, so 0 reads "0 notes".
    const struct {
        std::optional<NearbyImportSummary> summary;
        const char *text;
    } cases[] = {
        {std::nullopt, "Receive complete"},
        {NearbyImportSummary{3, 0}, "Received 3 notes"},
        {NearbyImportSummary{1, 2}, "Received 1 note (2 skipped)"},
        {NearbyImportSummary{0, 2}, "Received 0 notes (2 skipped)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nearbyReceiveDoneText(c.summary), QString::fromUtf8(c.text)) << c.text;
    // import_failed has no text of its own and shares the one for an unknown reason, while
    // interrupted has a separate message.
    EXPECT_EQ(nearbyReceiveErrorText(QStringLiteral("import_failed")), nearbyReceiveErrorText(std::nullopt));
    EXPECT_NE(nearbyReceiveErrorText(QStringLiteral("interrupted")), nearbyReceiveErrorText(std::nullopt));
}

} // namespace
