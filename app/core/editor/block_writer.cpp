// One document node to one block record of the draft payload.
#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/json_util.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

Json str(const QString &s) { return toStd(s); }

std::optional<QString> metaString(const DocumentNodePtr &n, const QString &key) {
    const QVariant v = n->getMetadataValue(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

bool metaIsNumber(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool metaIsInteger(const QVariant &v) { return metaIsNumber(v) && v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float; }

std::optional<QString> alignOf(const DocumentNodePtr &n) {
    auto a = metaString(n, QStringLiteral("textAlign"));
    if (a && *a != QStringLiteral("left"))
        return a;
    return std::nullopt;
}

std::optional<QString> mathAlignToStore(const DocumentNodePtr &n) {
    auto a = metaString(n, QStringLiteral("textAlign"));
    if (a && (*a == QStringLiteral("left") || *a == QStringLiteral("right")))
        return a;
    return std::nullopt;
}

Json metaJsonObject(const QVariant &v) {
    if (const Json *j = variantJson(v))
        return j->is_object() ? *j : Json::object();
    if (v.metaType().id() == QMetaType::QVariantMap)
        return variantToJson(v);
    return Json::object();
}

void addReminderKeys(Json &attrs, const QString &id) {
    if (auto r = qxGetTaskReminder(id)) {
        if (r->dueDateMs)
            attrs["dueDateMs"] = *r->dueDateMs;
        if (r->reminderMinutesBefore)
            attrs["reminderMinutesBefore"] = *r->reminderMinutesBefore;
    }
}

Json block(const QString &id, const char *type) {
    Json b = Json::object();
    b["id"] = str(id);
    b["type"] = type;
    return b;
}

Json objectSpansOnly(const Json &textRecord) {
    Json out = textRecord;
    Json spans = Json::array();
    if (textRecord.contains("spans") && textRecord["spans"].is_array())
        for (const Json &s : textRecord["spans"])
            if (s.is_object())
                spans.push_back(s);
    out["spans"] = spans;
    return out;
}

QString recordText(const Json &rec) {
    auto it = rec.find("text");
    return (it != rec.end() && it->is_string()) ? fromStd(it->get<std::string>()) : QString();
}

Json recordSpans(const Json &rec) {
    auto it = rec.find("spans");
    return (it != rec.end() && it->is_array()) ? *it : Json::array();
}

bool spatialIsFollow(const QVariant &spatial) {
    const Json *j = variantJson(spatial);
    return j && j->is_object() && j->contains("follow") && (*j)["follow"].is_boolean() && (*j)["follow"].get<bool>();
}

} // namespace

std::optional<int> RichDocEditorState::detectHeadingLevelFromAttr(const AttributedText &text) {
    if (text.isEmpty())
        return std::nullopt;
    static const std::array<AttributionPtr, 6> bodies = [] {
        std::array<AttributionPtr, 6> a;
        for (int level = 1; level <= 6; ++level)
            a[size_t(level - 1)] = headingBodyAttrForLevel(level);
        return a;
    }();
    for (int level = 1; level <= 6; ++level)
        if (qxHasAttributionMarker(text, bodies[size_t(level - 1)]))
            return level;
    return std::nullopt;
}

Json RichDocEditorState::stripEdgePlaceholderZwsp(const QString &t, const Json &spans) {
    const int n = int(t.size());
    const QChar z(kZwsp);
    if (n < 2 || (t.at(0) != z && t.at(n - 1) != z))
        return Json{{"text", str(t)}, {"spans", spans}};
    if (n == 2 && t.at(0) == z && t.at(1) == z)
        return Json{{"text", str(QString(z))}, {"spans", Json::array()}};
    const int a = t.at(0) == z ? 1 : 0;
    const int b = t.at(n - 1) == z ? n - 1 : n;
    Json out = Json::array();
    if (spans.is_array())
        for (const Json &s : spans) {
            if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
                !s["end"].is_number_integer())
                continue;
            const qint64 ne = std::min<qint64>(s["end"].get<qint64>(), b - 1) - a;
            const qint64 ns = std::max<qint64>(s["start"].get<qint64>(), a) - a;
            if (ne < ns)
                continue;
            Json c = s;
            c["start"] = ns;
            c["end"] = ne;
            out.push_back(c);
        }
    return Json{{"text", str(t.mid(a, b - a))}, {"spans", out}};
}

Json RichDocEditorState::stripEmptyBlockPlaceholder(const Json &rec) {
    if (recordText(rec) == QString(QChar(kZwsp)))
        return Json{{"text", ""}, {"spans", Json::array()}};
    return rec;
}

Json RichDocEditorState::trimAssetLabelEdgeBlanks(const Json &rec) {
    auto it = rec.find("text");
    if (it == rec.end() || !it->is_string())
        return rec;
    const QString t = fromStd(it->get<std::string>());
    const int n = int(t.size());
    if (n == 0)
        return rec;
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    int i = 0;
    while (i < n && blank(t.at(i)))
        ++i;
    int c = n;
    while (c > i && blank(t.at(c - 1)))
        --c;
    if (i == 0 && c == n)
        return rec;
    Json out = Json::array();
    for (const Json &s : recordSpans(rec)) {
        if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
            !s["end"].is_number_integer())
            continue;
        const qint64 end = s["end"].get<qint64>();
        const qint64 ne = (end < c ? end : c - 1) - i;
        const qint64 ns = std::max<qint64>(s["start"].get<qint64>(), i) - i;
        if (ne < ns)
            continue;
        Json cp = s;
        cp["start"] = ns;
        cp["end"] = ne;
        out.push_back(cp);
    }
    return Json{{"text", str(t.mid(i, c - i))}, {"spans", out}};
}

Json RichDocEditorState::draftStripPrefixAndShiftSpans(int p, const Json &spans, const QString &t) {
    if (p <= 0)
        return Json{{"text", str(t)}, {"spans", spans}};
    if (t.isEmpty())
        return Json{{"text", ""}, {"spans", Json::array()}};
    const QString rest = p >= t.size() ? QString() : t.mid(p);
    const qint64 m = rest.size();
    Json out = Json::array();
    if (spans.is_array())
        for (const Json &s : spans) {
            if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
                !s["end"].is_number_integer())
                continue;
            const qint64 end = s["end"].get<qint64>();
            if (end - p < 0)
                continue;
            const qint64 ns = std::max<qint64>(s["start"].get<qint64>() - p, 0);
            if (m == 0 || ns >= m)
                continue;
            const qint64 ne = std::clamp<qint64>(end - p, 0, m - 1);
            if (ne < ns)
                continue;
            Json c = s;
            c["start"] = ns;
            c["end"] = ne;
            out.push_back(c);
        }
    return Json{{"text", str(rest)}, {"spans", out}};
}

bool RichDocEditorState::captionEmitsAsParagraph(const DocumentNodePtr &node) const {
    const auto *p = dynamic_cast<const ParagraphNode *>(node.get());
    if (!p || p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("image_caption"))
        return false;
    auto *doc = tryGetDocumentOrNull();
    if (!doc || doc->getNodeById(p->id()).get() != node.get())
        return false;
    const QString &t = p->text().text();
    const bool empty = t.isEmpty() || t == QString(QChar(kZwsp));
    const auto before = doc->getNodeBeforeById(p->id());
    const bool demoted = empty || !nodeAs<ImageNode>(before);
    if (!demoted)
        return false;
    if (!empty)
        return true;
    return !spatialIsFollow(p->getMetadataValue(QStringLiteral("qxSpatial")));
}

Json RichDocEditorState::sectionAttrsForWrite(const DocumentNodePtr &node) const {
    Json attrs = metaJsonObject(node->getMetadataValue(QStringLiteral("sectionAttrs")));
    if (attrs.contains("children") && attrs["children"].is_array()) {
        Json kept = Json::array();
        QSet<QString> members;
        for (const Json &c : attrs["children"])
            if (c.is_string()) {
                const QString id = fromStd(c.get<std::string>());
                if (m_document && m_document->getNodeById(id)) {
                    kept.push_back(c);
                    members.insert(id);
                }
            }
        attrs["children"] = kept;
        if (attrs.contains("edges") && attrs["edges"].is_array()) {
            Json edges = Json::array();
            for (const Json &e : attrs["edges"]) {
                bool keep = true;
                if (e.is_object())
                    for (const char *k : {"from", "to", "source", "target"})
                        if (e.contains(k) && e[k].is_string() && !members.contains(fromStd(e[k].get<std::string>())))
                            keep = false;
                if (keep)
                    edges.push_back(e);
            }
            attrs["edges"] = edges;
        }
    }
    return attrs;
}

std::optional<Json> RichDocEditorState::serializeNodeToBlock(const DocumentNodePtr &node) const {
    if (!node || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return std::nullopt;
    if (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("opaque")) {
        const Json *j = variantJson(node->getMetadataValue(QStringLiteral("opaqueBlock")));
        if (j && j->is_object())
            return *j;
        return std::nullopt;
    }
    auto core = serializeNodeToBlockCore(node);
    if (!core)
        return std::nullopt;
    // A block without raw pass-through keys is the record itself, moved rather than copied.
    Json rec = variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawAttrs"))) ||
                       variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawBlockExtras")))
                   ? mergeRawBlockPassthrough(node, *core)
                   : std::move(*core);
    const QVariant spatial = node->getMetadataValue(QStringLiteral("qxSpatial"));
    const bool tomb = isSpatialTombstone(spatial);
    if (tomb || variantIsJsonObject(spatial)) {
        Json attrs = (rec.contains("attrs") && rec["attrs"].is_object()) ? rec["attrs"] : Json::object();
        attrs["spatial"] = tomb ? Json(nullptr) : metaJsonObject(spatial);
        rec["attrs"] = attrs;
    }
    return rec;
}

Json RichDocEditorState::mergeRawBlockPassthrough(const DocumentNodePtr &node, const Json &record) {
    const QVariant rawAttrsV = node->getMetadataValue(QStringLiteral("_rawAttrs"));
    const QVariant extrasV = node->getMetadataValue(QStringLiteral("_rawBlockExtras"));
    const bool attrsObj = variantIsJsonObject(rawAttrsV), extrasObj = variantIsJsonObject(extrasV);
    if (!attrsObj && !extrasObj)
        return record;
    Json out = extrasObj ? metaJsonObject(extrasV) : Json::object();
    for (auto it = record.begin(); it != record.end(); ++it)
        out[it.key()] = it.value();
    if (attrsObj) {
        const Json raw = metaJsonObject(rawAttrsV);
        if (!raw.empty()) {
            Json attrs = raw;
            if (record.contains("attrs") && record["attrs"].is_object())
                for (auto it = record["attrs"].begin(); it != record["attrs"].end(); ++it)
                    attrs[it.key()] = it.value();
            out["attrs"] = attrs;
        }
    }
    return out;
}

std::optional<Json> RichDocEditorState::serializeNodeToBlockCore(const DocumentNodePtr &node) const {
    if (!node || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return std::nullopt;
    const QString id = node->id();
    if (auto t = nodeAs<TaskNode>(node)) {
        Json b = block(id, "todo_item");
        Json attrs = Json::object();
        attrs["checked"] = t->isComplete();
        attrs["indent"] = t->indent();
        addReminderKeys(attrs, id);
        b["attrs"] = attrs;
        b["content"] = objectSpansOnly(draftAttributedTextToTextAndSpans(t->text()));
        return b;
    }
    if (auto l = nodeAs<ListItemNode>(node)) {
        Json b = block(id, "list_item");
        Json attrs = Json::object();
        attrs["list_type"] = l->type() == ListItemType::ordered ? "ordered" : "unordered";
        attrs["number"] = 1;
        attrs["indent"] = l->indent();
        if (auto sn = qxGetListStartNumber(id))
            attrs["start_number"] = *sn;
        b["attrs"] = attrs;
        b["content"] = objectSpansOnly(draftAttributedTextToTextAndSpans(l->text()));
        return b;
    }
    if (auto img = nodeAs<ImageNode>(node)) {
        Json b = block(id, "image");
        Json content = Json::object();
        QString rid;
        const QString url = img->imageUrl();
        if (url.startsWith(QStringLiteral("att://")))
            rid = QUrl::fromPercentEncoding(url.mid(6).toUtf8());
        else if (url.startsWith(QStringLiteral("attachment://")))
            rid = QUrl::fromPercentEncoding(url.mid(13).toUtf8());
        else if (auto m = metaString(node, QStringLiteral("resource_id")))
            rid = *m;
        if (!rid.isEmpty())
            content["resource_id"] = str(rid);
        content["url"] = str(url);
        content["alt"] = str(img->altText());
        b["content"] = content;
        Json attrs = Json::object();
        for (const char *k : {"width", "align"}) {
            const QVariant v = node->getMetadataValue(QString::fromLatin1(k));
            if (v.isValid() && !v.isNull())
                attrs[k] = variantToJson(v);
        }
        b["attrs"] = attrs;
        return b;
    }
    if (auto tbl = nodeAs<QXTableNode>(node)) {
        Json b = block(id, "table");
        Json content = Json::object();
        content["rows"] = tbl->rowCount();
        content["cols"] = tbl->colCount();
        Json cells = Json::array();
        for (int r = 0; r < tbl->rowCount(); ++r) {
            Json row = Json::array();
            for (int c = 0; c < tbl->colCount(); ++c) {
                Json cell = draftAttributedTextToTextAndSpans(tbl->cell(r, c));
                const QString image = tbl->cellImage(r, c);
                if (!image.isEmpty()) {
                    cell["type"] = "asset";
                    cell["resource_id"] = str(image);
                }
                row.push_back(cell);
            }
            cells.push_back(row);
        }
        content["cells"] = cells;
        b["content"] = content;
        Json attrs = Json::object();
        const QVariantMap meta = tbl->metadata();
        for (const char *k : {"columnWidths", "rowHeights", "mergedCells"}) {
            const QVariant v = meta.value(QString::fromLatin1(k));
            if (v.isValid() && !v.isNull())
                attrs[k] = variantToJson(v);
        }
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            const QString &k = it.key();
            if (k == QStringLiteral("columnWidths") || k == QStringLiteral("rowHeights") ||
                k == QStringLiteral("mergedCells") || k == QStringLiteral("blockType") || k == QStringLiteral("spatial") ||
                k.startsWith(QStringLiteral("qx")) || k.startsWith(QLatin1Char('_')))
                continue;
            attrs[toStd(k)] = variantToJson(it.value());
        }
        if (!attrs.empty())
            b["attrs"] = attrs;
        return b;
    }
    if (auto col = nodeAs<QXCollapsibleBlockNode>(node)) {
        Json b = block(id, "collapsible");
        Json content = Json::object();
        content["title"] = draftAttributedTextToTextAndSpans(col->titleText());
        content["body"] = draftAttributedTextToTextAndSpans(col->contentText());
        b["content"] = content;
        b["attrs"] = Json{{"expanded", col->isExpanded()}};
        return b;
    }
    if (auto p = nodeAs<ParagraphNode>(node))
        return serializeParagraph(p);
    return std::nullopt;
}

std::optional<Json> RichDocEditorState::serializeParagraph(const std::shared_ptr<const ParagraphNode> &p) const {
    const QString id = p->id();
    const AttributedText &text = p->text();
    const Json vis = paragraphToVisibleTextAndSpans(text);
    const QString T = recordText(vis);
    const Json S = recordSpans(vis);
    const QString qxType = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
    const QString bt = p->blockType();
    auto kindIs = [&](const char *blockType, const char *qx) {
        return bt == QLatin1String(blockType) || (qx && qxType == QLatin1String(qx));
    };
    auto withContent = [](Json b, const Json &content) {
        b["content"] = content;
        return b;
    };
    auto align = alignOf(p);

    // 1. heading
    std::optional<int> level = detectHeadingLevelFromAttr(text);
    if (!level) {
        const QVariant hl = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
        if (metaIsNumber(hl))
            level = metaIsInteger(hl) ? int(hl.toLongLong()) : int(std::trunc(hl.toDouble()));
    }
    if (level) {
        Json b = block(id, "heading");
        Json attrs = Json::object();
        attrs["level"] = *level;
        if (align)
            attrs["align"] = str(*align);
        b["attrs"] = attrs;
        return withContent(b, Json{{"text", str(T)}, {"spans", S}});
    }
    // 2, 3. line attribution markers of older content
    const QString plain = plainText(text);
    if (!plain.isEmpty()) {
        const bool checked = qxHasAttributionMarker(text, named(QStringLiteral("todo_checked")));
        if (checked || qxHasAttributionMarker(text, named(QStringLiteral("todo_unchecked")))) {
            Json b = block(id, "todo_item");
            Json attrs = Json::object();
            attrs["indent"] = "";
            attrs["checked"] = checked;
            addReminderKeys(attrs, id);
            b["attrs"] = attrs;
            return withContent(b, Json{{"text", str(T)}, {"spans", S}});
        }
        if (qxHasAttributionMarker(text, named(QStringLiteral("list_ul")))) {
            Json b = block(id, "list_item");
            b["attrs"] = Json{{"list_type", "unordered"}, {"indent", ""}};
            return withContent(b, Json{{"text", str(T)}, {"spans", S}});
        }
        if (qxHasAttributionMarker(text, named(QStringLiteral("list_ol")))) {
            Json b = block(id, "list_item");
            Json attrs = Json::object();
            attrs["list_type"] = "ordered";
            attrs["number"] = 1;
            attrs["indent"] = "";
            b["attrs"] = attrs;
            return withContent(b, Json{{"text", str(T)}, {"spans", S}});
        }
    }
    // 4. legacy prefixes
    {
        static const QRegularExpression boxRe(QStringLiteral("^(\\s*)(\\x{2610}|\\x{2611})\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression bulletRe(QStringLiteral("^(\\s*)\\x{2022}\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression numRe(QStringLiteral("^(\\s*)([0-9]+)\\)\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        // Each pattern needs a character most paragraphs lack; a match costs an allocation.
        const bool maybeBox = plain.contains(QChar(0x2610)) || plain.contains(QChar(0x2611));
        const bool maybeBullet = plain.contains(QChar(0x2022));
        const bool maybeNumber = plain.contains(QLatin1Char(')'));
        if (auto m = maybeBox ? boxRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            Json b = block(id, "todo_item");
            Json attrs = Json::object();
            attrs["indent"] = str(m.captured(1));
            attrs["checked"] = m.captured(2) == QStringLiteral("\u2611");
            b["attrs"] = attrs;
            return withContent(b, draftStripPrefixAndShiftSpans(int(m.captured(1).size()) + 2, S, T));
        }
        if (auto m = maybeBullet ? bulletRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            Json b = block(id, "list_item");
            b["attrs"] = Json{{"list_type", "unordered"}, {"indent", str(m.captured(1))}};
            return withContent(b, draftStripPrefixAndShiftSpans(int(m.captured(1).size()) + 2, S, T));
        }
        if (auto m = maybeNumber ? numRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            bool ok = false;
            qint64 number = m.captured(2).toLongLong(&ok);
            if (!ok)
                number = 1;
            Json b = block(id, "list_item");
            Json attrs = Json::object();
            attrs["list_type"] = "ordered";
            attrs["number"] = number;
            attrs["indent"] = str(m.captured(1));
            b["attrs"] = attrs;
            const int prefix = int(m.captured(1).size() + m.captured(2).size()) + 2;
            return withContent(b, draftStripPrefixAndShiftSpans(prefix, S, T));
        }
    }
    // 5. code block
    bool codeSpan = false;
    if (!T.isEmpty())
        for (const auto &s : text.spans())
            if (isNamed(s.attribution, QStringLiteral("code_block")) && s.start <= int(T.size()) - 1) {
                codeSpan = true;
                break;
            }
    if (kindIs("code_block", "code_block") || codeSpan) {
        Json b = block(id, "code_block");
        b["content"] = Json{{"text", T == QString(QChar(kZwsp)) ? std::string() : toStd(T)}, {"spans", Json::array()}};
        Json attrs = Json::object();
        if (auto lang = metaString(p, QStringLiteral("language")); lang && !lang->trimmed().isEmpty())
            attrs["language"] = str(lang->trimmed());
        b["attrs"] = attrs;
        return b;
    }
    const Json codec = draftAttributedTextToTextAndSpans(text);
    // 6. asset
    if (kindIs("asset_block", "asset")) {
        Json b = block(id, "asset");
        b["content"] = trimAssetLabelEdgeBlanks(stripEmptyBlockPlaceholder(codec));
        Json attrs = Json::object();
        attrs["resource_id"] = str(metaString(p, QStringLiteral("resource_id")).value_or(QString()));
        attrs["mime"] = str(metaString(p, QStringLiteral("mime")).value_or(QString()));
        const QVariant size = p->getMetadataValue(QStringLiteral("size_bytes"));
        if (metaIsNumber(size))
            attrs["size_bytes"] = metaIsInteger(size) ? size.toLongLong() : qint64(std::trunc(size.toDouble()));
        b["attrs"] = attrs;
        return b;
    }
    // 7. math block
    if (kindIs("math_block", "math_block")) {
        Json b = block(id, "math_block");
        b["content"] = stripEmptyBlockPlaceholder(codec);
        Json attrs = Json::object();
        if (auto a = mathAlignToStore(p))
            attrs["align"] = str(*a);
        b["attrs"] = attrs;
        return b;
    }
    // 8. diagram
    if (kindIs("diagram", "diagram")) {
        Json b = block(id, "diagram");
        b["content"] = stripEmptyBlockPlaceholder(codec);
        Json attrs = Json::object();
        attrs["language"] = str(metaString(p, QStringLiteral("diagramLanguage")).value_or(QStringLiteral("mermaid")));
        const QVariant opts = p->getMetadataValue(QStringLiteral("diagramOptions"));
        if (variantIsJsonObject(opts))
            attrs["options"] = metaJsonObject(opts);
        const QVariant w = p->getMetadataValue(QStringLiteral("diagramWidth"));
        if (metaIsNumber(w))
            attrs["displayWidth"] = variantToJson(w);
        const QVariant rw = p->getMetadataValue(QStringLiteral("diagramRenderWidth"));
        if (metaIsNumber(rw))
            attrs["renderWidth"] = variantToJson(rw);
        if (auto a = metaString(p, QStringLiteral("diagramAlign")); a && *a != QStringLiteral("center"))
            attrs["align"] = str(*a);
        b["attrs"] = attrs;
        return b;
    }
    // 9. block reference
    if (kindIs("ref_block", "ref_block")) {
        Json b = block(id, "ref_block");
        b["content"] = stripEmptyBlockPlaceholder(codec);
        Json attrs = Json::object();
        for (const char *k : {"ref_id", "ref_mode", "target_note_id", "target_block_id", "ref_preview", "target_title"})
            if (auto v = metaString(p, QString::fromLatin1(k)))
                attrs[k] = str(*v);
        b["attrs"] = attrs;
        return b;
    }
    // 10. atomic kinds
    if (qxType == QStringLiteral("canvas") || qxType == QStringLiteral("deck")) {
        const bool canvas = qxType == QStringLiteral("canvas");
        Json b = block(id, canvas ? "canvas" : "deck");
        Json content = Json::object();
        const QVariant data = p->getMetadataValue(canvas ? QStringLiteral("canvasData") : QStringLiteral("deckData"));
        if (variantIsJsonObject(data))
            content[canvas ? "canvas_data" : "deck_data"] = metaJsonObject(data);
        b["content"] = content;
        return b;
    }
    if (qxType == QStringLiteral("spatial_section")) {
        Json b = block(id, "spatial_section");
        b["content"] = Json::object();
        b["attrs"] = sectionAttrsForWrite(p);
        return b;
    }
    if (qxType == QStringLiteral("ink_canvas")) {
        Json b = block(id, "ink_canvas");
        b["content"] = Json::object();
        b["attrs"] = metaJsonObject(p->getMetadataValue(QStringLiteral("qxInkCanvasAttrs")));
        return b;
    }
    // 11. image caption
    if (qxType == QStringLiteral("image_caption") && !captionEmitsAsParagraph(p)) {
        Json b = block(id, "image_caption");
        b["content"] = codec;
        b["attrs"] = Json{{"for_node_id", str(metaString(p, QStringLiteral("_captionFor")).value_or(QString()))}};
        return b;
    }
    // 12. horizontal rule
    {
        const bool emptyText = text.isEmpty() || text.text() == QString(QChar(kZwsp));
        if (qxType == QStringLiteral("hr") ||
            (!emptyText && qxHasAttributionInRange(text, named(QStringLiteral("hr_line")), 0))) {
            Json b = block(id, "hr");
            b["content"] = Json::object();
            b["attrs"] = Json::object();
            return b;
        }
    }
    // 13. quote
    if (bt == QStringLiteral("blockquote")) {
        Json b = block(id, "blockquote");
        b["content"] = stripEmptyBlockPlaceholder(Json{{"text", str(T)}, {"spans", S}});
        if (align)
            b["attrs"] = Json{{"align", str(*align)}};
        return b;
    }
    // 14. embed
    if (auto target = metaString(p, QStringLiteral("embedTarget")); target && !target->isEmpty()) {
        Json b = block(id, "embed");
        b["attrs"] = Json{{"target", str(*target)}};
        b["content"] = Json::object();
        return b;
    }
    // 15. paragraph
    Json b = block(id, "paragraph");
    bool onlyPlainKeys = true;
    for (const QString &k : p->metadata().keys())
        if (k != QStringLiteral("blockType") && k != QStringLiteral("textAlign"))
            onlyPlainKeys = false;
    b["content"] = onlyPlainKeys ? stripEdgePlaceholderZwsp(T, S) : Json{{"text", str(T)}, {"spans", S}};
    if (align)
        b["attrs"] = Json{{"align", str(*align)}};
    return b;
}

} // namespace zd
