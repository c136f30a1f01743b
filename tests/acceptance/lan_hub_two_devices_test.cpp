// Two devices of one user and the LAN hub, each the real application with a home, a session
// bus and a keyring of its own, on 127.0.0.1 only. Device A serves its hub folder (the
// test-only address and port) and syncs its own vault into that folder. The two devices are
// paired by putting each one's certificate into the other's trust store through the
// application's own trust store (pairing by code needs discovery on a real network). Device B
// chooses A in its settings' LAN hub block, types the address and the port, presses "Join
// from hub", joins A's vault from the join dialog, types a line into A's note and syncs: A's
// stored note holds the line within one long poll. A device that is not paired is refused
// (403). A removes the pairing in its settings' Direct Share block, and B's next round fails
// and shows the error state.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_trust_store.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_status.h"
#include "main/home/home_page.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/lan_hub/lan_hub_service.h"
#include "services/notes/note_service.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace lan_hub_two_devices_acceptance {

const QString kHubNoteTitle = QStringLiteral("Heronry tide log");
const QString kHubNoteBody = QStringLiteral("Lapwing counts at the weir");
const QString kHubEditOnB = QStringLiteral("Sandpiper flock seen at noon");
// How long A may take to hold B's edit once B's round has ended: one long poll of the hub
// (25 s) and the round it starts.
constexpr auto kOneLongPoll = 30s;

// ---------------------------------------------------------------- inside the application

HomePageState &hubPageState(AppSession &s) { return s.page()->state(); }

QString hubStateWord(sync::SyncState state) {
    switch (state) {
    case sync::SyncState::notConfigured: return QStringLiteral("notConfigured");
    case sync::SyncState::disconnected: return QStringLiteral("disconnected");
    case sync::SyncState::connecting: return QStringLiteral("connecting");
    case sync::SyncState::syncing: return QStringLiteral("syncing");
    case sync::SyncState::synced: return QStringLiteral("synced");
    case sync::SyncState::conflict: return QStringLiteral("conflict");
    case sync::SyncState::error: return QStringLiteral("error");
    case sync::SyncState::offline: return QStringLiteral("offline");
    case sync::SyncState::hubOffline: return QStringLiteral("hubOffline");
    case sync::SyncState::hubOffNetwork: return QStringLiteral("hubOffNetwork");
    }
    return QStringLiteral("?");
}

QString hubDescribeSync(AppSession &s) {
    const sync::SyncStatus status = hubPageState(s).vaultSync().syncStatus().status();
    return hubStateWord(status.state) + (status.errorText.isEmpty() ? QString() : QStringLiteral(": ") + status.errorText);
}

bool hubWaitForSyncedAfter(AppSession &s, const QDateTime &since, const QString &what, std::chrono::milliseconds timeout = 60s) {
    const bool done = test::waitUntil(
        [&] {
            const sync::SyncStatus status = hubPageState(s).vaultSync().syncStatus().status();
            return status.state == sync::SyncState::synced && status.lastSyncAt && *status.lastSyncAt >= since;
        },
        timeout);
    return done || s.fail(what + QStringLiteral(": no finished sync round (the status is ") + hubDescribeSync(s) + QLatin1Char(')'));
}

void hubWaitForQuietSync(AppSession &s) {
    QElapsedTimer quiet;
    quiet.start();
    (void)test::waitUntil(
        [&] {
            if (hubPageState(s).vaultSync().syncStatus().status().state == sync::SyncState::syncing)
                quiet.restart();
            return quiet.elapsed() > 2000;
        },
        30s);
}

// The marker files by which the two running devices tell each other how far they got.
// The marker appears with its text in one step (written aside, then renamed): the other device
// waits for the file and reads it at once.
void hubTouchMarker(const QStringList &args, const QString &name, const QString &text = QStringLiteral("ok")) {
    QSaveFile f(QDir(phaseArg(args, QStringLiteral("control"))).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        qWarning().noquote() << "[LanHubTest] the marker " + name + " was not written: " + f.errorString();
}

bool hubWaitForMarker(AppSession &s, const QStringList &args, const QString &name, std::chrono::milliseconds timeout) {
    // The test marks "ended" once device B's run is over, however it ended.
    const QDir control(phaseArg(args, QStringLiteral("control")));
    const QString path = control.filePath(name);
    const QString ended = control.filePath(QStringLiteral("ended"));
    (void)test::waitUntil([&] { return QFileInfo::exists(path) || QFileInfo::exists(ended); }, timeout);
    return QFileInfo::exists(path) || s.fail(QStringLiteral("the other device did not get to ") + name);
}

QByteArray hubReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pairs with the device whose certificate lies in `certFile`, through the trust store.
bool hubPairWith(AppSession &s, const QString &certFile, const QString &name) {
    const QString cert = QString::fromUtf8(hubReadFile(certFile));
    const QString fp = NearbyDeviceIdentity::fingerprintFromCertPem(cert);
    if (fp.isEmpty())
        return s.fail(QStringLiteral("no certificate in ") + certFile);
    try {
        QCoro::waitFor(NearbyTrustStore::instance().add(
            TrustedDevice::paired(fp, cert, name, QStringLiteral("linux"), QDateTime::currentDateTime())));
    } catch (const std::exception &e) {
        return s.fail(QStringLiteral("the trust store did not take the pairing: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

QString hubPairedFingerprints() {
    QStringList out;
    for (const TrustedDevice &d : QCoro::waitFor(NearbyTrustStore::instance().list()))
        out << d.fingerprint;
    return out.join(QLatin1Char(','));
}

QWidget *hubReveal(QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(w, 20, 20);
            AppSession::pause(50);
            break;
        }
    return w;
}

// Both devices share one display without a window manager: the server takes a focus change
// only with a time later than the last one, so the device whose turn it is first makes its
// window system connection see the current time (a property change of its window) and then
// takes the keyboard.
bool hubTakeTurn(AppSession &s, QWidget &window) {
    const QString title = window.windowTitle();
    for (int attempt = 0; attempt < 5; ++attempt) {
        window.setWindowTitle(title + QStringLiteral(" "));
        AppSession::pause(100);
        window.setWindowTitle(title);
        AppSession::pause(100);
        if (s.giveKeyboardTo(window))
            return true;
    }
    return s.fail(QStringLiteral("the window could not take the keyboard for its turn"));
}

SettingsDialog *hubOpenSyncSettings(AppSession &s) {
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("activity_settings"), 10s);
    if (!button || !s.click(button, QStringLiteral("the settings button")))
        return nullptr;
    auto *dialog = s.waitForShown<SettingsDialog>(QStringLiteral("settingsDialog"), 10s);
    auto *entry = dialog ? s.waitForShown<QPushButton>(QStringLiteral("settingsNav_sync"), 5s) : nullptr;
    if (!entry || !s.click(entry, QStringLiteral("the rail entry sync")) ||
        !s.waitForShown<QWidget>(QStringLiteral("settingsPage_sync"), 5s))
        return nullptr;
    return dialog;
}

bool hubCloseSettings(AppSession &s) {
    auto *close = s.waitForShown<QWidget>(QStringLiteral("settingsClose"), 5s);
    if (!close || !s.click(hubReveal(close), QStringLiteral("the settings' close button")))
        return false;
    return test::waitUntil([] { return findShown(QStringLiteral("settingsDialog"), "QWidget") == nullptr; }, 10s) ||
           s.fail(QStringLiteral("the settings did not close"));
}

bool hubTypeInto(AppSession &s, QLineEdit *field, const QString &what, const QString &text) {
    if (!field || !s.click(hubReveal(field), what) || !test::waitUntil([&] { return field->hasFocus(); }, 5s))
        return s.fail(what + QStringLiteral(" did not take the keyboard"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(text);
    return true;
}

// Opens `box` with a click and clicks the entry whose data is `data` in its list.
bool hubChooseInBox(AppSession &s, QComboBox *box, const QString &data, const QString &what) {
    if (!box || !s.click(hubReveal(box), what))
        return false;
    const int row = box->findData(data);
    if (row < 0)
        return s.fail(what + QStringLiteral(" does not offer ") + data);
    QAbstractItemView *view = box->view();
    if (!test::waitUntil([&] { return view->isVisible(); }, 5s))
        return s.fail(what + QStringLiteral(" did not open"));
    // Down from the entry shown as current to the wanted one, then Return, as the keyboard does.
    AppSession::pause(200);
    const int from = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    for (int i = from; i < row; ++i)
        s.key(Qt::Key_Down);
    for (int i = from; i > row; --i)
        s.key(Qt::Key_Up);
    s.key(Qt::Key_Return);
    return test::waitUntil([&] { return !view->isVisible() && box->currentIndex() == row; }, 5s) ||
           s.fail(what + QStringLiteral(" did not take ") + data);
}

std::shared_ptr<NoteEntry> hubListedNote(AppSession &s, const QString &noteId) {
    for (const auto &n : hubPageState(s).notes())
        if (n->id() == noteId)
            return n;
    return nullptr;
}

// The note as this device stores it, read afresh.
QString hubStoredText(const QString &noteId) {
    try {
        NoteService::instance().clearPrimaryJsonCache(noteId);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
        return doc ? QString::fromStdString(doc->get().dump()) : QString();
    } catch (const std::exception &e) {
        return QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
    }
}

// The Vault Center at its sync section: "Sync Now", then what the section shows once the
// round it started has ended in `awaited`.
bool hubSyncNowFromCenter(AppSession &s, const QString &tag, sync::SyncState awaited) {
    hubWaitForQuietSync(s);
    auto *center = s.waitForShown<QToolButton>(QStringLiteral("activity_vault_center"), 10s);
    if (!center || !s.click(center, QStringLiteral("the Vault Center button")))
        return false;
    auto *section = s.waitForShown<QWidget>(QStringLiteral("mcNavItem_sync"), 10s);
    if (!section || !s.click(section, QStringLiteral("the Sync section")))
        return false;
    auto *now = s.waitForShown<QPushButton>(QStringLiteral("syncNowButton"), 10s);
    const QDateTime clicked = QDateTime::currentDateTimeUtc();
    if (!now || !s.click(now, QStringLiteral("Sync Now")))
        return false;
    const bool ended = test::waitUntil(
        [&] {
            const sync::SyncStatus status = hubPageState(s).vaultSync().syncStatus().status();
            if (awaited == sync::SyncState::synced)
                return status.state == awaited && status.lastSyncAt && *status.lastSyncAt >= clicked;
            return status.state == awaited;
        },
        60s);
    AppSession::report(tag + QStringLiteral("_STATE"), hubDescribeSync(s));
    if (!ended)
        return s.fail(tag + QStringLiteral(": the round did not end as awaited (") + hubDescribeSync(s) + QLatin1Char(')'));
    AppSession::pause(500);
    auto *status = s.waitForShown<QLabel>(QStringLiteral("syncStatusText"), 5s);
    AppSession::report(tag + QStringLiteral("_SHOWN"), status ? status->text() : QString());
    s.screenshotScreen(tag.toLower());
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("mcClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the Vault Center's close button")))
        return false;
    return test::waitUntil([] { return findShown(QStringLiteral("maintenanceCenter"), "QWidget") == nullptr; }, 10s) ||
           s.fail(QStringLiteral("the Vault Center did not close"));
}

// Either device before anything else: its identity, as the keyring keeps it.
void hubIdentityPhase(AppSession &s, QWidget &window, const QStringList &args) {
    try {
        const NearbyDeviceIdentity identity = QCoro::waitFor(NearbyIdentityStore::loadOrCreate());
        QFile f(phaseArg(args, QStringLiteral("cert")));
        if (!f.open(QIODevice::WriteOnly) || f.write(identity.certificatePem().toUtf8()) <= 0)
            return void(s.fail(QStringLiteral("cannot write ") + f.fileName()));
        f.close();
        AppSession::report(QStringLiteral("FP"), identity.fingerprint());
        AppSession::report(QStringLiteral("PERSISTED"), NearbyIdentityStore::isPersisted() ? QStringLiteral("yes") : QStringLiteral("no"));
    } catch (const std::exception &e) {
        return void(s.fail(QStringLiteral("no identity: ") + QString::fromUtf8(e.what())));
    }
    closeMainWindow(s, window);
}

// Device A: serves its hub folder, syncs its vault into it, waits for B's edit, then removes
// the pairing with B through its settings.
void hubDeviceAPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!hubPairWith(s, phaseArg(args, QStringLiteral("peer")), QStringLiteral("Laptop B")))
        return;
    const QDateTime launched = QDateTime::currentDateTimeUtc().addSecs(-5);
    if (!s.unlock())
        return;
    LanHubService &hub = LanHubService::instance();
    (void)test::waitUntil([&] { return hub.isRunning() || hub.status().value().failure.has_value(); }, 20s);
    const LanHubStatus status = hub.status().value();
    if (!hub.isRunning())
        return void(s.fail(QStringLiteral("the hub did not start, failure %1").arg(status.failure ? int(*status.failure) : -1)));
    AppSession::report(QStringLiteral("A_ADDRESS"), status.address.value_or(QString()));
    AppSession::report(QStringLiteral("A_PORT"), QString::number(status.port.value_or(0)));
    AppSession::report(QStringLiteral("A_HUB_FP"), status.fingerprint.value_or(QString()));
    // The vault goes into the hub folder with the first round.
    if (!hubWaitForSyncedAfter(s, launched, QStringLiteral("A's first round into the hub folder")))
        return;
    AppSession::report(QStringLiteral("A_SYNC"), hubDescribeSync(s));
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    AppSession::report(QStringLiteral("A_BEFORE"), hubStoredText(noteId));
    hubTouchMarker(args, QStringLiteral("a-ready"));

    // B's edit arrives within one long poll of B's round.
    if (!hubWaitForMarker(s, args, QStringLiteral("b-pushed"), 240s))
        return;
    // Measured from the end of B's round, which the marker carries.
    const qint64 pushedAt =
        hubReadFile(QDir(phaseArg(args, QStringLiteral("control"))).filePath(QStringLiteral("b-pushed"))).toLongLong();
    const bool arrived = test::waitUntil(
        [&] {
            return hubStoredText(noteId).contains(kHubEditOnB) ||
                   QDateTime::currentMSecsSinceEpoch() - pushedAt > std::chrono::milliseconds(kOneLongPoll).count();
        },
        kOneLongPoll) && hubStoredText(noteId).contains(kHubEditOnB);
    AppSession::report(QStringLiteral("A_EDIT_ARRIVED_MS"),
                       arrived ? QString::number(QDateTime::currentMSecsSinceEpoch() - pushedAt) : QStringLiteral("never"));
    AppSession::report(QStringLiteral("A_AFTER"), hubStoredText(noteId));

    // The pairing removed in the settings' Direct Share block.
    const QString peerFp = phaseArg(args, QStringLiteral("peerFp"));
    if (!hubTakeTurn(s, window) || !hubOpenSyncSettings(s))
        return;
    QWidget *row = nullptr;
    (void)test::waitUntil(
        [&] {
            row = nullptr;
            for (QWidget *r : QApplication::activeModalWidget() ? QApplication::activeModalWidget()->findChildren<QWidget *>(QStringLiteral("nearbyPairedRow"))
                                                                 : QList<QWidget *>())
                if (r->isVisible() && r->property("fingerprint").toString() == peerFp)
                    row = r;
            if (!row)
                for (QWidget *top : QApplication::topLevelWidgets())
                    for (QWidget *r : top->findChildren<QWidget *>(QStringLiteral("nearbyPairedRow")))
                        if (top->isVisible() && r->isVisible() && r->property("fingerprint").toString() == peerFp)
                            row = r;
            return row != nullptr;
        },
        10s);
    if (!row)
        return void(s.fail(QStringLiteral("the Direct Share block does not list device B")));
    auto *remove = row->findChild<QToolButton *>(QStringLiteral("nearbyRemovePairing"));
    if (!remove || !s.click(hubReveal(remove), QStringLiteral("Remove pairing")))
        return void(s.fail(QStringLiteral("no remove button on B's row")));
    (void)test::waitUntil([&] { return !hubPairedFingerprints().contains(peerFp); }, 10s);
    AppSession::report(QStringLiteral("A_PAIRED_AFTER_REMOVE"), hubPairedFingerprints());
    (void)test::waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *r : top->findChildren<QWidget *>(QStringLiteral("nearbyPairedRow")))
                    if (r->isVisible() && r->property("fingerprint").toString() == peerFp)
                        return false;
            return true;
        },
        10s);
    AppSession::report(QStringLiteral("A_ROW_GONE"), findShown(QStringLiteral("nearbyNoPairedDevices"), "QLabel") ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshotScreen(QStringLiteral("a-pairing-removed"));
    if (!hubCloseSettings(s))
        return;
    hubTouchMarker(args, QStringLiteral("a-unpaired"));
    if (!hubWaitForMarker(s, args, QStringLiteral("b-done"), 180s))
        return;
    closeMainWindow(s, window);
}

// Device B: chooses A in the LAN hub block, joins A's vault from the hub, edits A's note and
// syncs; once A has removed the pairing, its next round fails.
void hubDeviceBPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!hubPairWith(s, phaseArg(args, QStringLiteral("peer")), QStringLiteral("Studio A")))
        return;
    if (!s.unlock())
        return;
    const QString ownVault = hubPageState(s).vaultFolder().value_or(QString());
    if (!hubOpenSyncSettings(s))
        return;
    // The sync method "LAN hub", then device A among the paired devices.
    if (!hubChooseInBox(s, s.waitForShown<QComboBox>(QStringLiteral("syncMethod"), 5s), QStringLiteral("lan_hub"),
                        QStringLiteral("the sync method box")) ||
        !hubChooseInBox(s, s.waitForShown<QComboBox>(QStringLiteral("hubDevice"), 10s), phaseArg(args, QStringLiteral("peerFp")),
                        QStringLiteral("the hub device box")))
        return;
    if (!test::waitUntil([&] { return hubPageState(s).settings().lanHubFingerprint == phaseArg(args, QStringLiteral("peerFp")); }, 5s))
        return void(s.fail(QStringLiteral("choosing device A did not reach the settings")));
    if (!hubTypeInto(s, s.waitForShown<QLineEdit>(QStringLiteral("hubHost"), 5s), QStringLiteral("the hub address"),
                     QStringLiteral("127.0.0.1")) ||
        !hubTypeInto(s, s.waitForShown<QLineEdit>(QStringLiteral("hubPort"), 5s), QStringLiteral("the hub port"),
                     phaseArg(args, QStringLiteral("port"))))
        return;
    s.screenshotScreen(QStringLiteral("b1-hub-chosen"));
    auto *joinFromHub = s.waitForShown<QPushButton>(QStringLiteral("hubJoinFromHub"), 5s);
    if (!joinFromHub || !s.click(hubReveal(joinFromHub), QStringLiteral("Join from hub")))
        return;

    // The join dialog lists A's vault.
    auto *join = s.waitForShown<QPushButton>(QStringLiteral("hubJoinRowJoin"), 30s);
    if (!join)
        return;
    QWidget *joinRow = join->parentWidget();
    while (joinRow && joinRow->objectName() != QStringLiteral("hubJoinRow"))
        joinRow = joinRow->parentWidget();
    auto *title = joinRow ? joinRow->findChild<QLabel *>(QStringLiteral("hubJoinRowTitle")) : nullptr;
    auto *count = joinRow ? joinRow->findChild<QLabel *>(QStringLiteral("hubJoinRowCount")) : nullptr;
    AppSession::report(QStringLiteral("B_ROW"), (title ? title->text() : QString()) + QStringLiteral(" | ") + (count ? count->text() : QString()));
    s.screenshotScreen(QStringLiteral("b2-join-dialog"));
    if (!s.click(join, QStringLiteral("Join")))
        return;
    auto *dialog = s.waitForShown<QWidget>(QStringLiteral("masterPasswordDialog"), 30s);
    if (!dialog)
        return;
    if (!hubTypeInto(s, dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), QStringLiteral("the vault password field"),
                     kVaultPassword))
        return;
    s.key(Qt::Key_Return);
    auto *start = s.waitForShown<QPushButton>(QStringLiteral("joinStartUsing"), 60s);
    if (!start)
        return;
    auto *joined = s.waitForShown<QLabel>(QStringLiteral("joinDoneTitle"), 5s);
    AppSession::report(QStringLiteral("B_JOINED"), joined ? joined->text() : QString());
    s.screenshotScreen(QStringLiteral("b3-joined"));
    if (!s.click(start, QStringLiteral("Start Using")))
        return;
    // The settings, still open below the join, are closed by hand.
    if (!hubCloseSettings(s))
        return;
    HomePageState &state = hubPageState(s);
    if (!test::waitUntil(
            [&] { return !state.bootstrapping() && s.page()->body() == HomePage::Body::Vault && state.vaultFolder() && state.vaultFolder() != ownVault; },
            30s))
        return void(s.fail(QStringLiteral("the joined vault is not open")));
    AppSession::report(QStringLiteral("B_VAULT"), state.vaultFolder().value_or(QString()));
    AppSession::report(QStringLiteral("B_PROVIDER"), state.settings().syncProvider);

    // A's note arrives, and a line typed into it goes back to the hub.
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    if (!test::waitUntil([&] { return hubListedNote(s, noteId) != nullptr; }, 60s))
        return void(s.fail(QStringLiteral("A's note did not arrive (sync ") + hubDescribeSync(s) + QLatin1Char(')')));
    if (!s.openListedNote(hubListedNote(s, noteId)->file()))
        return;
    AppSession::report(QStringLiteral("B_ARRIVED"), s.shownText());
    QWidget *input = s.body()->inputWidget();
    QWidget *top = input->window();
    if (!s.giveKeyboardTo(*top))
        return void(s.fail(QStringLiteral("the window could not be given the keyboard")));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, input->mapTo(top, QPoint(input->width() / 2, input->height() - 30)));
    if (!test::waitUntil([&] { return input->hasFocus(); }, 5s))
        return void(s.fail(QStringLiteral("the note's text did not take the keyboard")));
    s.key(Qt::Key_End, Qt::ControlModifier);
    s.key(Qt::Key_Return);
    s.type(kHubEditOnB);
    if (!test::waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(noteId); }, 15s))
        return void(s.fail(QStringLiteral("the note still waits for its save")));
    AppSession::report(QStringLiteral("B_EDITED"), s.shownText());
    const QDateTime beforePush = QDateTime::currentDateTimeUtc();
    if (!hubSyncNowFromCenter(s, QStringLiteral("B_PUSH"), sync::SyncState::synced))
        return;
    const std::optional<QDateTime> pushed = hubPageState(s).vaultSync().syncStatus().status().lastSyncAt;
    hubTouchMarker(args, QStringLiteral("b-pushed"), QString::number(pushed.value_or(beforePush).toMSecsSinceEpoch()));

    // A removes the pairing; the next round is refused.
    if (!hubWaitForMarker(s, args, QStringLiteral("a-unpaired"), 120s))
        return;
    if (hubTakeTurn(s, window))
        (void)hubSyncNowFromCenter(s, QStringLiteral("B_UNPAIRED"), sync::SyncState::error);
    hubTouchMarker(args, QStringLiteral("b-done"));
    closeMainWindow(s, window);
}

const bool kHubTwoDevicesPhases = registerPhase(QStringLiteral("hub2-identity"), hubIdentityPhase) &&
                                  registerPhase(QStringLiteral("hub2-device-a"), hubDeviceAPhase) &&
                                  registerPhase(QStringLiteral("hub2-device-b"), hubDeviceBPhase);

// ---------------------------------------------------------------- the test's side

struct HubDevice {
    QString root;
    QString home;
    std::unique_ptr<PrivateSessionBus> bus;
    QProcessEnvironment environment;

    QString settingsPath() const {
        return home + QStringLiteral("/.local/share/") + kApplicationName + QStringLiteral("/app_settings.json");
    }
};

bool makeHubDevice(HubDevice &d, const QString &name, QString *why) {
    d.root = QDir::home().filePath(QStringLiteral("LanHubTwoDevices/") + name);
    QDir(d.root).removeRecursively();
    d.home = d.root + QStringLiteral("/home");
    const QString runtime = d.root + QStringLiteral("/runtime");
    for (const QString &folder : {d.home, d.home + QStringLiteral("/.config"), d.home + QStringLiteral("/.local/share"),
                                  d.home + QStringLiteral("/.cache"), runtime, d.root + QStringLiteral("/tmp")})
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            *why = QStringLiteral("cannot make ") + folder;
            return false;
        }
    d.bus = std::make_unique<PrivateSessionBus>();
    if (!d.bus->start(why) || !d.bus->startKeyring(why))
        return false;
    d.environment = d.bus->environment();
    d.environment.insert(QStringLiteral("HOME"), d.home);
    d.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), d.home + QStringLiteral("/.config"));
    d.environment.insert(QStringLiteral("XDG_DATA_HOME"), d.home + QStringLiteral("/.local/share"));
    d.environment.insert(QStringLiteral("XDG_CACHE_HOME"), d.home + QStringLiteral("/.cache"));
    d.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    d.environment.insert(QStringLiteral("TMPDIR"), d.root + QStringLiteral("/tmp"));
    return true;
}

bool writeHubDeviceSettings(const HubDevice &d, const QString &vault, const Json &app) {
    QDir().mkpath(QFileInfo(d.settingsPath()).path());
    QFile f(d.settingsPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Json settings = Json::object();
    settings["vault_registry"] = {{"recents", {vault.toStdString()}}, {"lastUsed", vault.toStdString()}};
    settings["app"] = app;
    settings["app"]["autoBackupEnabled"] = false;
    settings["app"]["backupOnEveryOpen"] = false;
    const QByteArray text = QByteArray::fromStdString(settings.dump());
    return f.write(text) == text.size();
}

// A run of the application that goes on while the test runs the other device.
class HubBackgroundRun {
public:
    void start(const QString &phase, QStringList args, const QString &shots, const QProcessEnvironment &env) {
        m_child.setProcessEnvironment(env);
        args.prepend(QStringLiteral("--phase=") + phase);
        args << QStringLiteral("shots=") + shots << QStringLiteral("keyDelay=5");
        m_child.start(QCoreApplication::applicationFilePath(), args);
    }
    bool running() const { return m_child.state() != QProcess::NotRunning; }
    // Waits for the run to end by itself, killing it after `timeout`.
    PhaseRun finish(std::chrono::milliseconds timeout) {
        const bool ended = test::waitUntil([&] { return !running(); }, timeout);
        if (!ended) {
            m_child.kill();
            m_child.waitForFinished(5000);
        }
        PhaseRun r;
        for (const QString &line : QString::fromUtf8(m_child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            r.lines << line;
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab > 0)
                r.reports[line.left(tab)] = unescapeLine(line.mid(tab + 1));
        }
        r.exitCode = ended && m_child.exitStatus() == QProcess::NormalExit ? m_child.exitCode() : -1;
        r.errors = QString::fromUtf8(m_child.readAllStandardError()).right(6000);
        return r;
    }

private:
    QProcess m_child;
};

// "<status> <body>" of a curl request to the hub on 127.0.0.1.
QString hubCurlRequest(quint16 port, const QString &method, const QString &path, const QByteArray &body = {}) {
    QStringList args{QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-o"), QStringLiteral("-"),
                     QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), method};
    if (!body.isEmpty())
        args << QStringLiteral("--data-binary") << QStringLiteral("@-");
    args << QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForStarted(5000))
        return QStringLiteral("curl did not start");
    p.write(body);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000))
        return QStringLiteral("curl did not end");
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype cut = out.lastIndexOf(QLatin1Char('\n'));
    return out.mid(cut + 1) + QLatin1Char(' ') + out.left(cut);
}

// A device that was never paired logs in to the hub: the answer of "/v2/auth".
QString strangerLogin(quint16 port, const QString &hubFp) {
    const QString hello = hubCurlRequest(port, QStringLiteral("GET"), QStringLiteral("/v2/hello"));
    const Json h = Json::parse(hello.mid(hello.indexOf(QLatin1Char(' ')) + 1).toStdString(), nullptr, false);
    if (!h.is_object() || !h.contains("challenge"))
        return QStringLiteral("no challenge: ") + hello;
    const NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();
    const QString challenge = QString::fromStdString(h["challenge"].get<std::string>());
    const Json auth = {{"v", 2},
                       {"fp", stranger.fingerprint().toStdString()},
                       {"challenge_id", h["challenge_id"]},
                       {"challenge", challenge.toStdString()},
                       {"signature", stranger.signChallenge(challenge, hubFp).toStdString()}};
    return hubCurlRequest(port, QStringLiteral("POST"), QStringLiteral("/v2/auth"), QByteArray::fromStdString(auth.dump()));
}

Json hubParagraph(const QString &id, const QString &text) {
    return {{"id", id.toStdString()}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}, {"attrs", Json::object()}};
}

TEST(LanHubTwoDevicesInTheApp, BJoinsAsVaultFromAsHubItsEditReachesAAndAnUnpairedDeviceIsRefused) {
    ASSERT_TRUE(kHubTwoDevicesPhases);
    const QString shots = freshScreenshotFolder();
    QString why;
    HubDevice a;
    HubDevice b;
    ASSERT_TRUE(makeHubDevice(a, QStringLiteral("deviceA"), &why)) << why.toStdString();
    ASSERT_TRUE(makeHubDevice(b, QStringLiteral("deviceB"), &why)) << why.toStdString();
    const QString control = QDir::home().filePath(QStringLiteral("LanHubTwoDevices/control"));
    QDir(control).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(control));
    const QString aCert = control + QStringLiteral("/a.crt");
    const QString bCert = control + QStringLiteral("/b.crt");

    // Each device's identity, made and kept by the application in its own keyring.
    PhaseRunOptions onA;
    onA.environment = a.environment;
    onA.keyDelayMs = 5;
    onA.timeout = 60s;
    PhaseRunOptions onB = onA;
    onB.environment = b.environment;
    const PhaseRun idA = runApplicationPhase(QStringLiteral("hub2-identity"), {QStringLiteral("cert=") + aCert}, shots, onA);
    ASSERT_EQ(idA.failures(), QString()) << idA.all();
    const PhaseRun idB = runApplicationPhase(QStringLiteral("hub2-identity"), {QStringLiteral("cert=") + bCert}, shots, onB);
    ASSERT_EQ(idB.failures(), QString()) << idB.all();
    const QString aFp = idA.value("FP");
    const QString bFp = idB.value("FP");
    ASSERT_EQ(aFp.size(), 64) << idA.all();
    ASSERT_EQ(bFp.size(), 64) << idB.all();
    ASSERT_NE(aFp, bFp);
    EXPECT_EQ(idA.value("PERSISTED"), QStringLiteral("yes")) << idA.all();

    // A's vault with a note, synced by folder into the hub folder that A serves.
    const QString vaultA = a.home + QStringLiteral("/Notes");
    const QString repo = a.home + QStringLiteral("/DaveruzHub");
    ASSERT_TRUE(QDir().mkpath(vaultA) && QDir().mkpath(repo));
    openVaultService(vaultA);
    const StoredNote note = createStoredNote(kHubNoteTitle, Json::array({"p1"}), Json{{"p1", hubParagraph(QStringLiteral("p1"), kHubNoteBody)}},
                                             Json::object());
    closeVaultService();
    // Sync turned on for the vault, as the Vault Center's switch stores it.
    sync::VaultSyncConfig syncOn;
    syncOn.enabled = true;
    QCoro::waitFor(syncOn.save(vaultA));
    ASSERT_TRUE(sync::VaultSyncConfig::loadSync(vaultA).enabled);
    ASSERT_TRUE(writeHubDeviceSettings(a, vaultA,
                                       {{"syncProvider", "local_folder"},
                                        {"localFolderPath", repo.toStdString()},
                                        {"lanHubServeEnabled", true},
                                        {"lanHubRepoPath", repo.toStdString()}}));
    // B has a vault of its own and no sync.
    const QString vaultB = b.home + QStringLiteral("/Own");
    ASSERT_TRUE(QDir().mkpath(vaultB));
    openVaultService(vaultB);
    (void)createStoredNote(QStringLiteral("B's own note"));
    closeVaultService();
    ASSERT_TRUE(writeHubDeviceSettings(b, vaultB, Json::object()));

    const quint16 port = portForTheApplication();
    ASSERT_NE(port, 0);
    QProcessEnvironment envA = a.environment;
    envA.insert(QString::fromLatin1(LanHubService::kTestAddressEnv), QStringLiteral("127.0.0.1"));
    envA.insert(QString::fromLatin1(LanHubService::kTestPortEnv), QString::number(port));

    HubBackgroundRun runA;
    runA.start(QStringLiteral("hub2-device-a"),
               {QStringLiteral("control=") + control, QStringLiteral("peer=") + bCert, QStringLiteral("peerFp=") + bFp,
                QStringLiteral("note=") + note.id},
               shots, envA);
    const bool ready = test::waitUntil([&] { return QFileInfo::exists(control + QStringLiteral("/a-ready")) || !runA.running(); }, 120s);
    if (!ready || !QFileInfo::exists(control + QStringLiteral("/a-ready"))) {
        const PhaseRun failed = runA.finish(5s);
        FAIL() << "device A did not get its hub ready\n" << failed.all();
    }

    // A device A never paired with is refused.
    const QString stranger = strangerLogin(port, aFp);
    EXPECT_TRUE(stranger.startsWith(QStringLiteral("403 "))) << stranger.toStdString();

    PhaseRunOptions bRun = onB;
    bRun.timeout = 300s;
    const PhaseRun runB = runApplicationPhase(QStringLiteral("hub2-device-b"),
                                              {QStringLiteral("control=") + control, QStringLiteral("peer=") + aCert,
                                               QStringLiteral("peerFp=") + aFp, QStringLiteral("port=") + QString::number(port),
                                               QStringLiteral("note=") + note.id},
                                              shots, bRun);
    hubTouchMarker({QStringLiteral("control=") + control}, QStringLiteral("ended"));
    const PhaseRun ranA = runA.finish(240s);

    ASSERT_EQ(runB.failures(), QString()) << runB.all() << "\n--- device A ---\n" << ranA.all();
    ASSERT_EQ(ranA.failures(), QString()) << ranA.all();
    EXPECT_EQ(ranA.exitCode, 0) << ranA.all();
    EXPECT_EQ(runB.exitCode, 0) << runB.all();
    EXPECT_EQ(ranA.value("A_ADDRESS"), QStringLiteral("127.0.0.1")) << ranA.all();
    EXPECT_EQ(ranA.value("A_PORT"), QString::number(port)) << ranA.all();
    EXPECT_EQ(ranA.value("A_HUB_FP"), aFp) << ranA.all();
    EXPECT_FALSE(ranA.value("A_BEFORE").contains(kHubEditOnB)) << ranA.all();

    // B's join went through the hub to A's vault.
    EXPECT_TRUE(runB.value("B_ROW").startsWith(QStringLiteral("Vault "))) << runB.all();
    EXPECT_TRUE(runB.value("B_ROW").endsWith(QStringLiteral("1 note"))) << runB.all();
    EXPECT_TRUE(runB.value("B_JOINED").startsWith(QStringLiteral("Joined "))) << runB.all();
    EXPECT_EQ(runB.value("B_PROVIDER"), QStringLiteral("lan_hub")) << runB.all();
    EXPECT_TRUE(runB.value("B_VAULT").startsWith(b.home)) << runB.all();
    EXPECT_TRUE(runB.value("B_ARRIVED").contains(kHubNoteBody)) << runB.all();
    EXPECT_TRUE(runB.value("B_EDITED").contains(kHubEditOnB)) << runB.all();
    EXPECT_EQ(runB.value("B_PUSH_STATE"), QStringLiteral("synced")) << runB.all();

    // A's copy holds the edit within one long poll.
    const QString arrivedMs = ranA.value("A_EDIT_ARRIVED_MS");
    EXPECT_NE(arrivedMs, QStringLiteral("never")) << ranA.all();
    EXPECT_LE(arrivedMs.toLongLong(), std::chrono::milliseconds(kOneLongPoll).count()) << ranA.all();
    EXPECT_TRUE(ranA.value("A_AFTER").contains(kHubEditOnB)) << ranA.all();
    EXPECT_TRUE(ranA.value("A_AFTER").contains(kHubNoteBody)) << ranA.all();

    // The pairing removed on A: the row is gone, and B's next round is refused with the error shown.
    EXPECT_FALSE(ranA.value("A_PAIRED_AFTER_REMOVE").contains(bFp)) << ranA.all();
    EXPECT_EQ(ranA.value("A_ROW_GONE"), QStringLiteral("yes")) << ranA.all();
    EXPECT_TRUE(runB.value("B_UNPAIRED_STATE").startsWith(QStringLiteral("error"))) << runB.all();
    EXPECT_EQ(runB.value("B_UNPAIRED_SHOWN"), QStringLiteral("Sync Error")) << runB.all();

    // Only the hub folder holds A's vault remote; nothing of the hub lies inside the vault.
    EXPECT_FALSE(QFileInfo::exists(vaultA + QStringLiteral("/.daveruz_hub.lock")));
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/.daveruz_hub.lock")));
    QDir(control).removeRecursively();
}

} // namespace lan_hub_two_devices_acceptance
