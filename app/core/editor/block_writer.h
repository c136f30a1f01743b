#pragma once
// The block writer of a rich editor: one document node to one block record of the draft
// payload, with the placeholder, prefix and label trims its text records take and the raw
// keys a block read from a newer payload passes through. The state owns it and lends it the
// document and the blocks removed in this session.
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"

#include "folivane/model/document_node.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

class BlockWriter {
public:
    explicit BlockWriter(RichDocEditorState &state) : m_state(state) {}
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // The block record of a node: a table's stored record, an opaque block's own, else the
    // core record with the raw keys passed through and the spatial attributes.
    std::optional<Json> serializeNodeToBlock(const DocumentNodePtr &node) const;
    // serializeNodeToBlock()'s record as the JSON text dumpJson() makes of it, with its type and
    // whether it is a trailing caret placeholder; the text of paragraphs, lists and tasks is
    // written as text without building its record.
    struct BlockText {
        QByteArray json;
        std::string type;
        bool caretPlaceholder = false;
    };
    std::optional<BlockText> serializeNodeToBlockText(const DocumentNodePtr &node) const;
    std::optional<Json> serializeNodeToBlockCore(const DocumentNodePtr &node) const;
    // With `content`, a content record made of the text alone is written there as text and
    // left null in the record.
    std::optional<Json> serializeNodeToBlockCore(const DocumentNodePtr &node, QByteArray *content) const;
    static Json mergeRawBlockPassthrough(const DocumentNodePtr &node, const Json &record);
    bool captionEmitsAsParagraph(const DocumentNodePtr &node) const;
    static std::optional<int> detectHeadingLevelFromAttr(const AttributedText &text);
    static Json stripEdgePlaceholderZwsp(const QString &text, const Json &spans);
    static Json stripEmptyBlockPlaceholder(const Json &textRecord);
    static Json trimAssetLabelEdgeBlanks(const Json &textRecord);
    static Json draftStripPrefixAndShiftSpans(int prefixLength, const Json &spans, const QString &text);

private:
    std::optional<Json> serializeParagraph(const std::shared_ptr<const folivane::ParagraphNode> &p,
                                           QByteArray *content = nullptr) const;
    Json sectionAttrsForWrite(const DocumentNodePtr &node) const;

    RichDocEditorState &m_state;
};

} // namespace zd
