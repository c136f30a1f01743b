#pragma once
// Inline markup of table cells: a one-line text form of a cell's styling ("**bold**", "*it*",
// "`code`", "~~x~~", "$f$", "[label](url)", "[[target|label]]", "<u>", "<sup>", "<sub>", "<b>",
// "<i>") for editing, copying and merging cells, and back. A cell starting with "=" is a
// formula: only escapes and inline formulas are read in it.
#include "core/editor/inline_attributions.h"

#include <QColor>
#include <QTextCharFormat>

namespace zd {

enum class TagMode { none, italic, all };

struct CellShape {
    QString text;
    QString placeholders;
    QString spans;
    bool operator==(const CellShape &) const = default;
};

bool cellAttributionIsRoundTrippable(const AttributionPtr &a);
AttributedText cellTextToAttributed(const QString &markup);
AttributedText displayTextOfCell(const AttributedText &cell);
bool cellHasStructure(const AttributedText &cell);
AttributedText cellEditModel(const AttributedText &cell);
QString cellEditText(const AttributedText &cell);
AttributedText cellCommitEditModel(const AttributedText &edited);
bool cellContentEquals(const AttributedText &a, const AttributedText &b);
CellShape cellShapeOf(const AttributedText &cell);
QString encodeCell(const AttributedText &cell, bool escape, bool formula, TagMode mode);
QTextCharFormat cellRunStyle(const std::vector<AttributionPtr> &attributions, const QTextCharFormat &base,
                               const QColor &codeBackground, const QColor &linkColor);

} // namespace zd
