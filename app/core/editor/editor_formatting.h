#pragma once
// Small records of the editor's formatting, find-and-replace, scrolling and typing operations:
// the caret's formatting report, the valued styles at the selection, the format painter's
// block format, the caret paragraph context, find matches inside tables and collapsible
// blocks, and the text parts of a canvas block.
#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace zd {

// What the toolbars show for the caret.
struct WysActiveFormatting {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool inlineCode = false;
    // 0 for a plain paragraph; none outside paragraphs and in tables.
    std::optional<int> headingLevel;
    bool inTableCell = false;
    bool operator==(const WysActiveFormatting &) const = default;

    static WysActiveFormatting empty() { return {}; }
    static WysActiveFormatting emptyTable() {
        WysActiveFormatting f;
        f.inTableCell = true;
        return f;
    }
};

// The valued styles at the selection, colours without their leading "#".
struct ActiveInlineStyles {
    std::optional<double> fontSize;
    std::optional<QString> highlight;
    std::optional<QString> textColor;
    bool operator==(const ActiveInlineStyles &) const = default;
};

// A block's format as the format painter captures and applies it.
struct BlockFormat {
    QString nodeType; // "task", "paragraph" or "listItem"
    std::optional<int> headingLevel;
    QString listType; // "ordered" or "unordered", list items only
    int indent = 0;
    bool operator==(const BlockFormat &) const = default;
};

struct FormatCapture {
    std::optional<BlockFormat> block;
    folivane::AttributionSet inlineStyles;
};

// The paragraph of the selection's extent and a range in it (both ends the caret for a caret).
struct ParagraphCtx {
    std::shared_ptr<const folivane::ParagraphNode> node;
    int start = 0;
    int end = 0;
};

// The table cell the table edit host is editing.
struct ActiveTableCell {
    QString tableId;
    int row = 0;
    int col = 0;
};

// Where inside a table or a collapsible block a find match lies; end is exclusive.
struct TableMatchInfo {
    int row = 0;
    int col = 0;
    int start = 0;
    int end = 0;
};

struct CollapsibleMatchInfo {
    bool inTitle = false;
    int start = 0;
    int end = 0;
};

// Range of find hits in one node, end exclusive.
struct HitRange {
    int start = 0;
    int end = 0;
    bool operator==(const HitRange &) const = default;
};

// The texts of a canvas block's "canvasData": what the note's live text reads of it.
struct CanvasBlockTexts {
    struct Node {
        QString text;
        QString label;
        QString targetTitle;
    };
    struct Edge {
        QString label;
    };
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    // An empty canvas when the value is not a canvas map.
    static CanvasBlockTexts tryFromJson(const QVariant &value);
};

// The text with a new plain text: only the changed middle is replaced, taking the format found
// where it starts.
folivane::AttributedText replacePlainTextKeepingFormat(const folivane::AttributedText &text, const QString &newPlain);

} // namespace zd
