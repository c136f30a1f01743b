// The AI chat's side of canvas blocks: the labels of the canvas it may refer to ("e_0", ...)
// and the nodes and edges it made, merged into a canvas block on a grid with the palette's
// colours, the busiest node as a hexagon hub, and the canvas asked to lay itself out again.
#include "core/embedded/embedded_block_editing.h"

#include "core/canvas/canvas_data.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// The same key is written as a literal by insertCanvasBlock and onCanvasDataChanged in
// embedded_block_editing.cpp, so the spellings have to stay equal.
const QString kCanvasDataKey = QStringLiteral("canvasData");

// A canvas is a paragraph with the canvas type and a JSON object as its data. Callers rely on the
// last part when they dereference variantJson without a test of their own.
bool isCanvasBlock(const DocumentNodePtr &node) {
    const auto p = nodeAs<ParagraphNode>(node);
    if (!p || p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("canvas"))
        return false;
    const Json *data = variantJson(p->getMetadataValue(kCanvasDataKey));
    return data && data->is_object();
}

// A JSON value as text: strings as they are, numbers and the rest as written, null as empty.
QString textOf(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

// A missing key, a null and a non-object all read as empty text. Numbers become text, so an id
// given as 3 matches one given as "3".
QString fieldText(const Json &object, const char *key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : textOf(*it);
}

// Returns a reference into the object, valid as long as the object is not changed. The shared
// empty array lets callers loop without a null check.
const Json &arrayOf(const Json &object, const char *key) {
    static const Json empty = Json::array();
    if (!object.is_object())
        return empty;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

// The existing nodes' texts in order, empty ones left out.
QStringList labelsOf(const Json &canvas) {
    QStringList labels;
    for (const Json &node : arrayOf(canvas, "nodes")) {
        const QString text = fieldText(node, "text");
        if (!text.isEmpty())
            labels << text;
    }
    return labels;
}

// The older key is read when the current one is missing or empty, so canvases stored with either
// spelling are understood.
QString edgeEnd(const Json &edge, const char *key, const char *legacyKey) {
    const QString end = fieldText(edge, key);
    return end.isEmpty() ? fieldText(edge, legacyKey) : end;
}

// Both tables are indexed modulo 8, so they must keep eight entries each. An edge takes the colour
// at the same index as the AI node it starts from.
const char *const kNodeColors[] = {"#D0DEF0", "#D0E8D0", "#F0E8D0", "#E0D0F0", "#F5D0D0", "#D0F0E8", "#F0DFC0", "#E8E0F0"};
const char *const kEdgeColors[] = {"#8AAED0", "#8AC8A0", "#C8B880", "#B0A0D0", "#D0A0A0", "#80C8B8", "#C8B090", "#B8B0D0"};

} // namespace

QStringList EmbeddedBlockEditing::getCanvasLabelsFromOutside() const {
    const auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return {};
    // The search ends at the first canvas in document order, even if it has no labels.
    for (const auto &node : doc->nodes())
        if (isCanvasBlock(node))
            return labelsOf(*variantJson(node->getMetadataValue(kCanvasDataKey)));
    return {};
}

// Picks or creates the target canvas, edits a copy of its data and stores the copy through
// onCanvasDataChanged. AI ids are first mapped to canvas ids, then nodes are added, then edges,
// since an edge needs both its ends in the map.
bool EmbeddedBlockEditing::addAiCanvasDataFromOutside(const Json &aiData) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.editor()) {
        qWarning().noquote() << QStringLiteral("[RichDocEditor] AI canvas data not added: no document");
        return false;
    }
    // The canvas holding the selection's extent, else the first one.
    const auto selection = m_state.caretGuards().getCurrentSelection();
    const DocumentNodePtr extentNode = selection ? doc->getNodeById(selection->extent().nodeId()) : nullptr;
    DocumentNodePtr target = extentNode && isCanvasBlock(extentNode) ? extentNode : nullptr;
    for (size_t i = 0; !target && i < size_t(doc->nodeCount()); ++i)
        if (isCanvasBlock(doc->getNodeAt(int(i))))
            target = doc->getNodeAt(int(i));
    if (!target) {
        // A new canvas block, an empty paragraph after it, in one edit.
        const QString blockId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString placeholderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QVariantMap metadata{{QStringLiteral("qxBlockType"), QStringLiteral("canvas")},
                                   {kCanvasDataKey, jsonVariant(CanvasData().toJson())}};
        // The new block goes right after the selection's block, or at the end without one: with
        // the caret in block 2 the canvas becomes block 3 and the empty paragraph block 4.
        const int index = extentNode ? doc->getNodeIndexById(extentNode->id()) + 1 : doc->nodeCount();
        EditRequests requests;
        requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(
            index, std::make_shared<ParagraphNode>(blockId, AttributedText(QString(QChar(kZwsp))), metadata)));
        requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(
            index + 1, std::make_shared<ParagraphNode>(placeholderId, AttributedText(QString(QChar(kZwsp))))));
        m_state.editor()->execute(requests);
        snapshot(QStringLiteral("aiInsertCanvasBlock"));
        dirty();
        m_state.rebuild();
        // The node is fetched again by its id, which also shows whether the insertion took effect.
        target = doc->getNodeById(blockId);
        if (!target)
            return false;
    }
    const Json &aiNodes = arrayOf(aiData, "nodes");
    if (aiNodes.empty())
        return false;
    // A copy: the node in the document keeps its old data until the finished canvas is stored at
    // the end, so the history snapshot taken there still holds the state before the merge.
    Json canvas = *variantJson(target->getMetadataValue(kCanvasDataKey));
    if (!canvas.contains("nodes") || !canvas["nodes"].is_array())
        canvas["nodes"] = Json::array();
    if (!canvas.contains("edges") || !canvas["edges"].is_array())
        canvas["edges"] = Json::array();
    // The factor leaves a thousand numbers per millisecond for the index added below. At 5 ms, t
    // is 5000: nodes become n_5000, n_5001 and edges e_6000, e_6001.
    const qint64 t = m_state.clock().nowMs() * 1000;
    const Json &aiEdges = arrayOf(aiData, "edges");

    // The hub: the AI id at the most edge ends, the first reached among equals.
    QHash<QString, int> ends;
    QString hub;
    int hubCount = 0;
    for (const Json &edge : aiEdges)
        for (const char *key : {"from", "to"}) {
            const QString id = fieldText(edge, key);
            const int count = ++ends[id];
            // The strict comparison keeps the id that got to a count first. For a-b and b-c, a
            // leads with 1, then b reaches 2 and becomes the hub.
            if (count > hubCount) {
                hubCount = count;
                hub = id;
            }
        }

    // "e_k" names the k-th label of this canvas: the first existing node with that text.
    QHash<QString, QString> mapped;
    const QStringList labels = labelsOf(canvas);
    // k counts labels, not nodes, as nodes without text are left out: for the texts "", "A", "B",
    // e_0 is the node "A".
    for (qsizetype k = 0; k < labels.size(); ++k)
        for (const Json &node : canvas["nodes"])
            if (fieldText(node, "text") == labels[k]) {
                mapped.insert(QStringLiteral("e_%1").arg(k), fieldText(node, "id"));
                break;
            }

    const Json noteRefs = aiData.is_object() && aiData.contains("noteRefs") && aiData["noteRefs"].is_object()
                              ? aiData["noteRefs"]
                              : Json::object();
    QHash<QString, int> aiIndex;
    for (size_t i = 0; i < aiNodes.size(); ++i) {
        const Json &aiNode = aiNodes[i];
        QString id = fieldText(aiNode, "id");
        // A node without an id goes by its position, so edges can name the third one as "2".
        if (id.isEmpty())
            id = QString::number(i);
        // Recorded before the skip below, so an edge from an existing node that the AI listed
        // again gets its colour too. A repeated id keeps its first position.
        if (!aiIndex.contains(id))
            aiIndex.insert(id, int(i));
        // Existing nodes named by label and repeated ids are not added again.
        if (mapped.contains(id))
            continue;
        const QString newId = QStringLiteral("n_%1").arg(t + qint64(i));
        mapped.insert(id, newId);
        // Four columns, 200 apart, with rows 150 apart. For i = 5 the integer division gives
        // column 1, row 1, so x = 200 and y = 150. A skipped node leaves its cell empty.
        Json node = {{"id", newId.toStdString()},
                     {"x", double((i % 4) * 200)},
                     {"y", double((i / 4) * 150)},
                     {"color", kNodeColors[i % 8]}};
        const auto ref = noteRefs.find(id.toStdString());
        // A note reference carries the note's id and title and gets no text field, so labelsOf
        // passes over it.
        if (ref != noteRefs.end() && ref->is_object()) {
            node["type"] = "note_ref";
            node["width"] = 180.0;
            node["height"] = 80.0;
            node["target_note_id"] = fieldText(*ref, "noteId").toStdString();
            node["target_title"] = fieldText(*ref, "title").toStdString();
            node["shape"] = "rounded";
        } else {
            // Applies to newly made text nodes. If the hub is an existing node it was skipped
            // above and keeps its size and shape.
            const bool isHub = !hub.isEmpty() && id == hub;
            node["type"] = "text";
            node["text"] = fieldText(aiNode, "label").toStdString();
            node["width"] = isHub ? 180.0 : 160.0;
            node["height"] = isHub ? 70.0 : 56.0;
            node["shape"] = isHub ? "hexagon" : (i % 2 == 1 ? "capsule" : "rounded");
        }
        canvas["nodes"].push_back(std::move(node));
    }

    // Edges: once per pair of ends, whichever way round.
    QSet<QString> pairs;
    // The separator keeps pairs apart that would otherwise join to the same text, such as "a" with
    // "bc" and "ab" with "c".
    auto pairKey = [](const QString &a, const QString &b) { return a + QChar(0x1F) + b; };
    for (const Json &edge : canvas["edges"]) {
        const QString from = edgeEnd(edge, "from", "from_node");
        const QString to = edgeEnd(edge, "to", "to_node");
        pairs.insert(pairKey(from, to));
        pairs.insert(pairKey(to, from));
    }
    for (size_t j = 0; j < aiEdges.size(); ++j) {
        const Json &edge = aiEdges[j];
        const QString fromAi = fieldText(edge, "from");
        const QString from = mapped.value(fromAi);
        const QString to = mapped.value(fieldText(edge, "to"));
        // An end that maps to no node drops the edge. Of a-b and b-a the first is kept, with its
        // direction.
        if (from.isEmpty() || to.isEmpty() || pairs.contains(pairKey(from, to)))
            continue;
        Json added = {{"id", QStringLiteral("e_%1").arg(t + qint64(j) + 1000).toStdString()},
                      {"from", from.toStdString()},
                      {"to", to.toStdString()},
                      {"label", fieldText(edge, "label").toStdString()}};
        // An edge from an existing node that is not in the AI's list is stored without a colour.
        if (aiIndex.contains(fromAi))
            added["color"] = kEdgeColors[aiIndex.value(fromAi) % 8];
        canvas["edges"].push_back(std::move(added));
        pairs.insert(pairKey(from, to));
        pairs.insert(pairKey(to, from));
    }
    // Has to be set before the call below, which stores the canvas as it is then.
    canvas["pending_auto_layout"] = true;
    // Takes the snapshot, marks the document dirty, rebuilds and emits the draft, so none of that
    // is repeated here.
    onCanvasDataChanged(target->id(), canvas);
    return true;
}

} // namespace zd
