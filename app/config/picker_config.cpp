/*
 * Holds the paper palette and turns a colour value or the interface language into the text a
 * picker shows. paperDisplayName() brings its input into the form the tables use and searches the
 * grouped palette, then the smaller table of other papers. The font labels follow the language
 * displayLocale() reports at the time of the call.
 */
#include "config/picker_config.h"

#include "utils/date_display.h"

namespace zd {

// Write each hex value in upper case with its "#", since paperDisplayName() compares whole strings
// exactly. A new row also needs the array size raised here and in the header; with fewer rows than
// the size, the remaining entries would hold null pointers.
const std::array<PaperColorOption, 35> kGroupedPaperColors{{
    {"#FFFFFF", "Pure White", "light"},     {"#FDF6E3", "Ivory White", "light"},
    {"#FFF2E2", "Sepia", "light"},          {"#E8DCC4", "Kraft", "light"},
    {"#FBEBE6", "Blush", "light"},          {"#F4F6FF", "Mist", "light"},
    {"#EFE6F4", "Lilac", "light"},          {"#FEF6CA", "Lemon", "light"},
    {"#FFE36E", "Sunflower", "bright"},     {"#FFC9A3", "Peach", "bright"},
    {"#FFB8B3", "Coral", "bright"},         {"#FFBFDD", "Rose", "bright"},
    {"#DCC8FF", "Lavender", "bright"},      {"#B5DDFF", "Sky", "bright"},
    {"#A6EEE0", "Aqua", "bright"},          {"#D4F28A", "Lime", "bright"},
    {"#EFF3E8", "Daveruz Sage", "eye_care"}, {"#E3EDCD", "Grass Green", "eye_care"},
    {"#C7EDCC", "Mung Bean", "eye_care"},   {"#CCE8CF", "Mint Eye Care", "eye_care"},
    {"#D9E5D6", "Sage Gray", "eye_care"},   {"#B9D8C2", "Celadon", "eye_care"},
    {"#FAE0B0", "Honey Amber", "eye_care"}, {"#2B2B2B", "Graphite", "dark_mode"},
    {"#121212", "OLED Black", "dark_mode"}, {"#2E2822", "Warm Dark", "dark_mode"},
    {"#262014", "Amber Night", "dark_mode"}, {"#1E2B22", "Forest", "dark_mode"},
    {"#0F172A", "Midnight Blue", "dark_mode"}, {"#2E3440", "Blue Slate", "dark_mode"},
    {"#232136", "Plum", "dark_mode"},       {"#1C2E6E", "Sapphire", "dark_mode"},
    {"#4A1030", "Wine", "dark_mode"},       {"#0B3B33", "Deep Teal", "dark_mode"},
    {"#2D1557", "Deep Violet", "dark_mode"},
}};

namespace {

struct KnownPaper {
    const char *hex;
    const char *name;
};

// Papers of older versions and presets that are not in the grouped palette.
constexpr KnownPaper kOtherKnownPapers[] = {
    {"#FAF3E0", "Soft Beige"},
    {"#F5F5F5", "White Smoke"},
};

// Reduces a locale to its language, so "zh_CN" and "ZH" both give "zh".
QString languageOfInterface() {
    return displayLocale().left(2).toLower();
}

} // namespace

QString PickerConfig::defaultFont() {
    const QString lang = languageOfInterface();
    if (lang == QLatin1String("zh"))
        return QStringLiteral("系统默认");
    if (lang == QLatin1String("de"))
        return QStringLiteral("Systemstandard");
    return QStringLiteral("System Default");
}

QString PickerConfig::defaultBodyFontLabel() {
    return defaultFont();
}

// " ffe36e " becomes "#FFE36E" and gives "Sunflower". Empty input becomes "#", which matches no
// row, and so does a colour with alpha digits, as the whole text must be equal.
std::optional<QString> PickerConfig::paperDisplayName(const QString &hex) {
    QString key = hex.trimmed().toUpper();
    if (!key.startsWith(QLatin1Char('#')))
        key.prepend(QLatin1Char('#'));
    for (const PaperColorOption &o : kGroupedPaperColors)
        if (key == QLatin1String(o.hex))
            return QString::fromUtf8(o.name);
    for (const KnownPaper &p : kOtherKnownPapers)
        if (key == QLatin1String(p.hex))
            return QString::fromUtf8(p.name);
    return std::nullopt;
}

} // namespace zd
