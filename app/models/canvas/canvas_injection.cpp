/*
 * Cleans canvas data that was built elsewhere and stores canvas data as a block of a note
 * document. The cleaning works on copies of the nodes and edges, refuses web embeds by their
 * address and passes a fixed set of text fields through stripDangerous. makeGeneratedCanvasSafe
 * runs ahead of that same cleaning and rewrites the embeds it would refuse, so one bad address
 * does not cost the whole canvas. injectCanvasIntoPrimaryJson does no cleaning of its own: the
 * caller has to clean the canvas data first.
 */
#include "models/canvas/canvas_injection.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QRegularExpression>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zd {

namespace {

bool isAsciiWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Removes "<kind ...>…</kind>" elements (withBody) or lone "<kind ...>" tags of the given
// kinds, letter case ignored: the first '>' closes the tag, the nearest end tag of the same
// kind the element. Every search resumes where the last one ended, so a text full of
// unclosed tags is still read in one pass (a backtracking pattern would read the rest of
// the text again for each of them).
QString removeTags(const QString &text, const std::vector<QLatin1String> &kinds, bool withBody) {
    const qsizetype n = text.size();
    const QStringView view(text);
    // The last '>' search is remembered by its start and its result. It answers a new request if
    // it began at or before the new position and its hit is not behind that position, or if it
    // found nothing, since a later start would find nothing either. A start of -1 means no search
    // has run yet.
    qsizetype gtFrom = -1, gtAt = -1;
    const auto nextGt = [&](qsizetype from) {
        if (gtFrom >= 0 && gtFrom <= from && (gtAt < 0 || gtAt >= from))
            return gtAt;
        gtFrom = from;
        gtAt = text.indexOf(QLatin1Char('>'), from);
        return gtAt;
    };
    // One remembered search per kind, because each kind has its own end tag; the reuse rule is the
    // one of nextGt.
    std::vector<qsizetype> closeFrom(kinds.size(), -1), closeAt(kinds.size(), -1);
    const auto nextClose = [&](std::size_t k, qsizetype from) {
        if (closeFrom[k] >= 0 && closeFrom[k] <= from && (closeAt[k] < 0 || closeAt[k] >= from))
            return closeAt[k];
        closeFrom[k] = from;
        const QString endTag = QStringLiteral("</") + kinds[k] + QLatin1Char('>');
        closeAt[k] = text.indexOf(endTag, from, Qt::CaseInsensitive);
        return closeAt[k];
    };
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += view.mid(i);
            break;
        }
        out += view.mid(i, lt - i);
        qsizetype resume = -1;
        // In "a<script x>b</script>c" the '<' is at 1, the name ends at 8, the '>' is at 10 and
        // the end tag at 12. Reading resumes at 12 + 3 + 6 = 21 and the result is "ac".
        for (std::size_t k = 0; k < kinds.size() && resume < 0; ++k) {
            const qsizetype nameEnd = lt + 1 + kinds[k].size();
            if (nameEnd > n || view.mid(lt + 1, kinds[k].size()).compare(kinds[k], Qt::CaseInsensitive) != 0)
                continue;
            // The name must end here: "<format>" is not a "form" tag, while "<form-x>" counts as
            // one.
            if (nameEnd < n && isAsciiWordChar(text.at(nameEnd)))
                continue;
            const qsizetype gt = nextGt(nameEnd);
            // With no '>' left in the text this is not a tag, and its '<' is copied as plain text.
            if (gt < 0)
                break;
            if (!withBody) {
                resume = gt + 1;
                break;
            }
            const qsizetype close = nextClose(k, gt + 1);
            // The 3 stands for "</" and ">". An element without an end tag leaves resume at -1 and
            // stays in the text during this pass.
            if (close >= 0)
                resume = close + 3 + kinds[k].size();
            break;
        }
        if (resume >= 0) {
            i = resume;
        } else {
            // Only the '<' is copied and reading goes on right behind it, so a tag that starts
            // inside the skipped one is still found.
            out += QLatin1Char('<');
            i = lt + 1;
        }
    }
    return out;
}

// Turns <b onclick="x()"> into <b >: the name, the equals sign and the quoted value go, the tag
// stays. The pattern is compiled once, on first use.
const QRegularExpression &handlerPattern() {
    static const QRegularExpression re(QStringLiteral(R"(\bon\w+\s*=\s*["'][^"']*["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A missing field or one that is not a string is left as it is, and no field is added.
void cleanField(Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return;
    *it = toStd(stripDangerous(fromStd(it->get<std::string>())));
}

// A new array of shallow copies of the object entries (other entries as they are).
Json copiedEntries(const Json &list) {
    Json out = Json::array();
    for (const Json &entry : list) {
        if (entry.is_object()) {
            Json copy = Json::object();
            for (auto it = entry.begin(); it != entry.end(); ++it)
                copy[it.key()] = it.value();
            out.push_back(std::move(copy));
        } else {
            out.push_back(entry);
        }
    }
    return out;
}

} // namespace

// Read from the wall clock, which can be set back, so later values are not guaranteed to be
// larger.
qint64 canvasClockMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString stripDangerous(const QString &text) {
    static const std::vector<QLatin1String> elements = {QLatin1String("script"), QLatin1String("iframe"),
                                                        QLatin1String("object"), QLatin1String("embed"),
                                                        QLatin1String("form"),   QLatin1String("style")};
    // Takes all but the last entry, so "style" has to stay last in the list above and a new kind
    // goes before it.
    static const std::vector<QLatin1String> tags(elements.begin(), elements.end() - 1);
    // Whole elements go first. If lone tags went first, "<script>x</script>" would lose its
    // opening tag and the body "x" would remain as text.
    QString out = removeTags(text, elements, true);
    out = removeTags(out, tags, false);
    out.remove(handlerPattern());
    return out;
}

// The length is counted in UTF-16 units and only ASCII is accepted: "n-12_a" passes, while an
// accented letter, a space or a slash fails.
bool isValidInjectCanvasNoteId(const QString &id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isAllowedWebEmbedUrl(const Json &url) {
    if (!url.is_string())
        return false;
    const QString trimmed = fromStd(url.get<std::string>()).trimmed();
    return trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1String("http://")) ||
           trimmed.startsWith(QLatin1String("qx://asset/"));
}

void sanitizeInjectedCanvasInPlace(Json &canvasData) {
    if (!canvasData.is_object())
        throw CanvasSecurityError("canvas data is not an object");
    const auto nodes = canvasData.find("nodes");
    if (nodes == canvasData.end() || !nodes->is_array())
        throw CanvasSecurityError("canvasData.nodes must be an array");
    // The loop works on a copy, so an embed refused halfway leaves canvasData as it was.
    Json cleanNodes = copiedEntries(*nodes);
    for (Json &node : cleanNodes) {
        if (!node.is_object())
            continue;
        const auto type = node.find("type");
        if (type != node.end() && type->is_string() && type->get<std::string>() == "web_embed") {
            const auto url = node.find("url");
            if (url == node.end() || !isAllowedWebEmbedUrl(*url))
                throw CanvasSecurityError("web_embed node has invalid url scheme (only https/http/qx://asset allowed)");
        }
        // A new node field that holds displayed text has to be added here, or it passes uncleaned.
        for (const char *key : {"text", "label", "embed_title", "embed_description", "embed_site_name"})
            cleanField(node, key);
    }
    *nodes = std::move(cleanNodes);
    // Checked after the cleaned nodes are in place, so a refusal here leaves canvasData partly
    // changed and the caller should not go on using it.
    const auto edges = canvasData.find("edges");
    if (edges == canvasData.end() || !edges->is_array())
        throw CanvasSecurityError("canvasData.edges must be an array");
    Json cleanEdges = copiedEntries(*edges);
    for (Json &edge : cleanEdges)
        if (edge.is_object())
            cleanField(edge, "label");
    *edges = std::move(cleanEdges);
}

// Everything is checked and built on copies, and the document is first written when "doc" is set
// near the end, so a FormatError leaves it untouched. A mode other than "replace_canvases" only
// appends.
CanvasInjectionResult injectCanvasIntoPrimaryJson(const QString &mode, const Json &canvasData, Json &document,
                                                  std::optional<qint64> stampMicros) {
    if (!document.is_object())
        throw FormatError(QStringLiteral("the stored document is not an object"));
    // A "doc" that is missing or not an object gives way to a new one; a missing or null "root" or
    // "blocks" counts as empty.
    Json doc = Json::object();
    if (const auto it = document.find("doc"); it != document.end() && it->is_object())
        doc = *it;
    Json root = Json::array();
    if (const auto it = doc.find("root"); it != doc.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("\"root\" is not a list"));
        root = *it;
    }
    // The removal below reads each entry as a string and relies on this check.
    for (const Json &id : root)
        if (!id.is_string())
            throw FormatError(QStringLiteral("a \"root\" entry is not a block id"));
    Json blocks = Json::object();
    if (const auto it = doc.find("blocks"); it != doc.end() && !it->is_null()) {
        if (!it->is_object())
            throw FormatError(QStringLiteral("\"blocks\" is not an object"));
        blocks = *it;
    }

    int replaced = 0;
    if (mode == QLatin1String("replace_canvases")) {
        // The ids are collected first, because erasing from blocks while walking through it would
        // invalidate the iterator.
        std::vector<std::string> ids;
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            const Json &block = it.value();
            if (block.is_object()) {
                const auto type = block.find("type");
                if (type != block.end() && type->is_string() && type->get<std::string>() == "canvas")
                    ids.push_back(it.key());
            }
        }
        for (const std::string &id : ids) {
            blocks.erase(id);
            for (auto r = root.begin(); r != root.end(); ++r) {
                if (r->get<std::string>() == id) {
                    root.erase(r);
                    // The erase has invalidated r, so the loop must end here. An id that root does
                    // not list still counts as replaced.
                    break;
                }
            }
        }
        replaced = static_cast<int>(ids.size());
    }

    // Stamp 1700 gives "b_canvas_1700" and "b_canvas_trail_1700". A caller passing its own stamp
    // needs a new one for each canvas of a document, as a repeated id would overwrite the earlier
    // block.
    const qint64 stamp = stampMicros ? *stampMicros : canvasClockMicros();
    const std::string canvasId = "b_canvas_" + std::to_string(stamp);
    const std::string trailId = "b_canvas_trail_" + std::to_string(stamp);
    Json canvasBlock = Json::object();
    canvasBlock["id"] = canvasId;
    canvasBlock["type"] = "canvas";
    canvasBlock["content"] = Json{{"canvas_data", canvasData}};
    Json trail = Json::object();
    trail["id"] = trailId;
    trail["type"] = "paragraph";
    trail["content"] = Json{{"text", ""}};
    blocks[canvasId] = std::move(canvasBlock);
    blocks[trailId] = std::move(trail);
    root.push_back(canvasId);
    root.push_back(trailId);
    doc["root"] = std::move(root);
    doc["blocks"] = std::move(blocks);
    document["doc"] = std::move(doc);
    // Looked up only now, because adding "doc" to an ordered_json can move its other members. The
    // time is in milliseconds and does not follow stampMicros.
    if (const auto meta = document.find("meta"); meta != document.end() && meta->is_object())
        (*meta)["updated_at"] = QDateTime::currentMSecsSinceEpoch();
    return {fromStd(canvasId), replaced};
}

} // namespace zd

namespace zd {

int makeGeneratedCanvasSafe(Json &canvasData) {
    int turned = 0;
    if (const auto nodes = canvasData.find("nodes"); nodes != canvasData.end() && nodes->is_array()) {
        for (Json &node : *nodes) {
            if (!node.is_object() || node.value("type", std::string()) != "web_embed")
                continue;
            const auto url = node.find("url");
            if (url != node.end() && isAllowedWebEmbedUrl(*url))
                continue;
            // Copied out before the erase that destroys the original; a title that is not a string
            // becomes an empty text.
            const Json title = node.value("embed_title", Json(""));
            node.erase("url");
            node.erase("embed_title");
            node["type"] = "text";
            node["text"] = title.is_string() ? title : Json("");
            ++turned;
        }
    }
    // Has to come last: the titles just moved into "text" are cleaned here, and no remaining embed
    // is refused.
    sanitizeInjectedCanvasInPlace(canvasData);
    return turned;
}

} // namespace zd
