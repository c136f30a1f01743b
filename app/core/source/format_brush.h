#pragma once
// The source mode's format brush: copies the inline Markdown markers that enclose the
// selection (bold, italic, strikethrough, inline code, underline, tried in that order) and
// wraps a later selection in them, or unwraps one that already carries them.
#include "core/source/source_text_value.h"

#include <QString>

#include <vector>

#include <optional>

namespace zd {

struct MarkerPair {
    QString prefix;
    QString suffix;
    bool operator==(const MarkerPair &) const = default;
};

// The marker pairs in the order they are tried.
const std::vector<MarkerPair> &formatBrushMarkerPairs();

// The pair the selection starts and ends with, else the pair just around it; none when no
// pair matches or the selection is invalid.
std::optional<MarkerPair> copyFormatBrushMarkers(const SourceTextValue &value);

// The value with the markers applied at the selection: a selection carrying both markers is
// unwrapped (the bare text selected); any other selection is wrapped (the markers selected
// too), also one too short to hold both markers; a caret gets both markers with the caret
// between them. An invalid selection leaves the value as it is.
SourceTextValue applyFormatBrushMarkers(const SourceTextValue &value, const MarkerPair &markers);

} // namespace zd
