// The library list while searching and selecting: New Note with a search typed lists the new
// note first and opens it (the search that would hide it is cleared); in selection mode the
// rows' highlight shows what is checked, not which note is open.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "ui/library/library_list_body.h"
#include "ui/library/title_tile_delegate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class LibrarySearchSelection : public zd::test::VaultWindowTest {
protected:
    QLineEdit *searchField() const { return m_page->findChild<QLineEdit *>(QStringLiteral("librarySearchField")); }
    QWidget *newNoteButton() const { return m_page->findChild<QWidget *>(QStringLiteral("newNoteButton")); }
    // The row's colour in the gap between its checkbox and its title.
    QColor rowColour(const QImage &shot, const QString &id) const {
        const int row = int(listedIds().indexOf(id));
        const QRect box = TitleTileDelegate::checkboxRect(list()->rowRect(row));
        return shot.pixelColor(box.right() + 4, box.center().y());
    }
};

TEST_F(LibrarySearchSelection, NewNoteWhileSearchingIsListedAndTheSelectionIsWhatIsHighlighted) {
    openWindow(QSize(1100, 700));
    const QString apple = createNote(QStringLiteral("Apple")).record.id;
    const QString banana = createNote(QStringLiteral("Banana")).record.id;
    const QString cherry = createNote(QStringLiteral("Cherry")).record.id;
    QCoro::waitFor(m_page->state().scan());

    // Searching narrows the list to one note; New Note then makes and opens a note.
    searchField()->setFocus();
    QTest::keyClicks(searchField(), QStringLiteral("apple"));
    ASSERT_TRUE(waitUntil([&] { return listedIds() == QStringList{apple}; }, 10s)) << listedIds().join(' ').toStdString();
    QTest::mouseClick(newNoteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto current = m_page->state().currentNote();
            return current && current->id() != apple && current->id() != banana && current->id() != cherry;
        },
        10s));
    const QString made = m_page->state().currentNote()->id();
    ASSERT_TRUE(waitUntil([&] { return listedIds().contains(made); }, 10s))
        << "the new note is not in the list: " << listedIds().join(' ').toStdString();
    EXPECT_EQ(listedIds().first(), made);
    EXPECT_TRUE(searchField()->text().isEmpty());
    EXPECT_EQ(listedIds().size(), 4);

    // The open note is the new one; Control+Click on Banana starts the selection with it.
    const int bananaRow = int(listedIds().indexOf(banana));
    QTest::mouseClick(list()->titlesView()->viewport(), Qt::LeftButton, Qt::ControlModifier, list()->rowRect(bananaRow).center());
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }, 5s));
    ASSERT_TRUE(m_page->state().isPathSelected(listed(banana)->file()));
    ASSERT_FALSE(m_page->state().isPathSelected(m_page->state().currentNote()->file()));
    ASSERT_EQ(m_page->state().currentNote()->id(), made);
    list()->titlesView()->viewport()->update();
    QApplication::processEvents();
    const QImage shot = list()->titlesView()->viewport()->grab().toImage();
    EXPECT_EQ(rowColour(shot, made), rowColour(shot, cherry)) << "the open, unchecked note is highlighted";
    EXPECT_NE(rowColour(shot, banana), rowColour(shot, cherry)) << "the checked note is not highlighted";
}

} // namespace
