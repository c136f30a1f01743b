#pragma once
// Design facts of the editor's pickers: the grouped paper palette and the labels of
// the default font and of paper colours.
#include <QString>

#include <array>
#include <optional>

namespace zd {

// One named colour of a palette: "#RRGGBB", its English name and its group id.
struct PaperColorOption {
    const char *hex;
    const char *name;
    const char *group;
};

// The grouped paper colours, in order: "light", "bright", "eye_care", "dark_mode".
extern const std::array<PaperColorOption, 35> kGroupedPaperColors;

namespace PickerConfig {
// The label standing for the system default font ("System Default"; a font value equal
// to it means no family is set), in the interface language.
QString defaultFont();
// The label of the default entry of font pickers. This build does not ship Inter as
// the body font, so it is defaultFont().
QString defaultBodyFontLabel();
// The name of a paper colour: from the grouped palette by upper-cased hex, else from
// the table of other known papers; none for any other colour.
std::optional<QString> paperDisplayName(const QString &hex);
} // namespace PickerConfig

} // namespace zd
