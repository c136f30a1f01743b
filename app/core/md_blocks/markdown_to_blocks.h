#pragma once
// Markdown (with math, details sections, wiki links, style markers and inline HTML tables
// and styled spans) into the blocks of a note's block JSON. A pure function of its input:
// no state is kept between calls.
#include "core/md_blocks/md_tree.h"

#include <QHash>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zd::mdblocks {

using Json = nlohmann::ordered_json;
using WikiLinkResolver = std::function<std::optional<QString>(const QString &target)>;
using BlockMap = std::unordered_map<QString, Json>;

struct MarkdownBlocksResult {
    QStringList root;
    BlockMap blocks;
    bool contentTruncated = false;
    bool markdownDegraded = false;
    bool blocksTruncated = false; // more blocks than the cap allows were dropped
    qsizetype droppedBlocks = 0;  // how many top-level blocks past the cap were dropped
    QStringList warnings;

    MarkdownBlocksResult() = default;
    MarkdownBlocksResult(const MarkdownBlocksResult &) = default;
    MarkdownBlocksResult(MarkdownBlocksResult &&) noexcept = default;
    MarkdownBlocksResult &operator=(const MarkdownBlocksResult &) = default;
    MarkdownBlocksResult &operator=(MarkdownBlocksResult &&) noexcept = default;
    ~MarkdownBlocksResult();

    // Warning codes for API responses.
    QStringList responseWarnings() const;
};

// A failure of the Markdown parser; never leaves MarkdownToBlocks::convert.
class MarkdownParseFailure : public std::runtime_error {
public:
    explicit MarkdownParseFailure(const std::string &error)
        : std::runtime_error("MarkdownParseFailure: " + error), m_error(error) {}
    const std::string &error() const { return m_error; }

private:
    std::string m_error;
};

// Input limits of text that outside agents send.
class InputSanitizer {
public:
    static qsizetype maxContentLength() { return 8388608; }
    // The text cut to maxContentLength() code units, with script-like elements, tags and
    // event-handler attributes removed; the flag says whether it was cut.
    static std::pair<QString, bool> sanitizeMarkdown(const QString &text);
};

// The lower-case text after the last "." of a name; empty when there is none, when it is
// last, or when what follows holds "/" or "\".
QString imageExtensionOf(const QString &name);

class MarkdownToBlocks {
public:
    struct Options {
        bool applyInputLimits = true;
        WikiLinkResolver resolveWikiLink;
        bool unwrapBlockquotes = false;
    };
    static constexpr int maxBlocks = 5000;

    static MarkdownBlocksResult convert(const QString &markdown, const Options &options);
    static MarkdownBlocksResult convert(const QString &markdown) { return convert(markdown, Options{}); }
    static QStringList plainTextChunks(const QString &text);

    // Inline walk and style values.
    static void walkInline(const MdNodes *nodes, QString &buffer, Json &spans, const WikiLinkResolver *resolver = nullptr);
    static std::pair<QString, Json> extractTextAndSpans(const MdNode &element, const WikiLinkResolver *resolver = nullptr);
    static void processQxMarkers(const QString &text, QString &buffer, Json &spans);
    static QString htmlUnescape(const QString &text);
    static std::optional<QString> cssNamedColor(const QString &name);
    static std::optional<QString> extractCssColor(const QString &style, const QString &property);
    static std::optional<QString> extractCssTextAlign(const QString *style);
    static std::optional<QString> extractFontSizeRaw(const QString &style);
    static std::optional<double> parseFontSizeValue(const QString &value);

    // Block elements.
    struct Doc {
        QStringList root;
        BlockMap blocks;
        void append(Json block);
    };
    static void processNode(const MdNodePtr &node, Doc &doc, const WikiLinkResolver *resolver, bool unwrapQuotes);
    static void processElement(const MdNode &element, Doc &doc, const WikiLinkResolver *resolver, bool unwrapQuotes);
    static void processImage(const MdNode &img, Doc &doc);
    static void processListItems(const MdNode &list, const QString &listType, Doc &doc, const WikiLinkResolver *resolver, int depth);
    static void processDetails(const MdNode &details, Doc &doc, const WikiLinkResolver *resolver);
    static std::pair<bool, bool> isTaskItem(const MdNode &li);
    static std::pair<QString, Json> extractListItemText(const MdNode &li, const WikiLinkResolver *resolver);
    static std::pair<QString, Json> extractTextFromChildren(const MdNode &element, const WikiLinkResolver *resolver);
    static MdNodePtr tryParseRawHtmlImg(const QString &text);
    static QString decodeRid(const QString &encoded);
    static QString guessMime(const QString &resourceId);
    static bool isImageBlockResource(const QString &resourceId);
    static const MdNode *findImage(const MdNode &element);
    static bool containsOnlyImage(const MdNode &element);

    // Tables.
    static void processTable(const MdNode &table, Doc &doc, const WikiLinkResolver *resolver);
    static QString mergeAlignAttrIntoStyle(const QString *style, const QString *align);

    // HTML pre-passes.
    static QString preProcessStyledHtml(const QString &text);
    static QString styleToQxMarkers(const QString &style, const QString &inner);
    static std::pair<QString, QHash<QString, Json>> preProcessHtmlTables(const QString &text, const WikiLinkResolver *resolver);
    // Placeholder substitution after the walk.
    static void substitutePlaceholders(Doc &doc, const QHash<QString, Json> &placeholders);

    // The link policy of the running conversion on this thread.
    static bool lenientLinks();

private:
    static MarkdownBlocksResult convertInner(const QString &markdown, const Options &options);
};

} // namespace zd::mdblocks
