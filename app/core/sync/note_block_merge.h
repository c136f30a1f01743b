#pragma once
// The block-by-block three-way merge of two versions of a stored note document, used by
// sync before it falls back to a conflict copy, and the records that carry its outcome back
// to the apply step. Pure functions: no files, keys or network.
#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zd::sync {

using Json = nlohmann::ordered_json;

struct BlockMergeResult {
    std::shared_ptr<Json> mergedNote; // null when the merge declines
    int oneSidedCount = 0;    // only one side's change taken (an edit over a deletion included)
    int sameChangeCount = 0;  // both sides changed the block from the base to the same content
    int bothChangedCount = 0; // both changed differently (or added differently): the newer side's
};

enum class BlockMergeDeclineReason {
    badPath,
    vaultLocked,
    recordMissing,
    mkWrapMissing,
    npLocked,
    fileMissing,
    decryptFailed,
    docMissing,
    encryptFailed,
    // Both sides changed one block differently: taking either side would silently drop the
    // other side's words, so the note keeps a conflict copy instead.
    bothChanged,
};

// The name a reason is logged and recorded under: "bad_path", "vault_locked", ...
QString blockMergeDeclineReasonName(BlockMergeDeclineReason reason);
// The reason of a recorded name, none for any other text.
std::optional<BlockMergeDeclineReason> blockMergeDeclineReasonFromName(const QString &name);

// What a sync merge of one note gave.
struct BlockMergeOutcome {
    std::optional<QByteArray> mergedBytes; // the encrypted note file text; none when declined
    std::optional<BlockMergeDeclineReason> declineReason;
    int mergedBlockCount = 0;   // the sum of the merge's three counters; 0 when declined
    bool baseUnreadable = false; // a base was given but did not decrypt: merged from two versions
};

// The user-facing text of a recorded decline reason (also "error" and "stale_pending"), in
// the display language.
QString blockMergeDeclineLabel(const QString &storedName);

// The canonical content key of a block: without its "id" (and a list item's "number"),
// keys sorted, empty maps and lists dropped, every "spans" list sorted.
QString blockContentKey(const Json &block);
// Whether a "raw" block is Markdown that the editor re-parses into blocks with fresh ids;
// the "_raw_md" block only counts while the payload has no other kind of block.
bool rawBlockReparsedByEditor(const QString &id, const Json &block, bool payloadHasStructuredBlocks);

// `base` may be null (no settled version). `nowMs` becomes the result's "meta.updated_at".
// Declines when either side has no "doc", or both sides re-parsed the base's raw Markdown.
// A "doc" or a time of the wrong kind raises.
BlockMergeResult blockLevelMerge(const Json *base, const Json &local, const Json &remote, qint64 nowMs);

// The note-document part of a sync merge, once both versions (and the base, when there is
// one) are decrypted: the remote version gets back the layout fields an older writer dropped,
// then the blocks merge. Declines with `docMissing` when the merge declines and with
// `bothChanged` when a block was changed differently on both sides. Raises what the merge
// raises.
struct NoteDocumentMerge {
    std::shared_ptr<Json> mergedNote; // null when declined
    std::optional<BlockMergeDeclineReason> declineReason;
    int mergedBlockCount = 0;
    QString restoreReport; // the layout restore's text form; empty when nothing was restored
};
NoteDocumentMerge mergeNoteDocumentsForSync(const Json *base, const Json &local, const Json &remote, qint64 nowMs);

namespace blockmerge {
// Canonical JSON text: every map's keys sorted, lists in their order.
QString deepCanonical(const Json &value);
// The merged "tags" member of the newer and the older side; none when no value results.
std::optional<Json> mergeTagsField(const Json *newer, const Json *older);
} // namespace blockmerge

} // namespace zd::sync
