#pragma once
// Merging a note changed elsewhere into a rich editor: the reload base kept of the open body,
// a three-way comparison of block records (base, open document, reloaded document) applied as
// one transaction, or a refusal after which the pane reloads in full. The state owns it and
// lends it the document and editor.
#include "core/editor/metadata_json.h"
#include "core/editor/reload_selection_anchor.h"

#include "folivane/model/document_node.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class ReloadInPlace {
public:
    explicit ReloadInPlace(RichDocEditorState &state) : m_state(state) {}
    ReloadInPlace(const ReloadInPlace &) = delete;
    ReloadInPlace &operator=(const ReloadInPlace &) = delete;

    bool reloadInPlaceEligibleNow() const;
    std::optional<ReloadBase> captureReloadBase(const Json *payload) const;
    std::optional<ReloadInPlaceResult> applyReloadInPlace(const Json &payload, const ReloadBase &base);
    std::optional<ReloadBase> serializeNodesById(const NodeList &nodes) const;
    std::optional<ReloadBase> snapshotBodyForReload() const;
    static bool isTrailingCaretParagraph(const DocumentNodePtr &node, const NodeList &nodes);
    void truncateHistoryAfterReload();
    static bool hasSpatialOrInkOverlay(const DocumentNodePtr &node);
    std::optional<ReloadAnchor> captureReloadAnchor() const;
    const std::optional<ReloadBase> &reloadBodySnapshot() const { return m_reloadBodySnapshot; }

private:
    friend class RichDocEditorState;
    friend class DocumentOpen;
    friend class SourceHandoff;

    RichDocEditorState &m_state;
    std::optional<ReloadBase> m_reloadBodySnapshot;
};

} // namespace zd
