/*
 * Finds the LaTeX formula around a caret or selection in two independent ways. findLatexAtCaret
 * works on a line with its block flags: it runs two regular expressions over ordinary text, or
 * gathers the adjoining lines when the line belongs to a LaTeX block. hitMathAtCaret works on a
 * bare string and tries delimiter pairs in a fixed order through findPairedRange, which searches
 * back for the opening and forward for the closing. Both ways trim the source and report no hit
 * when nothing is left.
 */
#include "core/math/latex_at_caret.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace zd {

namespace {

// Both ends of a run count as inside, so a run of 3 to 5 matches 3, 4 and 5.
bool latexCaretInRun(const LatexCaretLine &line, int at) {
    return std::any_of(line.mathInlineRuns.begin(), line.mathInlineRuns.end(),
                       [at](const std::pair<int, int> &run) { return run.first <= at && at <= run.second; });
}

bool latexCaretIsFence(const LatexCaretLine &line) { return line.text.trimmed() == QLatin1String("$$"); }

// A fence line ends the block in either direction, so the gathered source never contains the "$$"
// lines.
bool latexCaretJoinsBlock(const std::optional<LatexCaretLine> &line) {
    return line && line->isParagraph && line->latexBlock && !latexCaretIsFence(*line);
}

// The search backwards from `from` (inclusive start) with one retry past an escaped match.
qsizetype latexBackwardDelimiter(const QString &text, int from, const QString &delimiter) {
    qsizetype index = text.lastIndexOf(delimiter, from);
    if (index > 0 && text[index - 1] == u'\\') {
        index = index - 1 >= 0 ? text.lastIndexOf(delimiter, index - 1) : -1;
    }
    return index;
}

} // namespace

std::optional<LatexCaretHit> findLatexAtCaret(const LatexCaretLine &line, int a, int m, bool collapsed,
                                              const std::function<std::optional<LatexCaretLine>(int)> &neighbour) {
    if (!line.isParagraph || line.isMathBlock) {
        return std::nullopt;
    }
    const QString &t = line.text;
    const int n = static_cast<int>(t.size());
    if (n > 0 && collapsed) {
        // The clamp lets a caret at the very end of the text be tested as the last character.
        if (!line.mathInlineRuns.empty() && latexCaretInRun(line, std::max(0, std::min(a, n - 1)))) {
            return std::nullopt;
        }
        if (a >= 0 && a < n && t[a] == QChar(0xFFFC) &&
            std::find(line.formulaObjects.begin(), line.formulaObjects.end(), a) != line.formulaObjects.end()) {
            return std::nullopt;
        }
    }
    std::optional<LatexCaretHit> hit;
    if (!line.latexBlock) {
        static const QRegularExpression display(QStringLiteral("\\$\\$(.+?)\\$\\$"));
        // The lookarounds reject a dollar that touches another one, so "$$x$$" is never matched
        // here as inline math.
        static const QRegularExpression inlineMath(QStringLiteral("(?<!\\$)\\$(?!\\$)([^\\$]+?)\\$(?!\\$)"));
        auto firstMatch = [&](const QRegularExpression &pattern, auto &&accepts) -> std::optional<QString> {
            QRegularExpressionMatchIterator it = pattern.globalMatch(t);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                const int start = static_cast<int>(match.capturedStart());
                const int end = static_cast<int>(match.capturedEnd());
                if (accepts(start, end)) {
                    return match.captured(1);
                }
            }
            return std::nullopt;
        };
        if (collapsed) {
            // Display math needs the caret between the delimiters: "$$x$$" at 0 to 5 accepts 2 and
            // 3 only. Inline math below also accepts the outer edges, so "$x$" accepts 0 to 3.
            if (auto source = firstMatch(display, [a](int s, int e) { return s + 1 < a && a < e - 1; })) {
                hit = LatexCaretHit{*source, true};
            } else if (auto inlineSource = firstMatch(inlineMath, [a](int s, int e) { return s <= a && a <= e; })) {
                hit = LatexCaretHit{*inlineSource, false};
            }
        } else {
            // A selection has to lie strictly within the whole match, delimiters included; one
            // that starts at the first dollar or ends after the last gives no hit.
            if (auto source = firstMatch(display, [a, m](int s, int e) { return s < a && m < e; })) {
                hit = LatexCaretHit{*source, true};
            } else if (auto inlineSource = firstMatch(inlineMath, [a, m](int s, int e) { return s < a && m < e; })) {
                hit = LatexCaretHit{*inlineSource, false};
            }
        }
    } else if (!latexCaretIsFence(line)) {
        QStringList above;
        QStringList below;
        if (neighbour) {
            // Steps are relative to this line and go outwards, hence the prepend to keep document
            // order. The loop stops only at a neighbour that does not join, so the callback must
            // eventually return none or such a line.
            for (int step = -1;; --step) {
                const std::optional<LatexCaretLine> other = neighbour(step);
                if (!latexCaretJoinsBlock(other)) {
                    break;
                }
                above.prepend(other->text);
            }
            for (int step = 1;; ++step) {
                const std::optional<LatexCaretLine> other = neighbour(step);
                if (!latexCaretJoinsBlock(other)) {
                    break;
                }
                below.append(other->text);
            }
        }
        hit = LatexCaretHit{(above + QStringList{t} + below).join(QLatin1Char('\n')), true};
    }
    if (!hit) {
        return std::nullopt;
    }
    hit->source = hit->source.trimmed();
    if (hit->source.isEmpty()) {
        return std::nullopt;
    }
    return hit;
}

std::optional<std::pair<int, int>> findDelimitedRange(const QString &text, int offset, const QString &delimiter) {
    return findPairedRange(text, offset, delimiter, delimiter);
}

// The result spans the content without its delimiters, and the end is exclusive.
std::optional<std::pair<int, int>> findPairedRange(const QString &text, int offset, const QString &open,
                                                   const QString &close) {
    const qsizetype index = latexBackwardDelimiter(text, offset, open);
    if (index < 0) {
        return std::nullopt;
    }
    const qsizetype start = index + open.size();
    const qsizetype end = text.indexOf(close, start);
    if (end < 0) {
        return std::nullopt;
    }
    // Rejects a pair that closed before the caret. In "\(a\) b" the closing starts at 3, so offset
    // 5 still hits and 6 does not.
    if (offset < index || offset > end + close.size()) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<int>(start), static_cast<int>(end));
}

std::optional<MathHit> hitMathAtCaret(const QString &text, int offset) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // QString::lastIndexOf counts a negative start from the end of the text, so the offset is
    // clamped before the search.
    const int at = std::clamp(offset, 0, static_cast<int>(text.size()));
    struct Kind {
        QString open, close;
        bool display;
    };
    // Order matters: in "$$x$$" with the caret at 2, both "$$" and "$" yield the range 2 to 3, and
    // trying "$$" first makes it display math.
    static const Kind kinds[] = {{QStringLiteral("$$"), QStringLiteral("$$"), true},
                                 {QStringLiteral("\\["), QStringLiteral("\\]"), true},
                                 {QStringLiteral("$"), QStringLiteral("$"), false},
                                 {QStringLiteral("\\("), QStringLiteral("\\)"), false}};
    for (const Kind &kind : kinds) {
        const std::optional<std::pair<int, int>> range = findPairedRange(text, at, kind.open, kind.close);
        if (!range) {
            continue;
        }
        const QString inner = text.mid(range->first, range->second - range->first).trimmed();
        // Blank content ends the whole search; the remaining kinds are not tried.
        if (inner.isEmpty()) {
            return std::nullopt;
        }
        // The range stays untrimmed while the source is trimmed: "$ x $" with the caret at 1 gives
        // 1 to 4 and "x".
        return MathHit{range->first, range->second, inner, kind.display};
    }
    return std::nullopt;
}

} // namespace zd
