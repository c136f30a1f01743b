#pragma once
// Factories of single blocks and spans of the editor's block JSON. Each call returns a new
// object that the caller owns; strings and lists are stored as given.
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd::mdblocks {

using Json = nlohmann::ordered_json;

class BlockJsonUtils {
public:
    static Json createParagraph(const QString &text);
    static Json createParagraph(const QString &text, Json spans);
    static Json createHeading(int level, const QString &text, Json spans);
    static Json createListItem(const QString &listType, int indent, const QString &text, Json spans);
    static Json createTodoItem(bool checked, int indent, const QString &text, Json spans);
    static Json createHr();
    static Json createCodeBlock(const QString &language, const QString &code);
    static Json createDiagram(const QString &code);
    static Json createBlockquote(const QString &text);
    static Json createBlockquote(const QString &text, Json spans);
    static Json createMathBlock(const QString &latex);
    // `aligns`, `colors`, `fontColors`: objects from a cell key "row,col" to a value;
    // `merged`: a list of {"startRow", "startCol", "endRow", "endCol"}. Each is written only
    // when given and not empty.
    static Json createTable(int rows, int cols, Json cells, const Json *aligns = nullptr,
                            const Json *colors = nullptr, const Json *fontColors = nullptr,
                            const Json *merged = nullptr);
    // The same with the members moved in; a null or empty one is not written.
    static Json createTable(int rows, int cols, Json cells, Json aligns, Json colors, Json fontColors, Json merged);
    static Json createImage(const QString &resourceId, const QString &alt);
    static Json createAsset(const QString &resourceId, const QString &mime, const QString &alt);
    static Json createCollapsible(const QString &title, const QString &body, Json bodySpans);
    static Json wikiSpan(int start, int end, const QString &target, const std::optional<QString> &noteId = std::nullopt);
    static Json highlightSpan(int start, int end, const std::optional<QString> &color = std::nullopt);

    // A new random version-4 UUID in lower-case text.
    static QString newId();
    // Percent-encoding as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
    static QString encodeUriComponent(const QString &s);
};

} // namespace zd::mdblocks
