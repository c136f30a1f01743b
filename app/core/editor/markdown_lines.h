#pragma once
// The Markdown reader's per-line block patterns as prefix checks. Each answers for a line
// without '\n' exactly what the pattern of the same name in markdown_syntax.h answers (its
// blanks are the pattern's \s under Unicode properties; like the pattern it matches nothing
// in a text that is not valid UTF-16), and gives the offsets of the pattern's groups, with
// no allocation.
#include <QStringView>

#include <optional>

namespace zd::md {

// \s of the line patterns: the Unicode white space characters and U+180E.
bool isPatternSpace(QChar c);
// No unpaired surrogate.
bool isValidUtf16(QStringView s);

// ^\s*\z
bool isBlankLine(QStringView s);
// hrRe: ^\s*(?:-{3,}|\*{3,}|_{3,})\s*\z
bool isRuleLine(QStringView s);
// fenceRe: ^\s*```
bool isFenceLine(QStringView s);
// latexFenceRe: ^\s*\$\$\s*\z
bool isLatexFenceLine(QStringView s);
// tableRe: ^\s*\|
bool isTableLine(QStringView s);

// headerRe: ^\s{0,3}(#{1,6})\s+(.*)\z
struct HeaderLine {
    int level;
    qsizetype textStart;
};
std::optional<HeaderLine> headerLine(QStringView s);

// quoteRe: ^(\s*)(>+)\s*(.*)\z
struct QuoteLine {
    qsizetype textStart;
};
std::optional<QuoteLine> quoteLine(QStringView s);

// taskRe: ^(\s*)[-*+]\s+\[( |x|X)\]\s+(.*)\z; ulRe: ^(\s*)[-*+]\s+(.*)\z;
// olRe: ^(\s*)([0-9]+)\.\s+(.*)\z. `indent` is the length of the first group.
struct ItemLine {
    qsizetype indent;
    QChar box; // the task's box character
    qsizetype numberEnd; // end of the number of an ordered item (it starts at `indent`)
    qsizetype textStart;
};
std::optional<ItemLine> taskLine(QStringView s);
std::optional<ItemLine> unorderedLine(QStringView s);
std::optional<ItemLine> orderedLine(QStringView s);

} // namespace zd::md
