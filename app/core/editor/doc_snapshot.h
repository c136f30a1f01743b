#pragma once
// One entry of the editor's snapshot history and the availability it publishes.
#include "folivane/model/document_position.h"

#include <QString>

#include <optional>

namespace zd {

// The whole document as draft payload text (its time stamp zeroed), with the selection and
// scroll offset of the moment it was taken. Never changed once made.
struct DocSnapshot {
    QString draftJson;
    size_t hash = 0;
    std::optional<folivane::DocumentSelection> selection;
    double scrollOffset = 0;
    std::optional<QString> restoreTitle;
    std::optional<QString> counterTitle;

    // Equal content: hashes first, texts only when they agree.
    bool sameContent(size_t otherHash, const QString &otherText) const {
        return hash == otherHash && draftJson == otherText;
    }
    bool sameContent(const DocSnapshot &other) const { return sameContent(other.hash, other.draftJson); }
    DocSnapshot withTitles(std::optional<QString> restore, std::optional<QString> counter) const {
        DocSnapshot copy = *this;
        copy.restoreTitle = std::move(restore);
        copy.counterTitle = std::move(counter);
        return copy;
    }
};

struct WysUndoState {
    bool canUndo = false;
    bool canRedo = false;
    bool operator==(const WysUndoState &) const = default;
};

} // namespace zd
