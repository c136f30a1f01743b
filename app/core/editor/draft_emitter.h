#pragma once
// The draft emitter of a rich editor: the save timer that polls the dirty flag and emits the
// draft payload, assembled incrementally from the cached records of unchanged blocks, and the
// payloads wrapped around Markdown. The state owns it and lends it the document and cache.
#include "core/editor/doc_snapshot.h"
#include "utils/clock.h"
#include "core/editor/editor_formatting.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/reload_selection_anchor.h"
#include "core/editor/table_cell_editing.h"
#include "models/note/draft_blocks.h"
#include "models/note/shared_json.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

// The payload text and the same payload as JSON. The save road reads only the text, so the
// JSON is built on first use (from the block records the payload was assembled from); copies
// of a payload share it.
struct DraftPayloadMap;
struct DraftPayload {
    // Made where it is first read (see DraftText).
    DraftText text;
    std::shared_ptr<DraftPayloadMap> mapSource;
    // Emitted while a migration write was set: the pane stores it as a migration, not an edit.
    bool migration = false;
    const Json &map() const;
    // The map, shared rather than copied.
    std::shared_ptr<const Json> sharedMap() const;
    // The map, made only where it is first read (maybe on another thread).
    SharedJson deferredMap() const;
    // The blocks the payload was assembled from, in root order, for reading a few of them
    // without the map; null for a payload read from its text.
    std::shared_ptr<const DraftBlocks> blocks() const;
};

class DraftEmitter {
public:
    explicit DraftEmitter(RichDocEditorState &state) : m_state(state) {}
    DraftEmitter(const DraftEmitter &) = delete;
    DraftEmitter &operator=(const DraftEmitter &) = delete;

    // Blocks removed from the open document and not put back.
    int removedBlockCount() const;
    int idleTicks() const;
    // Whether an edit since the last written Markdown left it behind.
    bool mdDirty() const;
    // How many edits the document took since it was opened.
    qint64 editCounter() const;
    // The draft text last emitted.
    const QString &lastDraftText() const;
    // Forgets the records, ids, hash and text of the last emission: the next one is whole.
    void resetIncrementalEmission();
    // The opening's adoption of a given block payload as the last emitted draft; edits the user
    // made since the open (input counted past `userInputsAtOpen`) stay to be emitted.
    void adoptGivenDraftAsLastEmitted(const std::optional<QString> &draftJson, qint64 userInputsAtOpen);
    void startPolling(qint64 intervalMs);
    void stopPolling();
    void maybeAdjustPollingInterval();
    void onTick();
    void emitDraftNowFromDoc(const QString &reason);
    std::optional<DraftPayload> assembleIncrementalDraftJson(bool fullRebuild);
    // incremental: records of unchanged fingerprints reused, nothing when nothing changed;
    // exact: always a payload, each record written from the node the document holds now
    // (reused only when written from that very node); full: every record written anew.
    enum class DraftAssembly { incremental, exact, full };
    std::optional<DraftPayload> assembleIncrementalDraftJson(DraftAssembly mode);
    static bool isTrailingCaretPlaceholderBlock(const Json &record);
    size_t nodeFingerprint(const DocumentNodePtr &node) const;
    static size_t attrTextSpansHash(const AttributedText &text);
    void setMdDirty(bool dirty);
    // The document listener's reaction to a change: dirty, and no longer idle.
    void markMdDirty();
    QString wrapMarkdownAsBlocksV1SubDraftJson(const QString &markdown) const;
    QString wrapMarkdownAsDraftJson(const QString &markdown) const;
    // The blocks of the document and the Markdown as a raw block, as a payload whose map is
    // built directly (no JSON text read back).
    DraftPayload blocksV1SubDraftPayload(const QString &markdown) const;
    static DraftPayload draftPayloadFromJsonString(const QString &text);
    static bool isFlushDraftReasonUrgent(const QString &reason);
    // Controller entry points.
    void flushDraftNow(const QString &reason = QStringLiteral("manual_flush"));
    void forceEmitDraft();
    std::optional<qint64> runningIntervalMs() const { return m_runningInterval; }
    int blockCacheSize() const;

private:
    friend class RichDocEditorState;
    friend class DocumentOpen;
    friend class SourceHandoff;
    friend class OutsideMarkdown;
    void deliver(const DraftPayload &payload);
    // An incremental assembly that visits only the nodes written since the last one; nothing
    // where the document changed otherwise, and a full visit must be made.
    std::optional<std::optional<DraftPayload>> assembleWrittenNodes();

    RichDocEditorState &m_state;
    std::optional<Clock::TimerId> m_pollTimer;
    std::optional<qint64> m_runningInterval;
    qint64 m_tickCount = 0;
    std::optional<qint64> m_lastTickEmission;
    bool m_imeDeferred = false;
};

} // namespace zd
