#pragma once
// Line patterns and string-level steps shared by the Markdown reader and writer: the
// trimming rule, rule and fence lines, marker insertion into visible text, sentinel
// restoring, line conversion, pipe-table rows and cell escaping.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace zd::md {

using Json = nlohmann::ordered_json;

// Characters a Markdown trim removes (U+200B is not one of them).
bool isTrimSpace(QChar c);
QString trim(const QString &s);
QString trimRight(const QString &s);
QString trimLeft(const QString &s);

// Line patterns, built once.
const QRegularExpression &hrRe();
const QRegularExpression &olRe();
const QRegularExpression &ulRe();
const QRegularExpression &taskRe();
const QRegularExpression &headerRe();
const QRegularExpression &tableRe();
const QRegularExpression &quoteRe();
const QRegularExpression &imageRe();
const QRegularExpression &fenceRe();
const QRegularExpression &latexFenceRe();
const QRegularExpression &reminderCommentRe();

// The kinds of span a span record names, as the span reader and the marker inserter know them.
enum class InlineSpanKind : std::uint8_t {
    none, // not an object, no kind, a kind that is not text, or a kind nothing reads
    bold,
    italic,
    underline,
    strike,
    superscript,
    subscript,
    code,
    mathInline,
    mathInlineNew,
    link,
    wiki,
    highlight,
    textColor,
    fontSize,
};

// One span record as the marker inserter reads it: its kind, its inclusive offsets into the
// visible text, and what its kind carries (a wiki target, a url, a colour, a formula's
// source, a font scale).
struct InlineMark {
    using Kind = InlineSpanKind;
    Kind kind = Kind::bold;
    qint64 start = 0;
    qint64 end = 0;
    QString text;
    double scale = 0;
};

// Inserts the markers of span records into a visible text by priority.
QString textAndSpansToInlineMarkdown(const QString &text, const Json &spans);
// The same for records already read; a text holding formula characters loses those no
// record gives a formula even when there is no record.
QString inlineMarksToMarkdown(const QString &text, const std::vector<InlineMark> &marks);
// Rewrites sentinel-delimited runs as Markdown markers.
QString restoreStyling(const QString &text);
// Final line form of a paragraph, list item or task line.
QString toMarkdownLine(const QString &inlineMd);
// Shortest decimal that reads back as the same double, always with a fraction.
QString shortestDecimal(double v);

// Pipe tables.
QStringList splitTableRowCells(const QString &line);
bool isTableSeparatorLine(const QString &line);
QString escCell(const QString &inlineMd);

// The MIME type of an attached file by its name's ending, as asset blocks record it;
// "application/octet-stream" for an ending not listed.
QString assetMimeFromName(const QString &name);

} // namespace zd::md
