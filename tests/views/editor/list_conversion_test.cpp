// Markdown list and task prefixes typed into the rich editor view with real key events.
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer_commands.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

class ListConversionTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    std::vector<QString> drafts;

    void open(DocumentNodePtr paragraph = std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText())) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes({std::move(paragraph)});
        QTest::qWait(30);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p"), TextNodePosition(0))));
        QTest::qWait(50);
    }

    DocumentNodePtr node() { return editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p")); }

    QString describe() {
        auto n = node();
        if (!n)
            return QStringLiteral("<none>");
        QString kindName = QStringLiteral("paragraph");
        if (auto li = nodeAs<ListItemNode>(n))
            kindName = li->type() == ListItemType::ordered ? QStringLiteral("ordered") : QStringLiteral("unordered");
        else if (auto t = nodeAs<TaskNode>(n))
            kindName = t->isComplete() ? QStringLiteral("task-done") : QStringLiteral("task");
        auto t = nodeAs<TextNode>(n);
        return kindName + QLatin1Char(':') + (t ? t->text().text() : QString());
    }
};

struct Case {
    const char *typed;
    const char *shows;  // block kind and text after typing
    const char *stored; // the block the emitted draft carries
};

// Each prefix converts the moment its space is typed, while it is all the paragraph holds; the
// rest of the keys then land in the new block. Undo returns to the state before the typing, redo
// brings the converted block back.
TEST_F(ListConversionTest, TypedPrefixesMakeListItemsThatTheDraftCarriesAndUndoTakesBack) {
    const Case cases[] = {
        {"- item", "unordered:item", R"("type":"list_item","attrs":{"list_type":"unordered","number":1,"indent":0},"content":{"text":"item")"},
        {"* star", "unordered:star", R"("list_type":"unordered","number":1,"indent":0},"content":{"text":"star")"},
        {"1. x", "ordered:x", R"("type":"list_item","attrs":{"list_type":"ordered","number":1,"indent":0},"content":{"text":"x")"},
        {"1) y", "ordered:y", R"("list_type":"ordered","number":1,"indent":0},"content":{"text":"y")"},
        // No conversion for a task box: the dash becomes a list item and the box stays its text.
        {"- [ ] job", "unordered:[ ] job", R"("list_type":"unordered","number":1,"indent":0},"content":{"text":"[ ] job")"},
        // Only numbers 0 and 1 start a list; a higher one needs an ordered item before it.
        {"2. z", "paragraph:2. z", R"("type":"paragraph","content":{"text":"2. z")"},
        // A prefix after text is not a list marker.
        {"a - b", "paragraph:a - b", R"("type":"paragraph","content":{"text":"a - b")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        open();
        QTest::keyClicks(editor->inputWidget(), QString::fromUtf8(c.typed));
        QApplication::processEvents();
        EXPECT_EQ(describe(), QString::fromUtf8(c.shows));
        EXPECT_TRUE(zd::test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QString::fromUtf8(c.stored)); }))
            << (drafts.empty() ? std::string("no draft") : drafts.back().toStdString());
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(describe(), QStringLiteral("paragraph:"));
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::processEvents();
        EXPECT_EQ(describe(), QString::fromUtf8(c.shows));
        editor.reset();
        drafts.clear();
    }
}

// An empty code block takes the typed marker as code; it never becomes a list item.
TEST_F(ListConversionTest, ACodeBlockKeepsATypedMarkerAsText) {
    open(std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(),
                                         QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("code_block")}}));
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("- "));
    QApplication::processEvents();
    EXPECT_EQ(describe(), QStringLiteral("paragraph:- "));
    EXPECT_EQ(node()->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("code_block"));
}

// A heading prefix converts at its space into an empty heading; the letters typed next take the
// place of the heading's empty-line character, so the heading holds exactly what was typed.
TEST_F(ListConversionTest, TypedHeadingPrefixLeavesOnlyTheTypedTextInTheHeading) {
    struct HeadingCase {
        const char *prefix;
        int level;
        const char *text;
    };
    const HeadingCase cases[] = {{"## ", 2, "hello"}, {"# ", 1, "h"}, {"### ", 3, "a b"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        open();
        // The prefix converts after the frame that shows it; the text follows into the heading.
        QTest::keyClicks(editor->inputWidget(), QString::fromUtf8(c.prefix));
        ASSERT_TRUE(zd::test::waitUntil([&] { return node()->metadata().contains(QStringLiteral("qxHeadingLevel")); }))
            << describe().toStdString();
        const QString want = QString::fromUtf8(c.text);
        QTest::keyClicks(editor->inputWidget(), want);
        QApplication::processEvents();
        auto text = [&] {
            auto t = nodeAs<TextNode>(node());
            return t ? t->text().text() : QStringLiteral("<none>");
        };
        EXPECT_TRUE(zd::test::waitUntil([&] { return text() == want; }))
            << text().toStdString() << " (" << text().size() << " characters)";
        EXPECT_FALSE(text().contains(QChar(0x200B)));
        EXPECT_EQ(node()->getMetadataValue(QStringLiteral("qxHeadingLevel")).toInt(), c.level);
        const auto sel = editor->state().composer()->selection();
        ASSERT_TRUE(sel.has_value());
        EXPECT_EQ(sel->extent().nodePosition().asText().offset(), int(want.size()));
        // The heading body style covers the whole text.
        const QString body = QStringLiteral("h%1_body").arg(c.level);
        bool covered = false;
        for (const auto &s : nodeAs<TextNode>(node())->text().spans())
            if (s.attribution && s.attribution->id() == body && s.start == 0 && s.end == want.size() - 1)
                covered = true;
        EXPECT_TRUE(covered);
        EXPECT_TRUE(zd::test::waitUntil([&] { return !drafts.empty() && drafts.back().contains(QStringLiteral("\"text\":\"%1\"").arg(want)); }))
            << (drafts.empty() ? std::string("no draft") : drafts.back().toStdString());
        // Undo walks back to the plain paragraph the typing started from.
        for (int i = 0; i < 20 && describe() != QStringLiteral("paragraph:"); ++i) {
            QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
            QApplication::processEvents();
        }
        EXPECT_EQ(describe(), QStringLiteral("paragraph:"));
        EXPECT_FALSE(node()->metadata().contains(QStringLiteral("qxHeadingLevel")));
        editor.reset();
        drafts.clear();
    }
}

} // namespace
} // namespace zd
