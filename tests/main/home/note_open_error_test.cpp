// A note whose stored file cannot be decrypted, opened from the library: the pane says so
// where the note would show, keeps nothing of the note shown before, and leaves the file as
// it was, also when the user types and moves on.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "ui/library/library_list_body.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Fixture for opening a note whose file is damaged. It finds rows and entries by note id, reads a
// stored file's raw bytes for a before-and-after comparison, and reaches the pane's notice and
// word count.
class NoteOpenError : public zd::test::VaultWindowTest {
protected:
    LibraryListBody *list() const { return m_page->libraryList(); }
    // Gives null for an id the last scan did not list.
    std::shared_ptr<NoteEntry> listed(const QString &id) const {
        for (const auto &n : m_page->state().notes())
            if (n->id() == id)
                return n;
        return nullptr;
    }
    void clickRow(const QString &id) {
        int row = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The rows are searched again on each poll, because the list fills in after the
                // scan.
                for (int i = 0; i < list()->titles().size(); ++i)
                    if (list()->titles().at(i)->id() == id)
                        row = i;
                return row >= 0;
            },
            10s));
        QTest::mouseClick(list()->titlesView()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->rowRect(row).center());
    }
    // A file that cannot be opened reads as empty, which the size check in the test then catches.
    static QByteArray readBytes(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QLabel *notice() const { return pane()->findChild<QLabel *>(QStringLiteral("editorPaneNotice")); }
    qint64 shownWordCount() const { return pane()->statusRow()->statusBar()->wordCount(); }
};

TEST_F(NoteOpenError, AnUndecryptableNoteShowsItsErrorAndItsFileIsLeftAlone) {
    openWindow();
    const NoteCreationResult readable = createNote(QStringLiteral("Readable"));
    const NoteCreationResult broken = createNote(QStringLiteral("Broken"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(readable.record.id)));
    // Four words give a count that differs from zero, so a count left over from this note would be
    // noticed.
    type(QStringLiteral("one two three four"));
    ASSERT_TRUE(waitUntil([&] { return shownWordCount() == 4; }, 10s)) << shownWordCount();

    // The broken note's stored file: its sealed bytes changed in the middle.
    const QString file = FileService::instance().repo().notes().primaryJsonPath(broken.record.id);
    QByteArray bytes = readBytes(file);
    ASSERT_GT(bytes.size(), 64) << file.toStdString();
    // Flips 16 bytes from the middle and keeps the length: with 200 bytes, indexes 100 to 115. The
    // size check above keeps the range inside the array, and XOR with a nonzero value changes
    // every byte it touches.
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    {
        // The inner scope closes the file, so the changed bytes are written out before the note is
        // opened.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Without this the note could be served from its readable cached copy and the damage would
    // never be met.
    NoteService::instance().clearAllPrimaryJsonCache();

    clickRow(broken.record.id);
    // The broken note still becomes the current one; the error belongs to the pane, not to the
    // selection.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == broken.record.id; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return notice()->isVisible(); }, 10s)) << "the pane opened the note without a word";
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("could not be opened"))) << notice()->text().toStdString();
    EXPECT_EQ(shownWordCount(), 0) << "the count of the note shown before stays";

    // Typing into the pane and leaving the note write nothing over its file.
    QTest::keyClicks(m_window, QStringLiteral("typed over"));
    QApplication::processEvents();
    clickRow(readable.record.id);
    ASSERT_TRUE(waitUntil([&] { return pane()->loaded() && pane()->entry()->id() == readable.record.id; }, 10s));
    EXPECT_FALSE(notice()->isVisible());
    // Waits for queued writes to finish; otherwise a late write over the file could land after the
    // comparison.
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(readBytes(file), bytes) << "the unreadable file was changed";
}

} // namespace
