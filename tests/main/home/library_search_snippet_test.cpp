// A search in the library shows, under the title of a note found in its body, the text
// around the hit; a note found by its title alone shows no such line.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "core/derived/derived_service.h"
#include "ui/library/library_list_body.h"
#include "ui/library/title_tile_delegate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The helpers turn a note id into a row and measure that row in a grab of the list's viewport, so
// the test judges the snippet by what is painted.
class LibrarySearchSnippet : public zd::test::VaultWindowTest {
protected:
    // Looks the row up afresh on each call; -1 means the note is not listed, so wait for a row of
    // 0 or more before measuring it.
    int rowOf(const QString &id) const {
        for (int i = 0; i < list()->titles().size(); ++i)
            if (list()->titles().at(i)->id() == id)
                return i;
        return -1;
    }
    QLineEdit *searchField() const { return m_page->findChild<QLineEdit *>(QStringLiteral("librarySearchField")); }
    // How many pixels of the band under the row's title line differ from the tile's own fill.
    int inkUnderTitle(const QImage &shot, int row) const {
        const QRect tile = TitleTileDelegate::tileRect(list()->rowRect(row));
        // This sample lies 8 pixels in from the right, outside the scanned columns, which stop 30
        // short of the edge. It must stay clear of drawing, or plain fill would count as ink.
        const QColor fill = shot.pixelColor(tile.right() - 8, tile.bottom() - 3);
        int ink = 0;
        // For a tile H pixels tall this scans H - kTileHeight + 1 rows, because QRect::bottom() is
        // top + H - 1. A tile of exactly kTileHeight gives one row; a taller one adds the
        // snippet's band.
        for (int y = tile.top() + TitleTileDelegate::kTileHeight - 3; y < tile.bottom() - 1; ++y)
            for (int x = tile.left() + 30; x < tile.right() - 30; ++x)
                if (shot.pixelColor(x, y) != fill)
                    ++ink;
        return ink;
    }
};

TEST_F(LibrarySearchSnippet, ABodyHitShowsTheTextAroundItUnderTheTitle) {
    openWindow(QSize(1100, 700));
    const QString inBody = createNote(QStringLiteral("Groceries")).record.id;
    const QString inTitle = createNote(QStringLiteral("Zebra facts")).record.id;
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(inBody)));
    type(QStringLiteral("milk, bread and a striped zebra cake for Sunday"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(inTitle)));
    // The index must hold the typed body before the search starts, so that the query can hit both
    // notes.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<SearchResult> hits = DerivedService::instance().searchNotes(QStringLiteral("zebra"));
            return hits.size() == 2;
        },
        20s))
        << "the derived index never held both notes (initialised: " << DerivedService::instance().isInitialized() << ", hits "
        << DerivedService::instance().searchNotes(QStringLiteral("zebra")).size() << ")";

    searchField()->setFocus();
    QTest::keyClicks(searchField(), QStringLiteral("zebra"));
    // The vault has just these two notes and both match, so this holds even before the hits
    // arrive; the ink is therefore polled below.
    ASSERT_TRUE(waitUntil([&] { return rowOf(inBody) >= 0 && rowOf(inTitle) >= 0 && list()->titles().size() == 2; }, 10s));
    const auto shot = [&] {
        list()->titlesView()->viewport()->update();
        QApplication::processEvents();
        return list()->titlesView()->viewport()->grab().toImage();
    };
    ASSERT_TRUE(waitUntil([&] { return inkUnderTitle(shot(), rowOf(inBody)) > 40; }, 10s))
        << "nothing is drawn under the body hit's title; hits " << m_page->state().derivedSearchHits().size() << ", snippet "
        << m_page->state().derivedSearchHits().value(inBody).snippet.value_or(QStringLiteral("<none>")).toStdString();
    // Checked after the body hit's snippet has appeared, so zero ink here does not just mean that
    // the results are still on their way.
    EXPECT_EQ(inkUnderTitle(shot(), rowOf(inTitle)), 0) << "a hit in the title alone got a snippet";
    // The search cleared, the rows are single lines again.
    QTest::keyClick(searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(searchField(), Qt::Key_Backspace);
    // The count is 2 with or without the search, so the empty keyword is what tells that it was
    // cleared.
    ASSERT_TRUE(waitUntil([&] { return list()->titles().size() == 2 && m_page->state().keyword().isEmpty(); }, 10s));
    EXPECT_EQ(list()->rowRect(0).height(), TitleTileDelegate::kTileHeight + 2 + TitleTileDelegate::kGap);
}

} // namespace
