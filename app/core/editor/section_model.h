#pragma once
// Sections of a note: a section header block (type "spatial_section") stands in the ordinary block
// list right before its members and names them in its attributes ("children"). Members stay plain
// blocks in reading order; each may carry a small spatial record ("attrs"."spatial" in block JSON,
// `qxSpatial` in node metadata) telling where it goes: a column, or a card box on a free board.
//
// Every function here is pure and lenient: a value of the wrong type counts as absent, nothing
// throws, and writers return new values, never changing their arguments.
#include "core/editor/metadata_json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// A free card's place in storage units (logical pixels of the section's own space at scale 1),
// with an integer stacking layer.
class FreeCardBox {
public:
    FreeCardBox(double x, double y, double w, int z = 0) : m_x(x), m_y(y), m_w(w), m_z(z) {}
    double x() const { return m_x; }
    double y() const { return m_y; }
    double w() const { return m_w; }
    int z() const { return m_z; }
    struct Changes {
        std::optional<double> x, y, w;
    };
    // A copy with the given coordinates replaced; the layer is always kept.
    FreeCardBox copyWith(const Changes &c) const;
    // {"x", "y", "w"} as doubles, plus "z" only when the layer is not 0.
    Json toSpatialPatch() const;
    bool operator==(const FreeCardBox &) const = default;

private:
    double m_x, m_y, m_w;
    int m_z;
};

// Card runs: head id -> member ids of that card (head first), in insertion order.
using CardRuns = std::vector<std::pair<QString, QStringList>>;

// "free" when "layout" is exactly "free", else "columns".
QString sectionLayoutOf(const Json &attrs);
// "column_count" when it is an integer above 0, else 2 (no upper clamp).
int sectionColumnCount(const Json &attrs);
// String elements of `listedChildren` that exist in `documentIds`, in document order, once each.
QStringList resolveSectionMembers(const Json &listedChildren, const QStringList &documentIds);
// True only for an object whose "follow" is exactly true.
bool spatialIsFollow(const Json &spatial);
// A member starts a new card unless a card is open and `follows(id)` holds.
CardRuns resolveCardRuns(const QStringList &members, const std::function<bool(const QString &)> &follows);
// Card runs from stored blocks (id -> block JSON): a member follows when its "attrs"."spatial" says so.
CardRuns cardRunsFromBlocks(const QStringList &members, const QHash<QString, const Json *> &blocksById);
// member id -> head id of its card.
QHash<QString, QString> cardOfMember(const CardRuns &runs);
// The old record's entries (when it is an object) overwritten and extended by `patch`.
Json mergeSpatial(const Json &oldSpatial, const Json &patch);
// The stored box, or none unless "x", "y" and "w" are all numbers; "z" only when an integer.
std::optional<FreeCardBox> rawFreeCardBoxOf(const Json &spatial);

// Owners of section members over a whole document: member id -> header id. `headers` lists
// each header with its listed children in document order; the first header listing a block
// owns it, and a header never owns itself or another header.
QHash<QString, QString> resolveSectionOwners(const std::vector<std::pair<QString, Json>> &headers,
                                            const QStringList &documentIds);

// Node metadata forms: `sectionAttrs` and `qxSpatial` hold JSON inside a variant; anything else
// (a missing key, a tombstone, a plain scalar) reads as absent.
Json sectionAttrsOf(const QVariant &metadataValue);
bool spatialIsFollow(const QVariant &metadataValue);
std::optional<FreeCardBox> rawFreeCardBoxOf(const QVariant &metadataValue);

} // namespace zd
