// The ink undo stack: its cap, the redo list after pushes, empty diffs and the order of
// undo and redo.
#include "core/ink/ink_undo_stack.h"
#include "core/ink/stroke_entity.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// A diff adding one stroke of the given id.
InkEntityDiff adds(qint64 id) {
    // The stroke has no points. The stack tests read only the id back, so each diff stands for one
    // recognisable edit.
    InkStroke s;
    s.id = id;
    return InkEntityDiff{{StrokeEntity::fromStroke(s)}, {}};
}

// Gives -1 both for a pop that returned nothing and for a diff that adds nothing. The ids pushed
// here are positive, so a failed pop cannot pass for an edit.
qint64 idOf(const std::optional<InkEntityDiff> &diff) {
    return diff && !diff->added.isEmpty() ? diff->added.first()->id() : -1;
}

TEST(InkUndoStack, KeepsTheLastHundredEdits) {
    InkUndoStack stack;
    for (int i = 1; i <= 101; ++i)
        stack.push(adds(i));
    EXPECT_EQ(stack.undoCount(), 100);
    qint64 last = 0;
    int undone = 0;
    // Pops newest first, from 101 down, until the stack returns an empty optional. The cap of 100
    // has pushed out id 1, so the last one seen is 2.
    while (const auto diff = stack.popForUndo()) {
        last = idOf(diff);
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(last, 2) << "the first edit can no longer be undone";
}

TEST(InkUndoStack, NewEditEmptiesRedoButAnEmptyDiffChangesNothing) {
    InkUndoStack stack;
    stack.push(adds(1));
    stack.push(adds(2));
    EXPECT_EQ(idOf(stack.popForUndo()), 2);
    stack.push(InkEntityDiff{});
    EXPECT_EQ(stack.undoCount(), 1);
    EXPECT_EQ(idOf(stack.popForRedo()), 2) << "an empty diff leaves redo alone";
    // Puts 2 back on the redo list first, so that the push of 3 has something to empty. Without
    // this step the popForRedo check below would hold even if push left redo alone.
    EXPECT_EQ(idOf(stack.popForUndo()), 2);
    stack.push(adds(3));
    EXPECT_FALSE(stack.popForRedo());
    EXPECT_EQ(idOf(stack.popForUndo()), 3);
}

TEST(InkUndoStack, EmptyStacksReturnNone) {
    InkUndoStack stack;
    EXPECT_FALSE(stack.popForUndo());
    EXPECT_FALSE(stack.popForRedo());
    stack.push(adds(1));
    EXPECT_FALSE(stack.popForRedo());
    stack.clear();
    EXPECT_FALSE(stack.popForUndo());
}

TEST(InkUndoStack, RedoReturnsTheMostRecentlyUndoneFirst) {
    InkUndoStack stack;
    for (int i = 1; i <= 5; ++i)
        stack.push(adds(i));
    EXPECT_EQ(idOf(stack.popForUndo()), 5);
    EXPECT_EQ(idOf(stack.popForUndo()), 4);
    EXPECT_EQ(idOf(stack.popForUndo()), 3);
    EXPECT_EQ(idOf(stack.popForRedo()), 3);
    EXPECT_EQ(idOf(stack.popForRedo()), 4);
    EXPECT_EQ(stack.undoCount(), 4);
    EXPECT_EQ(stack.redoCount(), 1);
    EXPECT_EQ(idOf(stack.popForRedo()), 5) << "the redo list holds the first diff undone";
    // Redone diffs are the very same records, sharing their entities.
    const InkEntityDiff d = adds(9);
    stack.push(d);
    EXPECT_EQ(stack.popForUndo()->added.first().get(), d.added.first().get());
}

TEST(InkUndoStack, RedoAtTheCapDoesNotDropAnything) {
    InkUndoStack stack;
    for (int i = 1; i <= 100; ++i)
        stack.push(adds(i));
    // One undo leaves 99 entries and the redo brings back 100. Id 1 must not be dropped on the
    // way, as an ordinary push onto a full stack would do.
    stack.popForUndo();
    stack.popForRedo();
    EXPECT_EQ(stack.undoCount(), 100);
}

} // namespace
