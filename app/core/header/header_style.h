#pragma once
// Note header styles and the header density: their stored ids, the constant preset table every
// header style consults, and the header's top margin.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

enum class HeaderStyle { defaultStyle, minimal, classic, magazine, newspaper, academic, creative };
enum class HeaderDensity { compact, comfortable, expanded };
// How a style reveals its metadata row.
enum class MetaDisplayMode { always, hoverFadeIn };

// The stored id of a style (the value's name).
QString headerStyleId(HeaderStyle style);
QString headerDensityId(HeaderDensity density);

namespace HeaderStyleExtension {
// None for none or an empty id; the style named exactly so; `defaultStyle` for any other id.
std::optional<HeaderStyle> fromId(const std::optional<QString> &id);
} // namespace HeaderStyleExtension

namespace HeaderDensityExtension {
// `comfortable` for an empty id or one that names no density.
HeaderDensity fromId(const QString &id);
} // namespace HeaderDensityExtension

// The style stored under a note's header preset id: `defaultStyle` when empty or not a preset.
HeaderStyle headerStyleOrDefault(const std::optional<QString> &id);

// Icon code points of the Material Symbols face.
struct HeaderStyleMeta {
    HeaderStyle style;
    QString id;
    QString labelKey;
    char16_t icon;
    MetaDisplayMode metaDisplayMode;
    QStringList extraFields;
    bool supportsSubtitle;
    bool supportsAuthorLine;
    bool supportsAbstract;
    bool supportsCover;
};

namespace HeaderPresetRegistry {
const HeaderStyleMeta &getMeta(HeaderStyle style);
// The styles a user can pick, in the picker's order (creative is not among them).
std::vector<HeaderStyle> availableStyles();
} // namespace HeaderPresetRegistry

// Space above the header: base by density × width factor × style factor. A width that is not a
// number counts as a middle width.
double calculateHeaderTopMargin(HeaderDensity density, HeaderStyle style, double width);

namespace PageTabState {
// The toolbox's display name of a style in the interface language.
QString getHeaderStyleLabel(HeaderStyle style);
} // namespace PageTabState

} // namespace zd
