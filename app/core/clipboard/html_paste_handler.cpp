/*
 * Turns clipboard HTML into document nodes by way of Markdown, and carries merged table cells
 * around it, since Markdown tables have no spans. handle applies the size and nesting limits,
 * reads the merged regions in a parse of their own, then converts the same HTML while inline
 * base64 images are stored through the context. The Markdown goes as one raw block to the
 * context's block reader, and the regions are matched to the resulting table nodes purely by
 * order. Refused or empty input ends as skip; a reader without nodes or a caught exception ends as
 * failure.
 */
#include "core/clipboard/html_paste_handler.h"

#include "core/clipboard/gumbo_tree.h"
#include "core/clipboard/html_to_markdown.h"
#include "core/editor/table_node.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace zd {

using html::isElement;

// Gives the form in which injectMergedCells stores a region in the table's metadata; both end
// indexes are inclusive.
QVariantMap MergedRegion::toMap() const {
    return {{QStringLiteral("startRow"), startRow},
            {QStringLiteral("startCol"), startCol},
            {QStringLiteral("endRow"), endRow},
            {QStringLiteral("endCol"), endCol}};
}

QString PasteResult::toString() const {
    switch (kind) {
    case Kind::success:
        return QStringLiteral("PasteResult.success(%1 nodes)").arg(nodes.size());
    case Kind::failure:
        return QStringLiteral("PasteResult.failure(%1)").arg(error);
    // Leaves the switch for the return below it, which also covers a kind outside the enumerators.
    case Kind::skip:
        break;
    }
    return QStringLiteral("PasteResult.skip()");
}

namespace {

// Walks the tree with a stack of its own, so the depth of the input cannot exhaust the call stack.
// An outer table is listed before the tables inside it.
void collectTables(const GumboNode *root, std::vector<const GumboNode *> &tables) {
    std::vector<const GumboNode *> stack{root};
    while (!stack.empty()) {
        const GumboNode *n = stack.back();
        stack.pop_back();
        if (!n || n->type != GUMBO_NODE_ELEMENT)
            continue;
        if (n->v.element.tag == GUMBO_TAG_TABLE)
            tables.push_back(n);
        const GumboVector &c = n->v.element.children;
        // Pushed last to first, so that the first child is popped first and the tables come out in
        // document order.
        for (unsigned i = c.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode *>(c.data[i - 1]));
    }
}

// The rows of one table, nested tables excluded.
void tableRows(const GumboNode *n, std::vector<const GumboNode *> &rows) {
    const GumboVector &c = n->v.element.children;
    // Only the table's sections are entered, not its rows or cells, which is why the rows of a
    // table inside a cell are not reached.
    for (unsigned i = 0; i < c.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(c.data[i]);
        if (isElement(child, GUMBO_TAG_TR))
            rows.push_back(child);
        else if (isElement(child, GUMBO_TAG_THEAD) || isElement(child, GUMBO_TAG_TBODY) || isElement(child, GUMBO_TAG_TFOOT))
            tableRows(child, rows);
    }
}

// Lays the cells out on a grid as a browser would, marking every slot a span covers. With a first
// row of one cell of rowspan 2 and one plain cell, the first gives region (0,0)-(1,0) and marks
// slot (1,0), so the first cell of the next row lands in column 1.
std::vector<MergedRegion> scanTable(const GumboNode *table) {
    std::vector<const GumboNode *> rows;
    tableRows(table, rows);
    std::vector<std::vector<bool>> occupied;
    std::vector<MergedRegion> regions;
    // The grid grows only where cells were placed, so a slot outside it counts as free.
    auto isOccupied = [&](size_t r, size_t c) { return r < occupied.size() && c < occupied[r].size() && occupied[r][c]; };
    for (size_t r = 0; r < rows.size(); ++r) {
        size_t cursor = 0;
        const GumboVector &cells = rows[r]->v.element.children;
        for (unsigned i = 0; i < cells.length; ++i) {
            const auto *cell = static_cast<const GumboNode *>(cells.data[i]);
            if (!isElement(cell, GUMBO_TAG_TD) && !isElement(cell, GUMBO_TAG_TH))
                continue;
            size_t c = cursor;
            // Steps over slots taken by rowspans from the rows above.
            while (isOccupied(r, c))
                ++c;
            // Both spans come back within 1..kMaxSpan, so the end indexes below cannot fall under
            // the start, and one cell marks at most 50 x 50 slots.
            const int colSpan = html::spanAttribute(cell, "colspan", HtmlPasteHandler::kMaxSpan);
            const int rowSpan = html::spanAttribute(cell, "rowspan", HtmlPasteHandler::kMaxSpan);
            cursor = c + size_t(colSpan);
            if (colSpan > 1 || rowSpan > 1)
                regions.push_back({int(r), int(c), int(r) + rowSpan - 1, int(c) + colSpan - 1});
            // May run past the last row of the table when a rowspan is too large; the region is
            // kept here, and injectMergedCells compares it with the real row count.
            for (size_t rr = r; rr < r + size_t(rowSpan); ++rr) {
                if (occupied.size() <= rr)
                    occupied.resize(rr + 1);
                if (occupied[rr].size() < c + size_t(colSpan))
                    occupied[rr].resize(c + size_t(colSpan), false);
                for (size_t cc = c; cc < c + size_t(colSpan); ++cc)
                    occupied[rr][cc] = true;
            }
        }
    }
    return regions;
}

} // namespace

// Counts start tags up and end tags down without building a tree, and returns the highest count.
// In <div><br><p>x</p></div> the div gives 1, br is passed over, p gives 2, and the result is 2.
// Elements left unclosed stay counted, so <p>a<p>b also gives 2.
int HtmlPasteHandler::estimateNesting(const QString &h) {
    static const QSet<QString> voidTags{QStringLiteral("br"),    QStringLiteral("img"),  QStringLiteral("hr"),
                                        QStringLiteral("meta"),  QStringLiteral("link"), QStringLiteral("input"),
                                        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("col"),
                                        QStringLiteral("embed"), QStringLiteral("param"), QStringLiteral("source"),
                                        QStringLiteral("track"), QStringLiteral("wbr")};
    int depth = 0, deepest = 0;
    const qsizetype n = h.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (h.at(i) != QLatin1Char('<'))
            continue;
        const bool closing = h.at(i + 1) == QLatin1Char('/');
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype nameStart = j;
        // The name is cut at 16 characters, longer than any void tag in the set, so the cut cannot
        // turn a longer name into one of them.
        while (j < n && j - nameStart < 16 && h.at(j).isLetterOrNumber())
            ++j;
        // A name must begin with a letter, which passes over comments, doctypes and a bare
        // less-than sign. The first test also keeps the second from reading past the end of the
        // string.
        if (j == nameStart || !h.at(nameStart).isLetter())
            continue;
        const QString name = h.mid(nameStart, j - nameStart).toLower();
        if (closing) {
            // Held at zero, so surplus end tags cannot hide the depth of what follows.
            depth = std::max(0, depth - 1);
        } else if (!voidTags.contains(name)) {
            deepest = std::max(deepest, ++depth);
        }
        // The loop's increment then resumes right after the name.
        i = j - 1;
    }
    return deepest;
}

std::vector<std::vector<MergedRegion>> HtmlPasteHandler::extractMergedCellsFromHtml(const QString &htmlText) {
    // The same limits as in handle, repeated because this method is public and can be called on
    // its own.
    if (htmlText.size() > kMaxHtmlChars || estimateNesting(htmlText) > kMaxNesting)
        return {};
    // HTML parsing ignores row tags outside a table, so a bare fragment of rows needs the added
    // element before tableRows can find anything.
    QString source = htmlText;
    // Rows copied from inside a table, without the table element: the fragment is one table.
    if (!htmlText.contains(QLatin1String("<table"), Qt::CaseInsensitive) &&
        htmlText.contains(QLatin1String("<tr"), Qt::CaseInsensitive))
        source = QStringLiteral("<table>") + htmlText + QStringLiteral("</table>");
    html::GumboTree tree(source);
    std::vector<const GumboNode *> tables;
    collectTables(tree.root(), tables);
    // A table without merged cells still gets its empty entry, because injectMergedCells pairs
    // entries with table nodes by position.
    std::vector<std::vector<MergedRegion>> out;
    out.reserve(tables.size());
    for (const GumboNode *t : tables)
        out.push_back(scanTable(t));
    return out;
}

// Replaces a link around an image with the image alone: [![a](x.png)](page) becomes ![a](x.png).
// The pattern stops at the first closing bracket or parenthesis and at line ends, which fits the
// converter's output, where alt texts lose their closing brackets and addresses have their
// parentheses encoded.
QString HtmlPasteHandler::unwrapLinkedImagesInMarkdown(const QString &markdown) {
    static const QRegularExpression re(QStringLiteral(R"(\[(!\[[^\]\n]*\]\([^)\n]+\))\]\([^)\n]*\))"));
    QString out = markdown;
    out.replace(re, QStringLiteral("\\1"));
    return out;
}

bool HtmlPasteHandler::looksLikeImageBytes(const QByteArray &b) {
    // Makes the reads of the first three bytes below valid.
    if (b.size() < 4)
        return false;
    // A plain char may be signed, and then a byte such as 0x89 would compare as negative and not
    // match.
    auto at = [&](int i) { return static_cast<unsigned char>(b.at(i)); };
    if (at(0) == 0x89 && b.mid(1, 3) == "PNG")
        return true;
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return true;
    if (b.startsWith("GIF8") || b.startsWith("BM"))
        return true;
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return true;
    // The length is given because these signatures hold a zero byte, at which a plain C string
    // would end.
    if (b.startsWith(QByteArray("II*\0", 4)) || b.startsWith(QByteArray("MM\0*", 4)))
        return true;
    return false;
}

void HtmlPasteHandler::injectMergedCells(std::vector<folivane::DocumentNodePtr> &nodes,
                                         const std::vector<std::vector<MergedRegion>> &regions) {
    // Counts table nodes, not all nodes, and moves on for each table even when none of its regions
    // is kept, so the later pairs stay aligned.
    size_t k = 0;
    for (auto &node : nodes) {
        if (k >= regions.size())
            break;
        auto table = folivane::nodeAs<TableNode>(node);
        if (!table)
            continue;
        const auto &list = regions[k++];
        QVariantList kept;
        // Ends are inclusive, so they must lie below the counts. A region reaching outside is
        // dropped whole, not clipped: rows 1 to 4 in a table of 3 rows are left out.
        for (const MergedRegion &r : list)
            if (r.startRow < table->rowCount() && r.endRow < table->rowCount() && r.startCol < table->colCount() &&
                r.endCol < table->colCount())
                kept << r.toMap();
        if (kept.isEmpty())
            continue;
        // Starts from the existing metadata so that its other keys survive.
        QVariantMap meta = table->metadata();
        meta.insert(QStringLiteral("mergedCells"), kept);
        node = table->withRows(table->sharedRows(), meta);
        qInfo("[HtmlPasteHandler] Injected %d merge regions into table %d", int(kept.size()), int(k));
    }
}

PasteResult HtmlPasteHandler::handle(const QString &htmlText, const PasteContext &context) const {
    // The kind starts as skip, so each early return below reports that nothing was pasted and no
    // error occurred.
    PasteResult result;
    if (htmlText.isEmpty()) {
        qInfo("[HtmlPasteHandler] No HTML content available");
        return result;
    }
    // Tested before the nesting estimate, which reads the whole text.
    if (htmlText.size() > kMaxHtmlChars) {
        qWarning("[HtmlPasteHandler] HTML of %lld chars is above the limit; left to the plain-text paste",
                 qlonglong(htmlText.size()));
        return result;
    }
    if (estimateNesting(htmlText) > kMaxNesting) {
        qWarning("[HtmlPasteHandler] HTML nests deeper than %d elements; left to the plain-text paste", kMaxNesting);
        return result;
    }
    qInfo("[HtmlPasteHandler] Processing HTML (%lld chars)", qlonglong(htmlText.size()));
    try {
        // Taken from the HTML itself, as the spans are no longer there once it is Markdown.
        const auto merged = extractMergedCellsFromHtml(htmlText);
        // Embedded images go straight into the note's attachments; remote ones stay links to
        // their addresses (nothing is downloaded).
        int embedded = 0;
        HtmlToMarkdownOptions options;
        // Called by the converter for each image with a source. Returning no value makes it write
        // the alt text instead of an image. The captured references stay valid because the
        // conversion ends within this call.
        options.mapImageSource = [&](const QString &src) -> std::optional<QString> {
            static const QRegularExpression dataRe(QStringLiteral(R"(^data:image/(\w+);base64,(.+)$)"),
                                                  QRegularExpression::DotMatchesEverythingOption);
            const auto m = dataRe.match(src);
            if (!m.hasMatch())
                return src;
            if (!context.saveImageBytes)
                return std::nullopt;
            // Strict decoding: one illegal character fails the whole image instead of being passed
            // over. The bytes must then also start like a known image format, whatever type the
            // source declares.
            const auto decoded = QByteArray::fromBase64Encoding(m.captured(2).toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || !looksLikeImageBytes(*decoded))
                return std::nullopt;
            // Counted only after the bytes were accepted, so the first one declared as PNG is
            // named imported_img_1.png.
            const QString name = QStringLiteral("imported_img_%1.%2").arg(++embedded).arg(m.captured(1).toLower());
            auto ref = context.saveImageBytes(*decoded, name);
            if (ref && !ref->trimmed().isEmpty()) {
                qInfo("[HtmlPasteHandler] Saved as: %s", qPrintable(*ref));
                return ref->trimmed();
            }
            return std::nullopt;
        };
        QString markdown = convertHtmlToMarkdownForPaste(htmlText, options);
        if (markdown.trimmed().isEmpty()) {
            qInfo("[HtmlPasteHandler] HTML to Markdown conversion returned empty");
            return result;
        }
        qInfo("[HtmlPasteHandler] Converted to Markdown (%lld chars)", qlonglong(markdown.size()));
        markdown = unwrapLinkedImagesInMarkdown(markdown);
        Json doc = Json::object();
        // The root lists block ids in order and blocks maps each id to its content, so the id has
        // to be the same in all three places.
        doc["root"] = Json::array({"_raw_md"});
        doc["blocks"] = Json::object();
        doc["blocks"]["_raw_md"] = Json{{"id", "_raw_md"},
                                        {"type", "raw"},
                                        {"content", Json{{"raw_kind", "markdown"}, {"raw", markdown.toStdString()}}},
                                        {"attrs", Json::object()}};
        qInfo("[HtmlPasteHandler] Created draft JSON structure");
        std::optional<std::vector<folivane::DocumentNodePtr>> nodes;
        if (context.parseDraftBlocks)
            nodes = context.parseDraftBlocks(doc);
        // Also reached when the context has no block reader, as nodes then stays unset.
        if (!nodes || nodes->empty()) {
            qInfo("[HtmlPasteHandler] Failed to parse draft blocks");
            result.kind = PasteResult::Kind::failure;
            result.error = QStringLiteral("Draft block parsing returned no nodes");
            return result;
        }
        // Has to run before the nodes are moved into the result.
        if (!merged.empty())
            injectMergedCells(*nodes, merged);
        qInfo("[HtmlPasteHandler] Successfully parsed %d nodes", int(nodes->size()));
        result.kind = PasteResult::Kind::success;
        result.nodes = std::move(*nodes);
        return result;
    } catch (const std::exception &e) {
        qWarning("[HtmlPasteHandler] Exception: %s", e.what());
        result.kind = PasteResult::Kind::failure;
        result.error = QStringLiteral("HTML paste failed: ") + QString::fromUtf8(e.what());
        return result;
    }
}

} // namespace zd
