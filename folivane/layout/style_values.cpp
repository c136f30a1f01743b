/*
 * Merges style maps entry by entry and reads a node's layout metadata into typed values. Merging
 * combines text styles and paddings and otherwise keeps what is already stored, raising no error
 * when kinds differ. Reading metadata is strict instead: absent data leaves fields unset, while
 * data of the wrong kind throws StyleTypeError.
 */
#include "folivane/layout/style_values.h"

#include "folivane/model/document_node.h"

#include <QVariantMap>

namespace folivane {

void StyleMap::mergeFrom(const StyleMap &incoming) {
    for (const auto &[key, value] : incoming.entries()) {
        // Looked up afresh for each entry, because emplace_back may reallocate m_entries and leave
        // an older pointer dangling.
        std::any *existing = nullptr;
        for (auto &[k, v] : m_entries)
            if (k == key) existing = &v;
        if (!existing) {
            m_entries.emplace_back(key, value);
            continue;
        }
        if (auto *a = std::any_cast<TextStyle>(existing)) {
            if (auto *b = std::any_cast<TextStyle>(&value)) {
                *a = a->merge(*b);
                continue;
            }
        }
        // A side set to zero still counts as set: top 24 here and top 0 incoming give 0, while an
        // unset incoming side keeps 24.
        if (auto *a = std::any_cast<CascadingPadding>(existing)) {
            if (auto *b = std::any_cast<CascadingPadding>(&value)) {
                *a = a->cascade(*b);
                continue;
            }
        }
        // Any other kind: the first value stays.
    }
}

namespace {
double toReal(const QVariant &v, const char *what) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // QVariant would turn a string such as "640" into a number, so strings are refused by type.
    if (!ok || !v.canConvert<double>() || v.typeId() == QMetaType::QString)
        throw StyleTypeError(std::string("singleColumnLayout ") + what + " must be a number");
    return d;
}
} // namespace

SingleColumnLayoutComponentStyles SingleColumnLayoutComponentStyles::fromMetadata(const DocumentNode &node) {
    SingleColumnLayoutComponentStyles styles;
    const QVariant entry = node.getMetadataValue(QStringLiteral("singleColumnLayout"));
    if (!entry.isValid() || entry.isNull()) return styles;
    if (entry.typeId() != QMetaType::QVariantMap) throw StyleTypeError("singleColumnLayout metadata must be a map");
    const QVariantMap map = entry.toMap();
    if (map.contains(QStringLiteral("width"))) styles.width = toReal(map.value(QStringLiteral("width")), "width");
    if (map.contains(QStringLiteral("padding"))) {
        const QVariant p = map.value(QStringLiteral("padding"));
        if (p.typeId() != QMetaType::QVariantMap) throw StyleTypeError("singleColumnLayout padding must be a map");
        const QVariantMap pm = p.toMap();
        EdgeInsets insets;
        auto side = [&](const char *key, double &out) {
            if (pm.contains(QLatin1String(key))) out = toReal(pm.value(QLatin1String(key)), "padding side");
        };
        side("left", insets.left);
        side("top", insets.top);
        side("right", insets.right);
        side("bottom", insets.bottom);
        // Set even when the map names no side, so an empty padding map differs from an absent one.
        styles.padding = insets;
    }
    return styles;
}

} // namespace folivane
