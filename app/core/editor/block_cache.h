#pragma once
// The save timer's cache of block records by node id, with each record's JSON text.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include "models/note/draft_blocks.h"
#include "models/note/shared_json.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace folivane {
class DocumentNode;
}

namespace zd {

struct DraftPayload;

// A block's record read back from its text, once, when a payload's map first asks for it.
struct ParsedBlockRecord {
    std::once_flag once;
    std::shared_ptr<const nlohmann::ordered_json> value;
};

// A heading's or task's outline entry, read from its record once, when an outline first asks.
// A copy starts unread: it is read again from the record when asked.
struct BlockOutlineEntry {
    BlockOutlineEntry() = default;
    BlockOutlineEntry(const BlockOutlineEntry &) {}
    BlockOutlineEntry &operator=(const BlockOutlineEntry &) = delete;
    std::once_flag once;
    std::optional<DraftOutlineEntry> entry;
};

// One serialised block: its JSON text (UTF-8, as it was written: a long pasted line is held
// once, in half the room of UTF-16, and converted only where a draft text takes it in) and its
// key in the payload (the node id as a JSON string), and what the assembly reads of the
// record. The record itself is not kept: a long note would hold its text once more in it.
// Shared and never changed, so an assembly may hold it while the cache moves on.
struct CachedBlock {
    QByteArray json;
    QString idJson;
    std::string type;
    bool caretPlaceholder = false;
    // The node this text was written from. A record found by its fingerprint alone may come
    // from an earlier node of equal fingerprint; only one written from the very node is
    // known to hold what that node holds.
    std::weak_ptr<const folivane::DocumentNode> source;
    // The record, kept once a payload's map was made of it: the next map copies it instead of
    // reading the text again.
    std::shared_ptr<ParsedBlockRecord> parsed = std::make_shared<ParsedBlockRecord>();
    // The node id in UTF-8, the block's key in a payload's map.
    std::string key;
    // The length of `json` in UTF-16.
    qsizetype json16Size = 0;
    // Made in place (a long note's blocks take no allocation more for it).
    mutable BlockOutlineEntry outline;
    bool writtenFrom(const std::shared_ptr<const folivane::DocumentNode> &node) const {
        return node && !source.owner_before(node) && !node.owner_before(source);
    }
    const nlohmann::ordered_json &record() const;
};

struct BlockCacheEntry {
    std::shared_ptr<const CachedBlock> block;
    size_t fingerprint = 0;
};

// What a node's fingerprint reads from outside the node.
enum class OutsideState : quint8 { none, taskReminder, listStart, imageCaption, sectionMembers };

// One node of the last assembly, in document order: the node whose own content gave
// contentFingerprint (nodes are values, so while the document holds this same node that part
// need not be computed again), and the block it was written as.
struct BlockSlot {
    std::shared_ptr<const folivane::DocumentNode> node;
    size_t contentFingerprint = 0;
    OutsideState outside = OutsideState::none;
    size_t fingerprint = 0;
    std::shared_ptr<const CachedBlock> block;
};

// The entry of a freshly serialised record: its JSON text and its key encoded once.
BlockCacheEntry makeBlockCacheEntry(const QString &id, nlohmann::ordered_json &&record, size_t fingerprint,
                                    const std::shared_ptr<const folivane::DocumentNode> &source = {});
// The same for a record already written as text, with its type and caret-placeholder answer.
BlockCacheEntry makeBlockCacheEntry(const QString &id, const QByteArray &json, std::string type, bool caretPlaceholder,
                                    size_t fingerprint, const std::shared_ptr<const folivane::DocumentNode> &source = {});

// The blocks of an assembly in root order, kept in shared chunks: a copy shares every chunk, a
// block written copies only its own chunk while another list shares it, and two lists are
// compared chunk by chunk where they share chunks. A long note's list is copied and compared
// at a small part of its length.
class BlockList {
public:
    using Block = std::shared_ptr<const CachedBlock>;
    static constexpr size_t kChunk = 256;

    BlockList() = default;
    explicit BlockList(const std::vector<Block> &blocks) {
        reserve(blocks.size());
        for (const Block &b : blocks)
            push_back(b);
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Block &operator[](size_t i) const { return (*m_chunks[i / kChunk])[i % kChunk]; }
    void set(size_t i, Block block) { own(i / kChunk)[i % kChunk] = std::move(block); }
    void push_back(Block block) {
        if (m_size % kChunk == 0) {
            m_chunks.push_back(std::make_shared<Chunk>());
            m_chunks.back()->reserve(kChunk);
        }
        own(m_size / kChunk).push_back(std::move(block));
        ++m_size;
    }
    // Keeps the first `n` blocks (a list never grows by it).
    void resize(size_t n) {
        if (n >= m_size)
            return;
        m_chunks.resize((n + kChunk - 1) / kChunk);
        if (n % kChunk != 0)
            own(n / kChunk).resize(n % kChunk);
        m_size = n;
    }
    void reserve(size_t n) { m_chunks.reserve((n + kChunk - 1) / kChunk); }
    // How many blocks both lists hold alike at their start, and (below `most`) at their end.
    static size_t commonPrefix(const BlockList &a, const BlockList &b);
    static size_t commonSuffix(const BlockList &a, const BlockList &b, size_t most);
    // The places, ascending, where two lists of one length differ; nothing for lists of two
    // lengths or when more than `most` differ.
    static std::optional<std::vector<size_t>> differences(const BlockList &a, const BlockList &b, size_t most);

    class const_iterator {
    public:
        const_iterator(const BlockList &list, size_t at) : m_list(&list), m_at(at) {}
        const Block &operator*() const { return (*m_list)[m_at]; }
        const_iterator &operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_at != o.m_at; }

    private:
        const BlockList *m_list;
        size_t m_at;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, m_size}; }

private:
    using Chunk = std::vector<Block>;
    // Whether both lists hold the very same chunk `c`.
    bool sameChunk(const BlockList &o, size_t c) const {
        return c < m_chunks.size() && c < o.m_chunks.size() && m_chunks[c] == o.m_chunks[c];
    }
    Chunk &own(size_t c) {
        std::shared_ptr<Chunk> &chunk = m_chunks[c];
        if (chunk.use_count() > 1)
            chunk = std::make_shared<Chunk>(*chunk);
        return *chunk;
    }
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    size_t m_size = 0;
};

// The draft payload of these blocks in this order (the root is their ids): its text joined from
// the blocks' texts, its map made when first asked for from the blocks' records.
DraftPayload draftPayloadFromBlocks(qint64 updatedAtMs, std::vector<std::shared_ptr<const CachedBlock>> blocks);

// The payload of `text`, written from `blocks`, its map made of them when first asked for.
DraftPayload draftPayload(qint64 updatedAtMs, DraftText text, std::shared_ptr<const BlockList> blocks);

// Drops the trailing caret paragraphs a draft does not write (none after a text block, all but
// one after any other block) from the end of `blocks`; returns how many were dropped.
int trimTrailingCaretBlocks(std::vector<std::shared_ptr<const CachedBlock>> &blocks);
int trimTrailingCaretBlocks(BlockList &blocks);
// The draft text of these blocks in this order.
QString draftTextFromBlocks(qint64 updatedAtMs, const std::vector<std::shared_ptr<const CachedBlock>> &blocks);
QString draftTextFromBlocks(qint64 updatedAtMs, const BlockList &blocks);

// The draft text of the last assembly, kept to be written again where the blocks changed.
// Two buffers take turns: the text handed out last is often still held (by the last draft
// text and the save in flight), so the next one is written into the other, copying the
// unchanged runs from the last and converting only the changed blocks. A buffer nobody else
// holds is written in place when only a few blocks changed and their count did not. Either
// way the buffers keep their room, so a long note's text is not written into freshly
// allocated (zero-filled) pages each time.
class DraftTextBuffer {
public:
    // The draft text of `blocks` (their order is the root), shared with the buffer, which
    // keeps the list.
    QString build(qint64 updatedAtMs, const std::shared_ptr<BlockList> &blocks);
    void clear();
    // Whether the last text was written of this very list: an assembly that writes over it
    // notes each place it changes (noteChanged) before it builds again.
    bool holds(const BlockList *blocks) const { return blocks && m_layout.blocks.get() == blocks; }
    void noteChanged(size_t index);

private:
    struct Layout {
        std::shared_ptr<BlockList> blocks;
        // Where each root id and each block member ("id":record) starts; commas not included.
        std::vector<qsizetype> rootAt, memberAt;
        // Where the root's last id and the last member end.
        qsizetype rootEnd = 0, memberEnd = 0;
        qsizetype headSize = 0;
    };
    bool spliceInPlace(qint64 updatedAtMs, const BlockList &blocks, size_t prefix, size_t suffix);
    void write(QString &into, qint64 updatedAtMs, const BlockList &blocks, size_t prefix, size_t suffix);

    QString m_text[2];
    int m_current = 0;
    Layout m_layout;
    // The places of the last list written over since the last text: [from, to).
    bool m_changed = false;
    size_t m_changedFrom = 0, m_changedTo = 0;
    // The starts of the layout before, kept for their room.
    std::vector<qsizetype> m_spareRoot, m_spareMember;
};

// The revisions of what tasks and list items read from outside (reminders, start numbers)
// when `lastOrder` was written.
struct OutsideRevisions {
    quint64 reminders = 0, startNumbers = 0;
    bool operator==(const OutsideRevisions &) const = default;
};

// What the next assembly needs to visit only the nodes written since the last one: the state
// of the document `lastOrder` was taken from, and the nodes whose block sits at a fixed place
// in the last list (block = node - skippedBefore) without bearing on the trailing caret
// paragraphs the list drops.
struct AssemblyMark {
    // No line: the next assembly visits every node.
    quint64 line = 0, serial = 0;
    size_t nodeFrom = 0, nodeTo = 0, skippedBefore = 0;
    // Nodes whose record reads another node or the removed blocks; none for a partial visit.
    size_t readsOthers = 0;
};

struct BlockCache {
    QHash<QString, BlockCacheEntry> entries;
    std::vector<BlockSlot> lastOrder;
    std::optional<OutsideRevisions> lastOutside;
    // Shared with the drafts' texts still to be made, which are written by it where they are
    // made on the editor's thread while it lives.
    std::shared_ptr<DraftTextBuffer> text = std::make_shared<DraftTextBuffer>();
    // The list the last assembly left, and about how long its draft text is.
    std::shared_ptr<BlockList> lastList;
    qsizetype lastListChars = 0;
    AssemblyMark mark;
    // The last list when nobody but the cache and the text buffer holds it: the next assembly
    // may write over it in place.
    std::shared_ptr<BlockList> reusableList() const {
        const long holders = 1 + (text->holds(lastList.get()) ? 1 : 0);
        return lastList && lastList.use_count() == holders ? lastList : nullptr;
    }
    void clear() {
        entries.clear();
        lastOrder.clear();
        lastOutside.reset();
        text->clear();
        lastList.reset();
        lastListChars = 0;
        mark = AssemblyMark();
    }
};

} // namespace zd
