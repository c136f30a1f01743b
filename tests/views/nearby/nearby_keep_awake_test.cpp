// The receive panel keeping the display awake, against a screen saver service on a private
// session bus: a dbus-daemon started here and python3-dbusmock's generic mock object under
// org.freedesktop.ScreenSaver, whose recorded calls the test reads back. The hold follows
// the receive states (on in receiving and importing only), closing releases it, and a bus
// without the service costs one line in the log and nothing of the transfer.
#include "core/platform/screen_saver_keep_awake.h"
#include "views/nearby/nearby_receive_dialog.h"

#include "nearby_fakes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace zd;
using namespace zd::test_nearby;

namespace {

const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kBusName = QStringLiteral("zd-keep-awake-test");
// A value unlike 0 or 1, so a release that passes a default instead of the received cookie is
// noticed.
constexpr uint kFirstCookie = 41;

// One recorded D-Bus call: the method name and its arguments with the variant wrapping removed.
struct SaverCall {
    QString method;
    QVariantList args;
};

// Log lines of the keep-awake, caught while a test runs.
QStringList *keepAwakeWarnings = nullptr;
// A Qt message handler is a plain function without a context argument, so the list and the
// previous handler have to be reachable as globals.
QtMessageHandler keepAwakePreviousHandler = nullptr;
// Picks lines by their tag, whatever their severity, and passes each message on so the normal log
// output stays complete.
void keepAwakeCatch(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (keepAwakeWarnings && text.contains(QStringLiteral("[KeepAwake]")))
        keepAwakeWarnings->append(text);
    if (keepAwakePreviousHandler)
        keepAwakePreviousHandler(type, context, text);
}

struct KeepAwakeTest : NearbyScreenFixture {
    QTemporaryDir busDir;
    QProcess daemon;
    QProcess mock;
    QString address;
    // Optional because QDBusConnection has no default constructor and the address is known only
    // once the daemon runs.
    std::optional<QDBusConnection> bus;
    NearbyReceiveDialog *dialog = nullptr;
    std::optional<NearbyOneShot<bool>> importGate;
    QStringList warnings;
    bool closeAsked = false;

    // The order matters: the daemon must print its address before anything can connect, and the
    // log handler goes in last before the importer. A skip or a fatal failure here leaves the test
    // body out, but TearDown still runs and so has to cope with a half-finished setup.
    void SetUp() override {
        NearbyScreenFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed: no private session bus to test against";
        ASSERT_TRUE(busDir.isValid());
        // Without forking, the daemon stays the direct child of this QProcess, so TearDown can
        // stop it. The printed address is the first line on its standard output and is read below.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                      QStringLiteral("--address=unix:path=") + busDir.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(daemon.waitForStarted(30000));
        ASSERT_TRUE(daemon.waitForReadyRead(30000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());
        bus = QDBusConnection::connectToBus(address, kBusName);
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();

        keepAwakeWarnings = &warnings;
        keepAwakePreviousHandler = qInstallMessageHandler(keepAwakeCatch);

        // Each import creates a fresh gate, hands it to the test through importGate and then
        // waits. Giving true returns the fixed result; giving false makes the import fail, which
        // puts the service into its error state.
        service.importPackageBytes = [this](QByteArray) -> QCoro::Task<NearbyPackageImport> {
            const NearbyOneShot<bool> gate;
            importGate = gate;
            const bool stored = co_await gate;
            if (!stored)
                throw IoError(QStringLiteral("disk full"));
            co_return NearbyPackageImport{3, 2, {QStringLiteral("note-a")}};
        };
    }
    void TearDown() override {
        // The panel goes first, while bus and screen saver still run, because destroying it may
        // send the release of a hold.
        delete dialog;
        dialog = nullptr;
        // True only if SetUp got as far as installing the handler; a skipped test leaves the
        // global alone.
        if (keepAwakeWarnings == &warnings) {
            qInstallMessageHandler(keepAwakePreviousHandler);
            keepAwakeWarnings = nullptr;
        }
        if (mock.state() != QProcess::NotRunning) {
            mock.terminate();
            if (!mock.waitForFinished(5000))
                mock.kill();
        }
        // The test's own handle is dropped before the named connection is closed, and the daemon
        // is stopped after both.
        bus.reset();
        QDBusConnection::disconnectFromBus(kBusName);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000))
                daemon.kill();
        }
    }

    // An error reply gives false here, so an unreachable bus counts as no service.
    bool saverUp() const {
        auto *iface = bus->interface();
        return iface && iface->isServiceRegistered(kSaverService).value();
    }
    // Talks to the mock's control interface, which sits on the same object as the screen saver.
    // The call blocks for up to 10 seconds without running an event loop.
    QDBusMessage mockCall(const QString &method, const QVariantList &args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kMockInterface, method);
        m.setArguments(args);
        return bus->call(m, QDBus::Block, 10000);
    }
    // The screen saver as python3-dbusmock's generic object: Inhibit answers 41, 42, ...
    void startSaver() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the mock at the private bus; otherwise it would join the session bus of whoever
        // runs the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        mock.setProcessEnvironment(env);
        // The system's Python, which python3-dbusmock installs into.
        mock.start(QStringLiteral("/usr/bin/python3"), {"-m", "dbusmock", kSaverService, kSaverPath, kSaverService});
        ASSERT_TRUE(mock.waitForStarted(30000));
        // The wait also ends when the process has died, so a missing Python module is reported at
        // once with its error output and not after a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return saverUp() || mock.state() == QProcess::NotRunning; }));
        ASSERT_TRUE(saverUp())
            << "the mock screen saver did not come up; is python3-dbusmock installed?\n"
            << mock.readAllStandardError().toStdString();
        // The counter is kept on the mock object. With no value yet it starts from 40, so the
        // first hold gets 41 and the next 42, for as long as this mock process runs.
        const QString inhibit = QStringLiteral("self.zd_cookie = getattr(self, 'zd_cookie', %1) + 1; ret = self.zd_cookie")
                                    .arg(kFirstCookie - 1);
        // The empty interface name selects the mock's main interface. "ss" and "u" mean that two
        // strings go in and an unsigned cookie comes back.
        QDBusMessage added = mockCall(QStringLiteral("AddMethod"),
                                      {QString(), QStringLiteral("Inhibit"), QStringLiteral("ss"), QStringLiteral("u"), inhibit});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        added = mockCall(QStringLiteral("AddMethod"),
                         {QString(), QStringLiteral("UnInhibit"), QStringLiteral("u"), QString(), QString()});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }
    // What the screen saver was asked so far. The panel calls over the same connection, so
    // what it sent before this call has arrived.
    QList<SaverCall> saverCalls() {
        const QDBusMessage reply = mockCall(QStringLiteral("GetCalls"), {});
        QList<SaverCall> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "GetCalls failed: " << reply.errorMessage().toStdString();
            return out;
        }
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            SaverCall call;
            // The time stamp is not used, but the fields of a D-Bus structure must be read in
            // order.
            qulonglong when = 0;
            list.beginStructure();
            list >> when >> call.method;
            list.beginArray();
            while (!list.atEnd()) {
                // The arguments arrive as an array of variants, and each is unwrapped so that it
                // compares directly with a plain QVariant.
                QDBusVariant value;
                list >> value;
                call.args << value.variant();
            }
            list.endArray();
            list.endStructure();
            out << call;
        }
        list.endArray();
        return out;
    }
    QStringList saverMethods() {
        QStringList out;
        for (const SaverCall &c : saverCalls())
            out << c.method;
        return out;
    }

    // Builds the panel as a child of the fixture's window and hands it a keep-awake on the test's
    // own connection. It returns only when the fake transport holds a listener and the service
    // reports listening; before that there are no callbacks to deliver an offer to.
    void open() {
        dialog = new NearbyReceiveDialog(
            service, [](const QString &) {}, [](QString) -> QCoro::Task<void> { co_return; }, &window,
            std::make_unique<ScreenSaverKeepAwake>(*bus));
        QObject::connect(dialog, &NearbyReceiveDialog::closeRequested, [this] { closeAsked = true; });
        dialog->setGeometry(0, 0, 480, 640);
        dialog->show();
        ASSERT_TRUE(test::waitUntil([&] {
            return lan->listener.has_value() && service.currentStatus().state == NearbyReceiveState::listening;
        }));
    }
    NearbyOffer offer() {
        NearbyOffer o;
        // Tests that run a second transfer through the same panel change this id, so the two
        // offers stay distinct.
        o.transferId = QStringLiteral("0123456789abcdef0123456789abcdef");
        o.senderName = QStringLiteral("Phone");
        o.senderPlatform = QStringLiteral("android");
        o.noteTitles << QStringLiteral("A");
        o.totalBytes = 4096;
        return o;
    }
    // An offer comes in and is accepted, and the first bytes arrive.
    void receive(const NearbyOffer &o) {
        QCoro::Task<bool> decision = lan->listener->onOffer(o);
        ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyOfferSender"); }));
        ASSERT_TRUE(click(dialog, "nearbyOfferAccept"));
        ASSERT_TRUE(test::wait(std::move(decision)));
        lan->listener->onProgress(10, o.totalBytes);
        ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::receiving);
    }
};

// Follows the record through two transfers: one Inhibit with receiving, none added by more
// progress or the import, an UnInhibit at the end. After the successful and the failed transfer
// the record holds four calls, Inhibit and UnInhibit in turn.
TEST_F(KeepAwakeTest, TheHoldIsOnWhileReceivingAndImportingOnly) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(saverCalls().isEmpty()) << "listening keeps nothing awake";

    const NearbyOffer o = offer();
    QCoro::Task<bool> decision = lan->listener->onOffer(o);
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyOfferSender"); }));
    EXPECT_TRUE(saverCalls().isEmpty()) << "an offer waiting for a decision keeps nothing awake";
    ASSERT_TRUE(click(dialog, "nearbyOfferAccept"));
    ASSERT_TRUE(test::wait(std::move(decision)));

    lan->listener->onProgress(10, o.totalBytes);
    ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::receiving);
    const QList<SaverCall> held = saverCalls();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].method, QStringLiteral("Inhibit"));
    EXPECT_EQ(held[0].args, (QVariantList{QStringLiteral("Zodozad Erire"), QStringLiteral("Receiving notes from a nearby device")}));

    // More progress and the import keep the one hold.
    lan->listener->onProgress(2048, o.totalBytes);
    QCoro::Task<NearbyImportSummary> importing = lan->listener->onPayload(QByteArray("package"), o);
    ASSERT_TRUE(test::waitUntil([&] { return importGate.has_value(); }));
    ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::importing);
    EXPECT_EQ(saverMethods(), QStringList{QStringLiteral("Inhibit")});

    // Done: the hold goes, with the cookie the screen saver gave.
    importGate->give(true);
    EXPECT_EQ(test::wait(std::move(importing)), (NearbyImportSummary{3, 2}));
    ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::done);
    ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == 2; })) << saverMethods().join(' ').toStdString();
    const QList<SaverCall> released = saverCalls();
    EXPECT_EQ(released[1].method, QStringLiteral("UnInhibit"));
    // Compared as an unsigned value, the type the "u" signature delivers.
    EXPECT_EQ(released[1].args, QVariantList{QVariant::fromValue(kFirstCookie)});

    // Listening again, then a transfer that the sender breaks off: the error releases.
    ASSERT_TRUE(click(dialog, "nearbyReceiveKeep"));
    ASSERT_EQ(service.currentStatus().state, NearbyReceiveState::listening);
    NearbyOffer second = o;
    second.transferId = QStringLiteral("fedcba9876543210fedcba9876543210");
    ASSERT_NO_FATAL_FAILURE(receive(second));
    ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == 3; }));
    QCoro::Task<NearbyImportSummary> broken = lan->listener->onPayload(QByteArray("package"), second);
    // importGate still has a value from the first import, so the state is checked along with it.
    ASSERT_TRUE(test::waitUntil([&] { return importGate.has_value() && service.currentStatus().state == NearbyReceiveState::importing; }));
    importGate->give(false);
    EXPECT_THROW(test::wait(std::move(broken)), std::exception);
    ASSERT_TRUE(test::waitUntil([&] { return service.currentStatus().state == NearbyReceiveState::error; }));
    ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == 4; })) << saverMethods().join(' ').toStdString();
    const QList<SaverCall> all = saverCalls();
    EXPECT_EQ(all[2].method, QStringLiteral("Inhibit"));
    EXPECT_EQ(all[3].method, QStringLiteral("UnInhibit"));
    // The second hold was given cookie 42, so releasing with 41 again would fail here.
    EXPECT_EQ(all[3].args, QVariantList{QVariant::fromValue(kFirstCookie + 1)});
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Covers two ways out during a transfer: the close button with its confirmation, and plain
// destruction. Either must lead to exactly one release.
TEST_F(KeepAwakeTest, ClosingThePanelReleasesTheHold) {
    struct Case {
        const char *name;
        bool throughTheCloseButton;
    } cases[] = {{"Interrupt and Close", true}, {"the panel destroyed", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mock is started in the first round only. Its record and cookie counter carry on into
        // the second, so before is 0 in the first round and 2 in the second.
        if (mock.state() == QProcess::NotRunning) {
            ASSERT_NO_FATAL_FAILURE(startSaver());
        }
        const int before = int(saverCalls().size());
        closeAsked = false;
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(receive(offer()));
        ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == before + 1; }));
        if (c.throughTheCloseButton) {
            ASSERT_TRUE(click(dialog, "nearbyReceiveClose"));
            // Closing during a transfer asks first. The question is searched for under the window,
            // not inside the panel.
            ASSERT_TRUE(test::waitUntil([&] { return window.findChild<QWidget *>(QStringLiteral("nearbyInterruptConfirm")); }));
            ASSERT_TRUE(click(&window, "nearbyInterruptClose"));
            ASSERT_TRUE(test::waitUntil([&] { return closeAsked; }));
            // Released on closing, before the panel is gone.
            ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == before + 2; }));
        }
        // In the first case the hold is already gone, so destruction must add no call. In the
        // second it is what triggers the release.
        delete dialog;
        dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return saverCalls().size() == before + 2; }));
        ASSERT_TRUE(test::waitUntil([&] { return service.currentStatus().state == NearbyReceiveState::idle; }));
        const QList<SaverCall> calls = saverCalls();
        ASSERT_EQ(calls.size(), before + 2) << "released once";
        EXPECT_EQ(calls[before].method, QStringLiteral("Inhibit"));
        EXPECT_EQ(calls[before + 1].method, QStringLiteral("UnInhibit"));
        // The screen saver's cookies count up from 41, one for each hold.
        EXPECT_EQ(calls[before + 1].args, QVariantList{QVariant::fromValue(kFirstCookie + uint(before / 2))});
        // Clears the recorded listener so that the next open() waits for a new one and does not
        // take this one for it.
        lan->listener.reset();
    }
}

// No mock is started, so nobody owns the screen saver's name on the private bus. Two full
// transfers run through one panel: both must complete, and the second must add no further log
// line.
TEST_F(KeepAwakeTest, WithoutAScreenSaverTheTransferGoesOnAndTheLogSaysSoOnce) {
    ASSERT_NO_FATAL_FAILURE(open());
    const NearbyOffer o = offer();
    for (int transfer = 0; transfer < 2; ++transfer) {
        SCOPED_TRACE(transfer);
        NearbyOffer current = o;
        // Swaps the first character for "a" or "b", which gives each transfer its own id.
        current.transferId[0] = QChar(u'a' + transfer);
        ASSERT_NO_FATAL_FAILURE(receive(current));
        ASSERT_TRUE(test::waitUntil([&] { return !warnings.isEmpty(); }));
        QCoro::Task<NearbyImportSummary> importing = lan->listener->onPayload(QByteArray("package"), current);
        ASSERT_TRUE(test::waitUntil([&] { return importGate.has_value(); }));
        importGate->give(true);
        EXPECT_EQ(test::wait(std::move(importing)), (NearbyImportSummary{3, 2}));
        // Empties the gate so that the next round waits for its own import and does not answer the
        // finished one.
        importGate.reset();
        ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>(dialog, "nearbyReceiveDoneText") || find<QWidget>(dialog, "nearbyReceiveDone"); }));
        EXPECT_EQ(service.currentStatus().state, NearbyReceiveState::done);
        ASSERT_TRUE(click(dialog, "nearbyReceiveKeep"));
    }
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    // The line must carry the D-Bus error for a name that has no owner, which shows that the call
    // was really tried.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("ServiceUnknown"))) << warnings[0].toStdString();
}

} // namespace
