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
#include <vector>

namespace zd {

using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;
struct DraftSpanArrays;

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
    static void sanitizeCaptionOrphanage(NodeList &nodes, const QHash<QString, const Json *> &rawRecords, bool fromUndoSnapshot);
    void attachRawBlockPassthrough(NodeList &nodes, const QHash<QString, const Json *> &rawRecords) const;
    static AttributionPtr headingBodyAttrForLevel(int level);
    static Json normalizeLegacyInlineMathDollarInBlocks(const QString &text, const Json &spans);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
