// The wiki-link completion in the real editor view, typed with real key events: the pop-up
// under the caret, its rows, arrow keys, Enter, Escape, a tap on a row, and a note's headings
// fetched while a progress row shows.
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"
#include "views/links/wiki_completion_popup.h"

#include "core/editor/inline_attributions.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, and QString lives in the global
// namespace, so the overload has to stay outside zd. With it a failed comparison shows the quoted
// text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Each test starts with open(), sends real keys to input(), and then compares three views of the
// outcome: the completion model through wiki() and rows(), the widget through popup(), and the
// document through text() and wikiSpans(). The accessors dereference the editor, so none of them
// may run before open().
class WikiPopupTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    // Titles the loader was asked for, in call order. A repeated fetch would show up as a second
    // entry.
    QStringList fetched;

    // Builds and shows the editor, replaces its document with one paragraph, gives it focus and
    // only then places the caret. A caller's params survive except for the markdown, the titles
    // and the loader, which are overwritten here.
    void open(const QString &text, RichDocEditorParams params = {}) {
        params.markdown = QStringLiteral("x");
        params.noteTitle = QStringLiteral("Here");
        // Not in alphabetical order on purpose of comparison: the tests expect Notebook ahead of
        // Other although it is given after it.
        params.noteTitles = {QStringLiteral("Note One"), QStringLiteral("Other"), QStringLiteral("Notebook")};
        params.noteBlocksLoader = [this](const QString &title, WikiLinkCompletion::BlocksDone done) {
            // Recorded when the request is made, not when it is answered, so a test can check the
            // title while the progress row is still up. The timer has the editor as its context
            // object, so a pending answer is dropped if the editor is destroyed first.
            fetched << title;
            // The answer comes later, as a stored note is read.
            QTimer::singleShot(150, editor.get(), [done] {
                done(std::vector<NoteBlockInfo>{
                    {QStringLiteral("b1"), QStringLiteral("Intro"), QStringLiteral("heading2"), QStringLiteral("Intro")},
                    {QStringLiteral("b2"), QStringLiteral("Plan"), QStringLiteral("heading2"), QStringLiteral("Plan")}});
            });
        };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // The fixed id p0 is what the selection below and text() look up; changing it here means
        // changing it there.
        editor->state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p0"), AttributedText(text))});
        QTest::qWait(30);
        editor->activateWindow();
        input()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // A collapsed selection at text.size() puts the caret after the last character: offset 4
        // for "see ", offset 0 for an empty paragraph.
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p0"), TextNodePosition(int(text.size())))));
        QApplication::processEvents();
    }
    QWidget *input() { return editor->inputWidget(); }
    WikiLinkCompletion &wiki() { return editor->links().wiki(); }
    WikiCompletionPopup &popup() { return editor->links().popup(); }
    // The panel pointer may be null, so it is tested before its visibility.
    bool popupVisible() { return popup().panel() && popup().panel()->isVisible(); }
    // Reads paragraph p0 only. If that node is gone or holds no text, the result is empty and not
    // a crash.
    AttributedText text() {
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p0")));
        return t ? t->text() : AttributedText();
    }
    // Writes each wiki link as target, start and end, joined by commas. The end is inclusive: in
    // "see Notebook" the title covers offsets 4 to 11, giving "Notebook 4-11".
    QString wikiSpans() {
        QStringList out;
        for (const auto &s : text().spans())
            if (auto w = attrAs<WikiLinkAttribution>(s.attribution))
                out << QStringLiteral("%1 %2-%3").arg(w->target()).arg(s.start).arg(s.end);
        return out.join(QLatin1Char(','));
    }
    // Events are processed after the key so that queued updates have run before the next assertion
    // reads the state.
    void key(int k) {
        QTest::keyClick(input(), Qt::Key(k));
        QApplication::processEvents();
    }
    // Labels come from the completion model and not from the painted rows, so they say nothing
    // about whether the pop-up is showing.
    QStringList rows() {
        QStringList out;
        for (const auto &r : wiki().completions())
            out << r.label;
        return out;
    }
};

TEST_F(WikiPopupTest, TypedBracketsOpenTheListUnderTheCaretAndEnterInsertsTheRow) {
    open(QStringLiteral("see "));
    QTest::keyClicks(input(), QStringLiteral("[[o"));
    QApplication::processEvents();
    ASSERT_TRUE(zd::test::waitUntil([&] { return popupVisible(); }));
    EXPECT_EQ(rows(), QStringList({"Note One", "Notebook", "Other"}));
    // Three rows of 56, under the caret line and inside the window.
    QWidget *panel = popup().panel();
    EXPECT_EQ(panel->height(), 168);
    EXPECT_LE(panel->width(), 360);
    // The panel's x and y are relative to its own parent, so the editor's origin is mapped into
    // that parent before the two are compared.
    const QPoint editorTop = editor->mapTo(panel->parentWidget(), QPoint(0, 0));
    EXPECT_GT(panel->y(), editorTop.y() + 20);
    EXPECT_LT(panel->y(), editorTop.y() + 200);
    EXPECT_GE(panel->x(), 10);
    // The list narrows while typing and keys move the highlighted row.
    QTest::keyClicks(input(), QStringLiteral("t"));
    QApplication::processEvents();
    EXPECT_EQ(rows(), QStringList({"Note One", "Notebook", "Other"})) << "\"ot\" is in all three";
    QTest::keyClicks(input(), QStringLiteral("h"));
    QApplication::processEvents();
    EXPECT_EQ(rows(), QStringList({"Other"}));
    // Two deletions take the query from "oth" back to "o", which must widen the list again.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(rows(), QStringList({"Note One", "Notebook", "Other"}));
    // From row 0 the three downs go to 1, 2 and back to 0, and the up then lands on 2.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(wiki().selectedIndex(), 2) << "down wraps from the last row to the first, up back to the last";
    key(Qt::Key_Up);
    EXPECT_EQ(wiki().selectedIndex(), 1);
    key(Qt::Key_Return);
    EXPECT_FALSE(popupVisible());
    // The chosen note goes in as "[[Notebook]]"; the editor's live link conversion turns the
    // typed syntax into the linked title with the caret after it.
    ASSERT_TRUE(zd::test::waitUntil([&] { return text().text() == QStringLiteral("see Notebook"); }))
        << text().text().toStdString();
    EXPECT_EQ(wikiSpans(), QStringLiteral("Notebook 4-11"));
    EXPECT_EQ(text().text().count(QLatin1Char('\n')), 0) << "Enter chose the row instead of splitting the paragraph";
    // Text typed next is not linked.
    QTest::keyClicks(input(), QStringLiteral(" ok"));
    QApplication::processEvents();
    EXPECT_EQ(text().text(), QStringLiteral("see Notebook ok"));
    EXPECT_EQ(wikiSpans(), QStringLiteral("Notebook 4-11"));
}

TEST_F(WikiPopupTest, EscapeClosesOnlyTheListAndATapInsertsARow) {
    open(QString());
    QTest::keyClicks(input(), QStringLiteral("[[note"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return popupVisible(); }));
    key(Qt::Key_Escape);
    EXPECT_FALSE(popupVisible());
    EXPECT_EQ(text().text(), QStringLiteral("[[note"));
    const auto sel = editor->state().composer()->selection();
    ASSERT_TRUE(sel);
    EXPECT_TRUE(sel->isCollapsed()) << "Escape did not go on to select the block";
    // A space and its deletion leave "[[note" as it was, but the edits make the dismissed list
    // open again.
    QTest::keyClicks(input(), QStringLiteral(" "));
    key(Qt::Key_Backspace);
    ASSERT_TRUE(zd::test::waitUntil([&] { return popupVisible(); }));
    ASSERT_EQ(rows(), QStringList({"Note One", "Notebook"}));
    QWidget *rowsWidget = popup().scrollArea()->widget();
    // Rows are 56 high, so y = 84 is the middle of the second row, Notebook. The click goes to the
    // scrolled content widget, whose coordinates start at the first row.
    QTest::mouseClick(rowsWidget, Qt::LeftButton, Qt::NoModifier, QPoint(40, 56 + 28));
    ASSERT_TRUE(zd::test::waitUntil([&] { return text().text() == QStringLiteral("Notebook"); }))
        << text().text().toStdString();
    EXPECT_EQ(wikiSpans(), QStringLiteral("Notebook 0-7"));
    EXPECT_FALSE(popupVisible());
}

TEST_F(WikiPopupTest, HashAfterANoteShowsProgressThenItsHeadings) {
    open(QString());
    QTest::keyClicks(input(), QStringLiteral("[[Oth"));
    ASSERT_TRUE(zd::test::waitUntil([&] { return popupVisible(); }));
    // "Oth" matches one title only, so Enter takes it without any arrow key.
    key(Qt::Key_Return);
    ASSERT_TRUE(zd::test::waitUntil([&] { return text().text() == QStringLiteral("Other"); }))
        << text().text().toStdString();
    // "#" right after the link offers the note's headings once they are fetched.
    QTest::keyClicks(input(), QStringLiteral("#"));
    QApplication::processEvents();
    // Checked without waiting: the loader answers after 150 ms, and the progress row has to be
    // there before that.
    ASSERT_TRUE(popupVisible());
    EXPECT_TRUE(wiki().loadingBlocks());
    EXPECT_EQ(popup().panel()->height(), 56) << "one progress row";
    EXPECT_EQ(fetched, QStringList({"Other"}));
    key(Qt::Key_Return);
    EXPECT_EQ(text().text(), QStringLiteral("Other#")) << "Enter waits for the rows";
    ASSERT_TRUE(zd::test::waitUntil([&] { return !wiki().loadingBlocks() && !rows().isEmpty(); }));
    EXPECT_EQ(rows(), QStringList({"Intro", "Plan"}));
    QTest::keyClicks(input(), QStringLiteral("pl"));
    QApplication::processEvents();
    EXPECT_EQ(rows(), QStringList({"Plan"}));
    EXPECT_EQ(fetched.size(), 1) << "the note's blocks are cached";
    key(Qt::Key_Return);
    // The shown text and the link target differ: the reader sees a separator, the target keeps
    // "#". "Other" is 5 characters, the separator with its spaces 3 and "Plan" 4, so the link
    // covers offsets 0 to 11.
    EXPECT_EQ(text().text(), QStringLiteral("Other \u203A Plan"));
    EXPECT_EQ(wikiSpans(), QStringLiteral("Other#Plan 0-11"));
}

TEST_F(WikiPopupTest, WebLinksOpenOnlyThroughTheOpenerAndOnlyWebAddresses) {
    open(QString());
    QList<QUrl> opened;
    editor->links().urlOpener = [&](const QUrl &u) {
        opened << u;
        return true;
    };
    EXPECT_TRUE(editor->links().openExternalLink(QStringLiteral("www.example.com")));
    EXPECT_FALSE(editor->links().openExternalLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(editor->links().openExternalLink(QStringLiteral("javascript:alert(1)")));
    // A single entry shows that the two refused addresses never reached the opener, and that the
    // address typed without a scheme was given https.
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://www.example.com"))}));
}

} // namespace
} // namespace zd
