#pragma once
// Finding the LaTeX formula at a caret, for the two formula preview cards: the rich editor's
// card for dollar-delimited sources typed into a paragraph (and display blocks kept as marked
// paragraph lines), and the source editor's card for the formula a press lands in. Offsets
// count UTF-16 code units.
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// ---- rich editor

// What the finder needs of one paragraph.
struct LatexCaretLine {
    QString text;
    bool isParagraph = true;     // a paragraph node (other kinds end a display block's walk)
    bool isMathBlock = false;    // a math block paragraph: already typeset, no preview
    bool latexBlock = false;     // carries the "latex_block" mark (a line of a display block)
    std::vector<std::pair<int, int>> mathInlineRuns; // inclusive ranges of "math_inline"
    std::vector<int> formulaObjects; // offsets of U+FFFC characters that carry a formula
};

struct LatexCaretHit {
    QString source; // trimmed, never blank
    bool display = false;
};

// `a` and `m` are the larger and the smaller selection offset in `line`. For a display block
// line, `neighbour(-1)`, `neighbour(-2)`, ... give the lines above, `neighbour(1)`, ... those
// below (none past the document's end).
std::optional<LatexCaretHit> findLatexAtCaret(const LatexCaretLine &line, int a, int m, bool collapsed,
                                              const std::function<std::optional<LatexCaretLine>(int)> &neighbour);

// ---- source editor

struct MathHit {
    int start = 0; // the inner text, between the delimiters
    int end = 0;
    QString text; // trimmed, never empty
    bool display = false;
};

// The range between the nearest `delimiter` at or before `offset` and the next one after it.
std::optional<std::pair<int, int>> findDelimitedRange(const QString &text, int offset, const QString &delimiter);
std::optional<std::pair<int, int>> findPairedRange(const QString &text, int offset, const QString &open,
                                                   const QString &close);
// "$$", "\[ \]", "$", "\( \)" in that order; the first kind with a range decides.
std::optional<MathHit> hitMathAtCaret(const QString &text, int offset);

} // namespace zd
