/*
 * Reads the inline marker pair off one selection and toggles a given pair on another. Copying
 * looks at the selection's own ends first and then at the text just outside, pair by pair.
 * Applying looks inside the selection alone, and returns a new value whose selection fits the new
 * text.
 */
#include "core/source/format_brush.h"

namespace zd {

const std::vector<MarkerPair> &formatBrushMarkerPairs() {
    // "**" must stand before "*", since bold text also starts and ends with a single star.
    static const std::vector<MarkerPair> pairs{
        {QStringLiteral("**"), QStringLiteral("**")}, {QStringLiteral("*"), QStringLiteral("*")},
        {QStringLiteral("~~"), QStringLiteral("~~")}, {QStringLiteral("`"), QStringLiteral("`")},
        {QStringLiteral("<u>"), QStringLiteral("</u>")},
    };
    return pairs;
}

std::optional<MarkerPair> copyFormatBrushMarkers(const SourceTextValue &value) {
    if (!value.selectionValid())
        return std::nullopt;
    const QString &text = value.text;
    const int s = std::min(value.start(), int(text.size()));
    const int e = std::min(value.end(), int(text.size()));
    const QStringView selected = QStringView(text).mid(s, e - s);
    for (const MarkerPair &pair : formatBrushMarkerPairs()) {
        if (s < e && selected.startsWith(pair.prefix) && selected.endsWith(pair.suffix))
            return pair;
        const int p = int(pair.prefix.size()), q = int(pair.suffix.size());
        // In "**ab**" with "ab" selected, s is 2 and e is 4, so offsets 0 to 2 and 4 to 6 are
        // compared. The bounds come first to keep both slices inside the text.
        if (s >= p && e + q <= text.size() && QStringView(text).mid(s - p, p) == pair.prefix &&
            QStringView(text).mid(e, q) == pair.suffix)
            return pair;
    }
    return std::nullopt;
}

SourceTextValue applyFormatBrushMarkers(const SourceTextValue &value, const MarkerPair &markers) {
    if (!value.selectionValid())
        return value;
    SourceTextValue out = value;
    const int s = std::min(value.start(), int(value.text.size()));
    const int e = std::min(value.end(), int(value.text.size()));
    const QString &p = markers.prefix, &q = markers.suffix;
    if (s < e) {
        const QString selected = value.text.mid(s, e - s);
        // Markers that overlap (a lone "**" under a bold brush) are no pair to take off.
        if (selected.size() >= p.size() + q.size() && selected.startsWith(p) && selected.endsWith(q)) {
            // For a selected "**ab**" this takes 6 - 2 - 2 = 2 characters from offset 2, "ab".
            const QString bare = selected.mid(p.size(), selected.size() - p.size() - q.size());
            out.text = value.text.left(s) + bare + value.text.mid(e);
            out.base = s;
            out.extent = s + int(bare.size());
        } else {
            const QString wrapped = p + selected + q;
            out.text = value.text.left(s) + wrapped + value.text.mid(e);
            out.base = s;
            out.extent = s + int(wrapped.size());
        }
    } else {
        out.text = value.text.left(s) + p + q + value.text.mid(s);
        out.base = out.extent = s + int(p.size());
    }
    // The old composing range counted offsets in the old text, so it is dropped.
    out.composingStart = out.composingEnd = -1;
    return out;
}

} // namespace zd
