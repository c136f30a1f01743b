#pragma once
// The styling of Markdown syntax in the source editor. The text is never changed: the rule
// gives styled ranges over it (offsets in UTF-16 code units) for fenced code blocks with a small
// colouring of their content, pipe tables, callouts, horizontal rules, quotes, headings, bullet
// and task items, and the inline forms code, bold, italic, strike-through, link, image and math.
//
// No pattern crosses a line break, so the rule can run line by line, carrying only whether the
// line starts inside a fence: styleMarkdownLine() gives exactly the ranges of the whole-text rule
// (styleMarkdownText()) that fall on that line. The editor restyles only the lines an edit
// touched (and the following ones while their fence state changes).
#include <QColor>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <vector>

namespace zd {

// The formats the rule hands out, derived from the text colour C of the editor's text style S.
// Each format holds only what differs from S; what it leaves unset shows in S.
class MarkdownSourceStyles {
public:
    explicit MarkdownSourceStyles(QColor textColor = QColor(Qt::black));

    QColor text() const { return m_text; }
    // Dark text on a light page (luminance of C below 0.5) takes the light palette.
    bool lightPalette() const { return m_light; }
    QColor accent() const { return m_accent; }
    QColor faint() const { return m_faint; }

    QTextCharFormat fenceLine;
    QTextCharFormat codeBlock;
    QTextCharFormat codeComment, codeString, codeKeyword, codeNumber;
    QTextCharFormat tableCell, tablePipe;
    QTextCharFormat callout;
    QTextCharFormat rule;
    QTextCharFormat quotePrefix, quoteText;
    QTextCharFormat headingMarker;
    QTextCharFormat heading[4]; // levels 1, 2, 3, and 4 or deeper
    QTextCharFormat taskBox, taskDone;
    QTextCharFormat bulletIndent;
    QTextCharFormat bulletMarker[3]; // nesting levels 0, 1, and 2 or deeper
    QTextCharFormat inlineCode, bold, italic, strike, link, math;

    static double luminance(const QColor &color);

private:
    QColor m_text;
    bool m_light = true;
    QColor m_accent;
    QColor m_faint;
};

struct StyledRange {
    int start = 0;
    int end = 0;
    QTextCharFormat format;
    bool operator==(const StyledRange &) const = default;
};

// The whole-text rule: every styled range of the text, sorted by start, none overlapping.
std::vector<StyledRange> styleMarkdownText(const QString &text, const MarkdownSourceStyles &styles);

// One line (without its line break), starting inside a fence or not: appends the line's ranges
// (offsets within the line, sorted, none overlapping) and answers whether the next line starts
// inside a fence.
bool styleMarkdownLine(QStringView line, bool insideFence, const MarkdownSourceStyles &styles,
                       std::vector<StyledRange> &out);

// Whether a line opens or closes a fence: after optional white space it begins with three
// backquotes, whatever follows them.
bool isMarkdownFenceLine(QStringView line);

} // namespace zd
