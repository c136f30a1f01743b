// AI results written back: one plain block joins the text around the selection and keeps the
// block's kind and id, several blocks split it (head joins the first, tail the last), a caret
// at a block's end puts the blocks after it, selections over blocks are replaced, invisible
// characters alone change nothing, and every write is one undo step.
#include "formatting_fixture.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

class AiWriteback : public FormattingFixture {
protected:
    // The body as "kind:text" per block, with ids left out; p0.. keep their ids.
    QStringList shape() const {
        QStringList out;
        for (const auto &n : state.bodyNodes().getCurrentBodyNodes()) {
            QString kind = QStringLiteral("p");
            if (auto l = nodeAs<ListItemNode>(n))
                kind = l->type() == ListItemType::ordered ? QStringLiteral("ol") : QStringLiteral("ul");
            else if (nodeAs<TaskNode>(n))
                kind = QStringLiteral("task");
            else if (auto p = nodeAs<ParagraphNode>(n); p && !p->blockType().isEmpty() && p->blockType() != QLatin1String("paragraph"))
                kind = p->blockType();
            auto t = nodeAs<TextNode>(n);
            out << kind + QLatin1Char(':') + (t ? t->text().text() : n->typeName());
        }
        return out;
    }
    // The caret as "text before it|text after it" in its block.
    QString caretView() const {
        const auto s = selection();
        if (!s || !s->isCollapsed() || !s->extent().nodePosition().isText())
            return QStringLiteral("<no caret>");
        const QString t = nodeAs<TextNode>(node(s->extent().nodeId()))->text().text();
        const int o = s->extent().nodePosition().asText().offset();
        return t.left(o) + QLatin1Char('|') + t.mid(o);
    }
};

DocumentNodePtr wbPara(const QString &id, const QString &text) { return std::make_shared<ParagraphNode>(id, AttributedText(text)); }

TEST_F(AiWriteback, ResultsJoinTheTextAroundTheSelection) {
    struct Case {
        const char *name;
        QString text;
        int from, to;
        QString result;
        QStringList shape;
        QString caret;
    };
    const std::vector<Case> cases{
        {"one paragraph replaces a word in the middle", "The wild sea", 4, 8, "calm", {"p:The calm sea", "p:next"}, "The calm| sea"},
        {"three paragraphs over the middle", "Hello big world", 6, 9, "one\n\ntwo\n\nthree",
         {"p:Hello one", "p:two", "p:three world", "p:next"}, "three| world"},
        {"a caret at the end puts the blocks after the paragraph", "Start", 5, 5, "alpha\n\nbeta",
         {"p:Start", "p:alpha", "p:beta", "p:next"}, "beta|"},
        {"a caret inside the text inserts there", "abcd", 2, 2, "XY", {"p:abXYcd", "p:next"}, "abXY|cd"},
        {"invisible characters are dropped", "abcd", 0, 4, "\u200Bne\u200Dw\uFEFF", {"p:new", "p:next"}, "new|"},
        {"line breaks inside a run stay in the paragraph", "ab", 2, 2, "x\ny", {"p:ab", "p:x\ny", "p:next"}, "x\ny|"},
        {"the result replaces a whole paragraph", "all of it", 0, 9, "none", {"p:none", "p:next"}, "none|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes({wbPara("p0", c.text), wbPara("p1", "next")});
        // The opened document is the draft the history starts from.
        state.drafts().emitDraftNowFromDoc(QStringLiteral("open"));
        select("p0", c.from, "p0", c.to);
        const size_t undoBefore = state.history().undoStack().size();
        ASSERT_TRUE(state.outside().applyAiWriteback(std::nullopt, c.result));
        EXPECT_EQ(shape(), c.shape);
        EXPECT_EQ(caretView(), c.caret);
        EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes().front()->id(), QStringLiteral("p0")) << "the block keeps its id";
        EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);
        state.history().undo();
        EXPECT_EQ(shape(), (QStringList{"p:" + c.text, "p:next"})) << "one undo step removes it";
    }
}

TEST_F(AiWriteback, OneBlockWrittenInsideAListItemTakesItsKindAndId) {
    openNodes({std::make_shared<ListItemNode>("li", ListItemType::unordered, AttributedText("item text"), QVariantMap{}, 1),
               wbPara("p1", "next")});
    select("li", 5, "li", 9);
    ASSERT_TRUE(state.outside().applyAiWriteback(std::nullopt, QStringLiteral("words")));
    auto item = nodeAs<ListItemNode>(node("li"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text().text(), QStringLiteral("item words"));
    EXPECT_EQ(item->indent(), 1);
    EXPECT_EQ(caretView(), QStringLiteral("item words|"));
}

TEST_F(AiWriteback, MarkdownBecomesStructuredBlocksAndTheTailItsOwnParagraph) {
    openNodes({wbPara("p0", "abcd")});
    caret("p0", 2);
    ASSERT_TRUE(state.outside().applyAiWriteback(std::nullopt, QStringLiteral("## Plan\n\n- first\n- second")));
    // The head joins the heading's text, the tail the last list item; the caret stands between
    // the inserted text and the rest.
    EXPECT_EQ(shape(), (QStringList{"p:abPlan", "ul:first", "ul:secondcd"}));
    EXPECT_EQ(caretView(), QStringLiteral("second|cd"));
}

TEST_F(AiWriteback, OneStructuredBlockInTheMiddleLeavesTheTailAParagraphOfItsOwn) {
    openNodes({wbPara("p0", "abcd")});
    caret("p0", 2);
    // A rule holds no text: the block keeps the head, the rule follows, the tail comes after it.
    ASSERT_TRUE(state.outside().applyAiWriteback(std::nullopt, QStringLiteral("---")));
    const QStringList got = shape();
    ASSERT_EQ(got.size(), 3) << got.join(" / ").toStdString();
    EXPECT_EQ(got[0], QStringLiteral("p:ab"));
    EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes()[1]->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("hr"));
    EXPECT_EQ(got[2], QStringLiteral("p:cd"));
    EXPECT_NE(state.bodyNodes().getCurrentBodyNodes()[2]->id(), QStringLiteral("p0")) << "the tail is a new paragraph";
}

TEST_F(AiWriteback, ASelectionOverSeveralBlocksIsReplaced) {
    openNodes({wbPara("p0", "first part"), wbPara("p1", "middle"), wbPara("p2", "second part"), wbPara("p3", "end")});
    select("p0", 6, "p2", 6);
    ASSERT_TRUE(state.outside().applyAiWriteback(std::nullopt, QStringLiteral("X")));
    EXPECT_EQ(shape(), (QStringList{"p:first X part", "p:end"}));
    EXPECT_EQ(caretView(), QStringLiteral("first X| part"));
    state.history().undo();
    EXPECT_EQ(shape(), (QStringList{"p:first part", "p:middle", "p:second part", "p:end"}));
}

TEST_F(AiWriteback, NothingVisibleChangesNothing) {
    openNodes({wbPara("p0", "keep")});
    select("p0", 0, "p0", 4);
    const size_t undoBefore = state.history().undoStack().size();
    EXPECT_TRUE(state.outside().applyAiWriteback(std::nullopt, QStringLiteral("\u200B\u200C \u2060\uFEFF")));
    EXPECT_EQ(shape(), (QStringList{"p:keep"}));
    EXPECT_EQ(state.history().undoStack().size(), undoBefore);
}

TEST_F(AiWriteback, AGivenSelectionIsUsedOverTheCurrentOne) {
    openNodes({wbPara("p0", "one two"), wbPara("p1", "three")});
    caret("p1", 2);
    const DocumentSelection captured(at("p0", 0), at("p0", 3));
    ASSERT_TRUE(state.outside().applyAiWriteback(captured, QStringLiteral("1")));
    EXPECT_EQ(shape(), (QStringList{"p:1 two", "p:three"}));
}

} // namespace
