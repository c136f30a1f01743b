// Linking text already in the note: which blocks take a wiki link, the first linkable
// mention (outside wiki links, on word boundaries, letter case ignored), the mention found
// by the text around it, and the "Related: " line when there is none; through the controller.
#include "core/editor/linkable_mentions.h"

#include "editor_state_fixture.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/wys_controller.h"
#include "services/graph/title_mention_matcher.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;

// Checks how text already in a note becomes a wiki link, and what is added when no mention can be
// linked. A test fills the document, attaches the controller to the state, calls the link methods
// and then reads the link spans back from the nodes. Attaching has to come before the call,
// because without an editor the controller reports that it is not ready. Where a test looks at the
// drafts in emitted, the list is cleared first, so that what it holds comes from the call being
// tested.
class LinkableMentionsTest : public test::EditorStateFixture {
protected:
    void SetUp() override {
        controller.links().mentionBoundary = kg::mentionBoundaryOk;
    }
    // Runs too after tests that never attached or that detached at the end of their loop, so
    // detaching has to put up with a state that is not attached.
    void TearDown() override { controller.detach(state); }
    void openNodes(NodeList nodes) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes(nodes);
        // Lets the work the open queued for now run first, so that a draft it may write lands
        // before the list is cleared.
        clock.advance(0);
        emitted.clear();
        controller.attach(state);
    }
    static DocumentNodePtr paragraph(const QString &id, const QString &text, QVariantMap meta = {}) {
        return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
    }
    // The wiki links of a node as "start-end:target".
    QStringList wikiLinks(const QString &id) const {
        // Span ends are inclusive: a four-letter title at offset 4 reads 4-7. An id that names a
        // node without text gives the same empty list as a text without links, so an empty result
        // alone does not show that the node is a text.
        QStringList out;
        const auto text = nodeAs<TextNode>(state.tryGetNodeById(id));
        if (!text)
            return out;
        for (const auto &span : text->text().spans())
            if (const auto *w = dynamic_cast<const WikiLinkAttribution *>(span.attribution.get()))
                out << QStringLiteral("%1-%2:%3").arg(span.start).arg(span.end).arg(w->target());
        return out;
    }
    WysController controller;
};

TEST_F(LinkableMentionsTest, WhichBlocksTakeAWikiLink) {
    struct Case {
        DocumentNodePtr node;
        bool accepts;
    };
    // Marked as code only by an attribution on its text, with no block type in its metadata. The
    // span 0-0 covers the single character.
    const auto coded = std::make_shared<ParagraphNode>(
        QStringLiteral("c"), AttributedText(QStringLiteral("x"), {{namedAttribution(QStringLiteral("code_block")), 0, 0}}));
    // The refusals have different grounds: the id for the header and footer, either of two
    // metadata keys for math, diagram and code, the attribution for coded, and the lack of text
    // for the rule.
    const Case cases[] = {
        {paragraph(QStringLiteral("a"), QStringLiteral("text")), true},
        {paragraph(QStringLiteral("b"), QString()), true},
        {paragraph(kVirtualHeaderId, QStringLiteral("t")), false},
        {paragraph(kVirtualFooterId, QStringLiteral("t")), false},
        {paragraph(QStringLiteral("d"), QStringLiteral("t"), {{"qxBlockType", "math_block"}}), false},
        {paragraph(QStringLiteral("e"), QStringLiteral("t"), {{"qxBlockType", "diagram"}}), false},
        {paragraph(QStringLiteral("f"), QStringLiteral("t"), {{"blockType", "code_block"}}), false},
        {coded, false},
        {std::make_shared<ListItemNode>(QStringLiteral("l"), ListItemType::unordered, AttributedText(QStringLiteral("t"))), true},
        {std::make_shared<TaskNode>(QStringLiteral("k"), AttributedText(QStringLiteral("t")), false), true},
        {std::make_shared<HorizontalRuleNode>(QStringLiteral("h")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinkableMentions::nodeAcceptsWikiLink(c.node), c.accepts) << c.node->id().toStdString();
}

TEST_F(LinkableMentionsTest, TheFirstLinkableMentionIsLinked) {
    struct Case {
        QStringList texts;
        const char *mention;
        AdoptLinkResult result;
        const char *linkedId;
        const char *links;
    };
    // The title, not the mention, becomes the target, so a lower-case plan is linked to Plan. In
    // the second row the letters at 0-3 run on into Planning and are passed over; the free word
    // sits at 18-21. The five-character Chinese title is linked at 3-7 although another character
    // touches it on the left.
    const Case cases[] = {
        // Inside a wiki link first, then free.
        {{QStringLiteral("see Plan"), QStringLiteral("the plan again")}, "plan", AdoptLinkResult::linked, "p1", "4-7:Plan"},
        // Part of a longer word first, then alone.
        {{QStringLiteral("Planning ahead, a plan.")}, "Plan", AdoptLinkResult::linked, "p0", "18-21:Plan"},
        {{QStringLiteral("Planning only")}, "Plan", AdoptLinkResult::appended, "", ""},
        {{QStringLiteral("写一个项目计划书")}, "项目计划书", AdoptLinkResult::linked, "p0", "3-7:项目计划书"},
    };
    for (const Case &c : cases) {
        open(c.texts);
        controller.attach(state);
        // The first text's "Plan" already carries a wiki link in the first case.
        if (c.texts.first() == QStringLiteral("see Plan")) {
            // Gives p0 its link before the call. Left plain, its Plan at 4-7 would be the first
            // free mention and p1 would not be reached.
            const auto p = state.tryGetNodeById(QStringLiteral("p0"));
            AttributedText linked(QStringLiteral("see Plan"), {{makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan")), 4, 7}});
            run(std::make_shared<ReplaceNodeRequest>(QStringLiteral("p0"), TextNodes::cloneTextNodeWithText(p, linked)));
        }
        const QString title = QString::fromUtf8(c.mention).toLower() == QStringLiteral("plan") ? QStringLiteral("Plan")
                                                                                               : QString::fromUtf8(c.mention);
        // The replacement above may have written a draft of its own; clearing here makes the check
        // below speak for the adopt call alone. The clock is not advanced in between, so a draft
        // put off to a timer would fail it.
        emitted.clear();
        const AdoptLinkResult result =
            controller.links().adoptInferredLink(QString::fromUtf8(c.mention), title, QStringLiteral("Related: "));
        EXPECT_EQ(result, c.result) << c.mention;
        EXPECT_FALSE(emitted.empty()) << "the draft is written at once";
        if (result == AdoptLinkResult::linked) {
            EXPECT_TRUE(wikiLinks(QString::fromUtf8(c.linkedId)).contains(QString::fromUtf8(c.links)))
                << c.mention << ": " << wikiLinks(QString::fromUtf8(c.linkedId)).join(QLatin1Char(' ')).toStdString();
        } else {
            const QStringList texts = bodyTexts();
            // Stops the test before last() is called on an empty list.
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts.last(), QStringLiteral("Related: ") + title);
            const QString id = bodyIds().last();
            // The prefix takes offsets 0-8, so the title starts at 9 and its four letters end at
            // 12.
            EXPECT_EQ(wikiLinks(id), QStringList{QStringLiteral("9-12:Plan")}) << "only the title is linked";
        }
        controller.detach(state);
    }
}

TEST_F(LinkableMentionsTest, ATwoCharacterChineseTitleInsideRunningTextIsNoMention) {
    // The title sits at 3-4 with Chinese characters on both sides. Unlike the five-character title
    // linked in the test above, a match this short inside running text is refused, and a new line
    // is appended instead.
    open({QStringLiteral("我们的计划很好")});
    controller.attach(state);
    EXPECT_EQ(controller.links().adoptInferredLink(QStringLiteral("计划"), QStringLiteral("计划"), QStringLiteral("相关：")),
              AdoptLinkResult::appended);
    EXPECT_EQ(bodyTexts().last(), QStringLiteral("相关：计划"));
}

TEST_F(LinkableMentionsTest, MentionsInCodeAndTheHeaderAreSkipped) {
    // Header, code block and list item each hold the word, in that order, so a search that failed
    // to skip one of the first two would link it and not get to the list item.
    openNodes({paragraph(kVirtualHeaderId, QStringLiteral("Plan")),
               paragraph(QStringLiteral("c"), QStringLiteral("Plan"), {{"qxBlockType", "code_block"}}),
               std::make_shared<ListItemNode>(QStringLiteral("l"), ListItemType::unordered, AttributedText(QStringLiteral("a Plan")))});
    EXPECT_EQ(controller.links().adoptInferredLink(QStringLiteral("Plan"), QStringLiteral("Plan"), QStringLiteral("Related: ")),
              AdoptLinkResult::linked);
    EXPECT_TRUE(wikiLinks(QStringLiteral("c")).isEmpty());
    EXPECT_TRUE(wikiLinks(kVirtualHeaderId).isEmpty());
    EXPECT_EQ(wikiLinks(QStringLiteral("l")), QStringList{QStringLiteral("2-5:Plan")});
}

TEST_F(LinkableMentionsTest, TheMentionByItsContext) {
    struct Case {
        const char *before;
        const char *after;
        bool linked;
        const char *links;
    };
    // The text has mentions at 0-3, 7-10 and 17-20. An empty context takes the first; "and " at
    // 13-16 and " b" at 21-22 fit only the third. The mention is searched as PLAN and still found,
    // so letter case matters for the context but not for the mention.
    const Case cases[] = {
        {"", "", true, "0-3:Plan"},
        {"and ", " b", true, "17-20:Plan"},
        {"AND ", " b", false, ""}, // the context matches letter case
        {"x", "", false, ""},
    };
    for (const Case &c : cases) {
        open({QStringLiteral("plan a Plan. and Plan b")});
        controller.attach(state);
        // The text after the mention is passed ahead of the text before it. Both are strings, so a
        // swap would still compile.
        const bool linked = controller.links().addWikiLinkToText(QStringLiteral("PLAN"), QStringLiteral("Plan"),
                                                                 QString::fromUtf8(c.after), QString::fromUtf8(c.before));
        EXPECT_EQ(linked, c.linked) << c.before << "|" << c.after;
        // Compares the whole list: a hit must add exactly one link, and a miss must leave the
        // paragraph without links.
        EXPECT_EQ(wikiLinks(QStringLiteral("p0")), c.linked ? QStringList{QString::fromUtf8(c.links)} : QStringList())
            << c.before << "|" << c.after;
        controller.detach(state);
    }
}

TEST_F(LinkableMentionsTest, TheRelatedLineStaysAboveTheFooter) {
    openNodes({paragraph(kVirtualHeaderId, QString()), paragraph(kVirtualFooterId, QString())});
    LinkableMentions mentions(state, kg::mentionBoundaryOk);
    mentions.appendRelatedLink(QStringLiteral("Related: "), QStringLiteral("Plan"));
    // Lists the whole document as id=text, header and footer included, because the place of the
    // new line relative to the footer is what counts.
    QStringList ids;
    for (int i = 0; i < state.tryGetDocumentOrNull()->nodeCount(); ++i) {
        const auto node = state.tryGetDocumentOrNull()->getNodeAt(i);
        const auto text = nodeAs<TextNode>(node);
        ids << node->id() + QLatin1Char('=') + (text ? text->text().text() : QString());
    }
    // The open added its caret paragraph; the line goes after it and before the footer.
    ASSERT_GE(ids.size(), 3);
    EXPECT_EQ(ids.last(), kVirtualFooterId + QLatin1Char('='));
    // The id of the new line is not known here, so only the part from the equals sign on is
    // compared.
    EXPECT_TRUE(ids.at(ids.size() - 2).endsWith(QStringLiteral("=Related: Plan"))) << ids.join(QLatin1Char(' ')).toStdString();
}

TEST_F(LinkableMentionsTest, NotReadyWithoutAnEditor) {
    // Nothing was opened or attached. The adopt call has a result of its own for this, while the
    // context call returns false, the same as for a mention that is not found.
    EXPECT_EQ(controller.links().adoptInferredLink(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("R")),
              AdoptLinkResult::notReady);
    EXPECT_FALSE(controller.links().addWikiLinkToText(QStringLiteral("a"), QStringLiteral("a"), {}, {}));
}

} // namespace
} // namespace zd
