// The library rows' gestures driven by real mouse events on a home page state: the drag
// selection painted across rows, and taps while an earlier tap's note is still opening.
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "ui/library/library_list_body.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QListView>
#include <QTest>

#include <chrono>

using namespace zd;

namespace {

const qint64 kGestureNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

std::shared_ptr<NoteEntry> gestureNote(const QString &id, int minutesAgo) {
    auto meta = std::make_shared<NoteMeta>(id.toUpper());
    meta->enc = true;
    meta->updatedMs = kGestureNow - qint64(minutesAgo) * 60'000;
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/") + id + QStringLiteral(".md.enc"), meta, QString());
}

QString gesturePath(const QString &id) {
    return QStringLiteral("/vault/notes/") + id + QStringLiteral(".md.enc");
}

struct GestureHost : DefaultHomePageHost {
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry>, bool) override { co_return true; }
};

// Opens are held until the test lets the note named in `release` through.
struct GestureFixture {
    ManualClock clock{kGestureNow};
    GestureHost host;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    LibraryListBody *body = nullptr;
    QStringList started;  // opens begun, in order
    QStringList finished; // opens ended, in order
    QSet<QString> released;
    int pageRebuilds = 0;
    bool collapsedWhenOpening = false;

    explicit GestureFixture(int width = 1000) {
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
        window = std::make_unique<QWidget>();
        window->resize(width, 600);
        LibraryListBodyHooks h;
        h.openNoteTask = [this](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            const QString id = note->id();
            started << id;
            collapsedWhenOpening = state->sidebarCollapsed();
            for (int waited = 0; !released.contains(id) && waited < 3000; ++waited)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            finished << id;
        };
        h.rebuildPage = [this] {
            ++pageRebuilds;
            state->rebuildWith({});
        };
        h.currentNote = [this] { return state->currentNote(); };
        h.vaultOpen = [] { return true; };
        h.now = [] { return QDateTime::fromMSecsSinceEpoch(kGestureNow); };
        body = new LibraryListBody(*state, h, window.get());
        body->setGeometry(0, 0, width, 600);
        QObject::connect(state.get(), &HomePageState::rebuilt, body, &LibraryListBody::rebuild);
        window->show();
        NoteList notes;
        for (int i = 0; i < 6; ++i)
            notes << gestureNote(QString(QChar('a' + i)), i + 1);
        state->setNotes(notes);
    }

    QWidget *viewport() const { return body->titlesView()->viewport(); }
    QPoint at(int row) const { return body->rowRect(row).center() + QPoint(40, 0); }
    QStringList selectedIds() const {
        QStringList out;
        for (const QString &p : state->selectedNotePaths())
            out << NoteEntry::idFromFile(p);
        out.sort();
        return out;
    }
    // Presses on `from`, moves with the button held through each row to `to`, releases there.
    void drag(int from, int to) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at(from));
        const int step = to >= from ? 1 : -1;
        for (int row = from + step; row != to + step; row += step) {
            QMouseEvent move(QEvent::MouseMove, at(row), viewport()->mapToGlobal(at(row)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport(), &move);
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(to));
    }
};

} // namespace

// The first row of a stroke decides: starting on a selected row deselects it and every row
// crossed; starting on an unselected one selects them. The anchor stays where it was.
TEST(TileGestures, DragSelectionSelectsOrDeselectsAsItsFirstRowSays) {
    struct Case {
        const char *name;
        QStringList selectedBefore;
        int from, to;
        QStringList selectedAfter;
        bool modeAfter;
    };
    const Case cases[] = {
        {"add from an unselected row", {"f"}, 1, 3, {"b", "c", "d", "f"}, true},
        {"remove from a selected row", {"a", "b", "c", "d", "e"}, 1, 3, {"a", "e"}, true},
        {"remove all ends the mode", {"b", "c", "d"}, 1, 3, {}, false},
        {"upwards", {"a"}, 4, 2, {"a", "c", "d", "e"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GestureFixture f;
        for (const QString &id : c.selectedBefore)
            f.state->addNoteToSelection(*gestureNote(id, 0));
        f.state->setSelectionAnchorPath(gesturePath(QStringLiteral("f")));
        ASSERT_TRUE(f.state->isMultiSelectMode());
        f.drag(c.from, c.to);
        EXPECT_EQ(f.selectedIds(), c.selectedAfter);
        EXPECT_EQ(f.state->isMultiSelectMode(), c.modeAfter);
        EXPECT_EQ(f.state->selectionAnchorPath(), std::optional<QString>(gesturePath(QStringLiteral("f"))));
        EXPECT_FALSE(f.body->dragSelection().active());
        EXPECT_FALSE(f.body->dragSelection().armed());
        EXPECT_TRUE(f.started.isEmpty()) << "a drag selection opens nothing";
    }
}

// Once a stroke emptied the selection, the rows it enters afterwards change nothing.
TEST(TileGestures, RowsAfterTheSelectionEmptiedStayUnselected) {
    GestureFixture f;
    f.state->addNoteToSelection(*gestureNote(QStringLiteral("a"), 0));
    f.state->addNoteToSelection(*gestureNote(QStringLiteral("b"), 0));
    f.drag(0, 4);
    EXPECT_FALSE(f.state->isMultiSelectMode());
    EXPECT_TRUE(f.selectedIds().isEmpty());
}

// Outside multi-selection a press and move selects nothing (and the press arms nothing).
TEST(TileGestures, DragOutsideMultiSelectionSelectsNothing) {
    GestureFixture f;
    f.drag(0, 3);
    EXPECT_FALSE(f.state->isMultiSelectMode());
    EXPECT_TRUE(f.selectedIds().isEmpty());
}

// A tap while an earlier tap's note still opens: the note tapped last ends up open after the
// first; a tap overtaken in between opens nothing; the page rebuilds once all is done.
TEST(TileGestures, TheLastTapWinsWhileANoteOpens) {
    GestureFixture f;
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at(0));
    ASSERT_TRUE(test::waitUntil([&] { return f.started == QStringList({"a"}); }, std::chrono::seconds(5)));
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at(1));
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at(2));
    EXPECT_TRUE(f.body->opening());
    EXPECT_EQ(f.pageRebuilds, 0);
    f.released << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("c");
    ASSERT_TRUE(test::waitUntil([&] { return !f.body->opening(); }, std::chrono::seconds(10)));
    EXPECT_EQ(f.started, QStringList({"a", "c"}));
    EXPECT_EQ(f.finished, QStringList({"a", "c"}));
    EXPECT_EQ(f.pageRebuilds, 1);
}

// Below 684 the sidebar collapses before the open starts; at 700 it stays as it is.
TEST(TileGestures, NarrowWindowsCollapseTheSidebarBeforeOpening) {
    for (const auto &[width, collapses] : {std::pair(650, true), std::pair(700, false)}) {
        SCOPED_TRACE(width);
        GestureFixture f(width);
        f.released << QStringLiteral("a");
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at(0));
        ASSERT_TRUE(test::waitUntil([&] { return f.finished.size() == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(f.collapsedWhenOpening, collapses);
        EXPECT_EQ(f.state->sidebarCollapsed(), collapses);
    }
}
