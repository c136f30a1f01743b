#pragma once
// Clipboard HTML into document nodes: merged table cells are scanned, linked images unwrapped,
// the HTML converted to Markdown, embedded images imported into the note, and the Markdown
// read back into blocks by the editor's block reader.
#include "core/editor/metadata_json.h"
#include "folivane/model/document_node.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

struct MergedRegion {
    int startRow = 0, startCol = 0, endRow = 0, endCol = 0;
    QVariantMap toMap() const;
    bool operator==(const MergedRegion &) const = default;
};

struct PasteContext {
    // Stores image bytes as an attachment of the note being edited; the new reference or none.
    std::function<std::optional<QString>(const QByteArray &bytes, const QString &fileName)> saveImageBytes;
    // Reads a block document ({"root", "blocks"}) into nodes.
    std::function<std::optional<std::vector<folivane::DocumentNodePtr>>(const Json &doc)> parseDraftBlocks;
};

struct PasteResult {
    enum class Kind { success, failure, skip };
    Kind kind = Kind::skip;
    std::vector<folivane::DocumentNodePtr> nodes;
    QString error;
    QString toString() const;
};

class HtmlPasteHandler {
public:
    // HTML above this many characters is not converted (the plain-text paste takes it).
    static constexpr int kMaxHtmlChars = 16 * 1024 * 1024;
    static constexpr int kMaxSpan = 50;
    // HTML whose elements nest deeper than this is not converted: the HTML parser's cost
    // grows with the square of the depth. The plain-text paste takes it.
    static constexpr int kMaxNesting = 2000;
    // An upper estimate of the element nesting, from start and end tags, in one pass.
    static int estimateNesting(const QString &html);

    PasteResult handle(const QString &html, const PasteContext &context) const;

    // One entry per HTML table, in document order, each with the table's merged regions.
    static std::vector<std::vector<MergedRegion>> extractMergedCellsFromHtml(const QString &html);
    static QString unwrapLinkedImagesInMarkdown(const QString &markdown);
    static bool looksLikeImageBytes(const QByteArray &bytes);
    static void injectMergedCells(std::vector<folivane::DocumentNodePtr> &nodes,
                                  const std::vector<std::vector<MergedRegion>> &regions);
};

} // namespace zd
