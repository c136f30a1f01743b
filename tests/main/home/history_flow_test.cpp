// Note history in the real window: Ctrl+S in the editor keeps an encrypted snapshot of the
// note in the open vault's history, every file a cipher box under the note's key, nothing
// in the other vault.
#include "services/history/vault_history.h"
#include "support/two_vault_window.h"

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QLineEdit>

namespace zd::test {
namespace {

// Drives typing, saving, focus changes and note switches through a window with two vaults, then
// reads back what the history store kept for the note. Each test opens vault A, creates its notes
// there, makes one current and types into it, because the snapshots are judged by the typed words.
// Recording finishes some time after the action, so the tests poll for a snapshot before they look
// into it. The first test reads the files from disk and decrypts them itself; the other two go
// through getHistory and loadSnapshot and compare the trigger kept with each snapshot.
class HistoryFlow : public TwoVaultWindowTest {};

TEST_F(HistoryFlow, CtrlSKeepsAnEncryptedSnapshotInTheOpenVault) {
    using namespace std::chrono_literals;
    openWindowOnA();
    const NoteCreationResult note = createNote(QStringLiteral("Diary"), kPasswordA);
    makeCurrent(note.entry);
    type(QStringLiteral("zebra quokka words"));
    QTest::keyClick(body()->inputWidget(), Qt::Key_S, Qt::ControlModifier);
    const QString dir = QDir(m_vaultA).filePath(QStringLiteral("history/") + note.record.id);
    // The meta and the snapshot are separate files, so the wait asks for both; with just one of
    // them present the count of 2 below could be taken too early.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(QDir(dir).filePath(QStringLiteral("meta.json.enc"))) &&
               !QDir(dir).entryList({QStringLiteral("*.hist.enc")}, QDir::Files).isEmpty();
    }, 10s));

    EncryptedRepo &store = FileService::instance().repo();
    QString snapshotText;
    // The walk starts at the vault's history root, not at the note's own folder, and includes
    // hidden files, so a stray file anywhere below it is checked too and breaks the count.
    QDirIterator it(QDir(m_vaultA).filePath(QStringLiteral("history")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        ++files;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains("zebra"));
        // With exceptions switched off by the last argument, content that is not JSON gives a
        // discarded value, which fails the is_object check and is reported with the path from the
        // trace.
        const Json box = Json::parse(bytes.toStdString(), nullptr, false);
        ASSERT_TRUE(box.is_object());
        EXPECT_TRUE(box.contains("nonce") && box.contains("mac") && box.contains("ct"));
        // The meta goes through the same decryption as the snapshot, though its text is not kept.
        const QString plain = QCoro::waitFor(store.notes().decryptDraftPayloadWithNoteDek(note.record.id, QString::fromUtf8(bytes)));
        if (path.endsWith(QStringLiteral(".hist.enc")))
            snapshotText = plain;
    }
    EXPECT_EQ(files, 2); // the meta and one snapshot
    EXPECT_TRUE(snapshotText.contains(QStringLiteral("zebra quokka words")));
    const Json snapshot = Json::parse(snapshotText.toStdString());
    EXPECT_EQ(snapshot["meta"]["title"], "Diary");
    EXPECT_EQ(snapshot["meta"]["history_meta_v"], 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_vaultB).filePath(QStringLiteral("history"))));
}

TEST_F(HistoryFlow, LeavingTheEditorWithChangesKeepsASnapshot) {
    using namespace std::chrono_literals;
    openWindowOnA();
    const NoteCreationResult note = createNote(QStringLiteral("Focus"), kPasswordA);
    makeCurrent(note.entry);
    type(QStringLiteral("typed then left"));
    // A field outside the editor gives the focus somewhere to go. No save key is pressed in this
    // test, so the snapshot has to come from the focus change.
    auto *elsewhere = new QLineEdit(m_window);
    elsewhere->show();
    elsewhere->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] {
        const HistoryMeta meta = QCoro::waitFor(historyForStore(FileService::instance().repo())->getHistory(m_vaultA, note.record.id));
        return !meta.snapshots.isEmpty() && meta.snapshots.first().trigger == QStringLiteral("focusLoss");
    }, 10s));
    const HistoryMeta meta = QCoro::waitFor(historyForStore(FileService::instance().repo())->getHistory(m_vaultA, note.record.id));
    const Json snapshot = QCoro::waitFor(historyForStore(FileService::instance().repo())
                                             ->loadSnapshot(meta.snapshots.first().filename, note.record.id, m_vaultA));
    EXPECT_EQ(storedBlockTexts(snapshot), QStringList{QStringLiteral("typed then left")});
    // Focus coming back and leaving again without a change records nothing more.
    body()->focusAtEnd();
    QApplication::processEvents();
    elsewhere->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(QCoro::waitFor(historyForStore(FileService::instance().repo())->getHistory(m_vaultA, note.record.id))
                  .snapshots.size(),
              1);
}

// Switching to another note takes the body with the keyboard away: the left note is recorded
// once, as before a switch, with what was typed in it.
TEST_F(HistoryFlow, SwitchingNotesRecordsTheLeftNoteBeforeTheSwitch) {
    using namespace std::chrono_literals;
    openWindowOnA();
    const NoteCreationResult left = createNote(QStringLiteral("Left"), kPasswordA);
    const NoteCreationResult next = createNote(QStringLiteral("Next"), kPasswordA);
    makeCurrent(left.entry);
    type(QStringLiteral("typed before the switch"));
    // The left note must have the keyboard here, or the switch would not take the focus away and a
    // second record could not be provoked.
    ASSERT_TRUE(body()->inputWidget()->hasFocus());
    makeCurrent(next.entry);
    const auto history = historyForStore(FileService::instance().repo());
    ASSERT_TRUE(waitUntil([&] { return !QCoro::waitFor(history->getHistory(m_vaultA, left.record.id)).snapshots.isEmpty(); }, 10s));
    const HistoryMeta meta = QCoro::waitFor(history->getHistory(m_vaultA, left.record.id));
    // The triggers are compared as a whole list, so a focusLoss entry beside beforeSwitch fails
    // the test, and so do two beforeSwitch entries.
    QStringList triggers;
    for (const SnapshotMeta &s : meta.snapshots)
        triggers << s.trigger;
    EXPECT_EQ(triggers, QStringList{QStringLiteral("beforeSwitch")});
    const Json snapshot = QCoro::waitFor(history->loadSnapshot(meta.snapshots.first().filename, left.record.id, m_vaultA));
    EXPECT_EQ(storedBlockTexts(snapshot), QStringList{QStringLiteral("typed before the switch")});
}

} // namespace
} // namespace zd::test
