// The note header in the home page: a title typed into it renames the current note, in the
// library's index after the save, and the body typed below it is stored without the header.
#include "main/home/home_page.h"
#include "services/notes/note_service.h"
#include "support/vault_window.h"
#include "support/wait_until.h"
#include "views/editor/rich_doc_editor.h"
#include "views/header/header_text_field.h"
#include "views/header/note_header_state.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class HomeHeader : public test::VaultWindowTest {
protected:
    QString indexTitleOf(const QString &id) {
        const QList<IndexRecord> records = QCoro::waitFor(FileService::instance().repo().list());
        for (const IndexRecord &r : records)
            if (r.id == id)
                return r.title;
        return QStringLiteral("<none>");
    }
    NoteHeaderComponentState *header() const {
        return pane() && pane()->body() ? pane()->body()->editor()->findChild<NoteHeaderComponentState *>() : nullptr;
    }
};

TEST_F(HomeHeader, ATitleTypedInTheHeaderRenamesTheNoteInTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Draft"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    ASSERT_TRUE(waitUntil([&] { return header() && header()->isVisible(); }, 10s));
    HeaderTextField *title = header()->titleField();
    EXPECT_EQ(title->text(), QStringLiteral("Draft"));
    QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Travel plans"));
    // Enter at the end keeps the whole title and moves the caret into the body.
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == pane()->body()->inputWidget(); }));
    EXPECT_EQ(m_page->state().titleField(), QStringLiteral("Travel plans"));
    EXPECT_EQ(note.entry->title(), QStringLiteral("Travel plans"));
    ASSERT_TRUE(waitUntil([&] { return indexTitleOf(note.record.id) == QStringLiteral("Travel plans"); }, 10s))
        << indexTitleOf(note.record.id).toStdString();
}

} // namespace
} // namespace zd
