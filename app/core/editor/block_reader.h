#pragma once
// The block reader of a rich editor: a draft payload back into document nodes, with the
// caption and raw-record passes the read blocks take and the legacy inline-math repair of
// their text. The state owns it and lends it the block writer and the Markdown reader.
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"

#include "folivane/model/document_node.h"

#include <QHash>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;
struct DraftSpanArrays;

// The records a read took in, by node id, in the order it read them. The nodes built from them
// come in that same order, so a lookup mostly finds its record at a cursor; the table of all
// of them is made only for the first lookup out of that order (a long note of plain blocks
// then costs no table of its ids). Ids are unique: a payload's blocks are keyed by them.
class RecordsById {
public:
    void reserve(size_t count) { m_order.reserve(count); }
    void insert(const QString &id, const Json *record) { m_order.emplace_back(id, record); }
    // The record of `id`, or null.
    const Json *find(const QString &id) const;
    // Lookups in the read's order start again from its first record.
    void rewind() const { m_cursor = 0; }

private:
    std::vector<std::pair<QString, const Json *>> m_order;
    mutable size_t m_cursor = 0;
    mutable std::optional<QHash<QString, size_t>> m_byId;
};

class BlockReader {
public:
    explicit BlockReader(RichDocEditorState &state) : m_state(state) {}
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    std::optional<NodeList> tryBuildParagraphNodesFromBlocksV1Sub(const QString &payload, bool clearReminders = true,
                                                                  bool fromUndoSnapshot = false);
    // `spanArrays`: the span arrays a payload read by readDraftJsonText() stands for.
    std::optional<NodeList> tryBuildParagraphNodesFromBlocksV1SubFromMap(const Json &payload, bool clearReminders = true,
                                                                         bool fromUndoSnapshot = false,
                                                                         const DraftSpanArrays *spanArrays = nullptr);
    static void sanitizeCaptionOrphanage(NodeList &nodes, const RecordsById &rawRecords, bool fromUndoSnapshot);
    void attachRawBlockPassthrough(NodeList &nodes, const RecordsById &rawRecords) const;
    static AttributionPtr headingBodyAttrForLevel(int level);
    static Json normalizeLegacyInlineMathDollarInBlocks(const QString &text, const Json &spans);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
