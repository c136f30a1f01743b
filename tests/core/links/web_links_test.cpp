/*
 * Checks how links are found at an offset, how a typed character joins the link around it, how
 * keys treat raw link markup, and which addresses may be opened. The editing tests put nodes into
 * a fixture, place the caret and call the link functions directly, so no other key handler takes
 * part. A key result of haltExecution means the link code has dealt with the key;
 * continueExecution means it left text and selection to others. Span ends are inclusive, while
 * selection offsets count the gaps between characters.
 */
#include "core/links/web_links.h"

#include "core/editor/formatting_fixture.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/common_editor_operations.h"

#include <gtest/gtest.h>

namespace zd::test {
namespace {

using folivane::ExecutionInstruction;
using folivane::KeyEvent;

AttributionPtr link(const QString &url) { return folivane::makeAttribution<folivane::LinkAttribution>(url); }
AttributionPtr wiki(const QString &target) { return folivane::makeAttribution<WikiLinkAttribution>(target); }

// Puts attribution, start and inclusive end into one string, so a single comparison covers all
// three; an absent span reads "none".
QString spanText(const std::optional<UniversalLinkSpan> &s) {
    return s ? QStringLiteral("%1 %2-%3").arg(describe(s->attribution)).arg(s->start).arg(s->end) : QStringLiteral("none");
}

TEST(UniversalLinkSpan, WikiWinsAndOffsetsClamp) {
    // "see site and Note" with a web link over "site and Note" and a wiki link over "Note".
    const AttributedText t = styledText(QStringLiteral("see site and Note"),
                                        {{link(QStringLiteral("https://a.b")), 4, 16}, {wiki(QStringLiteral("Note")), 13, 16}});
    // The text has 17 characters, so 99 is clamped to the last one, 16, and finds the wiki link
    // there. -5 is clamped to 0, which has no link. From 13 on both links cover the text and the
    // wiki link is the answer.
    const struct {
        int offset;
        const char *expected;
    } rows[] = {{0, "none"}, {3, "none"}, {4, "link(https://a.b) 4-16"}, {12, "link(https://a.b) 4-16"},
                {13, "wiki(Note) 13-16"}, {16, "wiki(Note) 13-16"}, {99, "wiki(Note) 13-16"}, {-5, "none"}};
    for (const auto &r : rows)
        EXPECT_EQ(spanText(findUniversalLinkSpanAtOffset(t, r.offset)), QString::fromLatin1(r.expected)) << r.offset;
    EXPECT_EQ(spanText(findUniversalLinkSpanAtOffset(AttributedText(), 0)), QStringLiteral("none"));
    // Unlike the span search, linkAtIndex does not clamp: 17 is one past the last character and
    // gives nothing.
    EXPECT_FALSE(linkAtIndex(t, 17));
    EXPECT_FALSE(linkAtIndex(t, -1));
    EXPECT_FALSE(linkAtIndex(t, 3));
    // linkAtIndex looks at web links alone, so at 13 it returns the address although a wiki link
    // covers the same character.
    ASSERT_TRUE(linkAtIndex(t, 13));
    EXPECT_EQ(linkAtIndex(t, 13)->linkText(), QStringLiteral("https://a.b"));
}

// Fixture that feeds single key events to the link handlers and reads the selection back as text.
class WebLinkEdits : public FormattingFixture {
public:
    // Built anew for each key, so it carries the document and composer as they are at that moment.
    folivane::FolivaneContext context() {
        folivane::FolivaneContext c;
        c.editor = state.editor();
        c.document = state.tryGetDocumentOrNull();
        c.composer = state.composer();
        return c;
    }
    // Returns what the handlers answered. Nothing else acts on the event, so after
    // continueExecution the text and caret are still as they were.
    ExecutionInstruction key(int logicalKey, KeyEvent::Type type = KeyEvent::Type::down) {
        KeyEvent e;
        e.type = type;
        e.logicalKey = logicalKey;
        const auto c = context();
        // Deletion protection is asked first, and navigation sees the key only if protection let
        // it pass.
        auto r = fixLinkDeletionProtection(c, e);
        if (r == ExecutionInstruction::continueExecution)
            r = fixLinkNavigationAtomically(c, e);
        return r;
    }
    // A collapsed selection gives one offset, an expanded one "base-extent". Node ids are left out
    // and both ends must be text positions, so it suits selections within a single paragraph.
    QString selectionText() const {
        const auto s = selection();
        if (!s)
            return QStringLiteral("none");
        const int b = s->base().nodePosition().asText().offset(), e = s->extent().nodePosition().asText().offset();
        return b == e ? QString::number(e) : QStringLiteral("%1-%2").arg(b).arg(e);
    }
};

TEST_F(WebLinkEdits, TypedCharacterInsideALinkJoinsIt) {
    // The "X" typed inside the link did not take its attribution (an input method's commit).
    const auto url = link(QStringLiteral("https://example.com"));
    // The X at 6 splits the link into 3-5 and 7-10. With the caret at 7, right after the X, both
    // neighbours carry the same address, so the gap closes and one span 3-10 remains.
    openNodes({para(QStringLiteral("p0"), styledText(QStringLiteral("go exaXmple now"), {{url, 3, 5}, {url, 7, 10}}))});
    // The repair is reached through state.repairHooks here, so the hooks have to be installed
    // before the call.
    installWebLinkHooks(state);
    caret(QStringLiteral("p0"), 7);
    ASSERT_TRUE(state.repairHooks.applyStickyWebLinkAtCaretIfNeeded(node(QStringLiteral("p0"))));
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p0"))), QStringLiteral("\"go exaXmple now\" {link(https://example.com) 3-10}"));
    EXPECT_EQ(selectionText(), QStringLiteral("7"));
    // Nothing more to join: a second call changes nothing.
    EXPECT_FALSE(state.repairHooks.applyStickyWebLinkAtCaretIfNeeded(node(QStringLiteral("p0"))));
}

TEST_F(WebLinkEdits, StickyLinkLeavesOtherCasesAlone) {
    const auto a = link(QStringLiteral("https://a.example")), b = link(QStringLiteral("https://b.example"));
    // Typed after the link's last character; between two different links; an expanded selection.
    openNodes({para(QStringLiteral("p0"), styledText(QStringLiteral("abcdX "), {{a, 0, 3}})),
               para(QStringLiteral("p1"), styledText(QStringLiteral("abXcd"), {{a, 0, 1}, {b, 3, 4}}))});
    caret(QStringLiteral("p0"), 5);
    EXPECT_FALSE(applyStickyWebLinkAtCaretIfNeeded(*state.editor(), *state.composer(), node(QStringLiteral("p0"))));
    caret(QStringLiteral("p1"), 3);
    EXPECT_FALSE(applyStickyWebLinkAtCaretIfNeeded(*state.editor(), *state.composer(), node(QStringLiteral("p1"))));
    // An expanded selection has no single caret position whose preceding character could join a
    // link.
    select(QStringLiteral("p1"), 2, QStringLiteral("p1"), 3);
    EXPECT_FALSE(applyStickyWebLinkAtCaretIfNeeded(*state.editor(), *state.composer(), node(QStringLiteral("p1"))));
    EXPECT_EQ(dumpText(textAt(QStringLiteral("p1"))),
              QStringLiteral("\"abXcd\" {link(https://a.example) 0-1, link(https://b.example) 3-4}"));
}

// One key press on a single paragraph of plain characters. The offsets count brackets and address
// too, since the markup has not been turned into a link.
struct KeyCase {
    const char *text;
    int caret;
    int key;
    const char *expected; // caret "n", selection "a-b", or "go" when the key goes on unchanged
};

// The empty TestBody makes the fixture a concrete class, so the table below can create one by hand
// for each row.
class LinkKeys : public WebLinkEdits, public ::testing::WithParamInterface<KeyCase> {
    void TestBody() override {}
};

TEST(LinkKeyTable, RawMarkupActsAsOneUnit) {
    // In "a[[Note]]b" the brackets take 1-2 and 7-8, so Right at 1 lands on 3 and Left at 9 lands
    // on 7. Backspace and Delete at the edge of markup do not remove it at once: they select it
    // whole and halt. In "x [text](url) y" that is 2-13, from the "[" at 2 to just after the ")"
    // at 12.
    const KeyCase cases[] = {
        // Right Arrow
        {"a[[Note]]b", 1, Qt::Key_Right, "3"},  // before "[[": over both brackets
        {"a[[Note]]b", 2, Qt::Key_Right, "3"},  // between the brackets
        {"a[[Note]]b", 7, Qt::Key_Right, "9"},  // before "]]"
        {"[t](u) x", 0, Qt::Key_Right, "1"},     // before "[" of a Markdown link
        {"[t x", 0, Qt::Key_Right, "go"},        // a lone "[" is plain text
        {"[t](url) x", 2, Qt::Key_Right, "8"},   // before "](": past the ")"
        {"[t](url x", 2, Qt::Key_Right, "go"},   // no ")" to reach
        {"[t](u) x", 5, Qt::Key_Right, "6"},     // before the closing ")"
        {"a) x", 1, Qt::Key_Right, "go"},        // a ")" with no link before it
        {"abc", 3, Qt::Key_Right, "go"},         // at the end
        {"abc", 1, Qt::Key_Right, "go"},
        // Left Arrow
        {"a[[Note]]b", 9, Qt::Key_Left, "7"},   // after "]]"
        {"a[[Note]]b", 3, Qt::Key_Left, "1"},   // after "[["
        {"a[[Note]]b", 2, Qt::Key_Left, "1"},   // between the brackets
        {"[t](url) x", 8, Qt::Key_Left, "3"},   // after ")": back between "]" and "("
        {"a) x", 2, Qt::Key_Left, "go"},
        {"[t](url) x", 4, Qt::Key_Left, "go"},  // after "](": nothing
        {"x[t](u)", 2, Qt::Key_Left, "1"},      // after "[" of a link
        {"abc", 0, Qt::Key_Left, "go"},
        // Backspace and Delete
        {"a [[Note]] b", 10, Qt::Key_Backspace, "2-10"}, // right after "]]": the whole wiki markup
        {"a [[Note]] b", 2, Qt::Key_Delete, "2-10"},
        {"a [[Note]] b", 2, Qt::Key_Backspace, "go"},     // deletes the space before it
        {"x [text](url) y", 5, Qt::Key_Backspace, "go"},  // inside the link text: one character
        {"x [text](url) y", 2, Qt::Key_Delete, "2-13"},   // the opening "["
        {"x [text](url) y", 7, Qt::Key_Delete, "2-13"},   // the "]"
        {"x [text](url) y", 13, Qt::Key_Backspace, "2-13"}, // the closing ")"
        {"x [text](url) y", 10, Qt::Key_Backspace, "2-13"}, // inside the URL
        {"plain", 3, Qt::Key_Backspace, "go"},
    };
    for (const auto &c : cases) {
        // A new fixture for each row keeps the selection and document of one case out of the next.
        LinkKeys t;
        t.openNodes({para(QStringLiteral("p0"), AttributedText(QString::fromUtf8(c.text)))});
        t.caret(QStringLiteral("p0"), c.caret);
        const auto r = t.key(c.key);
        const QString got = r == ExecutionInstruction::haltExecution ? t.selectionText() : QStringLiteral("go");
        EXPECT_EQ(got, QString::fromLatin1(c.expected)) << c.text << " caret " << c.caret << " key " << c.key;
        // A key that goes on must not have moved the caret on its way through the handlers.
        if (r != ExecutionInstruction::haltExecution) {
            EXPECT_EQ(t.selectionText(), QString::number(c.caret)) << c.text;
        }
    }
}

TEST_F(WebLinkEdits, KeysIgnoreKeyUpModifiersAndNonParagraphs) {
    // Both nodes hold the same text, so a different answer can come only from the node type.
    openNodes({para(QStringLiteral("p0"), AttributedText(QStringLiteral("a[[Note]]b"))),
               std::make_shared<folivane::ListItemNode>(QStringLiteral("l0"), folivane::ListItemType::unordered,
                                                        AttributedText(QStringLiteral("a[[Note]]b")))});
    caret(QStringLiteral("p0"), 1);
    EXPECT_EQ(key(Qt::Key_Right, KeyEvent::Type::up), ExecutionInstruction::continueExecution);
    EXPECT_EQ(key(Qt::Key_Right, KeyEvent::Type::repeat), ExecutionInstruction::haltExecution);
    // The repeated key moved the caret to 3, so it goes back before the Shift case.
    caret(QStringLiteral("p0"), 1);
    // The keyboard is one shared instance: without the reset below, Shift would still count as
    // held for later keys and tests.
    folivane::HardwareKeyboard::instance().setModifiers(Qt::ShiftModifier);
    EXPECT_EQ(key(Qt::Key_Right), ExecutionInstruction::continueExecution);
    folivane::HardwareKeyboard::instance().setModifiers(Qt::NoModifier);
    caret(QStringLiteral("l0"), 1);
    EXPECT_EQ(key(Qt::Key_Right), ExecutionInstruction::continueExecution);
    // Offset 9 is right after "]]", where Backspace in a paragraph would select the markup.
    caret(QStringLiteral("l0"), 9);
    EXPECT_EQ(key(Qt::Key_Backspace), ExecutionInstruction::continueExecution);
}

TEST(WebLinkOpen, OnlyWebAddressesOpen) {
    const struct {
        const char *text;
        const char *opened; // empty: refused
    } rows[] = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://Example.com", "https://example.com"},
        {"www.example.com/x", "https://www.example.com/x"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,<b>x</b>", ""},
        {"mailto:a@b.c", ""},
        {"smb://host/share", ""},
        {"https://", ""},
        {"/usr/bin/env", ""},
        {"", ""},
    };
    for (const auto &r : rows) {
        QList<QUrl> seen;
        // Records the address instead of opening it, and reports success, so a false result means
        // that openWebLink itself refused.
        const bool ok = openWebLink(QString::fromLatin1(r.text), [&](const QUrl &u) {
            seen << u;
            return true;
        });
        const QString expected = QString::fromLatin1(r.opened);
        EXPECT_EQ(ok, !expected.isEmpty()) << r.text;
        // For a refused row this also checks that the opener was not called.
        EXPECT_EQ(seen.isEmpty() ? QString() : seen.first().toString(), expected) << r.text;
    }
    // An accepted address still yields false when the opener reports failure.
    EXPECT_FALSE(openWebLink(QStringLiteral("https://example.com"), [](const QUrl &) { return false; }));
}

} // namespace
} // namespace zd::test
