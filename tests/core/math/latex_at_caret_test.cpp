#include "core/math/latex_at_caret.h"

#include <gtest/gtest.h>

#include <map>

using namespace zd;

namespace {

LatexCaretLine plain(const QString &text) {
    LatexCaretLine line;
    line.text = text;
    return line;
}

std::optional<LatexCaretHit> at(const QString &text, int a, int m = -1) {
    const bool collapsed = m < 0;
    return findLatexAtCaret(plain(text), a, collapsed ? a : m, collapsed, {});
}

} // namespace

TEST(LatexAtCaret, DollarFormulasInAParagraph) {
    struct Case {
        const char *text;
        int a;
        int m; // -1: collapsed at a
        const char *source; // nullptr: no card
        bool display;
    };
    // "a $x^2$ b": the formula spans 2..6 (its closing $ at 6).
    // "p $$y$$ q": the display formula spans 2..7.
    const Case cases[] = {
        {"a $x^2$ b", 4, -1, "x^2", false},
        {"a $x^2$ b", 2, -1, "x^2", false}, // just before the opening $
        {"a $x^2$ b", 7, -1, "x^2", false}, // just after the closing $
        {"a $x^2$ b", 1, -1, nullptr, false},
        {"a $x^2$ b", 8, -1, nullptr, false},
        {"a $x^2$ b", 8, 6, "x^2", false}, // a range touching the formula
        {"p $$y$$ q", 4, -1, "y", true},    // right after the opening fence
        {"p $$y$$ q", 5, -1, "y", true},    // right before the closing fence
        {"p $$y$$ q", 3, -1, nullptr, false}, // between the two dollars of the fence
        {"p $$y$$ q", 6, -1, nullptr, false},
        {"p $$y$$ q", 8, -1, nullptr, false},
        {"blank $  $ here", 7, -1, nullptr, false},
        {"", 0, -1, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.a));
        const auto hit = at(QString::fromUtf8(c.text), c.a, c.m);
        if (!c.source) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->source, QString::fromUtf8(c.source));
        EXPECT_EQ(hit->display, c.display);
    }
}

TEST(LatexAtCaret, TypesetFormulasAndMathBlocksGetNoCard) {
    LatexCaretLine run = plain(QStringLiteral("a $x$ b"));
    run.mathInlineRuns = {{2, 4}};
    EXPECT_FALSE(findLatexAtCaret(run, 3, 3, true, {}));
    LatexCaretLine object = plain(QString::fromUtf16(u"a \uFFFC $y$"));
    object.formulaObjects = {2};
    EXPECT_FALSE(findLatexAtCaret(object, 2, 2, true, {})) << "right before a formula object";
    EXPECT_TRUE(findLatexAtCaret(object, 5, 5, true, {})) << "the source beside it still previews";
    LatexCaretLine block = plain(QStringLiteral("$x$"));
    block.isMathBlock = true;
    EXPECT_FALSE(findLatexAtCaret(block, 1, 1, true, {}));
}

TEST(LatexAtCaret, DisplayBlockLinesJoinBetweenTheirFences) {
    // Lines: 0 "$$" fence, 1 "a = b", 2 "+ c", 3 "$$" fence, 4 ordinary text.
    std::map<int, LatexCaretLine> doc;
    const char *texts[] = {"$$", "a = b", "+ c", "$$", "after"};
    for (int i = 0; i < 5; ++i) {
        LatexCaretLine line = plain(QString::fromUtf8(texts[i]));
        line.latexBlock = i < 4;
        doc[i] = line;
    }
    auto walkFrom = [&doc](int index) {
        return [&doc, index](int step) -> std::optional<LatexCaretLine> {
            const auto it = doc.find(index + step);
            return it == doc.end() ? std::nullopt : std::optional(it->second);
        };
    };
    for (int inner : {1, 2}) {
        const auto hit = findLatexAtCaret(doc[inner], 1, 1, true, walkFrom(inner));
        ASSERT_TRUE(hit) << inner;
        EXPECT_EQ(hit->source, QStringLiteral("a = b\n+ c"));
        EXPECT_TRUE(hit->display);
    }
    EXPECT_FALSE(findLatexAtCaret(doc[0], 1, 1, true, walkFrom(0))) << "a fence line";
    EXPECT_FALSE(findLatexAtCaret(doc[3], 1, 1, true, walkFrom(3))) << "a fence line";
}

TEST(LatexAtCaret, SourceEditorFindsTheFormulaAroundAPress) {
    struct Case {
        const char *text;
        int offset;
        const char *formula; // nullptr: none
        bool display;
    };
    const Case cases[] = {
        {"a $x$ b", 3, "x", false},
        {"a $x$ b", 2, "x", false},
        {"a $x$ b", 4, nullptr, false}, // right before the closing $: the backward search lands on it
        {"$$\nline one\nline two\n$$", 10, "line one\nline two", true},
        {"see \\[ y \\] end", 7, "y", true},
        {"see \\( z \\) end", 7, "z", false},
        {"$a$ mid $b$", 5, "mid", false}, // plain text between two formulas counts
        {"$   $", 2, nullptr, false},
        {"no formula", 3, nullptr, false},
        {"\\begin{x} y \\end{x}", 5, nullptr, false},
        // An escaped delimiter found backwards is skipped once.
        {"$a \\$ b$", 5, "a \\", false},
        {"", 0, nullptr, false},
        {"a $x$ b", 99, nullptr, false}, // clamped to the end: no closing delimiter after it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
        const auto hit = hitMathAtCaret(QString::fromUtf8(c.text), c.offset);
        if (!c.formula) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->text, QString::fromUtf8(c.formula));
        EXPECT_EQ(hit->display, c.display);
    }
}
