// A note tile on its own: a tap and a secondary click, and the held press that drags the
// note onto a target that takes notes (a stand-in for a tag), on wide and narrow windows.
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "theme/theme.h"
#include "ui/library/note_tile_row.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <chrono>

using namespace zd;

namespace {

// Takes dropped notes, as a tag of the tag tree does.
class NoteDropTarget : public QWidget {
public:
    QStringList dropped;
    bool accepted = false;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override {
        accepted = !NoteDrag::notePathOf(e->mimeData()).isEmpty();
        if (accepted)
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent *e) override {
        dropped << NoteDrag::notePathOf(e->mimeData());
        e->acceptProposedAction();
    }
};

struct RowFixture {
    TileContext context;
    QWidget window;
    NoteDropTarget *target;
    NoteTileRow *row;
    std::shared_ptr<NoteEntry> note;
    QList<Qt::KeyboardModifiers> taps;
    int menus = 0;
    int drags = 0;
    bool fadedWhileDragging = false;
    QSize ghostSize;

    explicit RowFixture(int width) {
        context.scheme = Theme::getLightTheme(QColor(0x3F, 0x51, 0xB5)).colorScheme;
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Groceries"));
        note = std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/g.md.enc"), meta, QString());
        window.resize(width, 400);
        target = new NoteDropTarget;
        target->setParent(&window);
        target->setAcceptDrops(true);
        target->setGeometry(0, 200, width, 100);
        NoteTileRow::Hooks hooks;
        hooks.onTap = [this](Qt::KeyboardModifiers m) { taps << m; };
        hooks.onMenu = [this](QPoint) { ++menus; };
        // The platform's part of a drag: the pointer moves onto the target and lets go there.
        hooks.runDrag = [this](QMimeData *data, const QImage &ghost, QPoint) {
            std::unique_ptr<QMimeData> owned(data);
            ++drags;
            fadedWhileDragging = row->dragging();
            ghostSize = ghost.size() / ghost.devicePixelRatio();
            const QPointF at(20, 20);
            QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            if (!enter.isAccepted())
                return;
            QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        };
        row = new NoteTileRow(note, [this]() -> const TileContext & { return context; }, {}, hooks, &window);
        row->setGeometry(0, 0, width, row->sizeHint().height());
        window.show();
    }
};

} // namespace

TEST(NoteTileDrag, HoldingThePressDragsTheNoteOntoATarget) {
    RowFixture f(1000);
    const QPoint at = f.row->rect().center();
    QTest::mousePress(f.row, Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::waitUntil([&] { return f.drags == 1; }, std::chrono::seconds(5)));
    QTest::mouseRelease(f.row, Qt::LeftButton, {}, at);
    EXPECT_TRUE(f.fadedWhileDragging);
    EXPECT_FALSE(f.row->dragging()) << "the tile returns to normal";
    EXPECT_TRUE(f.target->accepted);
    EXPECT_EQ(f.target->dropped, QStringList({"/vault/notes/g.md.enc"}));
    EXPECT_TRUE(f.taps.isEmpty()) << "a drag is no tap";
    EXPECT_EQ(f.ghostSize.width(), 260 + 12);
}

// Below 600 the tile cannot be dragged: the held press ends as a tap.
TEST(NoteTileDrag, NarrowWindowsDoNotDrag) {
    RowFixture f(599);
    const QPoint at = f.row->rect().center();
    QTest::mousePress(f.row, Qt::LeftButton, {}, at);
    QTest::qWait(NoteTileRow::kDragHoldMs + 150);
    QTest::mouseRelease(f.row, Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(f.drags, 0);
    EXPECT_TRUE(f.target->dropped.isEmpty());
    ASSERT_EQ(f.taps.size(), 1);
    EXPECT_EQ(f.taps.first(), Qt::ControlModifier);
}

// A quick click is a tap with its modifiers; a secondary click asks for the note menu.
TEST(NoteTileDrag, ClicksTapAndSecondaryClicksOpenTheMenu) {
    RowFixture f(1000);
    QTest::mouseClick(f.row, Qt::LeftButton, Qt::ShiftModifier, f.row->rect().center());
    QTest::mouseClick(f.row, Qt::RightButton, {}, f.row->rect().center());
    EXPECT_EQ(f.taps, QList<Qt::KeyboardModifiers>({Qt::ShiftModifier}));
    EXPECT_EQ(f.menus, 1);
    EXPECT_EQ(f.drags, 0);
    // Data of another kind carries no note.
    QMimeData other;
    other.setText(QStringLiteral("/vault/notes/g.md.enc"));
    EXPECT_TRUE(NoteDrag::notePathOf(&other).isEmpty());
}
