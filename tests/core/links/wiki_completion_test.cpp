/*
 * Drives wiki link completion from typed text to inserted link, with a fake list view, a
 * hand-controlled block loader and the fixture's clock. Typing "[[" opens a list of note titles,
 * and "#" or "#^" after a known title asks the loader for that note's headings or blocks. Keys or
 * chooseRow insert a row, and a chosen note stays as bracket syntax until the caret leaves it.
 * Separate tests cover row building, icons, list placement and span moves, and the last flow tests
 * trim links that have crept over neighbouring text. Span ends are inclusive throughout.
 */
#include "core/links/wiki_completion.h"

#include "core/editor/formatting_fixture.h"

#include "folivane/editor/common_editor_operations.h"

#include <gtest/gtest.h>

namespace zd::test {
namespace {

using folivane::ExecutionInstruction;
using folivane::KeyEvent;

TEST(WikiBlockRows, HeadingsAndBlockReferences) {
    // b1 has its own heading text; b3 is a heading without one, so its preview stands in for it in
    // both target and label.
    const std::vector<NoteBlockInfo> blocks = {
        {QStringLiteral("b1"), QStringLiteral("Intro"), QStringLiteral("heading2"), QStringLiteral("Intro")},
        {QStringLiteral("b2"), QStringLiteral("Some body text"), QStringLiteral("paragraph"), std::nullopt},
        {QStringLiteral("b3"), QStringLiteral("Plan preview"), QStringLiteral("heading"), std::nullopt},
        {QStringLiteral("b4"), QStringLiteral("let x = 1"), QStringLiteral("code"), std::nullopt},
    };
    // Joins target, label, display text and kind of each row into one line. ref asks for block
    // references instead of headings, and same says that the blocks belong to the note being
    // edited.
    auto rows = [&](bool ref, bool same, const char *query) {
        QStringList out;
        for (const auto &r : buildInlineWikiCompletions(ref, blocks, QStringLiteral("Other"), same, QString::fromUtf8(query)))
            out << r.target + QStringLiteral(" | ") + r.label + QStringLiteral(" | ") + r.displayText + QStringLiteral(" | ") +
                       r.kind.value_or(QStringLiteral("-"));
        return out.join(QLatin1Char('\n'));
    };
    EXPECT_EQ(rows(false, false, ""), QStringLiteral("Other#Intro | Intro | Other \u203A Intro | heading2\n"
                                                     "Other#Plan preview | Plan preview | Other \u203A Plan preview | heading"));
    // The query is trimmed and compared without regard to case. For the same note the display text
    // drops the "Other" prefix, while the target keeps it.
    EXPECT_EQ(rows(false, true, " INT "), QStringLiteral("Other#Intro | Intro | Intro | heading2"));
    // A block reference targets the block id after "#^" and is searched by its preview text, so "x
    // =" finds the code block b4.
    EXPECT_EQ(rows(true, false, "x ="), QStringLiteral("Other#^b4 | let x = 1 | let x = 1 | code"));
    // Three line breaks mean four rows: with an empty query every block can be referenced, not
    // just headings.
    EXPECT_EQ(rows(true, false, "").count(QLatin1Char('\n')), 3);
    EXPECT_EQ(rows(false, false, "nothing"), QString());
}

TEST(WikiCompletionIcons, ByBlockKind) {
    // heading3 shows that a heading kind is recognised with its level number attached.
    const struct {
        std::optional<QString> kind;
        char16_t code;
        bool mirrored;
    } rows[] = {{QStringLiteral("heading3"), 0xE9EF, false}, {QStringLiteral("code"), 0xE86F, false},
                {QStringLiteral("list"), 0xE896, true},      {QStringLiteral("task"), 0xE9DE, false},
                {QStringLiteral("table"), 0xE265, false},    {QStringLiteral("math"), 0xE24A, false},
                {QStringLiteral("blockquote"), 0xE244, false}, {QStringLiteral("image"), 0xE3F4, false},
                {QStringLiteral("attachment"), 0xE226, false}, {QStringLiteral("hr"), 0xF108, false},
                {QStringLiteral("paragraph"), 0xE261, true}};
    for (const auto &r : rows) {
        const auto icon = iconForCompletion({QString(), QString(), QString(), r.kind});
        ASSERT_TRUE(icon) << r.kind->toStdString();
        EXPECT_EQ(icon->codePoint, r.code) << r.kind->toStdString();
        EXPECT_EQ(icon->mirrored, r.mirrored) << r.kind->toStdString();
    }
    // A row for a whole note has no block kind and so gets no icon.
    EXPECT_FALSE(iconForCompletion({QStringLiteral("Note"), QStringLiteral("Note"), QStringLiteral("Note"), std::nullopt}));
}

TEST(WikiOverlayPlacement, BelowAboveAndLeftEdge) {
    // A row is 56 high and the list at most 260, so three rows take 168 and ten are cut to 260.
    // Below, the top is the caret's bottom plus 8: 100 + 20 + 8 = 128. Above, it is the caret's
    // top less the height and 10: 700 - 168 - 10 = 522. The list goes above only if it does not
    // fit below and does fit there.
    const struct {
        const char *name;
        QRectF caret;
        double viewHeight, overlayWidth;
        int rows;
        bool loading;
        double left, top, height;
    } rows[] = {
        {"below", QRectF(200, 100, 2, 20), 800, 1000, 3, false, 200, 128, 168},
        {"above", QRectF(200, 700, 2, 20), 800, 1000, 3, false, 200, 522, 168},
        {"belowWhenNeitherFits", QRectF(200, 100, 2, 20), 200, 1000, 10, false, 200, 128, 260},
        {"loadingOneRow", QRectF(200, 700, 2, 20), 800, 1000, 0, true, 200, 728, 56},
        {"loadingAbove", QRectF(200, 730, 2, 20), 800, 1000, 0, true, 200, 664, 56},
        {"noRowsCountsOne", QRectF(200, 100, 2, 20), 800, 1000, 0, false, 200, 128, 56},
        {"leftClampedRight", QRectF(900, 100, 2, 20), 800, 1000, 1, false, 620, 128, 56},
        {"leftClampedLeft", QRectF(2, 100, 2, 20), 800, 1000, 1, false, 10, 128, 56},
        {"narrowOverlay", QRectF(300, 100, 2, 20), 800, 389, 1, false, 10, 128, 56},
    };
    for (const auto &r : rows) {
        // The left edge follows the caret but stays between 10 and the overlay width less 380, so
        // 900 in a width of 1000 becomes 620. With a width of 389 that upper limit is 9, and the
        // minimum of 10 wins.
        const auto p = wikiOverlayPlacement(r.caret, r.viewHeight, r.overlayWidth, r.rows, r.loading);
        EXPECT_DOUBLE_EQ(p.left, r.left) << r.name;
        EXPECT_DOUBLE_EQ(p.top, r.top) << r.name;
        EXPECT_DOUBLE_EQ(p.listHeight, r.height) << r.name;
    }
}

// Stands in for the list on screen: it draws nothing and records what the completion asked of it.
class FakeList : public WikiCompletionView {
public:
    // Returning true tells the completion that the list could be shown.
    bool present() override {
        ++presented;
        shown = true;
        return true;
    }
    void rebuild() override { ++rebuilt; }
    void dismiss() override { shown = false; }
    void scrollToRow(int row) override { scrolledTo = row; }
    // scrolledTo starts at -1, which is no valid row, so a scroll to row 0 can be told from none.
    int presented = 0, rebuilt = 0, scrolledTo = -1;
    bool shown = false;
};

// Fixture with a completion attached to the editor, so that typing and caret moves in the tests
// reach it as they happen.
class WikiCompletionFlow : public FormattingFixture {
public:
    FakeList list; // outlives the completion that drives it
    // Declared after list and therefore destroyed before it, which matters because setView is
    // given a plain pointer to list.
    std::unique_ptr<WikiLinkCompletion> wiki;
    // Requests in the order they were made, each with the callback that answers it. A test calls
    // the callback when it wants to, which lets it look at the loading state or answer out of
    // order.
    std::vector<std::pair<QString, WikiLinkCompletion::BlocksDone>> fetches;

    // The nodes are opened first, and attach comes last, once titles, loader and view are in
    // place.
    void start(const NodeList &nodes) {
        openNodes(nodes);
        wiki = std::make_unique<WikiLinkCompletion>(state);
        // Deliberately not in alphabetical order: titles set directly are listed as they stand,
        // and the tests expect this order.
        wiki->wikiNoteTitles = {QStringLiteral("Note One"), QStringLiteral("Other"), QStringLiteral("Notebook"),
                                QStringLiteral("Here")};
        wiki->noteTitle = QStringLiteral("Here");
        // Keeps the request without answering it, so the completion stays in its loading state
        // until the test calls done.
        wiki->noteBlocksLoader = [this](const QString &title, WikiLinkCompletion::BlocksDone done) {
            fetches.emplace_back(title, std::move(done));
        };
        wiki->setView(&list);
        wiki->attach();
    }
    void startWith(const QString &text) { start({para(QStringLiteral("p0"), AttributedText(text))}); }

    // Hands the key to the completion alone. continueExecution means it was not used, and the
    // editor's own action for that key does not follow here.
    ExecutionInstruction key(int logicalKey) {
        folivane::FolivaneContext c;
        c.editor = state.editor();
        c.document = state.tryGetDocumentOrNull();
        c.composer = state.composer();
        KeyEvent e;
        e.logicalKey = logicalKey;
        return wiki->wikiLinkKeyboardAction(c, e);
    }
    QStringList rowTargets() const {
        QStringList out;
        for (const auto &r : wiki->completions())
            out << r.target;
        return out;
    }
    // Needs a selection whose extent lies in a text node; it does not check for one.
    int caretOffset() const { return selection()->extent().nodePosition().asText().offset(); }
    // One heading and one paragraph, so "#" can list only the first while "#^" can reach both.
    static std::vector<NoteBlockInfo> otherBlocks() {
        return {{QStringLiteral("b1"), QStringLiteral("Intro"), QStringLiteral("heading2"), QStringLiteral("Intro")},
                {QStringLiteral("b2"), QStringLiteral("Body"), QStringLiteral("paragraph"), std::nullopt}};
    }
};

// The titles the pane hands over are listed sorted whatever their case, also when the same
// titles come again, when they change and after the list was set by other means; a link
// typed after they were handed over completes from them.
TEST_F(WikiCompletionFlow, HandedTitlesAreListedSorted) {
    startWith(QStringLiteral("see "));
    // A QSet has no fixed order, so the expected order can come only from sorting. Ignoring case
    // puts "beta" between "Alpha" and "Delta".
    const QSet<QString> titles{QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("gamma"), QStringLiteral("Delta")};
    const QStringList sorted{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Delta"), QStringLiteral("gamma")};
    wiki->setNoteTitles(titles);
    EXPECT_EQ(wiki->noteTitles(), sorted);
    wiki->setNoteTitles(QSet<QString>(titles)); // equal titles in another set
    EXPECT_EQ(wiki->noteTitles(), sorted);
    QSet<QString> more = titles;
    more.insert(QStringLiteral("Be"));
    wiki->setNoteTitles(titles);
    wiki->setNoteTitles(more); // the last handed over counts
    EXPECT_EQ(wiki->noteTitles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Be"), QStringLiteral("beta"),
                                               QStringLiteral("Delta"), QStringLiteral("gamma")}));
    wiki->wikiNoteTitles = {QStringLiteral("Set directly")};
    EXPECT_EQ(wiki->noteTitles(), QStringList{QStringLiteral("Set directly")});
    // The same titles as in the last call, but the list was replaced in between, so they must be
    // taken over again and not skipped as unchanged.
    wiki->setNoteTitles(more);
    EXPECT_EQ(wiki->noteTitles().size(), 5);
    wiki->setNoteTitles({});
    EXPECT_TRUE(wiki->noteTitles().isEmpty());
    wiki->setNoteTitles({QStringLiteral("Zeta"), QStringLiteral("Notebook"), QStringLiteral("Note Two")});
    // "NOTE" matches whatever the case and leaves Zeta out. "Note Two" comes before "Notebook"
    // because a space sorts before a letter.
    typeAt(QStringLiteral("p0"), 4, QStringLiteral("[[NOTE"));
    ASSERT_TRUE(wiki->overlayShown());
    EXPECT_EQ(rowTargets(), QStringList({"Note Two", "Notebook"}));
}

TEST_F(WikiCompletionFlow, TypingBracketsListsTitlesAndNarrows) {
    startWith(QStringLiteral("see "));
    typeAt(QStringLiteral("p0"), 4, QStringLiteral("[["));
    ASSERT_TRUE(wiki->overlayShown());
    // An empty query lists every title, the open note "Here" included.
    EXPECT_EQ(rowTargets(), QStringList({"Note One", "Other", "Notebook", "Here"}));
    EXPECT_EQ(wiki->triggerStart(), 4);
    // The query is the text between the brackets and the caret, now "NOTE". The next step makes it
    // "NOTEzz", which no title contains.
    typeAt(QStringLiteral("p0"), 6, QStringLiteral("NOTE"));
    EXPECT_EQ(rowTargets(), QStringList({"Note One", "Notebook"}));
    typeAt(QStringLiteral("p0"), 10, QStringLiteral("zz"));
    EXPECT_FALSE(wiki->overlayShown()) << "an empty answer closes the list";
    EXPECT_FALSE(list.shown);
}

TEST_F(WikiCompletionFlow, ChosenNoteStaysAsSyntaxUntilTheCaretLeaves) {
    startWith(QStringLiteral("see "));
    typeAt(QStringLiteral("p0"), 4, QStringLiteral("[[oth"));
    ASSERT_EQ(rowTargets(), QStringList({"Other"}));
    ASSERT_EQ(key(Qt::Key_Return), ExecutionInstruction::haltExecution);
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("see [[Other]]"));
    // The brackets open at 4 and the title fills 6-10, so 11 is right before the "]]", where a "#"
    // can still be typed.
    EXPECT_EQ(caretOffset(), 11);
    EXPECT_EQ(wiki->pendingTarget(), QStringLiteral("Other"));
    EXPECT_FALSE(wiki->overlayShown());
    // Arrow Right past the "]]": the syntax becomes the linked title alone.
    caret(QStringLiteral("p0"), 13);
    // Dropping both bracket pairs takes four characters away, so the caret goes from 13 to 9,
    // right after the link.
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"see Other\" {wiki(Other) 4-8}"));
    EXPECT_EQ(caretOffset(), 9);
    EXPECT_FALSE(wiki->pendingTarget());
}

TEST_F(WikiCompletionFlow, ChangedPendingSyntaxIsLeftAlone) {
    startWith(QStringLiteral("see "));
    typeAt(QStringLiteral("p0"), 4, QStringLiteral("[[oth"));
    // The keypad's Enter chooses a row just as Return does.
    key(Qt::Key_Enter);
    typeAt(QStringLiteral("p0"), 11, QStringLiteral(" "));
    EXPECT_EQ(wiki->pendingTarget(), QStringLiteral("Other")) << "still right before the ]]";
    // Leaving the syntax settles it either way. The text is now "[[Other ]]" and no longer matches
    // the pending target, so it stays as typed and the pending state ends.
    caret(QStringLiteral("p0"), 0);
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"see [[Other ]]\""));
    EXPECT_FALSE(wiki->pendingTarget());
}

TEST_F(WikiCompletionFlow, HashAfterAChosenNoteListsItsHeadings) {
    startWith(QString());
    typeAt(QStringLiteral("p0"), 0, QStringLiteral("[[Oth"));
    key(Qt::Key_Return);
    ASSERT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("[[Other]]"));
    // The "#" goes in before the closing brackets, giving "[[Other#]]", and the pending title
    // names the note whose blocks are fetched.
    typeAt(QStringLiteral("p0"), 7, QStringLiteral("#"));
    // The fetch runs: the list shows its progress row; arrows and Enter wait, nothing is typed.
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].first, QStringLiteral("Other"));
    EXPECT_TRUE(wiki->overlayShown());
    EXPECT_TRUE(wiki->loadingBlocks());
    // Down and Return are consumed while loading although there is no row to act on; otherwise
    // they would move the caret or break the line. Tab is let through.
    EXPECT_EQ(key(Qt::Key_Down), ExecutionInstruction::haltExecution);
    EXPECT_EQ(key(Qt::Key_Return), ExecutionInstruction::haltExecution);
    EXPECT_EQ(key(Qt::Key_Tab), ExecutionInstruction::continueExecution);
    fetches[0].second(otherBlocks());
    EXPECT_FALSE(wiki->loadingBlocks());
    // "Body" is a paragraph and is not offered after a plain "#".
    EXPECT_EQ(rowTargets(), QStringList({"Other#Intro"}));
    ASSERT_EQ(key(Qt::Key_Return), ExecutionInstruction::haltExecution);
    // A chosen heading becomes a link at once, unlike a chosen note, and the closing brackets go
    // too. The shown text has 13 characters, so the link covers 0-12 and the caret stands at 13.
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))),
              QStringLiteral("\"Other \u203A Intro\" {wiki(Other#Intro) 0-12}"));
    EXPECT_EQ(caretOffset(), 13);
    // "#^" lists every block, from the cache this time.
    typeAt(QStringLiteral("p0"), 13, QStringLiteral(" [[Other#^bo"));
    EXPECT_EQ(fetches.size(), 1u);
    EXPECT_EQ(rowTargets(), QStringList({"Other#^b2"}));
}

TEST_F(WikiCompletionFlow, HashRightAfterAWikiLinkReplacesTheLink) {
    // The text is already a finished link without brackets, so the completion has to take the note
    // from the link itself.
    start({para(QStringLiteral("p0"), styledText(QStringLiteral("Other"), {{folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Other")), 0, 4}}))});
    typeAt(QStringLiteral("p0"), 5, QStringLiteral("#"));
    ASSERT_EQ(fetches.size(), 1u);
    // An older answer that comes after a newer request counts nowhere.
    typeAt(QStringLiteral("p0"), 6, QStringLiteral("i"));
    ASSERT_EQ(fetches.size(), 2u);
    // Were this late empty answer accepted, it would end the loading state and close the list.
    fetches[0].second(std::vector<NoteBlockInfo>{});
    EXPECT_TRUE(wiki->loadingBlocks());
    fetches[1].second(otherBlocks());
    ASSERT_EQ(rowTargets(), QStringList({"Other#Intro"}));
    // The trigger starts where the link starts, so choosing a row replaces "Other#i" as a whole
    // and does not leave the old title in front.
    EXPECT_EQ(wiki->triggerStart(), 0);
    key(Qt::Key_Return);
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"Other \u203A Intro\" {wiki(Other#Intro) 0-12}"));
}

TEST_F(WikiCompletionFlow, FailedFetchAndUnknownNoteClose) {
    startWith(QString());
    // No title is called "Nobody", so the list stays closed and the loader is not asked.
    typeAt(QStringLiteral("p0"), 0, QStringLiteral("[[Nobody#"));
    EXPECT_FALSE(wiki->overlayShown());
    EXPECT_TRUE(fetches.empty());
    typeAt(QStringLiteral("p0"), 9, QStringLiteral(" [[Other#"));
    ASSERT_EQ(fetches.size(), 1u);
    // An empty optional is how the loader reports failure; the list closes and no progress row is
    // left behind.
    fetches[0].second(std::nullopt);
    EXPECT_FALSE(wiki->overlayShown());
    EXPECT_FALSE(wiki->loadingBlocks());
}

TEST_F(WikiCompletionFlow, KeysMoveWrapEscapeAndEnterInAList) {
    start({para(QStringLiteral("p0"), AttributedText(QString())),
           std::make_shared<folivane::ListItemNode>(QStringLiteral("l0"), folivane::ListItemType::unordered, AttributedText(QString()))});
    typeAt(QStringLiteral("p0"), 0, QStringLiteral("[[o"));
    // A title matches if it contains the query anywhere: "o" is inside "Note One" and "Notebook".
    ASSERT_EQ(rowTargets(), QStringList({"Note One", "Other", "Notebook"}));
    // Up from row 0 wraps to the last row, 2, and the next Down wraps back to 0. The view is told
    // to scroll to the newly selected row.
    EXPECT_EQ(key(Qt::Key_Up), ExecutionInstruction::haltExecution);
    EXPECT_EQ(wiki->selectedIndex(), 2);
    EXPECT_EQ(list.scrolledTo, 2);
    EXPECT_EQ(key(Qt::Key_Down), ExecutionInstruction::haltExecution);
    EXPECT_EQ(wiki->selectedIndex(), 0);
    EXPECT_EQ(key(Qt::Key_Down), ExecutionInstruction::haltExecution);
    EXPECT_EQ(wiki->selectedIndex(), 1);
    EXPECT_EQ(key(Qt::Key_Escape), ExecutionInstruction::haltExecution);
    EXPECT_FALSE(wiki->overlayShown());
    // With the list closed, arrows belong to the editor again, and Escape has left the typed "[[o"
    // in place.
    EXPECT_EQ(key(Qt::Key_Down), ExecutionInstruction::continueExecution);
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("[[o"));
    // In a list item Enter closes the list and does its usual work; a tap still inserts.
    typeAt(QStringLiteral("l0"), 0, QStringLiteral("[[oth"));
    ASSERT_TRUE(wiki->overlayShown());
    EXPECT_EQ(key(Qt::Key_Return), ExecutionInstruction::continueExecution);
    EXPECT_FALSE(wiki->overlayShown());
    // Further typing opens the list again after Enter closed it, so there is a row for chooseRow
    // to insert.
    typeAt(QStringLiteral("l0"), 5, QStringLiteral("e"));
    ASSERT_EQ(rowTargets(), QStringList({"Other"}));
    wiki->chooseRow(0);
    EXPECT_EQ(textOf(QStringLiteral("l0")), QStringLiteral("[[Other]]"));
}

TEST_F(WikiCompletionFlow, SyntaxOutsideTheLastFiftyCharactersDoesNotOpen) {
    // The text has 51 characters. With the caret at 51 the last fifty begin at 1 and hold just one
    // of the two opening brackets, so no syntax is seen.
    startWith(QStringLiteral("[[") + QString(49, QLatin1Char('x')));
    caret(QStringLiteral("p0"), 51);
    EXPECT_FALSE(wiki->overlayShown());
    // At 50 both brackets are within reach, but the query is 48 times "x" and matches no title.
    caret(QStringLiteral("p0"), 50);
    EXPECT_TRUE(wiki->overlayShown() == false) << "the query must match a title";
    // The caret now stands right after the new brackets, so the query is empty; the text to its
    // right does not count.
    typeAt(QStringLiteral("p0"), 0, QStringLiteral("Here [["));
    EXPECT_EQ(rowTargets(), QStringList({"Note One", "Other", "Notebook", "Here"}));
}

TEST_F(WikiCompletionFlow, CreptLinksAreCutBackAfterAPause) {
    const auto note = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Note"));
    const auto heading = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Other#Intro"));
    const auto bold = named(QStringLiteral("bold"));
    // The first link should cover "Note", 0-3, but has spread to 9 over " typed". The second fits
    // its shown text at 11-23, and the bold span is no link, so neither may change.
    start({para(QStringLiteral("p0"), styledText(QStringLiteral("Note typed Other \u203A Intro"),
                                                 {{note, 0, 9}, {heading, 11, 23}, {bold, 0, 1}}))});
    EXPECT_FALSE(wiki->repairBusy());
    // Scheduling alone already counts as busy, before the pause of 50 ms has run out.
    state.repairHooks.scheduleWikiLinkRepairIfNeeded(QStringLiteral("p0"));
    EXPECT_TRUE(state.repairHooks.wikiLinkRepairBusy());
    clock.advance(49);
    EXPECT_EQ(textAt(QStringLiteral("p0")).spans().size(), 3u);
    // The fiftieth millisecond ends the pause. The repair then finishes in a further step without
    // delay, which the zero advance lets run.
    clock.advance(1);
    clock.advance(0);
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))),
              QStringLiteral("\"Note typed Other \u203A Intro\" {bold 0-1, wiki(Note) 0-3, wiki(Other#Intro) 11-23}"));
    EXPECT_FALSE(wiki->repairBusy());
}

TEST_F(WikiCompletionFlow, RepairGivesUpWhenTheTextChangedMeanwhile) {
    const auto note = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Note"));
    start({para(QStringLiteral("p0"), styledText(QStringLiteral("Notes"), {{note, 0, 4}}))});
    // Called directly, the repair skips the pause, but its result is still applied in a later
    // step. The text changes before that step.
    wiki->repairWikiLinkAttributions(node(QStringLiteral("p0")));
    EXPECT_TRUE(wiki->repairBusy());
    // Typing at 5 leaves the link at 0-4, still one character longer than "Note".
    typeAt(QStringLiteral("p0"), 5, QStringLiteral("!"));
    clock.advance(0);
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"Notes!\" {wiki(Note) 0-4}"))
        << "the repair built for the old text is dropped";
    // The change itself asked for a repair of the new text, which runs 50 ms later.
    clock.advance(50);
    clock.advance(0);
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"Notes!\" {wiki(Note) 0-3}"));
    EXPECT_FALSE(wiki->repairBusy());
}

TEST(WikiReplaceRange, SpansMoveStayOrDrop) {
    const auto b = named(QStringLiteral("bold"));
    const auto i = named(QStringLiteral("italics"));
    const auto u = named(QStringLiteral("underline"));
    const AttributedText t = styledText(QStringLiteral("ab[[cd ef"), {{b, 0, 1}, {i, 3, 5}, {u, 7, 8}});
    // The range ends before 7, so "cd " is replaced, three characters by seven. Bold lies before
    // it and stays, italics at 3-5 overlaps it and is dropped, and underline moves by four, from
    // 7-8 to 11-12.
    EXPECT_EQ(dumpText(replaceTextRangeMovingSpans(t, 4, 7, QStringLiteral("Title]]"))),
              QStringLiteral("\"ab[[Title]]ef\" {bold 0-1, underline 11-12}"));
}

} // namespace
} // namespace zd::test
