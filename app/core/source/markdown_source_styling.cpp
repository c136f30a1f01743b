/*
 * Turns Markdown source into character ranges, each with a text format, for either a whole text or
 * a single line. Fence lines and the code between them are handled apart. Other lines first go
 * through the line rules, then the inline patterns, and a mask of painted positions lets an inline
 * match in only where nothing was painted before. The whole-text path finds fenced blocks itself,
 * while the one-line path takes the fence state as an argument and returns the state for the next
 * line. Both draw their formats from one style object derived from the text colour, and both leave
 * their ranges sorted by start.
 */
#include "core/source/markdown_source_styling.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Replaces the alpha instead of scaling it, so a translucent text colour loses its own alpha here.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Mixes each component, alpha included: t = 0 gives a and t = 1 gives b. Keep t within 0 to 1, so
// that the results stay in the range setRgbF accepts.
QColor lerpColor(const QColor &a, const QColor &b, double t) {
    auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    QColor out;
    out.setRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                mix(a.alphaF(), b.alphaF()));
    return out;
}

QTextCharFormat coloured(const QColor &c) {
    QTextCharFormat f;
    f.setForeground(c);
    return f;
}

void setMonospace(QTextCharFormat &f) {
    f.setFontFamilies(QStringList{QStringLiteral("monospace")});
    f.setFontStyleHint(QFont::Monospace);
    f.setFontFixedPitch(true);
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// White space as the patterns' "\s" takes it (ASCII only).
bool isPatternSpace(QChar c) {
    // Has to agree with "\s" in linkRe, since scanLinks uses it to decide where a link target
    // breaks off.
    const char16_t u = c.unicode();
    return u == 0x20 || (u >= 0x09 && u <= 0x0D);
}

// ---------------------------------------------------------------- the line rules
// The rules of one line [e, i) of `t` that is neither a fence line nor code content. `paint`
// takes (start, end, format); empty ranges are never handed to it.
template <class Paint>
void applyLineRules(QStringView t, int e, int i, const MarkdownSourceStyles &st, Paint &&paint) {
    auto put = [&paint](int a, int b, const QTextCharFormat &f) {
        if (b > a)
            paint(a, b, f);
    };
    // k is the first character after the indentation, and equals i on a blank line, which is why
    // the tests below check k < i before reading t[k].
    int k = e;
    while (k < i && isBlank(t[k]))
        ++k;
    // Table row: every run between pipes in the table style, every pipe faint.
    if (k < i && t[k] == QLatin1Char('|')) {
        // Starting at e puts the indentation in the cell style too. For " |a|b" the cells are
        // [0,1), [2,3) and [4,5) and the pipes [1,2) and [3,4), so the whole row is painted and no
        // inline pattern can enter it.
        int runStart = e;
        for (int p = e; p < i; ++p) {
            if (t[p] == QLatin1Char('|')) {
                put(runStart, p, st.tableCell);
                put(p, p + 1, st.tablePipe);
                runStart = p + 1;
            }
        }
        put(runStart, i, st.tableCell);
        return;
    }
    static const QRegularExpression callout(QStringLiteral("^\\s*>\\s*\\[\\!(NOTE|TIP|INFO|WARNING|DANGER)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Tested before the quote rule, because a callout line is also a quote line and would
    // otherwise get the quote formats. The search for ">" spares most lines the regular
    // expression.
    const QStringView line = t.mid(e, i - e);
    if (line.contains(QLatin1Char('>')) && callout.match(line).hasMatch()) {
        put(e, i, st.callout);
        return;
    }
    // Horizontal rule: only dashes and spaces, at least three dashes.
    {
        // Runs ahead of the bullet rule: "- - -" holds three dashes and only spaces besides, so it
        // is a rule although it also begins like a bullet.
        int dashes = 0;
        bool only = i > e;
        for (int p = e; p < i && only; ++p) {
            if (t[p] == QLatin1Char('-'))
                ++dashes;
            else if (t[p] != QLatin1Char(' '))
                only = false;
        }
        if (only && dashes >= 3) {
            put(e, i, st.rule);
            return;
        }
    }
    // Quote: spaces only, then ">".
    {
        // There is no return after a match. In that case k stands on the ">", so neither the
        // heading, the task nor the bullet test below can succeed.
        int p = e;
        while (p < i && t[p] == QLatin1Char(' '))
            ++p;
        if (p < i && t[p] == QLatin1Char('>')) {
            const int n = p + 1 - e;
            put(e, e + n, st.quotePrefix);
            put(e + n, i, st.quoteText);
        }
    }
    // Counts the heading marks, taking the full-width U+FF03 as equal to "#". Without a space
    // after them nothing is painted, so "#tag" stays open to the inline patterns.
    int m = 0;
    while (k + m < i && (t[k + m] == QLatin1Char('#') || t[k + m] == QChar(0xFF03)))
        ++m;
    if (m >= 1) {
        if (k + m < i && t[k + m] == QLatin1Char(' ')) {
            put(e, k + m + 1, st.headingMarker);
            // There are four heading formats, so deeper levels share the last: "######" gives m =
            // 6, min(6, 4) - 1 = 3.
            put(k + m + 1, i, st.heading[std::min(m, 4) - 1]);
        }
        return;
    }
    // The tests below read t[k + 1], so at least two characters must remain.
    if (i - k < 2)
        return;
    const QChar c = t[k];
    const bool taskCandidate = (c == QLatin1Char('-') || c == QLatin1Char('*')) && i - k >= 4 &&
                               t[k + 1] == QLatin1Char(' ') && t[k + 2] == QLatin1Char('[');
    if (taskCandidate) {
        // The candidate test vouches for only four characters, so the fifth needs its own length
        // check. For "- [x] done" the box covers [0,5) and the done style [5,10). An open task
        // leaves its text unpainted for the inline patterns.
        if (i - k >= 5 && t[k + 4] == QLatin1Char(']')) {
            put(e, k + 5, st.taskBox);
            if (t[k + 3] == QLatin1Char('x') || t[k + 3] == QLatin1Char('X'))
                put(k + 5, i, st.taskDone);
        }
        return;
    }
    if ((c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+')) && t[k + 1] == QLatin1Char(' ')) {
        // Two characters of indentation make one level, and a tab counts as one character. Four
        // spaces give level 2, and deeper levels keep that third marker. The item's text is left
        // to the inline patterns.
        const int level = (k - e) / 2;
        put(e, k, st.bulletIndent);
        put(k, k + 1, st.bulletMarker[std::min(level, 2)]);
    }
}

// ---------------------------------------------------------------- code patterns

struct CodePattern {
    // Both members are references: the expressions are function-local statics, and the formats
    // belong to the caller's styles, which must outlive the table.
    const QRegularExpression &re;
    const QTextCharFormat &format;
};

// This pattern and the other code patterns are built once, on first use. None can match across a
// newline, so colouring a block at once or line by line picks out the same comments, strings,
// keywords and numbers.
const QRegularExpression &commentRe() {
    static const QRegularExpression re(QStringLiteral("//[^\\n]*"));
    return re;
}
const QRegularExpression &doubleQuotedRe() {
    static const QRegularExpression re(QStringLiteral("\"[^\\n\"]*\""));
    return re;
}
const QRegularExpression &singleQuotedRe() {
    static const QRegularExpression re(QStringLiteral("'[^\\n']*'"));
    return re;
}
const QRegularExpression &keywordRe() {
    static const QRegularExpression re(
        QStringLiteral("\\b(class|return|if|else|void|int|double|bool|var|final|const|import|from|as)\\b"));
    return re;
}
const QRegularExpression &numberRe() {
    static const QRegularExpression re(QStringLiteral("\\b\\d+\\b"));
    return re;
}

// Colours code content `code` (a whole block, or one line of it): pattern matches first, in the
// order found, each dropped whole when it touches a position already coloured; then every
// maximal uncoloured run in the block style. `add` takes (start, end, format) relative to `code`.
template <class Add>
void colourCode(QStringView code, const MarkdownSourceStyles &st, Add &&add) {
    const int n = int(code.size());
    if (n == 0)
        return;
    std::vector<char> local(size_t(n), 0);
    // The order is the precedence. In "x = 1 // if 2" the comment takes [6,13) first, so the
    // keyword "if" and the number 2 are dropped. The number 1 keeps [4,5), and the block style
    // fills [0,4) and [5,6).
    const CodePattern patterns[] = {{commentRe(), st.codeComment},
                                    {doubleQuotedRe(), st.codeString},
                                    {singleQuotedRe(), st.codeString},
                                    {keywordRe(), st.codeKeyword},
                                    {numberRe(), st.codeNumber}};
    for (const CodePattern &p : patterns) {
        auto it = p.re.globalMatch(code);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int a = int(m.capturedStart()), b = int(m.capturedEnd());
            if (b <= a)
                continue;
            if (std::any_of(local.begin() + a, local.begin() + b, [](char x) { return x != 0; }))
                continue;
            std::fill(local.begin() + a, local.begin() + b, char(1));
            add(a, b, p.format);
        }
    }
    for (int p = 0; p < n;) {
        if (local[size_t(p)]) {
            ++p;
            continue;
        }
        int q = p;
        while (q < n && !local[size_t(q)])
            ++q;
        // Filling the gaps leaves no position of the code unpainted, which is what keeps the
        // inline patterns out of fenced blocks in the whole-text path. These runs come after the
        // matches, so the caller has to sort.
        add(p, q, st.codeBlock);
        p = q;
    }
}

// ---------------------------------------------------------------- inline patterns

const QRegularExpression &inlineCodeRe() {
    static const QRegularExpression re(QStringLiteral("`[^`\\n]+?`"));
    return re;
}
const QRegularExpression &boldRe() {
    static const QRegularExpression re(QStringLiteral("\\*\\*([^*\\n]+?)\\*\\*"));
    return re;
}
// The lookarounds refuse an asterisk that touches another one outside the pair, so "**b**" is
// never taken as italic, whatever the mask says.
const QRegularExpression &italicRe() {
    static const QRegularExpression re(QStringLiteral("(?<!\\*)\\*([^*\\n]+?)\\*(?!\\*)"));
    return re;
}
const QRegularExpression &strikeRe() {
    static const QRegularExpression re(QStringLiteral("~~([^~\\n]+?)~~"));
    return re;
}
const QRegularExpression &linkRe() {
    static const QRegularExpression re(QStringLiteral("\\[([^\\]\\n]+?)\\]\\(([^)\\s]+)\\)"));
    return re;
}
// Accepts what linkRe refuses, such as an empty text in "![](b)" or a target with a space in
// "![a](b c)".
const QRegularExpression &imageRe() {
    static const QRegularExpression re(QStringLiteral("!\\[.*?\\]\\(.*?\\)"));
    return re;
}
const QRegularExpression &mathRe() {
    static const QRegularExpression re(QStringLiteral("\\$[^$\\n]+\\$"));
    return re;
}

// Expects 0 <= a <= b <= mask.size(); an empty range counts as unpainted.
bool anyPainted(const std::vector<char> &mask, int a, int b) {
    return std::any_of(mask.begin() + a, mask.begin() + b, [](char x) { return x != 0; });
}

// Links within one line, as the link pattern finds them left to right: "[", one or more
// characters up to the first "]", "](", a run of characters that are neither ")" nor white
// space, ")". Linear in the line's length whatever it holds.
template <class Found>
void scanLinks(QStringView line, Found &&found) {
    const int n = int(line.size());
    int p = 0;
    while (p < n) {
        if (line[p] != QLatin1Char('[')) {
            ++p;
            continue;
        }
        int q = p + 1;
        while (q < n && line[q] != QLatin1Char(']'))
            ++q;
        if (q >= n)
            return; // no "]" left: no later "[" can match either
        // The link pattern needs at least one character between the brackets, so "[]" cannot start
        // a link.
        if (q == p + 1) {
            ++p;
            continue;
        }
        // Every "[" before q shares this "]" and the same tail after it.
        int r = q + 2;
        // For "[a](b)" q is 2 and r runs from 4 to 5, so the link is [0,6). Requiring r > q + 2
        // rejects the empty target of "[a]()".
        bool ok = q + 1 < n && line[q + 1] == QLatin1Char('(');
        if (ok) {
            while (r < n && line[r] != QLatin1Char(')') && !isPatternSpace(line[r]))
                ++r;
            ok = r > q + 2 && r < n && line[r] == QLatin1Char(')');
        }
        if (ok) {
            found(p, r + 1);
            p = r + 1;
        } else {
            // Going on after the "]" loses nothing, because a "[" before it would meet the same
            // failed tail.
            p = q + 1;
        }
    }
}

// Images within one line: "![", the shortest text up to "](", the shortest text up to ")".
template <class Found>
void scanImages(QStringView line, Found &&found) {
    const int n = int(line.size());
    int nextOpen = -1;  // the next "](" at or after where it was last looked for
    int nextClose = -1; // the next ")" likewise
    for (int p = 0; p + 1 < n; ++p) {
        if (line[p] != QLatin1Char('!') || line[p + 1] != QLatin1Char('['))
            continue;
        // A "](" found earlier is still the nearest one as long as it lies at or after p + 2, so
        // the search resumes only once p has passed it. nextClose is reused in the same way, and
        // neither index ever moves back.
        if (nextOpen < p + 2) {
            nextOpen = std::max(nextOpen + 1, p + 2);
            while (nextOpen + 1 < n && !(line[nextOpen] == QLatin1Char(']') && line[nextOpen + 1] == QLatin1Char('(')))
                ++nextOpen;
            // With no "](" left, no later "![" can match either. The same holds for the missing
            // ")" below.
            if (nextOpen + 1 >= n)
                return;
        }
        if (nextClose < nextOpen + 2) {
            nextClose = std::max(nextClose + 1, nextOpen + 2);
            while (nextClose < n && line[nextClose] != QLatin1Char(')'))
                ++nextClose;
            if (nextClose >= n)
                return;
        }
        // In "![a](b c)" nextOpen is 3 and nextClose is 8, so the match is [0,9).
        found(p, nextClose + 1);
        p = nextClose; // the loop steps past the match
    }
}

} // namespace

// ---------------------------------------------------------------- styles

double MarkdownSourceStyles::luminance(const QColor &color) {
    // The relative luminance of an sRGB colour: each channel is made linear, then weighted. The
    // weights add up to 1, so black gives 0 and white 1. Alpha plays no part.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

MarkdownSourceStyles::MarkdownSourceStyles(QColor textColor) : m_text(textColor.isValid() ? textColor : QColor(Qt::black)) {
    const QColor c = m_text;
    // Dark text implies a light background. Because the channels are made linear, middle grey
    // (128) comes to about 0.22 and still counts as dark text. This must be set before pick or
    // codeColour is called, as both read it.
    m_light = luminance(c) < 0.5;
    auto pick = [this](QRgb light, QRgb dark) { return QColor::fromRgba(m_light ? light : dark); };
    m_accent = pick(0xFF1F2937, 0xFFE5E7EB);
    m_faint = withOpacity(c, 0.4);

    codeBlock = coloured(pick(0xFF4B5563, 0xFF9CA3AF));
    setMonospace(codeBlock);
    codeBlock.setBackground(Qt::transparent);
    // The fence and code formats are copies of codeBlock, so its font and background have to be
    // complete before this point.
    fenceLine = codeBlock;
    fenceLine.setForeground(m_faint);
    auto codeColour = [this](QRgb light, QRgb dark) {
        QTextCharFormat f = codeBlock;
        f.setForeground(QColor::fromRgba(m_light ? light : dark));
        return f;
    };
    codeComment = codeColour(0xFF6A737D, 0xFF5C6370);
    codeString = codeColour(0xFF22863A, 0xFF98C379);
    codeKeyword = codeColour(0xFFD03910, 0xFFC678DD);
    codeNumber = codeColour(0xFF005CC5, 0xFFD19A66);

    tableCell = coloured(c);
    setMonospace(tableCell);
    tablePipe = tableCell;
    tablePipe.setForeground(m_faint);

    callout = coloured(m_accent);
    callout.setFontWeight(900);
    rule = coloured(m_faint);
    rule.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    rule.setFontLetterSpacing(2.0);
    quotePrefix = coloured(withOpacity(c, 0.5));
    quoteText = coloured(withOpacity(c, 0.8));
    quoteText.setFontItalic(true);

    headingMarker = coloured(m_faint);
    // Level 1 is the pure accent in the heaviest weight; by level 4 the colour has moved only a
    // fifth of the way from the text colour to the accent.
    const double t[4] = {1.0, 0.8, 0.5, 0.2};
    const int w[4] = {900, 800, 700, 600};
    for (int level = 0; level < 4; ++level) {
        heading[level] = coloured(lerpColor(c, m_accent, t[level]));
        heading[level].setFontWeight(w[level]);
    }

    taskBox = coloured(pick(0xFFEF6C00, 0xFFFFB74D));
    setMonospace(taskBox);
    taskDone = coloured(withOpacity(c, 0.5));
    taskDone.setFontStrikeOut(true);

    bulletIndent = coloured(withOpacity(c, 0.1));
    bulletMarker[0] = coloured(m_accent);
    bulletMarker[0].setFontWeight(900);
    bulletMarker[1] = coloured(c);
    bulletMarker[1].setFontWeight(600);
    bulletMarker[2] = coloured(withOpacity(c, 0.7));
    bulletMarker[2].setFontWeight(400);

    inlineCode = coloured(c);
    setMonospace(inlineCode);
    inlineCode.setBackground(withOpacity(c, 0.06));
    inlineCode.setFontWeight(600);
    bold = coloured(m_accent);
    bold.setFontWeight(700);
    // Sets no foreground, so italic text keeps the colour it is drawn in.
    italic.setFontItalic(true);
    strike = coloured(m_faint);
    strike.setFontStrikeOut(true);
    const QColor l = pick(0xFF312E81, 0xFF93C5FD);
    link = coloured(l);
    link.setFontUnderline(true);
    link.setUnderlineColor(withOpacity(l, 0.4));
    math = coloured(pick(0xFF00796B, 0xFFA7FFEB));
}

// Any indentation is allowed, and whatever follows the three backticks is ignored, so "  ```cpp"
// counts. Opening and closing fences are not told apart; the callers simply flip their state at
// each such line.
bool isMarkdownFenceLine(QStringView line) {
    int p = 0;
    while (p < line.size() && line[p].isSpace())
        ++p;
    return line.mid(p).startsWith(QLatin1String("```"));
}

// ---------------------------------------------------------------- the whole-text rule

std::vector<StyledRange> styleMarkdownText(const QString &text, const MarkdownSourceStyles &st) {
    std::vector<StyledRange> ranges;
    const int n = int(text.size());
    if (n == 0)
        return ranges;
    // One flag for each UTF-16 unit of the text, the same unit as the offsets in the ranges.
    std::vector<char> painted(size_t(n), 0);
    auto paint = [&](int a, int b, const QTextCharFormat &f) {
        ranges.push_back({a, b, f});
        std::fill(painted.begin() + a, painted.begin() + b, char(1));
    };
    struct FenceBlock {
        int start, end;
    };
    std::vector<FenceBlock> blocks;
    bool inside = false;
    int blockStart = 0;
    for (int e = 0; e < n;) {
        int i = int(text.indexOf(QLatin1Char('\n'), e));
        if (i < 0)
            i = n;
        const QStringView line = QStringView(text).mid(e, i - e);
        if (isMarkdownFenceLine(line)) {
            if (i > e)
                paint(e, i, st.fenceLine);
            if (!inside) {
                // The code starts after the newline. When the opening fence is the last line and
                // has no newline, i + 1 would be n + 1, hence the min.
                blockStart = std::min(i + 1, n);
                inside = true;
            } else {
                // The block ends where the closing fence line starts, so it keeps its last
                // newline: "```\nx\n```" gives [4,6).
                blocks.push_back({blockStart, e});
                inside = false;
            }
        } else if (!inside) {
            applyLineRules(QStringView(text), e, i, st, paint);
        }
        e = i + 1;
    }
    // A fence that is never closed makes everything to the end of the text code.
    if (inside)
        blocks.push_back({blockStart, n});
    for (const FenceBlock &b : blocks) {
        const int a = std::clamp(b.start, 0, n), z = std::clamp(b.end, 0, n);
        if (z <= a)
            continue;
        colourCode(QStringView(text).mid(a, z - a), st,
                   [&](int s, int t, const QTextCharFormat &f) { paint(a + s, a + t, f); });
    }
    // The order is the precedence: inline code comes first, so asterisks or brackets inside
    // backticks stay literal. The patterns also search fence lines and fenced code, where every
    // match is rejected by the mask; the blocks must therefore be coloured before this step.
    const std::pair<const QRegularExpression *, const QTextCharFormat *> inlinePatterns[] = {
        {&inlineCodeRe(), &st.inlineCode}, {&boldRe(), &st.bold}, {&italicRe(), &st.italic}, {&strikeRe(), &st.strike},
        {&linkRe(), &st.link},             {&imageRe(), &st.link}, {&mathRe(), &st.math}};
    for (const auto &[re, format] : inlinePatterns) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int a = int(m.capturedStart()), b = int(m.capturedEnd());
            // An overlapping match is dropped whole, not trimmed, and the search goes on after its
            // end.
            if (b > a && !anyPainted(painted, a, b))
                paint(a, b, *format);
        }
    }
    // The ranges are not empty and do not overlap, so no two share a start, and comparing starts
    // alone fixes the order.
    std::sort(ranges.begin(), ranges.end(), [](const StyledRange &x, const StyledRange &y) { return x.start < y.start; });
    return ranges;
}

// ---------------------------------------------------------------- one line

bool styleMarkdownLine(QStringView line, bool insideFence, const MarkdownSourceStyles &st, std::vector<StyledRange> &out) {
    const int n = int(line.size());
    // Ranges are appended to whatever out already holds; the sorts below begin at this index so
    // that earlier entries stay in place. Offsets are relative to the line, not to the document.
    const size_t first = out.size();
    if (isMarkdownFenceLine(line)) {
        if (n > 0)
            out.push_back({0, n, st.fenceLine});
        // The result says whether the next line lies inside a fence, so lines have to be styled in
        // order, each receiving the result of the one before it.
        return !insideFence;
    }
    if (insideFence) {
        colourCode(line, st, [&out](int a, int b, const QTextCharFormat &f) { out.push_back({a, b, f}); });
        std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
                  [](const StyledRange &x, const StyledRange &y) { return x.start < y.start; });
        return true;
    }
    if (n == 0)
        return false;
    std::vector<char> painted(size_t(n), 0);
    auto paint = [&](int a, int b, const QTextCharFormat &f) {
        out.push_back({a, b, f});
        std::fill(painted.begin() + a, painted.begin() + b, char(1));
    };
    applyLineRules(line, 0, n, st, paint);
    // A line the line rules painted whole takes no inline form.
    if (!std::all_of(painted.begin(), painted.end(), [](char x) { return x != 0; })) {
        // Each "needed" character must be one its pattern cannot match without, or the shortcut
        // would lose matches. Skipping fully painted lines changes no result, since the mask would
        // reject every match there.
        auto runRegex = [&](const QRegularExpression &re, const QTextCharFormat &f, QChar needed) {
            if (!line.contains(needed))
                return;
            auto it = re.globalMatch(line);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                const int a = int(m.capturedStart()), b = int(m.capturedEnd());
                if (b > a && !anyPainted(painted, a, b))
                    paint(a, b, f);
            }
        };
        runRegex(inlineCodeRe(), st.inlineCode, QLatin1Char('`'));
        runRegex(boldRe(), st.bold, QLatin1Char('*'));
        runRegex(italicRe(), st.italic, QLatin1Char('*'));
        runRegex(strikeRe(), st.strike, QLatin1Char('~'));
        // Stands in for linkRe, as scanImages does for imageRe, so each pair has to be changed
        // together. The calls also follow the order of inlinePatterns in styleMarkdownText; a
        // different order would let another form win an overlap and make the two paths disagree.
        scanLinks(line, [&](int a, int b) {
            if (!anyPainted(painted, a, b))
                paint(a, b, st.link);
        });
        scanImages(line, [&](int a, int b) {
            if (!anyPainted(painted, a, b))
                paint(a, b, st.link);
        });
        runRegex(mathRe(), st.math, QLatin1Char('$'));
    }
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
              [](const StyledRange &x, const StyledRange &y) { return x.start < y.start; });
    return false;
}

} // namespace zd
