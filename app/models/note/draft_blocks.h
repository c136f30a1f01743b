#pragma once
// The blocks of an editor's draft in root order, each read from its own record, for readers that
// look at a few kinds of block (the outline, ink canvases) without the whole draft being built
// as one JSON value.
#include "utils/json_util.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zd {

// What an outline shows of a heading or a task block.
struct DraftOutlineEntry {
    bool heading = false;
    // A heading's level, 1 to 6.
    int level = 1;
    // Trimmed, never empty.
    QString text;
    // A task's.
    bool checked = false;
    int indent = 0;
};

// The outline entry of a block's record: none for blocks of other kinds, or without text.
std::optional<DraftOutlineEntry> draftOutlineEntry(const Json &block);

class DraftBlocks {
public:
    virtual ~DraftBlocks() = default;
    virtual size_t size() const = 0;
    // The block's "type" as its record has it (empty when it has none).
    virtual const std::string &typeAt(size_t i) const = 0;
    // The block's record, as the draft's "doc"."blocks" member holds it.
    virtual const Json &recordAt(size_t i) const = 0;
    // draftOutlineEntry of the block's record (null for none), kept as long as the view.
    virtual const DraftOutlineEntry *outlineAt(size_t i) const = 0;
    // The places, ascending, where these blocks differ from `earlier` (of one length with
    // them); nothing where that is not known cheaply, and every block is to be read.
    virtual std::optional<std::vector<size_t>> changedSince(const DraftBlocks &earlier) const {
        (void)earlier;
        return std::nullopt;
    }
};

} // namespace zd
