/*
 * Checks the presenter, which keeps the layout view model of a document current while building and
 * styling as few nodes as it can. A test edits the document and commits the matching event, or
 * changes the selection or region; this only marks the presenter dirty, and updateViewModel() then
 * does the work. The fixture wraps builders and phases in counters and records what the listener
 * is told, so a test can see which nodes were built, which were styled and which were reported.
 * Whether the outcome is right is judged against a fresh presenter over the same document,
 * selection and region. The random test joins all of this over 400 steps.
 */
#include "layout_test_support.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/inline_spans.h"
#include "folivane/layout/layout_presenter.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/layout/style_phases.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <random>

using namespace folivane;
using namespace folivane::test;

namespace {

// Holds the latest report only: each report overwrites the four lists, and calls tells how many
// there were since the last reset.
struct Changes {
    QStringList added, moved, changed, removed;
    int calls = 0;
};

// The editor view's pipeline over a document, with every builder and phase counted.
class PresenterFixture : public ::testing::Test {
protected:
    // Sets up everything anew around the given nodes and has to run before any other helper, as
    // they dereference what it creates. The document comes first because the phases and the
    // presenter are constructed from it.
    void build(std::vector<DocumentNodePtr> nodes) {
        document = std::make_unique<MutableDocument>(std::move(nodes));
        builder = std::make_shared<CountingBuilder>(std::make_shared<ParagraphComponentBuilder>());
        auto unknown = std::make_shared<CountingBuilder>(std::make_shared<UnknownComponentBuilder>());
        unknownBuilder = unknown;
        auto listItems = std::make_shared<CountingBuilder>(std::make_shared<ListItemComponentBuilder>());
        listBuilder = listItems;
        selectionStyler = std::make_shared<SingleColumnLayoutSelectionStyler>(*document, selection, SelectionStyles{});
        // The order matters to the tests: they take phases.back() for the selection phase and
        // phases[2] for the custom underlines. A change in one phase also reruns the phases after
        // it, so the selection, which changes often, is cheapest at the end.
        phases = {std::make_shared<CountingPhase>(std::make_shared<SingleColumnStylesheetStyler>(defaultStylesheet())),
                  std::make_shared<CountingPhase>(std::make_shared<SingleColumnLayoutCustomComponentStyler>()),
                  std::make_shared<CountingPhase>(std::make_shared<CustomUnderlineStyler>()),
                  std::make_shared<CountingPhase>(
                      std::make_shared<SingleColumnLayoutComposingRegionStyler>(region, *document)),
                  std::make_shared<CountingPhase>(selectionStyler)};
        // The unknown builder stands last as the fallback for nodes the other two decline, such as
        // tasks and images.
        presenter = std::make_unique<SingleColumnLayoutPresenter>(
            *document, ComponentBuilders{listItems, builder, unknown},
            std::vector<StylePhasePtr>(phases.begin(), phases.end()));
        presenter->addChangeListener({[this] { ++markedDirty; },
                                      [this](const QStringList &a, const QStringList &m, const QStringList &c,
                                             const QStringList &r) {
                                          changes.added = a;
                                          changes.moved = m;
                                          changes.changed = c;
                                          changes.removed = r;
                                          ++changes.calls;
                                      }});
        // The presenter's constructor already builds and styles every node. Clearing the counters
        // here leaves only the work of the test's own edits.
        resetCounts();
    }
    // Clears counters and reports but leaves the document, the selection and the view model as
    // they are, so a test can bring about a starting state first and measure only the next step.
    void resetCounts() {
        builder->reset();
        unknownBuilder->reset();
        listBuilder->reset();
        for (auto &p : phases) p->reset();
        changes = {};
        markedDirty = 0;
    }
    // A node counts once, with the builder that accepted it, so after a full rebuild the sum
    // equals the number of nodes.
    int totalBuilt() const {
        return builder->totalViewModels() + unknownBuilder->totalViewModels() + listBuilder->totalViewModels();
    }
    // Demands both that no phase fell back to a full run and that each styled exactly these nodes,
    // no fewer and no more. The trace names the phase that failed, since the same checks run for
    // all five.
    void expectEveryPhaseRestyledExactly(const NodeIdSet &ids) {
        for (size_t i = 0; i < phases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "phase " << i);
            EXPECT_EQ(phases[i]->fullRuns, 0);
            EXPECT_EQ(phases[i]->styled, ids);
        }
    }
    // The node count is read after the edit, so an inserted node is included. Exactly one full run
    // per phase also rules out doing the work twice.
    void expectFullRebuild() {
        EXPECT_EQ(totalBuilt(), document->nodeCount());
        for (auto &p : phases) EXPECT_EQ(p->fullRuns, 1);
    }

    // Members are destroyed in reverse order: the presenter goes before the phases, and the phases
    // before the document and the notifiers they were given. Keep that order when adding members.
    PausableValueNotifier<std::optional<DocumentSelection>> selection{std::nullopt};
    PausableValueNotifier<std::optional<DocumentRange>> region{std::nullopt};
    std::unique_ptr<MutableDocument> document;
    std::shared_ptr<CountingBuilder> builder, unknownBuilder, listBuilder;
    std::shared_ptr<SingleColumnLayoutSelectionStyler> selectionStyler;
    std::vector<std::shared_ptr<CountingPhase>> phases;
    std::unique_ptr<SingleColumnLayoutPresenter> presenter;
    Changes changes;
    int markedDirty = 0;
};

// A fresh presenter over the same document, selection and composing region: what a full
// rebuild gives.
LayoutViewModelPtr fullRebuildOf(MutableDocument &document, SelectionNotifier &selection, ComposingRegionNotifier &region) {
    // Must list the same phases in the same order as PresenterFixture::build(), only without
    // counters. A phase added to one of the two places alone would make the comparisons fail or
    // compare the wrong thing.
    std::vector<StylePhasePtr> phases{std::make_shared<SingleColumnStylesheetStyler>(defaultStylesheet()),
                                      std::make_shared<SingleColumnLayoutCustomComponentStyler>(),
                                      std::make_shared<CustomUnderlineStyler>(),
                                      std::make_shared<SingleColumnLayoutComposingRegionStyler>(region, document),
                                      std::make_shared<SingleColumnLayoutSelectionStyler>(document, selection, SelectionStyles{})};
    SingleColumnLayoutPresenter fresh(document,
                                      ComponentBuilders{std::make_shared<ListItemComponentBuilder>(),
                                                        std::make_shared<ParagraphComponentBuilder>(),
                                                        std::make_shared<UnknownComponentBuilder>()},
                                      std::move(phases));
    // No updateViewModel() is needed, as the constructor has built the whole model. The presenter
    // ends with this function, but the caller shares ownership of the returned model.
    return fresh.viewModel();
}

TEST_F(PresenterFixture, TypingInAParagraphRestylesOnlyItAndItsNeighbours) {
    build(paragraphs(10));
    // Holding the old model keeps its components alive, so the pointer comparison below can't be
    // fooled by a new object at a reused address.
    const auto before = presenter->viewModel();
    typeInto(*document, QStringLiteral("p5"), QStringLiteral("x"));
    // Typing marks the presenter dirty once; the models are built only by the update that follows.
    EXPECT_EQ(markedDirty, 1);
    presenter->updateViewModel();

    // The neighbours p4 and p6 are built again along with p5.
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"p4", 1}, {"p5", 1}, {"p6", 1}}));
    expectEveryPhaseRestyledExactly({"p4", "p5", "p6"});
    EXPECT_EQ(changes.calls, 1);
    // Three nodes were rebuilt but only one is reported: p4 and p6 came out the same as before,
    // and a report lists real differences, not work done.
    EXPECT_EQ(changes.changed, QStringList{"p5"});
    EXPECT_TRUE(changes.added.isEmpty() && changes.moved.isEmpty() && changes.removed.isEmpty());
    // Every other component is the very object of the previous update.
    const auto &after = presenter->viewModel()->componentViewModels();
    for (int i = 0; i < 10; ++i) {
        // p4 to p6 were built again, so they are new objects even where their content is equal.
        if (i >= 4 && i <= 6) continue;
        EXPECT_EQ(after[size_t(i)], before->componentViewModels()[size_t(i)]) << i;
    }
    auto p5 = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(after[5]);
    EXPECT_EQ(p5->text.text(), QStringLiteral("Text 5x"));
    // Styled: default stylesheet paragraph padding reached the rebuilt model.
    EXPECT_EQ(p5->padding.top, 24);
}

TEST_F(PresenterFixture, AChangeOfANodeNoNeighbourReadsRestylesThatNodeAlone) {
    build(paragraphs(10));
    // The predicate tells the presenter which nodes have content that no neighbour depends on. For
    // p5 it says so, which makes rebuilding p4 and p6 needless.
    presenter->setContentReadByNoNeighbour([](const DocumentNode &node) { return node.id() == QStringLiteral("p5"); });
    const auto before = presenter->viewModel();
    typeInto(*document, QStringLiteral("p5"), QStringLiteral("x"));
    presenter->updateViewModel();
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"p5", 1}}));
    expectEveryPhaseRestyledExactly({"p5"});
    EXPECT_EQ(changes.changed, QStringList{"p5"});
    const auto &after = presenter->viewModel()->componentViewModels();
    for (int i = 0; i < 10; ++i)
        if (i != 5)
            EXPECT_EQ(after[size_t(i)], before->componentViewModels()[size_t(i)]) << i;
    EXPECT_EQ(std::dynamic_pointer_cast<const ParagraphComponentViewModel>(after[5])->text.text(), QStringLiteral("Text 5x"));
    // Another node's change still restyles its neighbours.
    resetCounts();
    // The predicate is still set but is false for p2, so p1 and p3 are built with it as usual.
    typeInto(*document, QStringLiteral("p2"), QStringLiteral("y"));
    presenter->updateViewModel();
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"p1", 1}, {"p2", 1}, {"p3", 1}}));
}

TEST_F(PresenterFixture, InsertingAPlainParagraphIsIncrementalAndMovesTheRest) {
    build(paragraphs(6));
    // The document is changed first and the event committed after it. The event's index must be
    // the one used for the insert, 2, which puts the new node between p1 and p2.
    document->insertNodeAt(2, para(QStringLiteral("new"), QStringLiteral("inserted")));
    commit(*document, {std::make_shared<NodeInsertedEvent>(QStringLiteral("new"), 2)});
    presenter->updateViewModel();

    // Besides the new node only the two it came between are built; p3 to p5 just shift.
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"new", 1}, {"p1", 1}, {"p2", 1}}));
    expectEveryPhaseRestyledExactly({"new", "p1", "p2"});
    EXPECT_EQ(changes.added, QStringList{"new"});
    // Everything behind the insertion goes up by one index and counts as moved. p0 and p1 keep
    // theirs.
    EXPECT_EQ(changes.moved, (QStringList{"p2", "p3", "p4", "p5"}));
}

TEST_F(PresenterFixture, RemovingAPlainParagraphIsIncremental) {
    build(paragraphs(6));
    // Fetched before the delete, because the event carries the removed node and the document no
    // longer has it afterwards.
    auto removed = document->getNodeById(QStringLiteral("p3"));
    document->deleteNode(QStringLiteral("p3"));
    commit(*document, {std::make_shared<NodeRemovedEvent>(QStringLiteral("p3"), removed)});
    presenter->updateViewModel();
    // p2 and p4 have become neighbours of each other, so both are built again. p5 only moves from
    // index 5 to 4.
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"p2", 1}, {"p4", 1}}));
    EXPECT_EQ(changes.removed, QStringList{"p3"});
    EXPECT_EQ(changes.moved, (QStringList{"p4", "p5"}));
}

// More removed than left: only what is left is built again, and the report is the same.
TEST_F(PresenterFixture, RemovingMostNodesBuildsOnlyWhatIsLeft) {
    build(paragraphs(6));
    std::vector<DocumentChangePtr> removals;
    // Going from 3 down to 0 keeps the indexes of the nodes still to be deleted valid.
    for (int i = 3; i >= 0; --i) {
        auto node = document->getNodeAt(i);
        document->deleteNodeAt(i);
        removals.push_back(std::make_shared<NodeRemovedEvent>(node->id(), node));
    }
    // All four removals go out in one commit and are handled by one update.
    commit(*document, std::move(removals));
    presenter->updateViewModel();
    // p5 was not next to a removed node, yet it is built too: here everything that is left is.
    EXPECT_EQ(builder->viewModels, (std::map<QString, int>{{"p4", 1}, {"p5", 1}}));
    // The report is in document order although the nodes were deleted from the back.
    EXPECT_EQ(changes.removed, (QStringList{"p0", "p1", "p2", "p3"}));
    EXPECT_EQ(changes.moved, (QStringList{"p4", "p5"}));
    EXPECT_TRUE(changes.changed.isEmpty());
}

// An edit has to commit its own event as well as change the document, since the test only calls
// updateViewModel() afterwards. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct FullRebuildCase {
    const char *name;
    std::function<void(MutableDocument &)> edit;
};

class FullRebuildTest : public PresenterFixture, public ::testing::WithParamInterface<FullRebuildCase> {};

TEST_P(FullRebuildTest, RebuildsEveryNode) {
    std::vector<DocumentNodePtr> nodes = paragraphs(4);
    // The document becomes p0, p1, li, p2, p3. The list item is needed by the case that types in
    // one; the others leave it alone.
    nodes.insert(nodes.begin() + 2, ListItemNode::unordered(QStringLiteral("li"), AttributedText(QStringLiteral("item"))));
    build(std::move(nodes));
    GetParam().edit(*document);
    presenter->updateViewModel();
    expectFullRebuild();
}

void insertNode(MutableDocument &doc, DocumentNodePtr node) {
    // The id is read first because the next line moves the node away, and the event still needs
    // it. Index 1 is between p0 and p1.
    const QString id = node->id();
    doc.insertNodeAt(1, std::move(node));
    commit(doc, {std::make_shared<NodeInsertedEvent>(id, 1)});
}

// None of these edits is one that the tests above show to be incremental, that is typing in a
// plain paragraph or inserting or removing one. Each must rebuild all nodes, even where only one
// was touched.
INSTANTIATE_TEST_SUITE_P(
    Edits, FullRebuildTest,
    ::testing::Values(
        FullRebuildCase{"typingInListItem", [](MutableDocument &d) { typeInto(d, QStringLiteral("li"), QStringLiteral("z")); }},
        FullRebuildCase{"insertListItem",
                        [](MutableDocument &d) {
                            insertNode(d, ListItemNode::ordered(QStringLiteral("n"), AttributedText(QStringLiteral("o"))));
                        }},
        FullRebuildCase{"insertTask",
                        [](MutableDocument &d) {
                            insertNode(d, std::make_shared<TaskNode>(QStringLiteral("n"), AttributedText(QStringLiteral("t")), false));
                        }},
        FullRebuildCase{"insertHeading",
                        [](MutableDocument &d) {
                            insertNode(d, para(QStringLiteral("n"), QStringLiteral("H"),
                                               {{NodeMetadata::blockType, BlockTypes::header1}}));
                        }},
        FullRebuildCase{"insertImage",
                        [](MutableDocument &d) {
                            insertNode(d, std::make_shared<ImageNode>(QStringLiteral("n"), QStringLiteral("a.png")));
                        }},
        FullRebuildCase{"insertParagraphWithOtherMetadata",
                        [](MutableDocument &d) {
                            insertNode(d, para(QStringLiteral("n"), QStringLiteral("x"), {{QStringLiteral("custom"), 1}}));
                        }},
        FullRebuildCase{"metadataChange",
                        [](MutableDocument &d) {
                            // A paragraph that has only an alignment is still plain (see
                            // PlainParagraph.Rules), so the kind of node doesn't explain the
                            // rebuild here. It goes with the event: a general NodeChangeEvent and
                            // not an insertion of text.
                            auto p = d.getNodeById(QStringLiteral("p0"));
                            d.replaceNodeById(QStringLiteral("p0"),
                                              p->copyWithAddedMetadata({{NodeMetadata::textAlign, QStringLiteral("center")}}));
                            commit(d, {std::make_shared<NodeChangeEvent>(QStringLiteral("p0"))});
                        }},
        FullRebuildCase{"move",
                        [](MutableDocument &d) {
                            // The event repeats the old index 0 and the new index 3, which must
                            // agree with the move itself.
                            d.moveNode(QStringLiteral("p0"), 3);
                            commit(d, {std::make_shared<NodeMovedEvent>(QStringLiteral("p0"), 0, 3)});
                        }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PresenterFixture, MovingANodeReportsItMoved) {
    build(paragraphs(3));
    // The order becomes p1, p2, p0. Only p0's entry is checked; p1 and p2 shift as well, and the
    // test leaves open how they are reported.
    document->moveNode(QStringLiteral("p0"), 2);
    commit(*document, {std::make_shared<NodeMovedEvent>(QStringLiteral("p0"), 0, 2)});
    presenter->updateViewModel();
    EXPECT_TRUE(changes.moved.contains(QStringLiteral("p0")));
    EXPECT_TRUE(changes.added.isEmpty());
}

TEST_F(PresenterFixture, SelectionChangeRestylesOnlyTheLastPhaseForTheTouchedNodes) {
    build(paragraphs(5));
    // Puts the caret in p1 and clears the counters, so that what is measured is a move from one
    // node to another and not a first selection.
    selection.setValue(DocumentSelection::collapsed({QStringLiteral("p1"), TextNodePosition(2)}));
    presenter->updateViewModel();
    resetCounts();
    selection.setValue(DocumentSelection::collapsed({QStringLiteral("p3"), TextNodePosition(1)}));
    EXPECT_EQ(markedDirty, 1);
    presenter->updateViewModel();
    EXPECT_EQ(totalBuilt(), 0);
    // Leaves out the last phase and adds both kinds of run, so any run of an earlier phase fails.
    // The selection phase must work from the kept output of the phase before it.
    for (size_t i = 0; i + 1 < phases.size(); ++i) EXPECT_EQ(phases[i]->incrementalRuns + phases[i]->fullRuns, 0);
    // p1 loses the caret and p3 gains it. Both must be styled, or the old caret would stay visible
    // in p1.
    EXPECT_EQ(phases.back()->styled, (NodeIdSet{"p1", "p3"}));
    EXPECT_EQ(changes.changed, (QStringList{"p1", "p3"}));
    auto p3 = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(presenter->viewModel()->componentViewModels()[3]);
    ASSERT_TRUE(p3->selection);
    EXPECT_EQ(p3->selection->extentOffset(), 1);
    auto p1 = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(presenter->viewModel()->componentViewModels()[1]);
    EXPECT_FALSE(p1->selection);
}

// The numbers are node indexes in a document of ten, for the selection before and after the
// change. The set holds the nodes whose share differs between the two.
struct SelectionMoveCase {
    const char *name;
    int fromBase, fromExtent, toBase, toExtent;
    NodeIdSet restyled;
};

class SelectionMoveTest : public PresenterFixture, public ::testing::WithParamInterface<SelectionMoveCase> {};

// A selection over many nodes that changes restyles the nodes whose share changed: the ends and
// the nodes that came in or went out, not the ones that stay selected whole in between.
TEST_P(SelectionMoveTest, RestylesOnlyTheNodesWhoseShareChanged) {
    const auto &c = GetParam();
    build(paragraphs(10));
    // Every end sits at offset 2 of its node. That is inside the text, so a node holding an end is
    // never covered whole, and becoming an inner node changes its share.
    auto at = [](int i) { return DocumentPosition(QStringLiteral("p%1").arg(i), TextNodePosition(2)); };
    selection.setValue(DocumentSelection(at(c.fromBase), at(c.fromExtent)));
    presenter->updateViewModel();
    // The first selection has been applied, and only the step from it to the second is counted.
    resetCounts();
    selection.setValue(DocumentSelection(at(c.toBase), at(c.toExtent)));
    presenter->updateViewModel();
    EXPECT_EQ(phases.back()->styled, c.restyled);
    // The set of styled nodes alone wouldn't show a wrong share, so the outcome is also compared
    // node by node with a full rebuild.
    const auto full = fullRebuildOf(*document, selection, region);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(viewModelEquals(presenter->viewModel()->componentViewModels()[i], full->componentViewModels()[i])) << i;
}

// Selecting all of a long document and going back to a caret restyle most nodes at once:
// each time the view model is the full rebuild's and every node whose share changed, and no
// other, is reported changed, in document order.
TEST_F(PresenterFixture, SelectingAllOfALongDocumentAndBack) {
    constexpr int count = 600;
    build(paragraphs(count));
    const DocumentPosition caret(QStringLiteral("p300"), TextNodePosition(2));
    selection.setValue(DocumentSelection::collapsed(caret));
    presenter->updateViewModel();
    // The whole selection ends at the length of the last node's text, so the last node is covered
    // to its very end.
    auto last = nodeAs<TextNode>(document->getNodeAt(count - 1));
    const DocumentSelection all(DocumentPosition(QStringLiteral("p0"), TextNodePosition(0)),
                                DocumentPosition(last->id(), TextNodePosition(last->text().length())));
    QStringList every;
    for (int i = 0; i < count; ++i) every << QStringLiteral("p%1").arg(i);
    // The second "all" equals the first and must report nothing. The step back to the caret starts
    // from the full selection.
    for (const DocumentSelection &next : {all, all, DocumentSelection::collapsed(caret)}) {
        // Must be read before setValue(), after which the two would always be equal.
        const bool same = selection.value() == next;
        resetCounts();
        selection.setValue(next);
        presenter->updateViewModel();
        EXPECT_EQ(totalBuilt(), 0);
        // Each real change reaches all 600 nodes: going to "all", 599 gain a share and p300 grows
        // from a caret to its whole text, and going back reverses this.
        EXPECT_EQ(changes.changed, same ? QStringList{} : every);
        const auto full = fullRebuildOf(*document, selection, region);
        const auto &now = presenter->viewModel()->componentViewModels();
        ASSERT_EQ(now.size(), size_t(count));
        // Uses ASSERT so that one fault stops here and doesn't print up to 600 failures.
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_TRUE(viewModelEquals(now[i], full->componentViewModels()[i])) << i;
    }
    auto middle = std::dynamic_pointer_cast<const ParagraphComponentViewModel>(presenter->viewModel()->componentViewModels()[10]);
    ASSERT_TRUE(middle);
    EXPECT_FALSE(middle->selection);
}

// For example, with the extent going from p7 to p8, p7 turns from partly to wholly selected and p8
// comes in, while p2 to p6 stay whole. With the base going from p2 to p4, p2 and p3 drop out and
// p4 becomes an end. Swapping base and extent changes only the two end nodes, as those between are
// whole either way.
INSTANTIATE_TEST_SUITE_P(
    Moves, SelectionMoveTest,
    ::testing::Values(SelectionMoveCase{"extentOneDown", 1, 7, 1, 8, {"p7", "p8"}},
                      SelectionMoveCase{"extentOneUp", 1, 7, 1, 6, {"p6", "p7"}},
                      SelectionMoveCase{"baseMoves", 2, 7, 4, 7, {"p2", "p3", "p4"}},
                      SelectionMoveCase{"reversed", 1, 7, 7, 1, {"p1", "p7"}},
                      SelectionMoveCase{"collapsedAfterwards", 1, 7, 3, 3,
                                        {"p1", "p2", "p3", "p4", "p5", "p6", "p7"}},
                      SelectionMoveCase{"twoNodesToThree", 3, 4, 3, 5, {"p4", "p5"}},
                      SelectionMoveCase{"allToOtherEnds", 0, 9, 9, 0, {"p0", "p9"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PresenterFixture, DirtyWithoutIdsRunsThatPhaseAndLaterOnesFully) {
    build(paragraphs(3));
    // Dirty without ids means every node. The call with p0 after it must neither narrow that to
    // one node nor notify the listener again, hence the single mark.
    phases[2]->markDirty();
    phases[2]->markDirty(NodeIdSet{"p0"});
    EXPECT_EQ(markedDirty, 1);
    presenter->updateViewModel();
    // The two phases in front of the dirty one don't run at all; their kept output is the input
    // for phase 2.
    EXPECT_EQ(phases[0]->fullRuns + phases[0]->incrementalRuns, 0);
    EXPECT_EQ(phases[1]->fullRuns + phases[1]->incrementalRuns, 0);
    for (size_t i = 2; i < phases.size(); ++i) EXPECT_EQ(phases[i]->fullRuns, 1);
    // Nothing changed in content, so no one hears of a change.
    EXPECT_EQ(changes.calls, 0);
}

TEST_F(PresenterFixture, UpdateWhenCleanDoesNothing) {
    build(paragraphs(3));
    // The constructor left nothing to do, so an update straight after it must not build, style or
    // report.
    presenter->updateViewModel();
    EXPECT_EQ(totalBuilt(), 0);
    for (auto &p : phases) EXPECT_EQ(p->fullRuns + p->incrementalRuns, 0);
    EXPECT_EQ(changes.calls, 0);
}

TEST_F(PresenterFixture, TypeChangeAtSameIndexIsReportedRemovedOnly) {
    build(paragraphs(3));
    // A blockquote builder in front claims the node once it becomes a blockquote.
    auto p1 = document->getNodeById(QStringLiteral("p1"));
    // Id and index stay the same, but an image is not a node the paragraph builder takes, so the
    // component behind p1 becomes one of another type.
    document->replaceNodeById(QStringLiteral("p1"), std::make_shared<ImageNode>(QStringLiteral("p1"), QStringLiteral("x.png")));
    commit(*document, {std::make_shared<NodeChangeEvent>(QStringLiteral("p1"))});
    presenter->updateViewModel();
    // A removed id may therefore still be in the view model. A listener has to read this as "drop
    // the component and take the new one", as the mirror in RandomEditsMatchAFullRebuild does.
    EXPECT_EQ(changes.removed, QStringList{"p1"});
    EXPECT_TRUE(changes.added.isEmpty());
}

TEST_F(PresenterFixture, NodeNoBuilderAcceptsRaises) {
    // The only builder takes images and the node is a paragraph. The constructor builds right
    // away, so it is the constructor that throws and not a later update.
    auto doc = MutableDocument({para(QStringLiteral("a"), QStringLiteral("x"))});
    EXPECT_THROW(SingleColumnLayoutPresenter(doc, ComponentBuilders{std::make_shared<ImageComponentBuilder>()}, {}),
                 std::runtime_error);
}

// Random typing, deletes, inserts, removals, selections and composing regions: after each
// update the incremental view model equals a full rebuild, and a listener that applies only
// the reported changes holds the same components.
TEST_F(PresenterFixture, RandomEditsMatchAFullRebuild) {
    std::vector<DocumentNodePtr> nodes = paragraphs(30);
    // A list item, a task and a heading among the plain paragraphs let random edits also reach
    // nodes that don't take the incremental path. All three hold text, which the helpers below
    // count on.
    nodes[7] = ListItemNode::unordered(QStringLiteral("li7"), AttributedText(QStringLiteral("item seven")));
    nodes[12] = std::make_shared<TaskNode>(QStringLiteral("t12"), AttributedText(QStringLiteral("task twelve")), false);
    nodes[20] = para(QStringLiteral("h20"), QStringLiteral("Heading"), {{NodeMetadata::blockType, BlockTypes::header2}});
    build(std::move(nodes));
    // The listener's own copy of the component list. It starts out complete and from here on
    // changes only through reports.
    std::vector<ComponentViewModelPtr> mirror = presenter->viewModel()->componentViewModels();
    presenter->addChangeListener({nullptr, [&](const QStringList &a, const QStringList &m, const QStringList &c,
                                              const QStringList &r) {
                                      // The presenter already holds the new view model when it
                                      // reports, so ids and positions can be looked up in it.
                                      const auto &now = presenter->viewModel()->componentViewModels();
                                      if (a.isEmpty() && now.size() < mirror.size()) {
                                          // Nodes only removed: the report alone turns the old
                                          // list into the new one.
                                          const QSet<QString> gone(r.begin(), r.end());
                                          const QSet<QString> told(m.begin(), m.end());
                                          const QSet<QString> changedIds(c.begin(), c.end());
                                          std::vector<ComponentViewModelPtr> kept;
                                          for (size_t k = 0; k < mirror.size(); ++k) {
                                              const QString &id = mirror[k]->nodeId;
                                              // Tells a node that is really gone from one reported
                                              // as removed because its component changed type; the
                                              // latter is still in the new list and must be kept.
                                              const bool stays = std::any_of(now.begin(), now.end(),
                                                                             [&](const auto &n) { return n->nodeId == id; });
                                              if (gone.contains(id) && !stays) continue;
                                              // The size of the list so far is the new index of
                                              // this node. With p1 removed from p0, p1, p2, the
                                              // node p2 has k = 2 but lands at 1.
                                              const size_t at = kept.size();
                                              ASSERT_LT(at, now.size());
                                              // A failed ASSERT leaves only this callback. The
                                              // mirror then keeps its old, longer size, and the
                                              // size check after the update ends the test.
                                              ASSERT_EQ(now[at]->nodeId, id) << "a removal was not reported";
                                              // A node whose index changed has to be in the moved
                                              // list.
                                              if (at != k) EXPECT_TRUE(told.contains(id)) << "an unreported move of " << id.toStdString();
                                              // Takes the new component only if the node was
                                              // reported in some way and otherwise keeps the old
                                              // one. A change the presenter forgot to report thus
                                              // stays visible as a difference at the end of the
                                              // step.
                                              const bool replaced = gone.contains(id) || told.contains(id) || changedIds.contains(id);
                                              kept.push_back(replaced ? now[at] : mirror[k]);
                                          }
                                          ASSERT_EQ(kept.size(), now.size());
                                          mirror = std::move(kept);
                                          return;
                                      }
                                      // After insertions or moves the whole list is taken over, so
                                      // these steps don't test the report itself as strictly as
                                      // removals and plain changes do.
                                      if (!a.isEmpty() || !m.isEmpty() || !r.isEmpty() || now.size() != mirror.size()) {
                                          mirror = now;
                                          return;
                                      }
                                      // Same nodes in the same places: only the ids reported as
                                      // changed are replaced.
                                      for (const QString &id : c)
                                          for (size_t i = 0; i < now.size(); ++i)
                                              if (now[i]->nodeId == id) mirror[i] = now[i];
                                  }});

    // The fixed seed gives the same steps in each run with a given standard library, so a failure
    // can be repeated by its step number.
    std::mt19937 random(20270103);
    // Gives a number from 0 to n - 1 and needs n to be at least 1.
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    auto textNodeAt = [&](int i) { return nodeAs<TextNode>(document->getNodeAt(i)); };
    auto caretIn = [&](int i) {
        auto node = textNodeAt(i);
        // The extra 1 lets the caret also stand behind the last character, and keeps the range
        // valid for empty text.
        return DocumentPosition(node->id(), TextNodePosition(pick(node->text().length() + 1)));
    };
    // Only ever counts up, so the id of a removed node isn't used again for a new one.
    int nextId = 0;
    for (int step = 0; step < 400; ++step) {
        const int count = document->nodeCount();
        // Step 300 is always a removal, so the case that deletes almost everything is sure to
        // happen.
        const int edit = step == 300 ? 4 : pick(10);
        SCOPED_TRACE(testing::Message() << "step " << step << ", edit " << edit);
        switch (edit) {
        case 0:
        case 1: typeInto(*document, document->getNodeAt(pick(count))->id(), QStringLiteral("k")); break;
        case 2: {
            auto node = textNodeAt(pick(count));
            // An empty text has nothing to delete, and pick(0) would ask for an impossible range.
            if (node->text().length() == 0) break;
            const int at = pick(node->text().length());
            // The character is copied before it is cut out, because the event carries the deleted
            // text.
            const AttributedText gone = node->text().copyText(at, at + 1);
            document->replaceNodeById(node->id(), node->copyTextNodeWith(node->text().removeRegion(at, at + 1)));
            commit(*document, {std::make_shared<TextDeletedEvent>(node->id(), at, gone)});
            break;
        }
        case 3: {
            const QString id = QStringLiteral("n%1").arg(nextId++);
            // May equal the node count, which appends the node at the end.
            const int at = pick(count + 1);
            document->insertNodeAt(at, para(id, QStringLiteral("new %1").arg(id)));
            commit(*document, {std::make_shared<NodeInsertedEvent>(id, at)});
            break;
        }
        case 4: {
            // Small documents are left alone, and the last node is never removed, so the document
            // can't become empty and pick(count) stays valid.
            if (count < 3) break;
            // Removes a run of nodes in one transaction, as deleting a selection does; once,
            // every node but the last (a delete of almost everything).
            const bool almostAll = step == 300;
            const int first = almostAll ? 0 : pick(count - 1);
            // Removes one to four nodes and stops before the last. With 10 nodes and first = 7, a
            // pick of 3 gives min(8, 10) = 8, so nodes 7 and 8 go.
            const int last = almostAll ? count - 2 : std::min(count - 2, first + pick(4));
            // This local list hides the fixture's member of the same name.
            std::vector<DocumentChangePtr> changes;
            for (int i = last; i >= first; --i) {
                auto node = document->getNodeAt(i);
                // A selection with an end in this node is cleared before the node goes, so that it
                // never points to a node the document no longer has.
                if (selection.value() && (selection.value()->base().nodeId() == node->id() ||
                                          selection.value()->extent().nodeId() == node->id()))
                    selection.setValue(std::nullopt);
                // Looking at the start is enough, since the regions made in this test start and
                // end at the same position.
                if (region.value() && region.value()->start().nodeId() == node->id()) region.setValue(std::nullopt);
                document->deleteNodeAt(i);
                changes.push_back(std::make_shared<NodeRemovedEvent>(node->id(), node));
            }
            commit(*document, std::move(changes));
            break;
        }
        case 5: selection.setValue(DocumentSelection::collapsed(caretIn(pick(count)))); break;
        // The two ends are drawn independently, so the selection may run backward or lie within a
        // single node.
        case 6: selection.setValue(DocumentSelection(caretIn(pick(count)), caretIn(pick(count)))); break;
        case 7: {
            auto last = textNodeAt(count - 1);
            selection.setValue(DocumentSelection(DocumentPosition(document->getNodeAt(0)->id(), TextNodePosition(0)),
                                                 DocumentPosition(last->id(), TextNodePosition(last->text().length()))));
            break;
        }
        case 8: {
            // Clears the region about half the time, so that the update must also take away a
            // region set earlier.
            if (pick(2)) {
                region.setValue(std::nullopt);
                break;
            }
            const DocumentPosition start = caretIn(pick(count));
            region.setValue(DocumentRange(start, start));
            break;
        }
        case 9:
            // Restyles the selection of every node; the next updates work from that pass.
            selectionStyler->setShouldDocumentShowCaret(!selectionStyler->shouldDocumentShowCaret());
            break;
        }
        presenter->updateViewModel();
        const auto full = fullRebuildOf(*document, selection, region);
        const auto &now = presenter->viewModel()->componentViewModels();
        ASSERT_EQ(now.size(), full->componentViewModels().size());
        EXPECT_EQ(presenter->viewModel()->padding(), full->padding());
        // Checked first because the loop below uses one index for both lists.
        ASSERT_EQ(mirror.size(), now.size());
        for (size_t i = 0; i < now.size(); ++i) {
            ASSERT_TRUE(viewModelEquals(now[i], full->componentViewModels()[i])) << "node " << now[i]->nodeId.toStdString();
            // Compares contents, not pointers: a node that was rebuilt with an equal result is
            // rightly not reported, and the mirror then still holds the older object.
            ASSERT_TRUE(viewModelEquals(mirror[i], now[i])) << "unreported change of " << now[i]->nodeId.toStdString();
        }
    }
}

TEST(PlainParagraph, Rules) {
    EXPECT_TRUE(isPlainParagraph(*para("a", "x")));
    // Alignment is metadata that a plain paragraph may have. A heading type or a key of another
    // kind makes it not plain, which matches the heading and "custom" cases of FullRebuildTest.
    EXPECT_TRUE(isPlainParagraph(*para("a", "x", {{NodeMetadata::textAlign, QStringLiteral("right")}})));
    EXPECT_FALSE(isPlainParagraph(*para("a", "x", {{NodeMetadata::blockType, BlockTypes::header2}})));
    EXPECT_FALSE(isPlainParagraph(*para("a", "x", {{QStringLiteral("createdAt"), QDateTime::currentDateTime()}})));
    EXPECT_FALSE(isPlainParagraph(*ListItemNode::unordered("a", AttributedText(QStringLiteral("x")))));
}

} // namespace
