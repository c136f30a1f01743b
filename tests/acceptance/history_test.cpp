// Note history in the real application on a real display (Xvfb). A phase types a word into
// "Alpha", switches to "Beta" (Alpha's changes are recorded before the switch), types another
// word there and saves with Control+S (an explicit, important snapshot), types more and
// restores the saved version from the history viewer (Control+Shift+H). Afterwards every file
// of the vault's history folder is a cipher box, none holds a typed word in clear, and each
// note's snapshot opens under that note's key only, holding what was typed.
#include "app_session.h"
#include "stored_vault.h"

#include "core/crypto/crypto.h"
#include "core/history/note_history_service.h"
#include "main/home/home_page.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

const QString kAlphaWord = QStringLiteral("quorvantelichen");
const QString kBetaWord = QStringLiteral("plimzorbatucket");
const QString kLaterWord = QStringLiteral("trambolixqueen");

// "trigger:important" of each listed snapshot of the note, newest first.
QString listed(const QString &noteId) {
    const std::shared_ptr<NoteHistoryService> history = openVaultHistory(EncryptedRepo::currentOrNull());
    if (!history)
        return QStringLiteral("<no history>");
    const HistoryMeta meta = QCoro::waitFor(history->getHistory(history->vaultFolder(), noteId));
    QStringList out;
    for (const SnapshotMeta &s : meta.snapshots)
        out << s.trigger + (s.important ? QStringLiteral(":important") : QString());
    return out.join(QLatin1Char(','));
}

// Files under `folder` whose bytes hold `needle` in clear.

// ---------------------------------------------------------------- inside the application

void historyPhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString alpha = phaseArg(args, QStringLiteral("alpha"));
    const QString beta = phaseArg(args, QStringLiteral("beta"));
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("alphaFile"))) || !s.giveKeyboardTo(window))
        return;
    s.body()->focusAtEnd();
    s.type(QStringLiteral(" ") + kAlphaWord);
    AppSession::pause(300);
    if (!s.switchToNote(phaseArg(args, QStringLiteral("betaFile")), QStringLiteral("Beta")))
        return;
    if (!test::waitUntil([&] { return !listed(alpha).isEmpty(); }, 15s))
        return (void)s.fail(QStringLiteral("no snapshot of Alpha after the switch"));
    AppSession::report(QStringLiteral("ALPHA"), listed(alpha));
    s.type(kBetaWord);
    AppSession::pause(300);
    s.key(Qt::Key_S, Qt::ControlModifier);
    if (!test::waitUntil([&] { return !listed(beta).isEmpty(); }, 15s))
        return (void)s.fail(QStringLiteral("no snapshot of Beta after Control+S"));
    AppSession::report(QStringLiteral("BETA"), listed(beta));
    // Words typed after the save, then Control+Shift+H and "Restore this version": the saved
    // version comes back, and what was there before the restore is a version of its own.
    s.type(QStringLiteral(" ") + kLaterWord);
    AppSession::pause(300);
    s.key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *restore = s.waitForShown<QWidget>(QStringLiteral("historyRestore"), 10s);
    if (!restore || !test::waitUntil([&] { return restore->isEnabled(); }, 10s))
        return (void)s.fail(QStringLiteral("the history viewer did not offer a restore"));
    s.screenshot(QStringLiteral("history-viewer"));
    if (!s.click(restore, QStringLiteral("Restore this version")))
        return;
    QWidget *yes = s.waitForShown<QWidget>(QStringLiteral("historyRestoreConfirmYes"), 10s);
    if (!yes || !s.click(yes, QStringLiteral("the restore's yes")))
        return (void)s.fail(QStringLiteral("no restore question"));
    if (!test::waitUntil([&] { return !s.shownText().contains(kLaterWord) && s.shownText().contains(kBetaWord); }, 15s))
        return (void)s.fail(QStringLiteral("the restore did not put the saved text back: ") + s.shownText());
    AppSession::report(QStringLiteral("RESTORED"), listed(beta));
    closeMainWindow(s, window);
}

const bool kHistoryPhases = registerPhase(QStringLiteral("history"), historyPhase);

// ---------------------------------------------------------------- the test's side

TEST(HistoryInTheApp, ASwitchAndControlSRecordSealedSnapshotsUnderEachNotesKey) {
    ASSERT_TRUE(kHistoryPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("History"), currentTestName());
    openVaultService(vault);
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"));
    const StoredNote beta = createStoredNote(QStringLiteral("Beta"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("history"),
                                           {QStringLiteral("alpha=") + alpha.id, QStringLiteral("beta=") + beta.id,
                                            QStringLiteral("alphaFile=") + alpha.file, QStringLiteral("betaFile=") + beta.file},
                                           shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("ALPHA"), QStringLiteral("beforeSwitch")) << r.all();
    EXPECT_EQ(r.value("BETA"), QStringLiteral("manual:important")) << r.all();
    EXPECT_EQ(r.value("RESTORED"), QStringLiteral("beforeRestore:important,manual:important")) << r.all();

    // Every history file is a cipher box; no typed word is in clear anywhere in the vault.
    const QString historyRoot = QDir(vault).filePath(QStringLiteral("history"));
    QStringList files;
    QDirIterator it(historyRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << QDir(historyRoot).relativeFilePath(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(crypto::looksLikeBox(f.readAll())) << path.toStdString();
    }
    files.sort();
    ASSERT_EQ(files.size(), 5) << files.join(QLatin1Char(' ')).toStdString();
    for (const StoredNote &note : {alpha, beta})
        EXPECT_TRUE(files.contains(note.id + QStringLiteral("/meta.json.enc"))) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(filesHolding(vault, kAlphaWord), QStringList{});
    EXPECT_EQ(filesHolding(vault, kBetaWord), QStringList{});
    EXPECT_EQ(filesHolding(vault, kLaterWord), QStringList{});

    // Each snapshot opens through the store under its own note's key, holding the typed word;
    // under the other note's key it does not open.
    openVaultService(vault);
    EncryptedRepo &store = FileService::instance().repo();
    const std::shared_ptr<NoteHistoryService> history = historyForStore(store);
    const auto latestText = [&](const StoredNote &note) {
        const HistoryMeta meta = QCoro::waitFor(history->getHistory(store.rootPath(), note.id));
        if (meta.snapshots.isEmpty())
            return QString();
        return QString::fromUtf8(dumpJson(QCoro::waitFor(history->loadSnapshot(meta.snapshots.first().filename, note.id, store.rootPath()))));
    };
    EXPECT_TRUE(latestText(alpha).contains(kAlphaWord));
    EXPECT_TRUE(latestText(beta).contains(kBetaWord));
    const HistoryMeta alphaMeta = QCoro::waitFor(history->getHistory(store.rootPath(), alpha.id));
    ASSERT_FALSE(alphaMeta.snapshots.isEmpty());
    QFile alphaSnapshot(QDir(NoteHistoryService::getHistoryDir(store.rootPath(), alpha.id)).filePath(alphaMeta.snapshots.first().filename));
    ASSERT_TRUE(alphaSnapshot.open(QIODevice::ReadOnly));
    const QString box = QString::fromUtf8(alphaSnapshot.readAll());
    // The error text of opening the box under a note's key; empty when it opens.
    const auto openError = [](EncryptedRepo &repo, QString noteId, QString sealed) -> QCoro::Task<QString> {
        try {
            co_await repo.notes().decryptDraftPayloadWithNoteDek(std::move(noteId), std::move(sealed));
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what()) + QLatin1Char(' ');
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(openError(store, alpha.id, box)), QString());
    EXPECT_NE(QCoro::waitFor(openError(store, beta.id, box)), QString());
    closeVaultService();
}

} // namespace
