#pragma once
// Making, changing and dissolving sections directly on a stored note document ("doc"."root",
// "doc"."blocks"), for clients that do not open the note in the editor. Every input is checked
// before the first change: a refusal is a short result code and leaves the document untouched.
// The stored form is the editor's own, so such a section opens in the editor unchanged.
#include "core/editor/metadata_json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

inline constexpr const char *kEdgeIdPattern = "^[A-Za-z0-9_\\-]{1,64}$";
inline constexpr const char *kPositionsEstimated = "positions_estimated";

struct SectionOpResult {
    std::optional<QString> error; // none on success
    QString sectionId;
    QStringList members;
    QStringList warnings;
    bool ok() const { return !error.has_value(); }
};

// Connector id for edge number i of a request when it brings none usable.
using EdgeIdGenerator = std::function<QString(int)>;

// `blockIds`, `edges` and `positions` are the request's values as given (any JSON); absent
// optional values are null.
SectionOpResult createSectionInPrimaryJson(Json &document, const Json &blockIds, const Json &columnCount,
                                           const Json &edges, const QString &layout,
                                           const EdgeIdGenerator &edgeId, const QString &newSectionId,
                                           const Json &positions);
// Null `columnCount`/`layout`/`edges`/`positions` leave that aspect as it is. Counts come as
// the request's JSON value so a wrong type is refused rather than dropped.
SectionOpResult updateSectionInPrimaryJson(Json &document, const Json &columnCount, const Json &edges,
                                           const std::optional<QString> &layout, const EdgeIdGenerator &edgeId,
                                           const Json &positions, const Json &sectionId);
SectionOpResult dissolveSectionInPrimaryJson(Json &document, const Json &sectionId);

} // namespace zd
