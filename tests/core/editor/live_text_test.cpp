// Scrolling targets and the caret they place, the viewport counter, the note's live plain
// text and throttled word count, the caret paragraph context and wiki links retargeted after
// a note is renamed.
#include "formatting_fixture.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Tests the live text part of the editor state: finding a block or heading and moving caret and
// scroll to it, the caret context, the plain text and word count, and wiki links after a rename. A
// reveal is finished only when the clock is advanced, so the tests call, advance and then look at
// the selection. attachView stands in for a real view with fixed hooks and collects the requested
// scrolls, which makes the targets plain numbers to compare.
class LiveText : public FormattingFixture {
public:
    std::vector<std::pair<double, int>> scrolls;
    // The reported scroll position stays at 0 whatever is requested, since animateScrollTo only
    // records the target and the duration. maxExtent is the limit that targets are clamped to.
    void attachView(double maxExtent = 1000) {
        state.viewHooks.scrollPosition = [maxExtent]() -> std::optional<std::pair<double, double>> {
            return std::make_pair(0.0, maxExtent);
        };
        // Each block is 100 px high, in document order.
        state.formattingHooks.positionRect = [this](const DocumentPosition &p) -> std::optional<QRectF> {
            const int i = state.tryGetDocumentOrNull()->getNodeIndexById(p.nodeId());
            return QRectF(0, 100.0 * i, 500, 100);
        };
        state.formattingHooks.animateScrollTo = [this](double to, int ms) { scrolls.emplace_back(to, ms); };
    }
};

TEST_F(LiveText, BlockTargets) {
    openNodes({para("intro", AttributedText("see ^anchor1 here")), para("block-abc", AttributedText("x")),
               para("h", styledText("My Heading", {{named("h2_body"), 0, 9}}), {{"qxHeadingLevel", 2}}),
               para("^odd", AttributedText("y"))});
    // An empty target has to be refused before ids are compared by their start or end, because
    // every id starts with the empty string and some block would match. A target with "^" can
    // match either way: intro is found without the sign, ^odd with it. anchor1 is given without
    // the "^" that marks it in the text of intro.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"^intro", "intro"},          // the id after "^"
        {"^odd", "^odd"},             // the whole target as id
        {"anchor1", "intro"},         // an anchor written in a text
        {"abc", "block-abc"},         // id ending with the target
        {"block", "block-abc"},       // id starting with it
        {"my heading", "h"},          // a heading's text in another case
        {"^", std::nullopt},          // nothing after the "^"
        {"", std::nullopt},
        {"nowhere", std::nullopt},
    };
    for (const auto &[target, expected] : cases)
        EXPECT_EQ(state.liveText().resolveBlockTarget(target), expected) << target.toStdString();
}

TEST_F(LiveText, RevealPlacesTheCaretAfterTheFrameAndClampsTheScroll) {
    // Twenty blocks of 100 px reach well beyond the 1000 px limit, so the last target really needs
    // clamping.
    NodeList nodes;
    for (int i = 0; i < 20; ++i)
        nodes.push_back(para(QStringLiteral("n%1").arg(i), AttributedText(QStringLiteral("line %1").arg(i))));
    openNodes(nodes);
    attachView(1000);
    // Puts the caret away from the target, so that both the wait and the later move can be seen.
    caret("n0", 1);
    state.liveText().scrollToBlockById("n5");
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at("n0", 1))); // nothing before the frame
    clock.advance(0);
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(DocumentPosition("n5", TextNodePosition(0, TextAffinity::downstream))));
    ASSERT_EQ(scrolls.size(), 1u);
    // With the top of n5 at 500, the target 440 leaves 60 px above the block. By the same sum n19
    // would ask for 1840 and n0 for -60, which the checks below expect as 1000 and 0.
    EXPECT_EQ(scrolls[0], std::make_pair(440.0, 300));
    state.liveText().scrollToBlockById("n19"); // near the end: the maximum extent
    clock.advance(0);
    EXPECT_EQ(scrolls.back().first, 1000.0);
    state.liveText().scrollToBlockById("n0"); // at the top: 0, not above
    clock.advance(0);
    EXPECT_EQ(scrolls.back().first, 0.0);
    // Unmounted: nothing happens.
    state.liveText().scrollToBlockById("n3");
    // Unmounted between the call and the frame: the deferred step has to look at the mounted flag
    // when it runs, not only when it is queued. The caret stays on n0 from the reveal before.
    state.setMounted(false);
    clock.advance(0);
    EXPECT_EQ(selection()->extent().nodeId(), "n0");
    state.setMounted(true);
}

TEST_F(LiveText, HeadingIndexAndTaskText) {
    // Headings are marked by an attribution on the text or by a level in the metadata, and both
    // kinds count. The plain paragraph does not, so index 1 is h2.
    openNodes({para("h1", styledText("One", {{named("h1_body"), 0, 2}})), para("p", AttributedText("text")),
               para("h2", AttributedText("Two"), {{"qxHeadingLevel", 2}}), para("h3", styledText("Three", {{named("h3_body"), 0, 4}})),
               std::make_shared<ListItemNode>("li", ListItemType::unordered, AttributedText("buy milk and bread at the corner shop"))});
    // The caret moves only once the queued work runs, so the clock is advanced before the
    // selection is read.
    const auto caretAfter = [&](auto call) {
        call();
        clock.advance(0);
        return selection()->extent().nodeId();
    };
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToHeaderByIndex(0); }), "h1");
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToHeaderByIndex(2); }), "h3");
    // A negative index goes to the first heading. The caret was on h3 before, so this is a real
    // move.
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToHeaderByIndex(-1); }), "h1");
    // Must stay the last move before the index that is out of range, whose check relies on the
    // caret standing on h2.
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToHeaderByIndex(1); }), "h2");
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToHeaderByIndex(7); }), "h2"); // fewer headings: stays
    // 30 characters whose first 20 occur in the list item.
    EXPECT_EQ(caretAfter([&] { state.liveText().scrollToTaskByText("buy milk and bread at the XXXX"); }), "li");
}

TEST_F(LiveText, CaretContext) {
    openNodes({para("a", AttributedText("alpha")), para("b", AttributedText("beta")),
               std::make_shared<ListItemNode>("l", ListItemType::unordered, AttributedText("li"))});
    caret("a", 2);
    auto c = state.liveText().ctx();
    ASSERT_TRUE(c);
    EXPECT_EQ(std::make_tuple(c->node->id(), c->start, c->end), std::make_tuple(QString("a"), 2, 2));
    // Selected backwards, from 4 to 1: the context still gives the smaller offset as start.
    select("a", 4, "a", 1);
    c = state.liveText().ctx();
    EXPECT_EQ(std::make_tuple(c->start, c->end), std::make_tuple(1, 4));
    // Across two blocks the context shrinks to the extent: block b, with start and end both at 3,
    // and nothing of a.
    select("a", 1, "b", 3);
    c = state.liveText().ctx();
    EXPECT_EQ(std::make_tuple(c->node->id(), c->start, c->end), std::make_tuple(QString("b"), 3, 3));
    // A list item has text but gives no context, so callers have to handle an empty result even
    // with a caret in place.
    caret("l", 1);
    EXPECT_FALSE(state.liveText().ctx());
}

TEST_F(LiveText, LivePlainTextAndThrottledWordCount) {
    std::vector<TableNode::Row> rows = {{AttributedText("c1"), AttributedText("")}, {AttributedText("c3"), AttributedText("c4")}};
    // The canvas keeps these words in its metadata: the text and label of a node, the title a node
    // points to and the label of an edge. Each must come out followed by a line break.
    QVariantMap canvas{{"canvasData", QVariantMap{{"nodes", QVariantList{QVariantMap{{"text", "node text"}, {"label", "lbl"}},
                                                                         QVariantMap{{"target_title", "Other"}}}},
                                                  {"edges", QVariantList{QVariantMap{{"label", "edge"}}}}}},
                       {"qxBlockType", "canvas"}};
    openNodes({para("a", AttributedText("first line")), std::make_shared<TableNode>("tb", rows),
               std::make_shared<CollapsibleBlockNode>("cb", AttributedText("title"), AttributedText("body"), false),
               para("cv", AttributedText(Z), canvas), para("d", AttributedText("graph TD"), {{"qxBlockType", "diagram"}}),
               std::make_shared<ImageNode>("img", "i.png", "alt")});
    state.liveText().setNoteTitle("Note");
    // The diagram block names no language, yet the hook answers only for mermaid, so finding
    // "Start End" in the result also shows which language is passed.
    state.formattingHooks.diagramVisibleText = [](const QString &src, const QString &lang) -> std::optional<QString> {
        return lang == "mermaid" && src == "graph TD" ? std::optional<QString>("Start End") : std::nullopt;
    };
    const QString text = state.liveText().computeLivePlainText();
    // Title, blank line and first block: 4 + 2 + 10 characters make the 16.
    EXPECT_EQ(text.left(16), "Note\n\nfirst line");
    for (const char *part : {"c1\n", "c3\n", "c4\n", "title\n", "body\n", "node text\n", "lbl\n", "Other\n", "edge\n", "Start End"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
    EXPECT_FALSE(text.contains("alt"));

    std::vector<int> counts;
    state.formattingHooks.onWordCountChanged = [&](int n) { counts.push_back(n); };
    state.liveText().refreshFooterWordCount();
    ASSERT_EQ(counts.size(), 1u);
    const int base = counts.back();
    // Adds one word after the ten characters of "first line", which is why the later count is base
    // + 1.
    typeAt("a", 10, " more");
    state.liveText().refreshFooterWordCountThrottled(clock.nowMs()); // within 800 ms of the last count
    EXPECT_EQ(counts.size(), 1u);
    // The recount is put off rather than dropped: no new number is reported, and the pending mark
    // stays set until the count has run.
    EXPECT_TRUE(state.liveText().footerRecountPending());
    // The save ticks run the pending recount: the count left is that of the final text.
    clock.advance(2000);
    EXPECT_EQ(counts.back(), base + 1);
    EXPECT_FALSE(state.liveText().footerRecountPending());
    // Ink text is counted on top of the note's own text and reported without advancing the clock:
    // its two words take base + 1 to base + 3.
    state.liveText().setInkCountText("ink words");
    EXPECT_EQ(counts.back(), base + 3);
}

TEST_F(LiveText, ViewportCounterFollowsDocumentChanges) {
    open({"a"});
    const int before = state.liveText().viewportChange();
    typeAt("p0", 1, "b");
    EXPECT_GT(state.liveText().viewportChange(), before);
    state.setMounted(false);
    // Read after unmounting, so that the comparison covers the notify call alone.
    const int unmounted = state.liveText().viewportChange();
    state.liveText().notifyViewportChanged();
    EXPECT_EQ(state.liveText().viewportChange(), unmounted);
    state.setMounted(true);
}

TEST_F(LiveText, WikiLinksFollowARename) {
    const AttributionPtr b = named("bold");
    const auto toOld = folivane::makeAttribution<WikiLinkAttribution>("Old Note");
    const auto toSection = folivane::makeAttribution<WikiLinkAttribution>("old note#Part");
    const auto elsewhere = folivane::makeAttribution<WikiLinkAttribution>("Other");
    // "see old note and [that part] then Other!" with bold after the first link.
    const QString s = "see old note and that part then Other!";
    openNodes({para("p", styledText(s, {{toOld, 4, 11}, {toSection, 17, 25}, {elsewhere, 32, 36}, {b, 37, 37}})),
               std::make_shared<TaskNode>("t", styledText("Old Note", {{toOld, 0, 7}}), true, QVariantMap{}, 1)});
    emitted.clear();
    // The new title is five characters longer, so the spans after the first link move by 5: 17-25
    // becomes 22-30, 32-36 becomes 37-41 and the bold at 37 lands on 42. Targets are compared
    // without regard to letter case. "old note#Part" keeps its section, and the words it covers
    // stay because they are not the old title.
    state.liveText().updateWikiLinkTargets("Old Note", "New Name Here");
    EXPECT_EQ(textOf("p"), "see New Name Here and that part then Other!");
    EXPECT_EQ(dumpText(textAt("p")),
              R"("see New Name Here and that part then Other!" {bold 42-42, wiki(New Name Here#Part) 22-30, wiki(New Name Here) 4-16, wiki(Other) 37-41})");
    auto t = nodeAs<TaskNode>(node("t"));
    ASSERT_TRUE(t);
    // Replacing the text must not lose the completed mark or the indent.
    EXPECT_TRUE(t->isComplete());
    EXPECT_EQ(t->indent(), 1);
    EXPECT_EQ(dumpText(t->text()), R"("New Name Here" {wiki(New Name Here) 0-12})");
    ASSERT_FALSE(emitted.empty());
    emitted.clear();
    // A rename to the same title must write no draft, hence the list is cleared again just before.
    state.liveText().updateWikiLinkTargets("Same", "Same");
    EXPECT_TRUE(emitted.empty());
}

TEST(LiveTextStatics, CanvasDataReadsWhatItCan) {
    // Data of the wrong type gives an empty result rather than a failure.
    EXPECT_TRUE(CanvasBlockTexts::tryFromJson(QVariant("not a map")).nodes.empty());
    // The 5 is not a map and is skipped without leaving an empty entry. The number under text is
    // read as empty, not turned into "7", and the label beside it is kept.
    const CanvasBlockTexts c = CanvasBlockTexts::tryFromJson(QVariantMap{{"nodes", QVariantList{5, QVariantMap{{"text", 7}, {"label", "L"}}}}});
    ASSERT_EQ(c.nodes.size(), 1u);
    EXPECT_EQ(c.nodes[0].text, "");
    EXPECT_EQ(c.nodes[0].label, "L");
}

} // namespace
