/*
 * Checks the undo history for decorations and how its entries are applied to a list. A change
 * holds the record before and after, with one side absent for an addition or a removal. The stack
 * only moves changes between its undo and redo lists; undoDecorationChange and
 * redoDecorationChange build the new list from a change. Entries that cannot be read must come
 * through these steps unaltered.
 */
#include "core/decorations/decoration_undo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace decoration_undo_test {
namespace {

Decoration deco(const QString &id, double dx = 0) {
    Decoration d;
    d.id = id;
    d.resourceId = QStringLiteral("sticker-star");
    d.anchor.dx = dx;
    return d;
}

// Both sides have the same id and differ in dx alone, which makes the change a modification.
DecorationChange modify(const QString &id, double from, double to) { return {deco(id, from), deco(id, to)}; }

// A readable record, one from a newer version, another readable record.
const char *kStored = R"([
 {"id":"a","kind":"sticker","resource_id":"sticker-star","anchor":{"block_id":null,"rel":"free","dx":1.0,"dy":2.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":0,"opacity":1.0},"locked":false},
 {"id":"n","kind":"washi_roll","resource_id":"x","anchor":{"rel":"free"},"hologram":true},
 {"id":"b","kind":"stamp","resource_id":"stamp-done","anchor":{"block_id":null,"rel":"free","dx":5.0,"dy":6.0},"transform":{"scale":2.0,"rotation":0.0,"z_index":1,"opacity":1.0},"locked":false}
])";

// Shows a kept entry as "<kept>", so a comparison covers its position among the records as well as
// theirs.
QStringList ids(const DecorationList &list) {
    QStringList out;
    for (const auto &e : list.entries())
        out << (e.record ? e.record->id : QStringLiteral("<kept>"));
    return out;
}

} // namespace

TEST(DecorationUndoStack, KeepsTheLastHundredAndDropsTheOldest) {
    DecorationUndoStack stack;
    // 101 pushes against a limit of 100: change "0" falls out and "1" becomes the oldest.
    for (int i = 0; i < 101; ++i)
        stack.push(modify(QString::number(i), 0, 1));
    EXPECT_EQ(stack.undoCount(), 100);
    EXPECT_EQ(stack.undoList().first().id(), QStringLiteral("1"));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(stack.popForUndo());
    // The hundred pops above took everything, so this one gives nothing and must leave the redo
    // count at 100.
    EXPECT_FALSE(stack.popForUndo());
    EXPECT_FALSE(stack.canUndo());
    EXPECT_EQ(stack.redoCount(), 100);
}

TEST(DecorationUndoStack, APushEmptiesTheRedoListAndEmptyPopsChangeNothing) {
    DecorationUndoStack stack;
    EXPECT_FALSE(stack.popForUndo());
    EXPECT_FALSE(stack.popForRedo());
    EXPECT_EQ(stack.undoCount() + stack.redoCount(), 0);
    stack.push(modify("a", 0, 1));
    stack.push(modify("b", 0, 1));
    ASSERT_TRUE(stack.popForUndo());
    EXPECT_TRUE(stack.canRedo());
    stack.push(modify("c", 0, 1));
    EXPECT_FALSE(stack.canRedo());
    // "b" was undone and then lost from the redo list when "c" was pushed, which leaves "a" and
    // "c".
    EXPECT_EQ(stack.undoCount(), 2);
}

TEST(DecorationUndoStack, UndoThenRedoPutsTheEntryBackAtTheEnd) {
    DecorationUndoStack stack;
    stack.push(modify("a", 0, 1));
    stack.push(modify("b", 2, 3));
    const auto undone = stack.popForUndo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->id(), QStringLiteral("b"));
    const auto redone = stack.popForRedo();
    ASSERT_TRUE(redone);
    // The redone change must be the newest again, so that the next undo takes it back first.
    EXPECT_EQ(stack.undoList().last().id(), QStringLiteral("b"));
    EXPECT_FALSE(stack.canRedo());
}

TEST(DecorationChange, TellsItsKindAndId) {
    EXPECT_EQ(DecorationChange(std::nullopt, deco("x")).toString(), QStringLiteral("DecorationChange(add x)"));
    EXPECT_EQ(DecorationChange(deco("y"), std::nullopt).toString(), QStringLiteral("DecorationChange(remove y)"));
    EXPECT_EQ(modify("z", 0, 1).toString(), QStringLiteral("DecorationChange(modify z)"));
    // When both sides are present the id comes from the record after the change.
    EXPECT_EQ(DecorationChange(deco("p"), deco("q")).id(), QStringLiteral("q"));
}

// Every kind of entry undone and redone on a list holding an entry this version cannot read:
// the kept entry stays in its slot, byte for byte.
TEST(DecorationChange, UndoAndRedoKeepUnreadableEntriesInPlace) {
    const Json stored = Json::parse(kStored);
    const DecorationList list = DecorationList::fromJson(stored);
    ASSERT_EQ(list.keptCount(), 1);
    ASSERT_EQ(list.toJson().dump(), stored.dump());
    const Decoration a = list.find("a").value();
    const Decoration b = list.find("b").value();
    // Changes dx alone, from 1 to 40, so undoing must bring back the stored text exactly.
    const Decoration moved = a.copyWith({.anchor = a.anchor.copyWith({.dx = 40.0})});
    Decoration added = deco("c", 9);

    // A change together with the list it led to. Undoing starts from that list, and redoing must
    // arrive at it again.
    struct Case {
        const char *name;
        DecorationChange change;
        DecorationList after; // the list the change produced
        QStringList undoneIds;
    };
    // The removal takes "b", the last entry. An undone removal appends the record, so this is a
    // case where it returns to its old place and the text can match the stored one.
    const Case cases[] = {
        {"modify", {a, moved}, list.withReplaced(moved), {"a", "<kept>", "b"}},
        {"add", {std::nullopt, added}, list.withAppended(added), {"a", "<kept>", "b"}},
        {"remove", {b, std::nullopt}, list.withoutId("b"), {"a", "<kept>", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DecorationList undone = undoDecorationChange(c.after, c.change);
        EXPECT_EQ(ids(undone), c.undoneIds);
        EXPECT_EQ(undone.toJson().dump(), stored.dump());
        const DecorationList redone = redoDecorationChange(undone, c.change);
        // Redo starts from the undone list, not from the original, so an error in the undo step
        // would show here too.
        EXPECT_EQ(redone.toJson().dump(), c.after.toJson().dump());
        // The unreadable entry has index 1 in each of these cases, since no record before it is
        // added or removed.
        EXPECT_EQ(redone.toJson()[1].dump(), stored[1].dump());
    }
    // Removing the record before the kept entry leaves the kept entry where it was; undoing
    // puts the record back at the end.
    const DecorationList removedA = list.withoutId("a");
    EXPECT_EQ(ids(removedA), (QStringList{"<kept>", "b"}));
    EXPECT_EQ(ids(undoDecorationChange(removedA, DecorationChange(a, std::nullopt))), (QStringList{"<kept>", "b", "a"}));
    // A modification of a decoration no longer in the list changes nothing.
    const DecorationList without = list.withoutId("a");
    // Undoing looks the record up by id and finds no "a", so it must not bring the record back by
    // adding it.
    EXPECT_EQ(undoDecorationChange(without, DecorationChange(a, moved)).toJson().dump(), without.toJson().dump());
}

TEST(DecorationList, AnAdditionUndoneRemovesEveryRecordWithItsId) {
    // The list is "d", "e", "d", with a different dx in the second "d". Undoing the addition goes
    // by id and not by equal content, so both go and "e" stays.
    DecorationList list = DecorationList().withAppended(deco("d")).withAppended(deco("e")).withAppended(deco("d", 3));
    const DecorationList undone = undoDecorationChange(list, DecorationChange(std::nullopt, deco("d")));
    EXPECT_EQ(ids(undone), (QStringList{"e"}));
}

} // namespace decoration_undo_test
