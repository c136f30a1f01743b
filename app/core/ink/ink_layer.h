#pragma once
// One layer of a drawing; entities refer to it by their layerId.
#include "utils/json_util.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace zd {

struct InkLayer {
    qint64 id = 0;
    QString name;
    bool visible = true; // hidden layers are not painted
    double opacity = 1;  // 0 to 1 when read
    // Nothing can be drawn on it nor edited there; pasting onto it is still allowed.
    bool locked = false;

    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<bool> visible = std::nullopt;
        std::optional<double> opacity = std::nullopt; // not clamped
        std::optional<bool> locked = std::nullopt;
    };
    // The id is always kept.
    InkLayer copyWith(const Changes &changes) const;

    // "id", "name", "visible" always; "opacity" unless exactly 1; "locked" only when true.
    Json toJson() const;
    // Never fails: a missing or mistyped key takes its default ("Layer " and the id for the
    // name); the opacity is clamped to 0 … 1.
    static InkLayer fromJson(const Json &json);

    bool operator==(const InkLayer &) const = default;
};

size_t qHash(const InkLayer &layer, size_t seed = 0);

// A JSON number as an integer: an integer unchanged, another number truncated toward zero
// (saturated at the 64-bit range); none for anything else.
std::optional<qint64> inkJsonInteger(const Json &value);

} // namespace zd
