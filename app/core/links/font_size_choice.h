#pragma once
// The numbers behind the selection toolbar's font-size control: the preset sizes, the size the
// selection shows in pixels (its relative size times the body size times the heading factor of
// its block), the label of a size and the reading of a custom size typed by the user.
#include <QString>

#include <optional>
#include <vector>

namespace zd {

// The preset sizes of the menu, in its order (whole pixels).
const std::vector<int> &fontSizePresets();
// The menu entry that opens the custom size dialog.
inline constexpr int kCustomFontSizeEntry = -1;
inline constexpr double kMinCustomFontSize = 8;
inline constexpr double kMaxCustomFontSize = 96;

// How much larger a heading block sets its text: header1 2.0, header2 1.5, header3 1.25,
// header4 1.125, anything else 1.0.
double fontSizeHeadingFactor(const QString &blockType);
// The size the selection shows: its relative size (none: 1.0) x the body size x the factor.
double currentFontSize(std::optional<double> scale, double bodyFontSize, double headingFactor);
// "16" for a whole size, "17.5" otherwise (one decimal).
QString fontSizeLabel(double size);
// Whether a preset entry stands for the current size (less than half a pixel apart).
bool fontSizeEntryIsCurrent(int entry, double current);
// The text the custom dialog starts with: the size to the nearest whole number, halves up.
QString customFontSizeStartText(double current);
// A custom size as typed: a decimal number from 8 to 96 inclusive, else none.
std::optional<double> parseCustomFontSize(const QString &text);
// The relative size a chosen size becomes: the size over the body size (no heading factor).
double fontScaleFor(double size, double bodyFontSize);

} // namespace zd
