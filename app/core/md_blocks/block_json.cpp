/*
 * Builds the JSON of single blocks and inline spans. Block factories assemble a content object and
 * an attribute object and pass both to block(), which adds the type name and a fresh id; text with
 * its spans goes through textRecord first. Spans are plain objects without an id, whose start and
 * end are stored as given. Qt strings are converted to UTF-8 on the way in. Apart from the
 * process-wide random generator no state is shared between calls, so blocks can be built in any
 * order.
 */
#include "core/md_blocks/block_json.h"
#include "core/md_blocks/json_text.h"

#include <QRandomGenerator>

#include <cstring>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd::mdblocks {

namespace {

// 122 random bits from the securely seeded generator, with the version-4 and variant bits
// set, in the usual lower-case form, written into the 36 characters at `out`.
template <class Char> void writeNewId(Char *out) {
    // Four 32-bit words give the 16 bytes of the id. The template lets the same code fill a
    // std::string and a QString; it writes no terminator, so `out` needs exactly 36 characters.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    uchar b[16];
    std::memcpy(b, words, sizeof b);
    // The high half of byte 6 becomes 4, the version digit: 0xAB turns into 0x4B.
    b[6] = uchar((b[6] & 0x0F) | 0x40);
    // The top two bits become 10, so the first digit of the fourth group is 8, 9, a or b: 0xFF
    // turns into 0xBF.
    b[8] = uchar((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 32 digits and 4
        // dashes in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = Char('-');
        *out++ = Char(hex[b[i] >> 4]);
        *out++ = Char(hex[b[i] & 0x0F]);
    }
}

// The common envelope of all blocks. Json is an ordered type, so the keys are written in the order
// of insertion here. `attrs` is present even when it is an empty object.
Json block(const char *type, Json content, Json attrs) {
    Json b = objectWithRoom<Json>(4);
    std::string id(36, '\0');
    writeNewId(id.data());
    b["id"] = std::move(id);
    b["type"] = type;
    b["content"] = std::move(content);
    b["attrs"] = std::move(attrs);
    return b;
}

// Pairs a text with its spans. Anything but an array, such as a null value, is replaced by an
// empty array, so readers of "spans" can rely on finding a list.
Json textRecord(const QString &text, Json spans) {
    Json c = objectWithRoom<Json>(2);
    c["text"] = utf8Of(text);
    if (spans.is_array())
        c["spans"] = std::move(spans);
    else
        c["spans"] = Json::array();
    return c;
}

} // namespace

QString BlockJsonUtils::newId() {
    // The characters start out uninitialized, which is fine as long as the length matches the 36
    // that writeNewId fills.
    QString out(36, Qt::Uninitialized);
    writeNewId(out.data());
    return out;
}

QString BlockJsonUtils::encodeUriComponent(const QString &s) {
    // Lists the punctuation that Qt's encoder is told to leave alone, in addition to letters and
    // digits. "a b/c" becomes "a%20b%2Fc".
    static const QByteArray keep = QByteArrayLiteral("-_.!~*'()");
    return QString::fromLatin1(s.toUtf8().toPercentEncoding(keep));
}

Json BlockJsonUtils::createParagraph(const QString &text) {
    return createParagraph(text, Json::array());
}
Json BlockJsonUtils::createParagraph(const QString &text, Json spans) {
    return block("paragraph", textRecord(text, std::move(spans)), Json::object());
}
Json BlockJsonUtils::createHeading(int level, const QString &text, Json spans) {
    Json attrs = Json::object();
    // Keeps the level within 1 to 6 whatever the caller passes: 0 is stored as 1 and 9 as 6.
    attrs["level"] = std::clamp(level, 1, 6);
    return block("heading", textRecord(text, std::move(spans)), std::move(attrs));
}
Json BlockJsonUtils::createListItem(const QString &listType, int indent, const QString &text, Json spans) {
    Json attrs = objectWithRoom<Json>(2);
    attrs["list_type"] = utf8Of(listType);
    // Stored unchecked; the list conversion passes its nesting depth, starting at 0.
    attrs["indent"] = indent;
    return block("list_item", textRecord(text, std::move(spans)), std::move(attrs));
}
Json BlockJsonUtils::createTodoItem(bool checked, int indent, const QString &text, Json spans) {
    Json attrs = objectWithRoom<Json>(2);
    attrs["checked"] = checked;
    attrs["indent"] = indent;
    return block("todo_item", textRecord(text, std::move(spans)), std::move(attrs));
}
Json BlockJsonUtils::createHr() {
    return block("hr", Json::object(), Json::object());
}
Json BlockJsonUtils::createCodeBlock(const QString &language, const QString &code) {
    Json attrs = Json::object();
    // The key is written even for code without a language, then with an empty string.
    attrs["language"] = utf8Of(language);
    return block("code_block", textRecord(code, Json::array()), std::move(attrs));
}
Json BlockJsonUtils::createDiagram(const QString &code) {
    Json attrs = Json::object();
    attrs["language"] = "mermaid";
    return block("diagram", textRecord(code, Json::array()), std::move(attrs));
}
Json BlockJsonUtils::createBlockquote(const QString &text) {
    return createBlockquote(text, Json::array());
}
Json BlockJsonUtils::createBlockquote(const QString &text, Json spans) {
    return block("blockquote", textRecord(text, std::move(spans)), Json::object());
}
Json BlockJsonUtils::createMathBlock(const QString &latex) {
    return block("math_block", textRecord(latex, Json::array()), Json::object());
}
Json BlockJsonUtils::createTable(int rows, int cols, Json cells, const Json *aligns, const Json *colors,
                                 const Json *fontColors, const Json *merged) {
    // A null pointer becomes a null Json, which the overload below treats like an empty one. Given
    // values are copied, so the caller's objects stay intact.
    auto copyOf = [](const Json *j) { return j ? *j : Json(); };
    return createTable(rows, cols, std::move(cells), copyOf(aligns), copyOf(colors), copyOf(fontColors), copyOf(merged));
}
Json BlockJsonUtils::createTable(int rows, int cols, Json cells, Json aligns, Json colors, Json fontColors, Json merged) {
    Json content = objectWithRoom<Json>(3);
    content["rows"] = rows;
    content["cols"] = cols;
    content["cells"] = std::move(cells);
    Json attrs = Json::object();
    // empty() is true for null as well as for an empty object or array, so one test covers both
    // and such attributes are left out.
    if (!merged.empty())
        attrs["mergedCells"] = std::move(merged);
    if (!colors.empty())
        attrs["cellColors"] = std::move(colors);
    if (!fontColors.empty())
        attrs["cellFontColors"] = std::move(fontColors);
    if (!aligns.empty())
        attrs["cellAligns"] = std::move(aligns);
    return block("table", std::move(content), std::move(attrs));
}
Json BlockJsonUtils::createImage(const QString &resourceId, const QString &alt) {
    Json content = objectWithRoom<Json>(3);
    content["resource_id"] = utf8Of(resourceId);
    content["url"] = utf8Of(QStringLiteral("att://") + encodeUriComponent(resourceId));
    content["alt"] = utf8Of(alt);
    return block("image", std::move(content), Json::object());
}
// Unlike an image, an asset keeps its resource id in the attributes and uses the alternative text
// as its ordinary block text.
Json BlockJsonUtils::createAsset(const QString &resourceId, const QString &mime, const QString &alt) {
    Json attrs = objectWithRoom<Json>(2);
    attrs["resource_id"] = utf8Of(resourceId);
    attrs["mime"] = utf8Of(mime);
    return block("asset", textRecord(alt, Json::array()), std::move(attrs));
}
Json BlockJsonUtils::createCollapsible(const QString &title, const QString &body, Json bodySpans) {
    Json content = objectWithRoom<Json>(2);
    // Title and body are each a full text record, but just the body can carry spans; the title's
    // list stays empty.
    content["title"] = textRecord(title, Json::array());
    content["body"] = textRecord(body, std::move(bodySpans));
    Json attrs = Json::object();
    attrs["expanded"] = false;
    return block("collapsible", std::move(content), std::move(attrs));
}
Json BlockJsonUtils::wikiSpan(int start, int end, const QString &target, const std::optional<QString> &noteId) {
    Json span = objectWithRoom<Json>(4);
    span["kind"] = "wiki";
    span["start"] = start;
    span["end"] = end;
    Json data = objectWithRoom<Json>(2);
    data["target"] = utf8Of(target);
    // The key is absent when no note id was given, so a link without a known note can be told from
    // one with it.
    if (noteId)
        data["targetNoteId"] = utf8Of(*noteId);
    span["data"] = std::move(data);
    return span;
}
Json BlockJsonUtils::highlightSpan(int start, int end, const std::optional<QString> &color) {
    Json span = objectWithRoom<Json>(4);
    span["kind"] = "highlight";
    span["start"] = start;
    span["end"] = end;
    // Without a color the span has no "data" key at all, so readers must not assume that it
    // exists.
    if (color) {
        Json data = Json::object();
        data["color"] = utf8Of(*color);
        span["data"] = std::move(data);
    }
    return span;
}

} // namespace zd::mdblocks
