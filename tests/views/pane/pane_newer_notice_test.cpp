// A note whose stored document a newer version of the app wrote: the pane shows the notice in
// place of the editor and leaves the document as it is.
#include "pane_window_test.h"

#include "support/english_texts.h"
#include "services/vault/encrypted_repo.h"
#include "views/chrome/needs_newer_app_notice.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace zd::test {
namespace {

// Raises the stored document's minimum writer version on disk, opens the note in a real pane, and
// compares the file's raw bytes from before the pane existed with those left after it is
// destroyed.
class PaneNewerNoticeTest : public PaneWindowTest {
protected:
    PaneNewerNoticeTest() : PaneWindowTest(QStringLiteral("From the future")) {}
    // Lives as long as the fixture, so the notice's text can be compared with an English literal.
    EnglishTexts m_texts;
};

TEST_F(PaneNewerNoticeTest, ANoteFromANewerVersionShowsTheNoticeInsteadOfTheEditor) {
    EncryptedRepo &repo = FileService::instance().repo();
    const QString id = m_note.record.id;
    std::optional<Json> doc = QCoro::waitFor(repo.notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    (*doc)["min_writer_version"] = "99.0.0";
    QCoro::waitFor(repo.notes().writePrimaryJson(id, SharedJson(*doc)));
    // Without this the pane could be served a cached document that lacks the raised version.
    NoteService::instance().clearPrimaryJsonCache(id);
    // Taken after the test's own write, so a later difference comes from the pane; a failed open
    // gives an empty array, which the next assertion rejects.
    const QByteArray before = [&] {
        QFile f(repo.notes().primaryJsonPath(id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    m_window = new QWidget;
    auto *layout = new QVBoxLayout(m_window);
    EditorPaneInputs inputs = paneInputs();
    inputs.clock = &m_clock;
    m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
    layout->addWidget(m_pane);
    m_window->resize(800, 420);
    m_window->show();
    NeedsNewerAppNotice *notice = nullptr;
    // The notice is looked up afresh on each poll, since it may not exist until the document has
    // loaded.
    ASSERT_TRUE(waitUntil([&] {
        notice = m_pane->findChild<NeedsNewerAppNotice *>();
        return notice && notice->isVisible();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(notice->messageLabel()->text(),
              QStringLiteral("It was last edited with version 99.0.0. Update the app to open it. Nothing in it has been changed."));
    QWidget *column = m_pane->findChild<QWidget *>(QStringLiteral("editorColumn"));
    ASSERT_TRUE(column);
    EXPECT_FALSE(column->isVisible()) << "the note is not opened in the editor";
    EXPECT_EQ(notice->geometry(), notice->parentWidget()->rect());
    // Destroys the pane with its parent window before the file is read again, so a write made
    // while closing would show up too.
    delete m_window;
    m_window = nullptr;
    QFile after(repo.notes().primaryJsonPath(id));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before) << "nothing in it has been changed";
}

} // namespace
} // namespace zd::test
