#pragma once
// Line patterns and string-level steps shared by the Markdown reader and writer: the
// trimming rule, rule and fence lines, marker insertion into visible text, sentinel
// restoring, line conversion, pipe-table rows and cell escaping.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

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

// Inserts the markers of span records into a visible text by priority.
QString textAndSpansToInlineMarkdown(const QString &text, const Json &spans);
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
