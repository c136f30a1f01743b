// Snapshot undo and redo driven through the edit pipeline on a hand-driven clock, and the
// three ways a snapshot goes back into the open editor.
#include "editor_state_fixture.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

class History : public EditorStateFixture {
protected:
    // Types, waits for the save tick and the frame after it: one automatic snapshot.
    void typeAndSettle(const QString &id, int offset, const QString &text) {
        typeAt(id, offset, text);
        // 2100 ms passes the 2 s that automatic snapshots are kept apart, with 100 to spare for
        // the frame.
        clock.advance(2100);
    }
};

TEST_F(History, TypingUndoRedoWithCooldown) {
    open({"alpha", "beta"});
    ASSERT_EQ(state.history().undoStack().size(), 1u); // "init" after the first frame
    EXPECT_FALSE(state.history().historyState().canUndo);
    clock.advance(2100);
    typeAndSettle("p0", 5, " one");
    EXPECT_EQ(state.history().undoStack().size(), 2u);
    EXPECT_TRUE(state.history().historyState().canUndo);
    // Held as a node pointer so that the check after the undo compares object identity, not equal
    // content.
    const DocumentNodePtr untouched = state.tryGetDocumentOrNull()->getNodeById("p1");

    // The top entry is the text on screen. undo() moves it to the redo stack, then takes the entry
    // beneath, restores it and holds it aside in restoredBase() instead of leaving it on the
    // stack.
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
    // Tier 1 replaces changed blocks in place. The tests below reach 2 when the list of blocks
    // itself changed and 3 when the entry cannot be read; 0 means no restore has run.
    EXPECT_EQ(state.restore().lastRestoreTier(), 1);
    // Only the changed paragraph was replaced: the other node object survives.
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeById("p1"), untouched);
    EXPECT_EQ(state.history().undoPhase(), UndoPhase::cooldown);
    EXPECT_TRUE(state.history().justUndone());
    EXPECT_TRUE(state.history().historyState().canRedo);
    EXPECT_EQ(state.history().redoStack().size(), 1u);

    // The save tick emits nothing before the cooldown has run out.
    emitted.clear();
    // 499 and then 1 more pin the cooldown to exactly 500 ms after the undo.
    clock.advance(499);
    EXPECT_EQ(state.history().undoPhase(), UndoPhase::cooldown);
    EXPECT_TRUE(emitted.empty());
    clock.advance(1);
    EXPECT_EQ(state.history().undoPhase(), UndoPhase::idle);
    clock.advance(500); // the idle poll interval
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("\"alpha\"")));

    state.history().redo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha one"));
    EXPECT_FALSE(state.history().justUndone());
    EXPECT_FALSE(state.history().historyState().canRedo);
    clock.advance(500);
    // Undo twice goes back through the redone step to the start.
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
}

TEST_F(History, TypingAfterAnUndoEndsTheRedoHistory) {
    open({"alpha"});
    clock.advance(2100);
    typeAndSettle("p0", 5, "X");
    state.history().undo();
    ASSERT_EQ(state.history().redoStack().size(), 1u);
    clock.advance(100);
    typeAt("p0", 5, "Y"); // during the cooldown
    clock.advance(2000);
    // The typing snapshot after an undo carries "typingEdit", which empties the redo stack.
    EXPECT_TRUE(state.history().redoStack().empty());
    EXPECT_FALSE(state.history().justUndone());
    state.history().redo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alphaY"));
    clock.advance(500);
    // The state held aside by the first undo went back onto the stack before the "alphaY" entry,
    // which is why "alpha" can still be reached.
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
}

// An edit made after an undo and not yet snapshotted when redo is pressed: the state the undo
// restored is kept as an undo step of its own, so undoing after the redo walks back through
// the edit to that state instead of stopping at the edit.
TEST_F(History, RedoOverAnUnsavedEditKeepsTheUndoneStateReachable) {
    open({"alpha"});
    clock.advance(2100);
    typeAndSettle("p0", 5, " one");
    state.history().undo();
    ASSERT_EQ(textOf("p0"), QStringLiteral("alpha"));
    // Of the two entries, "alpha one" moved to the redo stack and "alpha" is now held aside, so
    // nothing is left here.
    ASSERT_TRUE(state.history().undoStack().empty());
    clock.advance(600); // past the cooldown, before any save tick of the next edit
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText("Zalpha"))));
    ASSERT_EQ(state.history().redoStack().size(), 1u) << "the edit is not snapshotted yet";

    // redo() stores the held-aside "alpha" and the unsaved "Zalpha" before it restores. "alpha
    // one" is then on screen and not on the stack, so the next undo restores the top entry,
    // "Zalpha", and the one after it "alpha".
    state.history().redo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha one"));
    ASSERT_EQ(state.history().undoStack().size(), 2u) << "the undone state, then the edit";
    clock.advance(600);
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("Zalpha"));
    clock.advance(600);
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
    // The redo history runs forward again the same way.
    clock.advance(600);
    state.history().redo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("Zalpha"));
}

TEST_F(History, PushRulesAndLimits) {
    open({"alpha"});
    state.reload().truncateHistoryAfterReload(); // one "init" entry assembled from the document
    const size_t base = state.history().undoStack().size();
    // A non-forced push of an unchanged document appends nothing; a forced one appends.
    state.history().pushHistorySnapshot("paste");
    EXPECT_EQ(state.history().undoStack().size(), base);
    state.history().pushHistorySnapshot("enter", true);
    EXPECT_EQ(state.history().undoStack().size(), base + 1);
    // Forcing lets two neighbours with equal content stand on the stack, so code that walks it
    // must not take each entry for a visible change.
    EXPECT_TRUE(state.history().undoStack()[base].sameContent(state.history().undoStack()[base - 1]));
    // Two captures of unchanged content a minute apart are equal texts.
    state.drafts().setMdDirty(true);
    const QString a = state.history().captureDraftJsonForSnapshot();
    // A capture writes updated_at as 0 whatever the clock says. With the real time in it, an
    // unchanged document would yield a different text after this minute.
    clock.advance(60'000);
    state.drafts().setMdDirty(true);
    const QString b = state.history().captureDraftJsonForSnapshot();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.contains(QStringLiteral("\"updated_at\":0")));

    // "autoSnapshot" is spaced by 2 s after an appended entry, and not at all after a forced push.
    auto edit = [&](const QString &t) {
        run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText(t))));
    };
    edit("one");
    state.history().pushHistorySnapshot("autoSnapshot");
    const size_t afterForced = state.history().undoStack().size();
    EXPECT_EQ(afterForced, base + 2);
    edit("two");
    // 1900 ms after the last entry is refused; 100 more reach 2000 exactly and are accepted. The
    // refused push does not restart the wait, and "two" stays pending until the later one stores
    // it.
    clock.advance(1900);
    state.history().pushHistorySnapshot("autoSnapshot");
    EXPECT_EQ(state.history().undoStack().size(), afterForced);
    clock.advance(100);
    state.history().pushHistorySnapshot("autoSnapshot");
    EXPECT_EQ(state.history().undoStack().size(), afterForced + 1);
    // Control held refuses automatic snapshots.
    edit("three");
    // 5000 ms is well past the spacing, so the held key is the one reason left for the refusal.
    // After the release the same push goes through with no further wait.
    clock.advance(5000);
    state.input().setModifierKeysHeld(true, false);
    state.history().pushHistorySnapshot("autoSnapshot");
    EXPECT_EQ(state.history().undoStack().size(), afterForced + 1);
    state.input().setModifierKeysHeld(false, false);
    state.history().pushHistorySnapshot("autoSnapshot");
    EXPECT_EQ(state.history().undoStack().size(), afterForced + 2);

    // 100 undo entries at most, the oldest dropped first.
    for (int i = 0; i < 120; ++i) {
        edit(QStringLiteral("v%1").arg(i));
        // "formatting" is not held to the 2 s spacing, so the loop can push without moving the
        // clock.
        state.history().pushHistorySnapshot("formatting");
    }
    // Entries v0 to v119 were pushed; keeping the last 100 leaves v20 at the front.
    ASSERT_EQ(state.history().undoStack().size(), 100u);
    EXPECT_TRUE(state.history().undoStack().front().draftJson.contains(QStringLiteral("\"v20\"")));
    // 50 redo entries at most.
    for (int i = 0; i < 60; ++i) {
        state.history().undo();
        clock.advance(500);
    }
    EXPECT_EQ(state.history().redoStack().size(), 50u);
    // Sixty steps back from v119 is v59: the limit on redo entries does not shorten the way back.
    EXPECT_EQ(textOf("p0"), QStringLiteral("v59"));
}

TEST_F(History, PasteAfterUndoDropsRedoEvenWhenTheCooldownRefusesIt) {
    open({"alpha"});
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText("beta"))));
    state.history().pushHistorySnapshot("formatting");
    state.history().undo();
    ASSERT_EQ(state.history().redoStack().size(), 1u);
    ASSERT_EQ(state.history().undoPhase(), UndoPhase::cooldown);
    // Ending the redo history and appending an entry are separate decisions: the paste empties the
    // redo stack even though the undo stack keeps its size.
    const size_t undoBefore = state.history().undoStack().size();
    state.history().pushHistorySnapshot("paste");
    EXPECT_TRUE(state.history().redoStack().empty());
    EXPECT_EQ(state.history().undoStack().size(), undoBefore);
}

TEST_F(History, UndoWithOnlyTheScreenOnTheStackRestoresNothing) {
    open({"alpha"});
    state.reload().truncateHistoryAfterReload(); // one "init" entry assembled from the document
    ASSERT_EQ(state.history().undoStack().size(), 1u);
    EXPECT_FALSE(state.history().historyState().canUndo);
    state.history().undo();
    // undo() takes the single entry off the stack but finds none beneath to restore. The entry is
    // kept in restoredBase(), the phase stays idle and tier 0 shows that no restore ran.
    EXPECT_TRUE(state.history().undoStack().empty());
    ASSERT_TRUE(state.history().restoredBase().has_value());
    EXPECT_EQ(state.history().undoPhase(), UndoPhase::idle);
    EXPECT_EQ(state.restore().lastRestoreTier(), 0);
    // The next edit's push first appends the held-aside state, so it can be undone to.
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText("beta"))));
    state.history().pushHistorySnapshot("formatting");
    EXPECT_EQ(state.history().undoStack().size(), 2u);
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
}

TEST_F(History, StructuralUndoSwapsTheBodyBehindTheVirtualHeader) {
    DocumentOpen::OpenInput in;
    in.header = std::make_shared<ParagraphNode>(kVirtualHeaderId, AttributedText("H"));
    in.markdown = QStringLiteral("one\n\ntwo");
    state.open().startUp(in);
    clock.advance(0);
    const QStringList before = bodyTexts();
    state.history().pushHistorySnapshot("insertHr", true);
    // Indices count the virtual header at 0, so 2 puts the new block behind the first body block.
    run(std::make_shared<InsertNodeAtIndexRequest>(2, std::make_shared<ParagraphNode>("extra", AttributedText("new"))));
    state.history().pushHistorySnapshot("formatting");
    state.history().undo();
    // The undo has to remove a block, which replacing contents in place cannot do, so the body is
    // swapped. The header at index 0 is not part of the body and must still be there after both
    // undo and redo.
    EXPECT_EQ(state.restore().lastRestoreTier(), 2);
    EXPECT_EQ(bodyTexts(), before);
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeAt(0)->id(), kVirtualHeaderId);
    clock.advance(500);
    state.history().redo();
    EXPECT_TRUE(bodyTexts().contains(QStringLiteral("new")));
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeAt(0)->id(), kVirtualHeaderId);
}

TEST_F(History, UnreadableEntryRebuildsAndEndsTheHistory) {
    open({"alpha", "beta"});
    DocSnapshot junk;
    // The text breaks off after the "doc" key, so it cannot be parsed. The hash is taken from this
    // same text, so a hash mismatch is not what leads to tier 3.
    junk.draftJson = QStringLiteral("{\"format\":\"qxnote.draft\",\"doc\":");
    junk.hash = qHash(junk.draftJson);
    state.history().pushHistorySnapshot("enter", true);
    ASSERT_FALSE(state.history().undoStack().empty());
    state.history().setUndoPhase(UndoPhase::restoring);
    state.restore().restoreSnapshot(junk);
    EXPECT_EQ(state.restore().lastRestoreTier(), 3);
    // The content is hidden until the next frame: opacity goes back to 1 once advance(0) has run
    // it.
    EXPECT_EQ(state.restore().contentOpacity(), 0);
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    // The fallback body is one empty paragraph rather than no blocks at all.
    ASSERT_EQ(body.size(), 1u);
    EXPECT_TRUE(nodeAs<ParagraphNode>(body[0])->text().text().isEmpty());
    EXPECT_TRUE(state.history().undoStack().empty());
    EXPECT_TRUE(state.history().redoStack().empty());
    clock.advance(0);
    EXPECT_EQ(state.restore().contentOpacity(), 1);
    // The restored document is dirty so the next tick emits it.
    EXPECT_TRUE(state.drafts().mdDirty());
    EXPECT_FALSE(state.history().historyState().canRedo);
}

TEST_F(History, RestoreGivesBackACaretScrollAndFocus) {
    open({"alpha", "beta gamma"});
    // The hooks play the view: jumpTo writes back into scroll, so the checks see where the view
    // ended up, and jumps counts how often it was moved.
    double scroll = 0, maxExtent = 300;
    int jumps = 0, focusRequests = 0;
    state.viewHooks.scrollPosition = [&] { return std::optional<std::pair<double, double>>({scroll, maxExtent}); };
    state.viewHooks.jumpTo = [&](double to) {
        scroll = to;
        ++jumps;
    };
    state.viewHooks.requestFocus = [&] { ++focusRequests; };
    // Focus is absent at the start, so each restore has to ask for it; the count at the end
    // expects one request per case.
    state.input().setHasFocus(false);
    struct Case {
        const char *name;
        std::optional<DocumentSelection> saved;
        double savedScroll;
        double screenScroll;
        QString caretNode;
        int caretOffset;
        int expectedJumps;
        double expectedScroll;
    };
    const DocumentSelection range(DocumentPosition("p1", TextNodePosition(2)), DocumentPosition("p1", TextNodePosition(7)));
    const DocumentSelection gone = DocumentSelection::collapsed(DocumentPosition("vanished", TextNodePosition(3)));
    const DocumentSelection past = DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(99)));
    // A saved selection comes back as a caret: the range from 2 to 7 gives 7. Offset 99 clamps to
    // 5, the length of "alpha", and a node id the document lacks falls back to offset 0 of p0. For
    // the scroll, 101.5 is 1.5 from 100 and so causes no jump, and 900 is cut to the maximum of
    // 300.
    const std::vector<Case> cases{
        {"range collapses to its extent", range, 100, 0, "p1", 7, 1, 100},
        {"scroll within 2 px does not jump", range, 101.5, 100, "p1", 7, 0, 100},
        {"beyond the extent scrolls to the end", past, 900, 0, "p0", 5, 1, 300},
        {"gone node: start of the first text node", gone, 0, 0, "p0", 0, 0, 0},
        {"no selection: start of the first text node", std::nullopt, 0, 0, "p0", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scroll = c.screenScroll;
        jumps = 0;
        DocSnapshot entry;
        entry.draftJson = state.history().captureDraftJsonForSnapshot();
        entry.hash = qHash(entry.draftJson);
        entry.selection = c.saved;
        entry.scrollOffset = c.savedScroll;
        state.restore().restoreSnapshot(entry);
        EXPECT_FALSE(state.composer()->selection().has_value()); // cleared until the frame
        clock.advance(0);
        const auto sel = state.composer()->selection();
        ASSERT_TRUE(sel.has_value());
        EXPECT_TRUE(sel->isCollapsed());
        EXPECT_EQ(sel->extent().nodeId(), c.caretNode);
        EXPECT_EQ(sel->extent().nodePosition().asText().offset(), c.caretOffset);
        EXPECT_EQ(jumps, c.expectedJumps);
        EXPECT_EQ(scroll, c.expectedScroll);
    }
    EXPECT_EQ(focusRequests, int(cases.size()));
}

TEST_F(History, ASpatialPlacementGainedAfterTheEntryGoesWithATombstone) {
    open({"alpha", "beta"});
    state.history().pushHistorySnapshot("enter", true);
    const QVariant placement = jsonVariant(Json{{"x", 10}, {"y", 20}});
    run(std::make_shared<ReplaceNodeRequest>(
        "p1", std::make_shared<ParagraphNode>("p1", AttributedText("beta moved"), QVariantMap{{"qxSpatial", placement}})));
    state.history().pushHistorySnapshot("moveCard");
    state.history().undo();
    EXPECT_EQ(state.restore().lastRestoreTier(), 1);
    // The undo does not simply drop the key. It leaves the marker that spatialIsFollow() and
    // rawFreeCardBoxOf() read as no follow and no box.
    EXPECT_TRUE(isSpatialTombstone(state.tryGetDocumentOrNull()->getNodeById("p1")->getMetadataValue("qxSpatial")));
}

TEST_F(History, TitleSplitStepsHandTheTitlesOver) {
    open({"alpha"});
    std::vector<QString> titles;
    state.history().hooks.setTitle = [&](const QString &t) { titles.push_back(t); };
    state.history().pushHistorySnapshot("titleSplit", true);
    // The titles go onto the entry on top of the undo stack, so this call has to come after the
    // push it belongs to and before the next one. Undoing the step hands over the first title,
    // redoing it the second.
    state.history().setTopUndoTitles(QStringLiteral("Old title"), QStringLiteral("New"));
    run(std::make_shared<InsertNodeAtIndexRequest>(0, std::make_shared<ParagraphNode>("split", AttributedText("title rest"))));
    state.history().pushHistorySnapshot("formatting");
    state.history().undo();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], QStringLiteral("Old title"));
    clock.advance(500);
    state.history().redo();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1], QStringLiteral("New"));
}

TEST_F(History, PageInkAnswersThePlatformUndoWhileActive) {
    open({"alpha"});
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText("beta"))));
    state.history().pushHistorySnapshot("formatting");
    std::optional<std::pair<bool, bool>> ink;
    int inkUndos = 0;
    std::vector<WysUndoState> reported;
    // ink is captured by reference: assigning it below turns the ink layer on, and resetting it
    // turns it off.
    state.history().hooks.pageInkUndoState = [&] { return ink; };
    state.history().hooks.routeInkOrDecorationUndo = [&] {
        // false tells the history that nothing took the undo, so it goes on with its own; true
        // ends it there.
        if (!ink)
            return false;
        ++inkUndos;
        return true;
    };
    state.history().hooks.reportPlatformUndoState = [&](const WysUndoState &s) { reported.push_back(s); };
    state.history().handlePlatformUndoFocusChange(true);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(reported.back().canUndo);
    ink = std::make_pair(true, false); // the ink layer: can redo, cannot undo
    EXPECT_FALSE(state.history().canUndo());
    EXPECT_TRUE(state.history().canRedo());
    state.history().updateHistoryVN();
    // The two forms run in opposite order: the ink pair is redo then undo, while WysUndoState is
    // undo then redo.
    EXPECT_EQ(reported.back(), (WysUndoState{false, true}));
    // The argument false asks for an undo. The ink hook is called although the ink state says
    // there is nothing to undo, and since it returns true the document text stays "beta".
    state.history().handlePlatformUndo(false);
    EXPECT_EQ(inkUndos, 1);
    EXPECT_EQ(textOf("p0"), QStringLiteral("beta"));
    ink.reset();
    state.history().handlePlatformUndo(false);
    EXPECT_EQ(textOf("p0"), QStringLiteral("alpha"));
    // Focus lost: no more platform reports.
    state.history().handlePlatformUndoFocusChange(false);
    const size_t count = reported.size();
    state.history().updateHistoryVN();
    EXPECT_EQ(reported.size(), count);
}

} // namespace
