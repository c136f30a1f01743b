// The steps of copying blocks between notes: a copied record trimmed to the selection, the
// resource references rewritten for the note they land in, the clipboard text of an internal
// resource and the blocks of resources this note cannot read dropped.
#include "core/editor/block_transfer.h"

#include "core/editor/resource_blocks.h"
#include "utils/json_util.h"

#include <QUrl>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

using namespace folivane;

// Trims the record in place. b is the block's own index, f and l are those of the first and last
// selected blocks, and ps and pe are the positions in those two. Blocks between them keep their
// full text.
void BlockTransfer::trimDraftBlockToSelectionRange(Json &r, int b, int f, int l, const DocumentPosition &ps,
                                                       const DocumentPosition &pe) {
    if (!r.is_object() || !r.contains("content") || !r["content"].is_object() || !r["content"].contains("text"))
        return;
    Json &content = r["content"];
    const QString t = content["text"].is_string() ? fromStd(content["text"].get<std::string>()) : QString();
    const int n = int(t.size());
    if (n == 0)
        return;
    // A position that is not a text position takes the whole side: 0 at the start, n at the end.
    // Clamping keeps an offset beyond the text from reaching mid().
    const int s = b == f ? (ps.nodePosition().isText() ? std::clamp(ps.nodePosition().asText().offset(), 0, n) : 0) : 0;
    const int e = b == l ? (pe.nodePosition().isText() ? std::clamp(pe.nodePosition().asText().offset(), 0, n) : n) : n;
    // The record stays as it is when the range covers the full text or holds no characters.
    if (!((s > 0 || e < n) && s < e))
        return;
    content["text"] = toStd(t.mid(s, e - s));
    if (content.contains("spans") && content["spans"].is_array()) {
        Json out = Json::array();
        for (const Json &span : content["spans"]) {
            if (!span.is_object())
                continue;
            const int a = span.contains("start") && span["start"].is_number_integer() ? span["start"].get<int>() : 0;
            const int z = span.contains("end") && span["end"].is_number_integer() ? span["end"].get<int>() : 0;
            // Span ends are inclusive, unlike e, hence the differing comparisons. Cutting "Hello
            // world" to 6..11 leaves "world", and a span 4..8 becomes 0..2, which covers "wor".
            if (z < s || a >= e)
                continue;
            Json copy = span;
            copy["start"] = a < s ? 0 : a - s;
            copy["end"] = z < e ? z - s : e - s - 1;
            // A span whose end lies before its start is dropped instead of being written back.
            if (copy["end"].get<int>() >= copy["start"].get<int>())
                out.push_back(copy);
        }
        content["spans"] = out;
    }
}

void BlockTransfer::dropUnavailableResourceBlocks(std::shared_ptr<Json> document, const QSet<QString> &readable,
                                                       std::function<void(int)> done) {
    // The test holds a plain pointer to this object, so the transfer must outlive checks that
    // answer later. With no resourceReadableInCurrentNote set, a reference that is asked about is
    // answered at once as unreadable.
    ResourceReadableTest test = [this](const QString &ref, std::function<void(bool)> answer) {
        if (!resourceReadableInCurrentNote) {
            answer(false);
            return;
        }
        resourceReadableInCurrentNote(ref, std::move(answer));
    };
    pruneUnavailableResourceBlocks(std::move(document), test, readable, std::move(done));
}

void BlockTransfer::rewriteResourceUrlsInDraftDoc(Json &document, const QHash<QString, QString> &map) {
    if (!document.is_object() || !document.contains("blocks") || !document["blocks"].is_object())
        return;
    auto lookup = [&](const QString &id) -> std::optional<QString> {
        const QString att = QStringLiteral("att://") + encodeUriComponent(id);
        if (map.contains(att))
            return map.value(att);
        if (map.contains(id))
            return map.value(id);
        return std::nullopt;
    };
    for (auto &[key, block] : document["blocks"].items()) {
        (void)key;
        if (!block.is_object() || !block.contains("type") || !block["type"].is_string())
            continue;
        const std::string type = block["type"].get<std::string>();
        if (type == "image" && block.contains("content") && block["content"].is_object()) {
            Json &c = block["content"];
            if (c.contains("resource_id") && c["resource_id"].is_string() && !c["resource_id"].get<std::string>().empty()) {
                if (const auto v = lookup(fromStd(c["resource_id"].get<std::string>()))) {
                    c["url"] = toStd(*v);
                    if (v->startsWith(QStringLiteral("att://")))
                        c["resource_id"] = toStd(QUrl::fromPercentEncoding(v->mid(6).toUtf8()));
                    // Skips the url lookup below, which would otherwise map the freshly written
                    // url a second time if it is a key too.
                    continue;
                }
            }
            // Reached when the image has no resource_id or the map does not know it; the url must
            // then equal a key exactly.
            if (c.contains("url") && c["url"].is_string()) {
                const QString url = fromStd(c["url"].get<std::string>());
                if (map.contains(url))
                    c["url"] = toStd(map.value(url));
            }
        } else if (type == "asset" && block.contains("attrs") && block["attrs"].is_object()) {
            Json &a = block["attrs"];
            if (a.contains("resource_id") && a["resource_id"].is_string() && !a["resource_id"].get<std::string>().empty())
                if (const auto v = lookup(fromStd(a["resource_id"].get<std::string>())); v && v->startsWith(QStringLiteral("att://")))
                    a["resource_id"] = toStd(*v);
        }
    }
}

std::optional<QString> BlockTransfer::encodeInternalResourceClipboardText(const std::optional<QString> &name,
                                                                               const QString &reference) {
    const QString ref = reference.trimmed();
    if (ref.isEmpty())
        return std::nullopt;
    const QString n = name.value_or(QString()).trimmed();
    if (n.isEmpty())
        return ref;
    if (ref.startsWith(QStringLiteral("att://")) || ref.startsWith(QStringLiteral("attachment://")))
        return ref + QStringLiteral("@@") + encodeUriComponent(n);
    return ref;
}

} // namespace zd
