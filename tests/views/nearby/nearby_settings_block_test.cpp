// The nearby block of the settings dialog over a trust store in a temporary folder: the
// device name goes out at every keystroke exactly as typed, the default name is the field's
// hint, paired devices are listed newest first with a short fingerprint, removing one
// reloads the list, and a pairing made from the block shows up at the top.
#include "views/nearby/nearby_pair_dialog.h"
#include "views/nearby/nearby_settings_block.h"

#include "core/nearby/nearby_device_name.h"
#include "nearby_fakes.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>

using namespace zd;
using namespace zd::test_nearby;

namespace {

// Builds the block over the window and service that NearbyScreenFixture supplies and records what
// it reports. The helpers read the block through its named child widgets and count only those
// visible to it, so a test sees what the user would see.
struct NearbySettingsBlockTest : NearbyScreenFixture {
    // Holds one entry per call of the block's change callback, in call order, so both the number
    // of reports and their content can be checked.
    QList<AppSettings> applied;

    NearbySettingsBlock *makeBlock(const AppSettings &settings = AppSettings()) {
        // The callback captures the fixture, so the block must not report a change after the
        // fixture is gone.
        auto *block = new NearbySettingsBlock(
            settings, [this](const AppSettings &s) { applied << s; }, &window, service);
        block->show();
        return block;
    }
    // Waits on a running count, not on a single event: 1 is the load after construction, 2 the
    // reload after the first removal or pairing. Waiting for n therefore cannot be satisfied by an
    // earlier load.
    bool waitLoads(NearbySettingsBlock *block, int n) {
        return test::waitUntil([&] { return block->loadsFinished() >= n; });
    }
    QList<QWidget *> rows(NearbySettingsBlock *block) {
        QList<QWidget *> out;
        // findChildren goes by child order, not by place on the screen, so the order checks rest
        // on the rows being parented in list order. isVisibleTo skips rows that are hidden within
        // the block.
        for (QWidget *w : block->findChildren<QWidget *>(QStringLiteral("nearbyPairedRow")))
            if (w->isVisibleTo(block))
                out << w;
        return out;
    }
    QStringList rowNames(NearbySettingsBlock *block) {
        QStringList out;
        for (QWidget *row : rows(block))
            out << row->findChild<QLabel *>(QStringLiteral("nearbyPairedName"))->text();
        return out;
    }
    bool emptyTextShown(NearbySettingsBlock *block) {
        // The label may exist while hidden, so its visibility is asked, not its presence.
        for (QLabel *l : block->findChildren<QLabel *>(QStringLiteral("nearbyNoPairedDevices")))
            if (l->isVisibleTo(block))
                return true;
        return false;
    }
    TrustedDevice device(const QString &fp, const QString &name, const QDateTime &at) {
        // Certificate text and platform are the same for each device; the tests vary the
        // fingerprint, the name and the pairing time that decides the order.
        return TrustedDevice::paired(fp, QStringLiteral("cert"), name, QStringLiteral("macos"), at);
    }
};

TEST_F(NearbySettingsBlockTest, NameGoesOutAtEveryKeystrokeAsTyped) {
    AppSettings start;
    start = start.copyWith({.nearbyDeviceName = QStringLiteral("Desk")});
    NearbySettingsBlock *block = makeBlock(start);
    ASSERT_TRUE(waitLoads(block, 1));
    EXPECT_EQ(block->nameField()->text(), QStringLiteral("Desk"));
    block->nameField()->clear();
    // Emptied after clear(), so that a report caused by clearing the field is not counted with the
    // keystrokes.
    applied.clear();
    // Three spaces give the reports " ", two spaces and three spaces. Trimming anywhere on the way
    // would turn them all into empty text.
    QTest::keyClicks(block->nameField(), QStringLiteral("   "));
    ASSERT_EQ(applied.size(), 3) << "one change per keystroke, not on focus loss";
    EXPECT_EQ(applied[0].nearbyDeviceName, QStringLiteral(" "));
    EXPECT_EQ(applied[2].nearbyDeviceName, QStringLiteral("   ")) << "stored untrimmed";

    // The default name, shown as the hint of an empty field, is the one the service derives.
    const QString expected = nearbyDefaultDeviceName(identity.fingerprintPrefix(), QStringLiteral("deskbox"),
                                                     test::wait(probeDeviceModelName()));
    EXPECT_EQ(block->defaultName(), expected);
    EXPECT_EQ(block->nameField()->placeholderText(), expected);
    // Select all and one Backspace empty the field in a single edit, so the count goes from 3 to
    // 4; deleting space by space would make it 6.
    QTest::keyClick(block->nameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(block->nameField(), Qt::Key_Backspace);
    ASSERT_EQ(applied.size(), 4);
    EXPECT_EQ(applied.last().nearbyDeviceName, QString());
}

TEST_F(NearbySettingsBlockTest, EmptyListShowsTextAndFooter) {
    NearbySettingsBlock *block = makeBlock();
    // The empty text is checked after the first load has ended, so it stands for a store found
    // empty and not for a list still loading.
    ASSERT_TRUE(waitLoads(block, 1));
    EXPECT_TRUE(emptyTextShown(block));
    EXPECT_TRUE(rows(block).isEmpty());
    auto *footer = find<QLabel>(block, "nearbyBlockFooter");
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->isVisibleTo(block));
    EXPECT_EQ(footer->text(), QStringLiteral("After removal, that device must enter a pairing code again to send."));
}

TEST_F(NearbySettingsBlockTest, ListsNewestFirstWithSixteenFingerprintDigitsAndRemoves) {
    const QString fpOld = QStringLiteral("ab").repeated(32);
    const QString fpNew = QStringLiteral("cd").repeated(32);
    // The older pairing is stored first, so a list in insertion order would fail the check below.
    // Both are in the store before the block exists, so its first load has them.
    test::wait(trust->add(device(fpOld, QStringLiteral("Old laptop"), QDateTime(QDate(2026, 3, 1), QTime(9, 0)))));
    test::wait(trust->add(device(fpNew, QStringLiteral("New phone"), QDateTime(QDate(2026, 5, 2), QTime(9, 0)))));
    NearbySettingsBlock *block = makeBlock();
    ASSERT_TRUE(waitLoads(block, 1));
    EXPECT_EQ(rowNames(block), (QStringList{QStringLiteral("New phone"), QStringLiteral("Old laptop")}));
    EXPECT_FALSE(emptyTextShown(block));
    const QString detail = rows(block)[0]->findChild<QLabel *>(QStringLiteral("nearbyPairedDetail"))->text();
    // For fpNew the text begins "Fingerprint cdcdcdcdcdcdcdcd · Paired ". Only the beginning is
    // compared, which leaves the form of the date open.
    EXPECT_TRUE(detail.startsWith(QStringLiteral("Fingerprint ") + fpNew.left(16) + QStringLiteral(" · Paired ")))
        << detail.toStdString();
    // Searches the whole text, so a longer piece of the fingerprint after the date would fail too.
    EXPECT_FALSE(detail.contains(fpNew.left(17))) << "exactly 16 characters of the fingerprint";

    // Removing the first row forgets that device in the store and reloads the list.
    auto *remove = rows(block)[0]->findChild<QToolButton *>(QStringLiteral("nearbyRemovePairing"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove pairing"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitLoads(block, 2));
    EXPECT_EQ(rowNames(block), (QStringList{QStringLiteral("Old laptop")}));
    EXPECT_FALSE(test::wait(trust->find(fpNew)).has_value());

    // Removing the only one left brings back the empty-list text.
    remove = rows(block)[0]->findChild<QToolButton *>(QStringLiteral("nearbyRemovePairing"));
    // The button was looked up again after the reload, because the earlier pointer belonged to the
    // row of the device just removed.
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitLoads(block, 3));
    EXPECT_TRUE(rows(block).isEmpty());
    EXPECT_TRUE(emptyTextShown(block));
}

TEST_F(NearbySettingsBlockTest, FailedRemovalKeepsTheRow) {
    const QString fp = QStringLiteral("ef").repeated(32);
    test::wait(trust->add(device(fp, QStringLiteral("Tablet"), QDateTime::currentDateTime())));
    NearbySettingsBlock *block = makeBlock();
    ASSERT_TRUE(waitLoads(block, 1));
    ASSERT_EQ(rowNames(block), QStringList{QStringLiteral("Tablet")});
    // A file that cannot be written: the store's file path turned into a folder.
    const QString path = trust->filePath();
    // The file has to go first: mkpath cannot make a folder where a file of that name stands. The
    // block has already loaded, so its row is still there to be clicked.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    QTest::mouseClick(rows(block)[0]->findChild<QToolButton *>(QStringLiteral("nearbyRemovePairing")), Qt::LeftButton);
    settle();
    // There is no condition to wait for when nothing should happen, so a late reload gets a fixed
    // 50 ms to show itself.
    QTest::qWait(50);
    EXPECT_EQ(block->loadsFinished(), 1) << "no reload after a failed removal";
    EXPECT_EQ(rowNames(block), QStringList{QStringLiteral("Tablet")});
}

TEST_F(NearbySettingsBlockTest, NewPairingIsListedFirst) {
    // Dated three days back, so the pairing made during the test is the newer one and belongs on
    // top.
    test::wait(trust->add(device(QStringLiteral("ab").repeated(32), QStringLiteral("Old laptop"),
                                 QDateTime::currentDateTime().addDays(-3))));
    NearbySettingsBlock *block = makeBlock();
    ASSERT_TRUE(waitLoads(block, 1));
    ASSERT_TRUE(click(block, "nearbyPairNewDevice"));
    NearbyPairDialog *d = nullptr;
    // Waits for the dialog and for its scanner, since the next step reports a peer through that
    // scanner. The condition also stores the dialog pointer.
    ASSERT_TRUE(test::waitUntil([&] { return (d = window.findChild<NearbyPairDialog *>()) && lan->lastScanner; }));
    lan->lastScanner->report({peer(QStringLiteral("lan"), QStringLiteral("9c9c9c9c9c9c9c9c"), QStringLiteral("Desk"))});
    // The row can be clicked only once the reported peer has reached the dialog's list.
    ASSERT_TRUE(test::waitUntil([&] { return !d->listedPeers().isEmpty(); }));
    ASSERT_TRUE(click(d, "nearbyPairDeviceRow"));
    // Types the code the fixture's receiver holds, so that the pairing goes through.
    QTest::keyClicks(find<QLineEdit>(d, "nearbyPairCodeField"), receiver.pin);
    ASSERT_TRUE(click(d, "nearbyPairSubmit"));
    ASSERT_TRUE(waitLoads(block, 2));
    EXPECT_EQ(rowNames(block), (QStringList{QStringLiteral("Desk"), QStringLiteral("Old laptop")}));
}

TEST_F(NearbySettingsBlockTest, CancelledPairingChangesNothing) {
    NearbySettingsBlock *block = makeBlock();
    ASSERT_TRUE(waitLoads(block, 1));
    ASSERT_TRUE(click(block, "nearbyPairNewDevice"));
    NearbyPairDialog *d = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (d = window.findChild<NearbyPairDialog *>()) != nullptr; }));
    ASSERT_TRUE(click(d, "nearbyPairCancel"));
    // The pointer becomes null only when the dialog is really gone. Settling after that gives a
    // reload set off by closing the time to show up in the count.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<NearbyPairDialog *>() == nullptr; }));
    settle();
    EXPECT_EQ(block->loadsFinished(), 1);
    EXPECT_TRUE(emptyTextShown(block));
}

} // namespace
