#pragma once
// Putting a history entry back into a rich editor: replace the nodes that differ when the ids
// line up, else swap the whole body in one transaction, else rebuild the editor; then the
// selection and scroll position come back. The state owns it and lends it the document.
#include "core/editor/doc_snapshot.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class SnapshotRestore {
public:
    explicit SnapshotRestore(RichDocEditorState &state) : m_state(state) {}
    SnapshotRestore(const SnapshotRestore &) = delete;
    SnapshotRestore &operator=(const SnapshotRestore &) = delete;

    void restoreSnapshot(const DocSnapshot &snapshot);
    bool restoreTier1Replace(const NodeList &current, const NodeList &restored);
    bool restoreTier2Incremental(const NodeList &restored);
    // Above this many nodes (before and after together) a restore rebuilds the document.
    static constexpr size_t kMaxIncrementalRestoreNodes = 4000;
    void restoreSnapshotFull(const DocSnapshot &snapshot, const QSet<QString> &spatialIds);
    bool nodeContentDiffers(const DocumentNodePtr &a, const DocumentNodePtr &b) const;
    void postRestoreCleanup(const DocSnapshot &snapshot, double scrollOffset);
    static QSet<QString> idsWithSpatial(const NodeList &nodes);
    static NodeList withSpatialTombstones(const NodeList &nodes, const QSet<QString> &ids);
    std::optional<folivane::DocumentSelection> clampSelectionToDoc(const folivane::DocumentSelection &selection) const;
    std::optional<folivane::DocumentSelection> fallbackSelection() const;
    // Which restore ran last: 1, 2 or 3 (the full rebuild); for diagnostics.
    int lastRestoreTier() const { return m_lastRestoreTier; }
    // The body's opacity: 0 while a full rebuild is on its way back, else 1.
    double contentOpacity() const { return m_contentOpacity; }

private:
    friend class RichDocEditorState;

    RichDocEditorState &m_state;
    int m_lastRestoreTier = 0;
    double m_contentOpacity = 1;
};

} // namespace zd
