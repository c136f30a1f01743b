// Two devices of one user, each the real application with a home of its own, sync one vault
// through a real Apache 2.4 with mod_dav on 127.0.0.1. With the server down both change the
// same line of one note; then A syncs its version up, and B's round meets it: B's own version
// goes into a conflict copy and the note's editor, open at that moment, says so. The sync status dot opens the
// conflict manager, which lists the note; its compare shows both versions; "Switch to this
// one" keeps B's version. The other device's version is then in the note's history, the
// editor's notice is gone, the conflict is settled, and A receives B's version.
#include "app_session.h"
#include "stored_vault.h"
#include "sync_devices.h"

#include "core/diff_utils/diff_utils.h"
#include "core/history/note_history_service.h"
#include "core/sync/sync_status.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/vault/encrypted_repo.h"
#include "support/apache_dav_server.h"
#include "support/wait_until.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_manager_dialog.h"
#include "views/pane/editor_pane.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;
using namespace sync_two_devices_acceptance;

namespace sync_conflict_acceptance {

// Words that occur only in the two offline edits.
const QString kOfflineOnA = QStringLiteral("Heron count from the east hide");
const QString kOfflineOnB = QStringLiteral("Plover count from the west hide");

// Widgets that aren't labels are skipped, so the result can hold fewer texts than the list has
// widgets. An empty list gives an empty string, and a single label gives its text with no
// separator, which lets the test compare MANAGER_LABELS directly with the note's title.
QString joinedTexts(const QList<QWidget *> &widgets) {
    QStringList out;
    for (QWidget *w : widgets)
        if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
    return out.join(QStringLiteral(" | "));
}

// Collects the visible widgets of that name below the visible top-level windows, so the result can
// be counted as well as read. A top-level window that itself bears the name is not matched, since
// findChildren looks at descendants only.
QList<QWidget *> shownNamed(const QString &name) {
    QList<QWidget *> out;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QWidget *w : top->findChildren<QWidget *>(name))
                if (w->isVisible())
                    out << w;
    return out;
}

// Asks afresh on each call, so the same predicate serves to wait for the bar to appear and,
// negated, for it to go away.
bool displacedNoticeShown() { return findShown(QStringLiteral("displacedNoticeBar"), "QWidget") != nullptr; }

// The note's history snapshots as the reader sees them, newest first.
QStringList historyTexts(const QString &vault, const QString &noteId) {
    // Runs inside the application while its vault is open, because the snapshots are read through
    // the repository that the FileService singleton holds. QCoro::waitFor blocks the phase until
    // each load has finished.
    QStringList out;
    try {
        const std::shared_ptr<NoteHistoryService> history = historyForStore(FileService::instance().repo());
        const HistoryMeta meta = QCoro::waitFor(history->getHistory(vault, noteId));
        for (const SnapshotMeta &s : meta.snapshots)
            out << extractTextFromDraft(QCoro::waitFor(history->loadSnapshot(s.filename, noteId, vault)), true);
    } catch (const std::exception &e) {
        // A failure becomes a text in the list, after the snapshots read so far, instead of ending
        // the phase. The HISTORY report then carries the reason next to whatever could be read.
        out << QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
    }
    return out;
}

// One device, the server down: the note's last line gets `line` (the same line on both
// devices, so that the two versions cannot be merged block by block).
void editOfflinePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    // The note has to be open before anything is typed, since typeAtEnd writes into whichever note
    // the editor shows. Passing false presses no Return first, so both devices extend the same
    // last paragraph. typeAtEnd also waits for the pending save, so the line is stored before the
    // window closes.
    if (!s.openListedNote(listedFile(s, noteId)) || !typeAtEnd(s, noteId, phaseArg(args, QStringLiteral("line")), false))
        return;
    AppSession::report(QStringLiteral("SHOWN"), s.shownText());
    // The test compares no value with this tag; it records what the sync status was while the
    // server was down.
    AppSession::report(QStringLiteral("SYNC"), describeSync(s));
    closeMainWindow(s, window);
}

// Device A, the server up again: its version goes up.
void syncUpPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    // Returns true once a round that ended after the click has left the vault synced, so the
    // window does not close before A's version is up. B's later round depends on finding it there.
    if (!syncNowFromCenter(s, QStringLiteral("A_STATUS_AFTER_SYNC_NOW")))
        return;
    closeMainWindow(s, window);
}

// Device B starts with the server down and opens the note; once the test has the server up
// again, Sync Now meets A's version of the note B has open.
void resolvePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    HomePageState &state = pageState(s);
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const QString vault = state.vaultFolder().value_or(QString());
    // The note must be open before the ready mark is written: the notice under test belongs to an
    // editor that already shows the note when the conflict arrives.
    if (!s.openListedNote(listedFile(s, noteId)))
        return;
    {
        // The file's existence is the whole message, so nothing is written into it. Opening it for
        // writing creates it, and the test's timer looks for it.
        QFile ready(phaseArg(args, QStringLiteral("ready")));
        if (!ready.open(QIODevice::WriteOnly))
            return (void)s.fail(QStringLiteral("the ready mark could not be written"));
    }
    // The test creates this file after the server has started, so seeing it means the server can
    // be reached. The 60 seconds count against the run's own timeout of 150.
    if (!test::waitUntil([&] { return QFile::exists(phaseArg(args, QStringLiteral("up"))); }, 60s))
        return (void)s.fail(QStringLiteral("the server did not come back"));
    // Rounds may still be running from the time the server was away. Waiting for a quiet stretch
    // of about 2.5 seconds, for 30 seconds at the longest, lets the click below start a round of
    // its own.
    waitForQuietSync(s);
    // The steps of syncNowFromCenter are spelled out here because that helper waits for the synced
    // state and fails without it, while the outcome awaited here is a conflict.
    if (!openCenterAtSync(s))
        return;
    auto *now = s.waitForShown<QPushButton>(QStringLiteral("syncNowButton"), 10s);
    if (!now || !s.click(now, QStringLiteral("Sync Now")))
        return;
    // The conflict count is the signal that the round has met A's version. On a timeout the
    // failure text includes the sync state and its error, which tells a connection problem from a
    // missed conflict.
    if (!test::waitUntil([&] { return state.vaultSync().syncStatus().status().conflictCount > 0; }, 60s))
        return (void)s.fail(QStringLiteral("no conflict after Sync Now (sync ") + describeSync(s) + QLatin1Char(')'));
    if (!closeCenter(s))
        return;
    AppSession::report(QStringLiteral("CONFLICTS"), QString::number(state.vaultSync().syncStatus().status().conflictCount));
    (void)test::waitUntil([&] { return displacedNoticeShown(); }, 10s);
    // The wait above may run out without ending the phase. The state is read again for the report,
    // so a missing notice shows up as "no" in the test while the later steps still run.
    AppSession::report(QStringLiteral("NOTICE_SHOWN"), displacedNoticeShown() ? QStringLiteral("yes") : QStringLiteral("no"));
    // At this point the editor is expected to show A's line: the incoming version took the note's
    // place, and B's text lives in the conflict copy until the switch further down.
    AppSession::report(QStringLiteral("SHOWN_BEFORE"), s.shownText());
    s.screenshotScreen(QStringLiteral("b1-conflict"));

    // The sync status dot in the signals bar opens the conflict manager.
    auto *dot = s.waitForShown<QWidget>(QStringLiteral("syncStatusDot"), 10s);
    if (!dot || !s.click(dot, QStringLiteral("the sync status dot")))
        return;
    auto *managerView = s.waitForShown<ConflictManagerDialog>(QStringLiteral("conflictManagerDialog"), 10s);
    // Items are counted only after loading has ended; a count taken earlier could miss the note
    // and look like an empty list.
    if (!managerView || !test::waitUntil([&] { return !managerView->state().loading; }, 10s))
        return (void)s.fail(QStringLiteral("the conflict manager did not load"));
    AppSession::report(QStringLiteral("MANAGER_ITEMS"), QString::number(shownNamed(QStringLiteral("conflictItem")).size()));
    AppSession::report(QStringLiteral("MANAGER_LABELS"), joinedTexts(shownNamed(QStringLiteral("conflictItemLabel"))));
    s.screenshotScreen(QStringLiteral("b2-manager"));

    // The compare shows both versions.
    auto *compare = s.waitForShown<QPushButton>(QStringLiteral("conflictItemCompare"), 5s);
    // The button is found by name alone, which is unambiguous because the run is expected to list
    // a single conflict.
    if (!compare || !s.click(compare, QStringLiteral("Compare the two versions line by line")))
        return;
    auto *compareView = s.waitForShown<ConflictCompareDialog>(QStringLiteral("conflictCompareDialog"), 10s);
    if (!compareView || !test::waitUntil([&] { return !compareView->state().loading; }, 10s))
        return (void)s.fail(QStringLiteral("the compare dialog did not load"));
    // If the list does not appear within 5 seconds the rows stay empty, the phase goes on, and the
    // test's checks for the two marked lines fail instead.
    QStringList rows;
    if (auto *list = s.waitForShown<QListWidget>(QStringLiteral("conflictCompareDiffLines"), 5s))
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
    AppSession::report(QStringLiteral("COMPARE_ROWS"), rows.join(QStringLiteral(" | ")));
    AppSession::report(QStringLiteral("COMPARE_DECRYPTED"), compareView->state().decryptFailed ? QStringLiteral("no") : QStringLiteral("yes"));
    s.screenshotScreen(QStringLiteral("b3-compare"));
    // The compare is left through Cancel so that it decides nothing; the choice is made afterwards
    // in the manager, which is still open behind it.
    auto *cancel = s.waitForShown<QPushButton>(QStringLiteral("conflictCompareCancel"), 5s);
    if (!cancel || !s.click(cancel, QStringLiteral("the compare's Cancel")))
        return;
    // The compare has to be gone before the next click, which is meant for a button of the
    // manager.
    if (!test::waitUntil([] { return findShown(QStringLiteral("conflictCompareDialog"), "QWidget") == nullptr; }, 10s))
        return (void)s.fail(QStringLiteral("Cancel did not close the compare"));

    // "Switch to this one" on this device's copy keeps B's version.
    auto *keepMine = s.waitForShown<QPushButton>(QStringLiteral("conflictCopySwitch"), 5s);
    if (!keepMine || !s.click(keepMine, QStringLiteral("Switch to this one")))
        return;
    auto *yes = s.waitForShown<QPushButton>(QStringLiteral("conflictManagerConfirmYes"), 10s);
    if (!yes || !s.click(yes, QStringLiteral("the confirmation's Confirm")))
        return;
    // Waits for a notice of whatever content, not for a successful one. The text is reported and
    // the test compares it, so a switch that ends with another message is told apart from one that
    // says nothing.
    if (!test::waitUntil([&] { return managerView->state().notice.has_value(); }, 20s))
        return (void)s.fail(QStringLiteral("the switch reported nothing"));
    AppSession::report(QStringLiteral("MANAGER_NOTICE"), managerView->state().notice.value_or(QString()));
    // Read from the dialog's state, unlike MANAGER_ITEMS, which counts visible widgets. It is the
    // number of records still open after the switch.
    AppSession::report(QStringLiteral("MANAGER_ITEMS_AFTER"), QString::number(managerView->state().unresolvedRecords.size()));
    s.screenshotScreen(QStringLiteral("b4-switched"));
    auto *close = s.waitForShown<QPushButton>(QStringLiteral("conflictManagerClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the manager's Close")))
        return;
    // Nothing below uses managerView any more, since the dialog it points to may not outlive its
    // closing.
    if (!test::waitUntil([] { return findShown(QStringLiteral("conflictManagerDialog"), "QWidget") == nullptr; }, 10s))
        return (void)s.fail(QStringLiteral("the conflict manager did not close"));

    (void)test::waitUntil([&] { return s.shownText().contains(kOfflineOnB); }, 10s);
    (void)test::waitUntil([&] { return !displacedNoticeShown(); }, 10s);
    // Both waits above ignore their result, so a note that never changes back or a notice that
    // stays is still reported with its actual state and judged by the test.
    AppSession::report(QStringLiteral("NOTICE_AFTER"), displacedNoticeShown() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("SHOWN_AFTER"), s.shownText());
    AppSession::report(QStringLiteral("CONFLICTS_AFTER"), QString::number(state.vaultSync().syncStatus().status().conflictCount));
    // The snapshots are joined with " || " to keep them apart from the " | " used inside other
    // reports. Since the switch replaced A's text in the note, the history is where that text must
    // still be found.
    AppSession::report(QStringLiteral("HISTORY"), historyTexts(vault, noteId).join(QStringLiteral(" || ")));
    // Sends the chosen version to the server before B closes; without this finished round, A's
    // next run could find nothing new to fetch.
    if (!syncNowFromCenter(s, QStringLiteral("B_STATUS_AFTER_SYNC_NOW")))
        return;
    closeMainWindow(s, window);
}

// Device A again: B's version arrives.
void receivesPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    // Syncs before opening, so the note normally opens with B's version already in place. The wait
    // below covers the case where the editor is updated a little later.
    if (!syncNowFromCenter(s, QStringLiteral("A_STATUS_AGAIN")) || !s.openListedNote(listedFile(s, noteId)))
        return;
    (void)test::waitUntil([&] { return s.shownText().contains(kOfflineOnB); }, 20s);
    AppSession::report(QStringLiteral("SHOWN"), s.shownText());
    closeMainWindow(s, window);
}

// Runs during static initialisation, hence also in the copies of this executable that
// runApplicationPhase starts, which find their phase by name. The && chain stops at the first
// registration that fails and leaves the flag false. The set-up and joining phases used below are
// registered in sync_two_devices_test.cpp, so both files must be linked into one executable.
const bool kSyncConflictPhases = registerPhase(QStringLiteral("conflict-edit-offline"), editOfflinePhase) &&
                                 registerPhase(QStringLiteral("conflict-a-sync-up"), syncUpPhase) &&
                                 registerPhase(QStringLiteral("conflict-b-resolve"), resolvePhase) &&
                                 registerPhase(QStringLiteral("conflict-a-receives"), receivesPhase);

// The phases build on each other through what stays on disk in the two homes and on the server, so
// their order matters. The server is up for set-up and joining, down for both edits, up for A's
// upload, down when B starts, and brought back while B runs. A failed ASSERT ends the test where a
// later phase would lack its basis; the EXPECT checks let it continue.
TEST(SyncConflictInTheApp, BothDevicesChangeOneNoteOfflineAndKeepMineSettlesIt) {
    ASSERT_TRUE(kSyncConflictPhases);
    const QString shots = freshScreenshotFolder();
    // The server drops to another user when the test runs as root: its folder lies where that
    // user may pass.
    QTemporaryDir davParent(QStringLiteral("/tmp/zd-conflict-dav-XXXXXX"));
    ASSERT_TRUE(davParent.isValid());
    // QTemporaryDir makes its folder for the owner alone. This turns the mode into 0711: others
    // can pass through to a path they know but cannot list the folder.
    QFile::setPermissions(davParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QByteArray privateTmp = qgetenv("TMPDIR");
    // TMPDIR points to the passable folder just while the server object is constructed, so that
    // the temporary folder it makes lands there. The former value is put back before anything else
    // is started.
    qputenv("TMPDIR", QFile::encodeName(davParent.path()));
    // Declared after davParent and therefore destroyed before it, so the server object is gone by
    // the time its parent folder is removed.
    auto server = std::make_unique<test::ApacheDavServer>();
    qputenv("TMPDIR", privateTmp);
    QString why;
    ASSERT_TRUE(server->start(&why)) << "cannot start Apache with mod_dav: " << why.toStdString();

    Device a;
    Device b;
    ASSERT_TRUE(makeDevice(a, QStringLiteral("conflictA"), &why)) << why.toStdString();
    ASSERT_TRUE(makeDevice(b, QStringLiteral("conflictB"), &why)) << why.toStdString();
    const QString vault = a.home + QStringLiteral("/Notes");
    QDir().mkpath(vault);
    openVaultService(vault);
    (void)createStoredNote(QStringLiteral("Field notes"));
    // The test's process must let go of the vault before the application opens the same folder in
    // the first phase.
    closeVaultService();
    ASSERT_TRUE(writeDeviceSettings(a, vault));
    // An empty vault path leaves the registry out of B's settings, so B starts at the first-run
    // screen, which is where the joining phase expects to begin.
    ASSERT_TRUE(writeDeviceSettings(b, QString()));
    const QString imagePath = a.root + QStringLiteral("/tmp/picture.png");
    {
        QFile f(imagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The set-up phase pastes this picture and fails without it. The block closes the file, so
        // its bytes are written out before the application reads it.
        f.write(testImage(QColor(40, 120, 90), QColor(230, 210, 60)));
    }
    const QStringList credentials{QStringLiteral("url=") + server->davUrl(), QStringLiteral("user=") + server->user(),
                                  QStringLiteral("password=") + server->password()};
    PhaseRunOptions onA;
    onA.environment = a.environment;
    onA.keyDelayMs = 5;
    onA.timeout = 150s;
    // A copy of A's options, taken after the key delay and timeout are set; only the environment
    // differs, and it is what makes a run act as B.
    PhaseRunOptions onB = onA;
    onB.environment = b.environment;

    // A sets sync up with a note; B joins and opens it.
    const PhaseRun setUp = runApplicationPhase(QStringLiteral("sync-device-a-setup"),
                                               QStringList(credentials) << QStringLiteral("image=") + imagePath, shots, onA);
    ASSERT_EQ(setUp.failures(), QString()) << setUp.all();
    const QString noteId = setUp.value("NOTE_ID");
    ASSERT_FALSE(noteId.isEmpty()) << setUp.all();
    // The id made on A names the note on B as well, so one argument serves the phases of both
    // devices.
    const QString noteArg = QStringLiteral("note=") + noteId;
    const PhaseRun joins = runApplicationPhase(QStringLiteral("sync-device-b-opens"), QStringList(credentials) << noteArg, shots, onB);
    ASSERT_EQ(joins.failures(), QString()) << joins.all();
    EXPECT_EQ(joins.value("B_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << joins.all();

    // Both change the note's last line while the server is down.
    server->stop();
    const PhaseRun offlineA = runApplicationPhase(QStringLiteral("conflict-edit-offline"),
                                                  {noteArg, QStringLiteral("line=") + kOfflineOnA}, shots, onA);
    ASSERT_EQ(offlineA.failures(), QString()) << offlineA.all();
    EXPECT_TRUE(offlineA.value("SHOWN").contains(kOfflineOnA)) << offlineA.all();
    const PhaseRun offlineB = runApplicationPhase(QStringLiteral("conflict-edit-offline"),
                                                  {noteArg, QStringLiteral("line=") + kOfflineOnB}, shots, onB);
    ASSERT_EQ(offlineB.failures(), QString()) << offlineB.all();
    EXPECT_TRUE(offlineB.value("SHOWN").contains(kOfflineOnB)) << offlineB.all();
    // The devices were given the server's address only during set-up and joining, so the restarted
    // server has to answer at that same address with the same content.
    ASSERT_TRUE(server->start(&why)) << "cannot start Apache again: " << why.toStdString();

    // A's version goes up first.
    const PhaseRun up = runApplicationPhase(QStringLiteral("conflict-a-sync-up"), {}, shots, onA);
    ASSERT_EQ(up.failures(), QString()) << up.all();
    EXPECT_EQ(up.value("A_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << up.all();

    // B starts offline with the note open; the server comes back once B says so, and B's
    // round meets A's version while the note's editor shows it. B compares and keeps its own.
    server->stop();
    // Both marks lie below B's root, which makeDevice emptied at the start, so a mark left by an
    // earlier run cannot trigger the restart too soon.
    const QString ready = b.root + QStringLiteral("/tmp/conflict-ready");
    const QString serverUp = b.root + QStringLiteral("/tmp/conflict-server-up");
    QString restartError;
    QTimer poll;
    poll.setInterval(200);
    // The timer fires only while events are processed in this process, which happens during the
    // blocking runApplicationPhase call below. The locals captured by reference were declared
    // before the timer and so outlive it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Does nothing until B is ready, after the restart has succeeded, or once an attempt has
        // failed. The server is thus started at most once, and a failure is kept for the check
        // after the run.
        if (!QFile::exists(ready) || QFile::exists(serverUp) || !restartError.isEmpty())
            return;
        if (!server->start(&restartError))
            return;
        // Created after start has returned successfully; in the opposite order B could press Sync
        // Now against a server that is not up yet.
        QFile mark(serverUp);
        if (!mark.open(QIODevice::WriteOnly))
            restartError = QStringLiteral("the server-up mark could not be written");
    });
    poll.start();
    const PhaseRun resolve = runApplicationPhase(
        QStringLiteral("conflict-b-resolve"),
        {noteArg, QStringLiteral("ready=") + ready, QStringLiteral("up=") + serverUp}, shots, onB);
    poll.stop();
    // Checked before B's own failures, because a failed restart also makes B give up waiting; this
    // way the message names the cause and not its effect.
    ASSERT_EQ(restartError, QString());
    ASSERT_EQ(resolve.failures(), QString()) << resolve.all();
    ASSERT_EQ(resolve.exitCode, 0) << resolve.all();
    EXPECT_EQ(resolve.value("CONFLICTS"), QStringLiteral("1")) << resolve.all();
    EXPECT_EQ(resolve.value("NOTICE_SHOWN"), QStringLiteral("yes")) << resolve.all();
    EXPECT_TRUE(resolve.value("SHOWN_BEFORE").contains(kOfflineOnA)) << "the other device's version is in use: " << resolve.all();
    EXPECT_EQ(resolve.value("MANAGER_ITEMS"), QStringLiteral("1")) << resolve.all();
    EXPECT_EQ(resolve.value("MANAGER_LABELS"), setUp.value("NOTE_TITLE")) << resolve.all();
    EXPECT_EQ(resolve.value("COMPARE_DECRYPTED"), QStringLiteral("yes")) << resolve.all();
    const QString rows = resolve.value("COMPARE_ROWS");
    // A line found only in the other device's version is marked "+ " and one found only in this
    // device's version "- ", so the rows should hold "+ Heron count from the east hide" and "-
    // Plover count from the west hide".
    EXPECT_TRUE(rows.contains(QStringLiteral("+ ") + kOfflineOnA)) << "the other device's line: " << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("- ") + kOfflineOnB)) << "this device's line: " << rows.toStdString();
    EXPECT_EQ(resolve.value("MANAGER_NOTICE"), QStringLiteral("Switched to this device's version")) << resolve.all();
    EXPECT_EQ(resolve.value("MANAGER_ITEMS_AFTER"), QStringLiteral("0")) << resolve.all();
    EXPECT_EQ(resolve.value("NOTICE_AFTER"), QStringLiteral("no")) << resolve.all();
    EXPECT_TRUE(resolve.value("SHOWN_AFTER").contains(kOfflineOnB)) << resolve.all();
    // Together with the check above, this shows that B's version replaced A's instead of being
    // merged with it.
    EXPECT_FALSE(resolve.value("SHOWN_AFTER").contains(kOfflineOnA)) << resolve.all();
    EXPECT_EQ(resolve.value("CONFLICTS_AFTER"), QStringLiteral("0")) << resolve.all();
    EXPECT_TRUE(resolve.value("HISTORY").contains(kOfflineOnA)) << "the other device's version is in the note's history: "
                                                                 << resolve.all();
    EXPECT_EQ(resolve.value("B_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << resolve.all();

    // A receives B's version.
    const PhaseRun receives = runApplicationPhase(QStringLiteral("conflict-a-receives"), {noteArg}, shots, onA);
    ASSERT_EQ(receives.failures(), QString()) << receives.all();
    EXPECT_TRUE(receives.value("SHOWN").contains(kOfflineOnB)) << receives.all();
    // A's line must be gone from A as well: having both lines would mean that the choice made on B
    // reached A as a merge.
    EXPECT_FALSE(receives.value("SHOWN").contains(kOfflineOnA)) << receives.all();
}

} // namespace sync_conflict_acceptance
