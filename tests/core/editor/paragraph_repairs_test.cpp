// Paragraph text replacement with its block shortcuts, and the live repairs that run one
// frame after a change in the caret's paragraph.
#include "editor_state_fixture.h"

#include "core/editor/styled_display.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// "id start-end" of every span, sorted, plus the plain text.
QString shape(const DocumentNodePtr &n) {
    auto p = nodeAs<ParagraphNode>(n);
    if (!p)
        return n ? n->typeName() : QStringLiteral("<none>");
    QStringList spans;
    // Both span ends are inclusive: a style over the five letters of "Title" prints as 0-4.
    for (const auto &s : p->text().spans())
        spans << QStringLiteral("%1 %2-%3").arg(s.attribution->id()).arg(s.start).arg(s.end);
    // Sorting makes the result independent of the order in which the text stores its spans. It is
    // a plain string sort, so "code_block 0-2" comes before "code_fence_marker 0-2".
    spans.sort();
    QString t = p->text().text();
    // Zero-width spaces become a visible "<z>" in the printed text alone; the span offsets above
    // still count such a character as one position.
    t.replace(QChar(0x200B), QStringLiteral("<z>"));
    QStringList meta;
    // Keys absent from the metadata are left out and the others appear in this fixed order, so an
    // expected string also proves that a key was not set.
    for (const char *k : {"blockType", "qxBlockType", "qxHeadingLevel"})
        if (p->metadata().contains(QString::fromLatin1(k)))
            meta << QStringLiteral("%1=%2").arg(QString::fromLatin1(k), p->getMetadataValue(QString::fromLatin1(k)).toString());
    return t + QStringLiteral(" {") + spans.join(QStringLiteral(", ")) + QStringLiteral("} ") + meta.join(QLatin1Char(' '));
}

AttributedText withSpan(const QString &text, const QString &id) {
    AttributedText t(text);
    // The end offset is inclusive, so an empty text would ask for the range 0 to -1; it gets no
    // span instead.
    if (!text.isEmpty())
        t.addAttribution(named(id), {0, int(text.size()) - 1});
    return t;
}

class ParagraphText : public EditorStateFixture {
protected:
    // The callback is installed before the opening, and whatever the opening and its first frame
    // emit is cleared at the end, so a test counts nothing but the emissions it causes itself.
    void openWith(const DocumentNodePtr &first, const DocumentNodePtr &second) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes({first, second});
        clock.advance(0);
        emitted.clear();
    }
};

// Each case opens a fresh two-node document, replaces the text of "a" in one call and compares the
// resulting shape, the node count, the caret and the number of drafts. The clock is not advanced
// after the call, so everything checked here has to happen synchronously.
TEST_F(ParagraphText, Shortcuts) {
    const QString rule = QString(7, QChar(0x2015));
    struct Case {
        const char *name;
        DocumentNodePtr first;
        DocumentNodePtr second;
        QString newText;
        QString expectFirst;
        // Where the caret ends ("" = not checked) and whether a new paragraph follows.
        QString caretNode;
        // When true, the document must have grown by one node, and the caret must stand at the
        // start of that new paragraph even if caretNode is empty.
        bool newParagraphAfter;
        // Drafts emitted during the call itself. The display math conversions emit one at once;
        // the other cases expect none before the clock moves.
        int emissions;
    };
    auto plain = [](const char *id, const QString &t) { return std::make_shared<ParagraphNode>(id, AttributedText(t)); };
    // Builds a block that is code in both respects, the metadata key and a code_block span over
    // the whole text, so a case can show that both outlive a text change.
    auto code = [](const char *id, const QString &t) {
        return std::make_shared<ParagraphNode>(id, withSpan(t, "code_block"), QVariantMap{{"qxBlockType", "code_block"}});
    };
    auto image = [] { return std::make_shared<ImageNode>("img", "att://x.png"); };
    // A prefix is removed together with its space: "## Title" becomes "Title" with h2_body on 0-4.
    // Converted blocks left without text hold one zero-width space. After display math or a rule
    // the caret moves on to a plain paragraph that follows; if an image or another math block
    // follows, an empty paragraph is inserted for it. A block that is already code, a rule or a
    // quote does not take a new shortcut.
    const std::vector<Case> cases{
        {"display math", plain("a", "old"), plain("b", "next"), "$$x$$", "x {} blockType=math_block qxBlockType=math_block", "b", false, 1},
        {"empty display math", plain("a", "old"), image(), " $$ $$ ", "<z> {} blockType=math_block qxBlockType=math_block", "", true, 1},
        {"no math between the pairs", plain("a", "old"), plain("b", "next"), "$$$$", "$$$$ {} blockType=paragraph", "", false, 0},
        {"math after math", plain("a", "old"),
         std::make_shared<ParagraphNode>("b", AttributedText("y"), QVariantMap{{"blockType", "math_block"}, {"qxBlockType", "math_block"}}),
         "$$x$$", "x {} blockType=math_block qxBlockType=math_block", "", true, 1},
        {"typed rule", plain("a", "old"), plain("b", "next"), "---", rule + " {hr_line 0-6} blockType=paragraph qxBlockType=hr", "b", false, 0},
        {"typed rule before an image", plain("a", "old"), image(), "***", rule + " {hr_line 0-6} blockType=paragraph qxBlockType=hr", "", true, 0},
        {"a rule stays a rule", std::make_shared<ParagraphNode>("a", withSpan(rule, "hr_line"), QVariantMap{{"qxBlockType", "hr"}}),
         plain("b", "next"), "anything", rule + " {hr_line 0-6} blockType=paragraph qxBlockType=hr", "b", false, 0},
        {"heading prefix", plain("a", "old"), plain("b", "next"), "## Title", "Title {h2_body 0-4} blockType=paragraph qxHeadingLevel=2", "", false, 0},
        {"full-width heading prefix", plain("a", "old"), plain("b", "next"), "\uFF03 T", "T {h1_body 0-0} blockType=paragraph qxHeadingLevel=1", "", false, 0},
        {"quote prefix alone", plain("a", "old"), plain("b", "next"), "> ", "<z> {} blockType=blockquote", "", false, 0},
        {"quote prefix in a quote stays text",
         std::make_shared<ParagraphNode>("a", AttributedText("q"), QVariantMap{{"blockType", "blockquote"}}), plain("b", "next"), "> x",
         "> x {} blockType=blockquote", "", false, 0},
        {"code keeps its text", code("a", "let x"), plain("b", "next"), "## not a heading **x**",
         "## not a heading **x** {code_block 0-21} blockType=paragraph qxBlockType=code_block", "", false, 0},
        {"fence line", plain("a", "```"), plain("b", "next"), "```", "``` {code_block 0-2, code_fence_marker 0-2} blockType=paragraph", "", false, 0},
        {"heading keeps its body style", std::make_shared<ParagraphNode>("a", withSpan("Head", "h3_body"), QVariantMap{{"qxHeadingLevel", 3}}),
         plain("b", "next"), "Headline", "Headline {h3_body 0-7} blockType=paragraph qxHeadingLevel=3", "", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openWith(c.first, c.second);
        // The caret starts inside "a", so finding it in the following node proves that the
        // conversion moved it.
        caret("a", 0);
        const int before = state.tryGetDocumentOrNull()->nodeCount();
        state.setParagraphText(state.tryGetDocumentOrNull()->getNodeById("a"), c.newText);
        EXPECT_EQ(shape(state.tryGetDocumentOrNull()->getNodeById("a")), c.expectFirst);
        // Looked up after the edit, because the node behind "a" may be one that the call has just
        // inserted.
        const DocumentNodePtr after = state.tryGetDocumentOrNull()->getNodeAt(state.tryGetDocumentOrNull()->getNodeIndexById("a") + 1);
        if (c.newParagraphAfter) {
            EXPECT_EQ(state.tryGetDocumentOrNull()->nodeCount(), before + 1);
            EXPECT_EQ(shape(after), QStringLiteral("<z> {} blockType=paragraph"));
        } else {
            EXPECT_EQ(state.tryGetDocumentOrNull()->nodeCount(), before);
        }
        if (!c.caretNode.isEmpty() || c.newParagraphAfter) {
            const auto sel = state.composer()->selection();
            // A missing selection ends the whole test here, before the dereferences below; later
            // cases are then not run.
            ASSERT_TRUE(sel);
            EXPECT_EQ(sel->extent().nodeId(), after->id());
            EXPECT_EQ(sel->extent().nodePosition().asText().offset(), 0);
        }
        EXPECT_EQ(int(emitted.size()), c.emissions);
    }
}

TEST_F(ParagraphText, CaretMapping) {
    open({"old text", "next"});
    // With an explicit selection the prefix shift applies at once.
    RichDocEditorState::SetParagraphTextOptions o;
    // The offset is counted in the new text with its prefix: 8 is the end of "## Title". Removing
    // the three characters "## " leaves 5, the end of "Title".
    o.explicitSelectionAfterEdit = DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(8)));
    state.setParagraphText(state.tryGetDocumentOrNull()->getNodeById("p0"), "## Title", o);
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 5);
    // Without it the caret is clamped after the frame, without the shift.
    caret("p1", 4);
    // The text shrinks from four characters to two while the caret stands at 4. Until the next
    // frame the selection therefore points past the end of the text, and the frame brings it back
    // to 2.
    state.setParagraphText(state.tryGetDocumentOrNull()->getNodeById("p1"), "ne");
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 4);
    clock.advance(0);
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 2);
    // Suppressed once: the selection stays exactly where it was.
    caret("p1", 2);
    RichDocEditorState::SetParagraphTextOptions keep;
    // With this option the frame does not clamp either: the caret stays at 2 although the new text
    // "x" has just one character.
    keep.suppressCaretRestoreOnce = true;
    state.setParagraphText(state.tryGetDocumentOrNull()->getNodeById("p1"), "x", keep);
    clock.advance(0);
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 2);
    // Recording history pushes one entry.
    const size_t entries = state.history().undoStack().size();
    state.drafts().setMdDirty(true);
    RichDocEditorState::SetParagraphTextOptions record;
    // The stack size was read immediately before, so the comparison measures this call alone,
    // whatever the earlier replacements left in the history.
    record.recordHistory = true;
    state.setParagraphText(state.tryGetDocumentOrNull()->getNodeById("p1"), "y", record);
    EXPECT_EQ(state.history().undoStack().size(), entries + 1);
}

class LiveRepairs : public EditorStateFixture {};

// Each case opens a paragraph that is one keystroke or a few short of a shortcut, types the rest
// at its end and lets one frame pass, since the repair is deferred to that frame.
TEST_F(LiveRepairs, ConversionsAfterTheFrame) {
    const QString rule = QString(7, QChar(0x2015));
    struct Case {
        const char *name;
        QVariantMap meta;
        QString start;
        QString typed;
        QString expect;
        // Offset after the repair, reduced by the removed prefix. "### Title" leaves the caret at
        // 9, and dropping the four characters "### " gives 5. With a leading zero-width space, ">
        // q" loses three characters, so 4 becomes 1.
        int caret; // -1: not checked
        int emissions;
    };
    // The negative cases mark the borders of the repairs: code blocks keep their hyphens, a
    // heading has at most six signs, and an unfinished bracket is no link. A heading typed in a
    // quote turns the quote back into an ordinary paragraph.
    const std::vector<Case> cases{
        {"rule", {}, "--", "-", rule + " {hr_line 0-6} blockType=paragraph qxBlockType=hr", 0, 1},
        {"rule in code stays text", {{"qxBlockType", "code_block"}}, "--", "-", "--- {} blockType=paragraph qxBlockType=code_block", -1, 0},
        {"quote", {}, ">", " quote", "quote {} blockType=blockquote", 5, 1},
        {"quote after a zero-width space", {}, QString(QChar(0x200B)) + ">", " q", "q {} blockType=blockquote", 1, 1},
        {"heading in a quote", {{"blockType", "blockquote"}}, "###", " Title", "Title {h3_body 0-4} blockType=paragraph qxHeadingLevel=3", 5, 1},
        {"seven signs are no heading", {}, "#######", " x", "####### x {} blockType=paragraph", -1, 0},
        {"link markup", {}, "see [a](https://x.example", ")", "see a {link 4-4} blockType=paragraph", -1, 0},
        {"a lone bracket is left alone", {}, "see [", "a", "see [a {} blockType=paragraph", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText(c.start), c.meta),
                                   std::make_shared<ParagraphNode>("q", AttributedText("next"))});
        clock.advance(0);
        emitted.clear();
        // The insertion point is the end of the start text, counted in UTF-16 units, so a leading
        // zero-width space counts too.
        typeAt("p", int(c.start.size()), c.typed);
        clock.advance(0); // the frame after the change
        QString got = shape(state.tryGetDocumentOrNull()->getNodeById("p"));
        // The id of a link span carries its target in parentheses. Dropping it lets the expected
        // string read "link 4-4", the position of "a" in "see a".
        got.replace(QRegularExpression(QStringLiteral("link\\(([^)]*)\\)")), QStringLiteral("link"));
        EXPECT_EQ(got, c.expect);
        if (c.caret >= 0) {
            const auto sel = state.composer()->selection();
            ASSERT_TRUE(sel);
            // A rule takes no caret, so the caret is expected at the start of the following
            // paragraph; the other conversions keep it in place.
            const QString expectNode = c.expect.startsWith(rule) ? QStringLiteral("q") : QStringLiteral("p");
            EXPECT_EQ(sel->extent().nodeId(), expectNode);
            EXPECT_EQ(sel->extent().nodePosition().asText().offset(), c.caret);
        }
        EXPECT_EQ(int(emitted.size()), c.emissions);
    }
}

TEST_F(LiveRepairs, ExpandedSelectionOrUnmountedEditorDoNothing) {
    open({"--", "next"});
    // The selection is expanded and lies in another paragraph than the one changed next; with it
    // in place, the frame must leave the hyphens in "p0" as text.
    run(std::make_shared<ChangeSelectionRequest>(DocumentSelection(DocumentPosition("p1", TextNodePosition(0)),
                                                                   DocumentPosition("p1", TextNodePosition(2))),
                                                 SelectionChangeType::expandSelection));
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", AttributedText("---"))));
    state.drafts().setMdDirty(false);
    clock.advance(0);
    EXPECT_EQ(textOf("p0"), QStringLiteral("---"));
    // A paragraph reading "---" already counts as a rule and takes no typing, so the unmounted
    // case types the third hyphen into the next paragraph.
    run(std::make_shared<ReplaceNodeRequest>("p1", std::make_shared<ParagraphNode>("p1", AttributedText("--"))));
    caret("p1", 2);
    // Cleared again so that the flag checked below can come from nothing but the insertion that
    // follows.
    state.drafts().setMdDirty(false);
    run(std::make_shared<InsertTextRequest>(DocumentPosition("p1", TextNodePosition(2)), "-"));
    EXPECT_TRUE(state.drafts().mdDirty()); // the dirty listener runs whatever the selection
    // Unmounting falls between the change and its frame, so a repair already waiting for that
    // frame has to give up when it runs.
    state.setMounted(false);
    clock.advance(0);
    EXPECT_EQ(textOf("p1"), QStringLiteral("---"));
}

TEST_F(LiveRepairs, WikiLinksAndStickyStylesAreAsked) {
    open({"x", "next"});
    QStringList scheduled;
    int sticky = 0;
    // The hooks are replaced by recorders, so the test sees which paragraph is asked about without
    // running a real repair.
    state.repairHooks.scheduleWikiLinkRepairIfNeeded = [&](const QString &id) { scheduled << id; };
    state.repairHooks.applyStickyInlineMathAtCaretIfNeeded = [&](const DocumentNodePtr &) {
        ++sticky;
        return false;
    };
    AttributedText t("x target");
    // Offsets 2 to 7 cover "target" in "x target"; the caret set below at 8 stands directly behind
    // the link.
    t.addAttribution(folivane::makeAttribution<WikiLinkAttribution>("target"), {2, 7});
    run(std::make_shared<ReplaceNodeRequest>("p0", std::make_shared<ParagraphNode>("p0", t)));
    caret("p0", 8);
    clock.advance(0);
    EXPECT_EQ(scheduled, QStringList{"p0"});
    // The number of questions per frame is not fixed, so one or more is enough here, while the
    // wiki link repair must be scheduled exactly once.
    EXPECT_GE(sticky, 1);
    // While a repair reports itself busy, another change in the same paragraph must not schedule a
    // second one, so the list keeps its single entry.
    state.repairHooks.wikiLinkRepairBusy = [] { return true; };
    typeAt("p0", 8, "!");
    clock.advance(0);
    EXPECT_EQ(scheduled.size(), 1);
}

} // namespace
