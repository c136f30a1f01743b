// The cell editing controller keeps its attributed model in step with the plain field, and an
// open cell edit reaches the document when the draft is flushed.
#include "editor_state_fixture.h"

#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

const AttributionPtr kBold = named("bold");
const AttributionPtr kItalic = named("italics");

// Types at the caret of the field as the text field would: text replaced, caret after it.
void typeInto(CellEditingController &c, const QString &typed) {
    // With a collapsed selection end - start is 0, so the replace is a pure insertion. The
    // controller is handed only the resulting text and caret, so it has to work out from the two
    // texts what was typed.
    const CellEditValue v = c.value();
    const int start = v.selectionStart(), end = v.selectionEnd();
    QString text = v.text;
    text.replace(start, end - start, typed);
    c.setValue(CellEditValue::caretAt(text, start + int(typed.size())));
}

// The text is passed back unchanged, so the controller sees a caret move and not an edit.
void caretTo(CellEditingController &c, int offset) { c.setValue(CellEditValue::caretAt(c.text(), offset)); }
// The range is half-open, from a up to but not including b. The two -1 values mean that no
// composing range is active.
void selectRange(CellEditingController &c, int a, int b) { c.setValue({c.text(), a, b, -1, -1}); }

bool boldAt(const CellEditingController &c, int i) { return c.model().hasAttributionAt(i, kBold); }
bool italicAt(const CellEditingController &c, int i) { return c.model().hasAttributionAt(i, kItalic); }

TEST(CellEditingController, TypingTakesTheStylesAround) {
    CellEditingController c;
    // Spans given to styledText include both ends: 1 to 2 makes b and c bold, so offset 2 lies
    // between two bold letters.
    c.setModel(styledText("abcd", {{kBold, 1, 2}}));
    EXPECT_EQ(c.value(), CellEditValue::caretAt("abcd", 4)) << "loading puts the caret at the end";
    caretTo(c, 2);
    typeInto(c, "x");
    EXPECT_EQ(c.text(), "abxcd");
    EXPECT_TRUE(boldAt(c, 2)) << "between two bold characters";
    // No character precedes offset 0, so the styles come from the one that follows, here the plain
    // a.
    caretTo(c, 0);
    typeInto(c, "y");
    EXPECT_FALSE(boldAt(c, 0)) << "at the start: the first character's styles (plain)";

    CellEditingController s;
    s.setModel(styledText("bc", {{kBold, 0, 1}}));
    caretTo(s, 0);
    typeInto(s, "a");
    EXPECT_TRUE(boldAt(s, 0)) << "at the very start, the first character is bold";
}

TEST(CellEditingController, LinksExtendOnlyFromInside) {
    const AttributionPtr link = folivane::makeAttribution<LinkAttribution>("https://x.org");
    CellEditingController c;
    // The span covers all four letters and loading leaves the caret at 4, so the s is typed right
    // behind the link. Ordinary styles would carry on there; a link must not.
    c.setModel(styledText("link", {{link, 0, 3}}));
    typeInto(c, "s");
    EXPECT_FALSE(c.model().hasAttributionAt(4, link)) << "after the link's last character";
    // Offset 2 has linked letters on both sides, i before and n after.
    caretTo(c, 2);
    typeInto(c, "n");
    EXPECT_TRUE(c.model().hasAttributionAt(2, link)) << "inside the link";
}

TEST(CellEditingController, PendingTogglesApplyToTheNextTypedText) {
    CellEditingController c;
    c.setModel(styledText("it", {{kItalic, 0, 1}}));
    // Nothing is selected, so the toggle changes no existing letter. It is held as pending and
    // turns off the italic that the next typed text would inherit from the t.
    EXPECT_TRUE(c.toggleStyle(kItalic));
    EXPECT_FALSE(c.stylesAtCaret().contains(kItalic));
    typeInto(c, "u");
    EXPECT_FALSE(italicAt(c, 2)) << "toggled off: upright";
    EXPECT_TRUE(c.pendingStyles().isEmpty());

    // The upright u now precedes the caret, so bold is added to an otherwise plain inheritance.
    // The text becomes "itubi", with the new letters at 3 and 4.
    EXPECT_TRUE(c.toggleStyle(kBold));
    typeInto(c, "bi");
    EXPECT_TRUE(boldAt(c, 3) && boldAt(c, 4));
    EXPECT_FALSE(italicAt(c, 3)) << "inherits the upright letter before";

    // The second toggle cancels the first, so z takes just the bold of the i at offset 4.
    EXPECT_TRUE(c.toggleStyle(kBold));
    EXPECT_TRUE(c.toggleStyle(kBold));
    typeInto(c, "z");
    EXPECT_TRUE(boldAt(c, 5)) << "toggled twice: only the inherited styles";

    EXPECT_TRUE(c.toggleStyle(kItalic));
    caretTo(c, 1);
    EXPECT_TRUE(c.pendingStyles().isEmpty()) << "moving the caret drops the toggles";
}

TEST(CellEditingController, RangeTogglesAndFormulas) {
    CellEditingController c;
    c.setModel(styledText("abcdef", {{kItalic, 1, 2}}));
    // The selection covers a to d, of which only b and c are italic. A partly styled range is
    // switched on as a whole.
    selectRange(c, 0, 4);
    EXPECT_TRUE(c.toggleStyle(kItalic));
    EXPECT_TRUE(italicAt(c, 0) && italicAt(c, 3));
    EXPECT_FALSE(italicAt(c, 4));
    EXPECT_EQ(c.text(), "abcdef") << "the plain value is unchanged";
    // The same range is still selected and is now italic throughout, so this toggle clears it,
    // including the italic that b and c had at the start.
    EXPECT_TRUE(c.toggleStyle(kItalic));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(italicAt(c, i)) << i;
    EXPECT_FALSE(c.toggleStyle(folivane::makeAttribution<ColorAttribution>(QColor(Qt::red)))) << "not storable in a cell";

    CellEditingController f;
    f.loadPlain("=A1+");
    EXPECT_TRUE(f.isFormula());
    EXPECT_FALSE(f.toggleStyle(kBold));
    EXPECT_TRUE(f.stylesAtCaret().isEmpty());
    // The model is given bold on every character here, so the plain B1 below shows that
    // inheritance itself is off for formulas.
    f.setModel(styledText("=A1+", {{kBold, 0, 3}}));
    typeInto(f, "B1");
    EXPECT_FALSE(boldAt(f, 4)) << "a formula never gets styles from typing";
}

TEST(CellEditingController, DiffsAreTheSmallestEdit) {
    struct Case {
        const char *name;
        QString before;
        int selStart, selEnd;
        QString typed;
        QString expectedModel;
    };
    const std::vector<Case> cases = {
        {"the middle three letters of five replaced", "abcde", 1, 4, "X", "aXe"},
        {"a letter between two equal letters", "aa", 1, 1, "a", "aaa"},
    };
    for (const Case &k : cases) {
        CellEditingController c;
        // Every character after the first is bold, since the span's last offset is the text length
        // minus one.
        c.setModel(styledText(k.before, {{kBold, 1, int(k.before.size()) - 1}}));
        selectRange(c, k.selStart, k.selEnd);
        typeInto(c, k.typed);
        EXPECT_EQ(c.text(), k.expectedModel) << k.name;
        // The field's text alone would match even if the edit had been worked out wrongly; the
        // model's text shows that it was applied at the right place.
        EXPECT_EQ(c.model().text(), k.expectedModel) << k.name;
    }
    // "aa" with the second letter bold: the typed a lands at offset 2 (after the common prefix)
    // and takes the second letter's styles.
    CellEditingController c;
    c.setModel(styledText("aa", {{kBold, 1, 1}}));
    caretTo(c, 1);
    typeInto(c, "a");
    // Insertion at offset 1 would have inherited from the plain first letter and left index 1
    // plain. Bold at both 1 and 2 shows that the new letter was placed at the end.
    EXPECT_TRUE(boldAt(c, 1) && boldAt(c, 2));
    EXPECT_FALSE(boldAt(c, 0));
    // A model that fell out of step restarts from the plain text.
    c.setValue(CellEditValue::caretAt("zzz", 3));
    EXPECT_EQ(c.model().text(), "zzz");
}

TEST(CellEditingController, MathAndLinks) {
    CellEditingController c;
    c.loadPlain("ab");
    c.insertMath("   ");
    EXPECT_EQ(c.text(), "ab");
    caretTo(c, 1);
    // The source is trimmed to x^2, and the formula takes up a single U+FFFC character at offset
    // 1, which puts the caret at 2.
    c.insertMath("  x^2 ");
    EXPECT_EQ(c.text(), QStringLiteral("a\uFFFCb"));
    EXPECT_EQ(c.value(), CellEditValue::caretAt(c.text(), 2));
    // Placeholders are keyed by their offset in the text, the same offset that replaceMathAt
    // takes.
    EXPECT_EQ(c.model().placeholders().value(1).value<InlineMathPlaceholder>().latex, "x^2");
    c.replaceMathAt(0, "y");
    EXPECT_EQ(c.text(), QStringLiteral("a\uFFFCb")) << "an ordinary character is left alone";
    c.replaceMathAt(1, "y");
    EXPECT_EQ(c.model().placeholders().value(1).value<InlineMathPlaceholder>().latex, "y");
    // Blank source removes the formula along with its placeholder character.
    c.replaceMathAt(1, " ");
    EXPECT_EQ(c.text(), "ab");
    EXPECT_EQ(c.value(), CellEditValue::caretAt("ab", 1)) << "the caret stays at the formula's index";

    // The arguments are the label, whether it is a wiki link, and the target. The target is
    // trimmed before it is used both as the link and as the shown text.
    c.applyLink("", false, "  https://a.b  ");
    EXPECT_EQ(c.text(), "ahttps://a.bb") << "an empty display shows the target at the caret";
    EXPECT_TRUE(c.model().hasAttributionAt(1, folivane::makeAttribution<LinkAttribution>("https://a.b")));
    selectRange(c, 0, 5);
    c.applyLink("Wiki", true, "Page");
    EXPECT_EQ(c.text(), "Wikis://a.bb") << "the selection is replaced by the label";
    EXPECT_TRUE(c.model().hasAttributionAt(0, folivane::makeAttribution<WikiLinkAttribution>("Page")));
    EXPECT_EQ(c.value(), CellEditValue::caretAt(c.text(), 4));
    c.applyLink("x", false, "   ");
    EXPECT_EQ(c.text(), "Wikis://a.bb") << "a blank target does nothing";
}

// Runs as "start+length:bold|italic|under" for comparisons.
QStringList runsOf(const CellTextSpan &span) {
    // A plain run ends in a bare colon, as in "0+1:", and several marks are joined with a bar, as
    // in "3+1:bold|italic".
    QStringList out;
    for (const auto &r : span.runs) {
        QStringList marks;
        if (r.format.fontWeight() >= 700)
            marks << "bold";
        if (r.format.fontItalic())
            marks << "italic";
        if (r.format.fontUnderline())
            marks << "under";
        out << QStringLiteral("%1+%2:%3").arg(r.start).arg(r.length).arg(marks.join(u'|'));
    }
    return out;
}

TEST(CellEditingController, PaintedRunsFollowStylesFormulasAndComposing) {
    QTextCharFormat base;
    const QColor ink(Qt::black), accent(Qt::blue);
    CellEditingController c;
    c.setModel(styledText("abcdef", {{kBold, 1, 3}, {kItalic, 3, 4}}));
    // Bold covers 1 to 3 and italic 3 to 4, so a new run begins wherever the set of styles
    // changes: at 1, 3, 4 and 5.
    EXPECT_EQ(runsOf(c.buildTextSpan(base, ink, accent, false)), QStringList({"0+1:", "1+2:bold", "3+1:bold|italic", "4+1:italic", "5+1:"}));
    // The composing range 1 to 3 is half-open and covers offsets 1 and 2. That is exactly the
    // bold-only run, so the underline splits nothing.
    c.setValue({c.text(), 6, 6, 1, 3});
    EXPECT_EQ(runsOf(c.buildTextSpan(base, ink, accent, true)),
              QStringList({"0+1:", "1+2:bold|under", "3+1:bold|italic", "4+1:italic", "5+1:"}))
        << "the composing range is underlined";
    EXPECT_EQ(runsOf(c.buildTextSpan(base, ink, accent, false)).size(), 5) << "only when asked";

    caretTo(c, 2);
    c.insertMath("x^2");
    const CellTextSpan withMath = c.buildTextSpan(base, ink, accent, false);
    ASSERT_EQ(withMath.formulas.size(), 1u);
    EXPECT_EQ(withMath.formulas.front().first, 2);
    EXPECT_EQ(withMath.formulas.front().second.latex, "x^2");
    // Runs are half-open, so one starting at 3 or ending at 2 is allowed, while one spanning the
    // placeholder at 2 is not.
    for (const auto &r : withMath.runs)
        EXPECT_FALSE(r.start <= 2 && 2 < r.start + r.length) << "the formula lies outside every run";

    CellEditingController f;
    f.setModel(styledText("=A1+1", {{kBold, 0, 4}}));
    EXPECT_EQ(runsOf(f.buildTextSpan(base, ink, accent, false)), QStringList({"0+5:"})) << "a formula is painted plain";

    CellEditingController empty;
    EXPECT_TRUE(empty.buildTextSpan(base, ink, accent, false).plain);
    EXPECT_EQ(empty.buildTextSpan(base, ink, accent, false).base.foreground().color(), ink);
}

class OpenCellEdit : public EditorStateFixture {};

// A cell being typed into reaches the document and the draft when the draft is flushed, once.
TEST_F(OpenCellEdit, FlushCommitsTheOpenEditFirst) {
    state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("x")),
                               std::make_shared<TableNode>("tb", std::vector<TableNode::Row>{{AttributedText("h")}, {styledText("old", {{kBold, 0, 2}})}})});
    clock.advance(0);
    // The session is tied to the cell by table id, row and column, and typing changes its
    // controller until a commit writes to the document.
    CellEditSession session("tb", 1, 0, nodeAs<TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"))->cellAt(1, 0));
    int commits = 0;
    // The callback refers to session and commits by reference, so both must outlive the
    // registration that the token later closes. Only commits that report true are counted.
    const int token = state.openCellEdits().open([&] { commits += session.commit(*state.editor()) ? 1 : 0; });
    typeInto(session.controller(), " new");
    // Drafts sent while the document was being opened are dropped, so the last one checked below
    // comes from the commit or the flush.
    emitted.clear();
    // This runs the registered callback, which moves the typed text into the document before the
    // flush sends the draft.
    state.openCellEdits().commitAll();
    state.drafts().flushDraftNow(QStringLiteral("close"));
    auto table = nodeAs<TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    EXPECT_EQ(table->cellAt(1, 0).text(), "old new") << "the typed text reached the document";
    // In "old new" the typed part starts at offset 3, so offset 5 is the e, beyond the originally
    // bold letters 0 to 2.
    EXPECT_TRUE(table->cellAt(1, 0).hasAttributionAt(5, kBold)) << "and took the bold of the text before";
    ASSERT_FALSE(emitted.empty());
    // The quotes are part of the search, so the cell's whole text must appear as one JSON string.
    EXPECT_TRUE(emitted.back().contains("\"old new\"")) << emitted.back().toStdString();
    // Nothing typed since: the next flush sends nothing again.
    state.openCellEdits().commitAll();
    // The callback has run twice, but the second commit found nothing new and returned false.
    EXPECT_EQ(commits, 1);
    state.openCellEdits().close(token);
    EXPECT_TRUE(state.openCellEdits().isEmpty());
    session.cancel();
    // Cancelling after a commit does not take the controller back to "old".
    EXPECT_EQ(session.controller().text(), "old new");
}

} // namespace
