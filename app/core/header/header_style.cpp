/*
 * Turns header styles and densities into their stored ids and back, and derives labels and the top
 * margin from them. The preset table is the one source of style ids: headerStyleId reads a row
 * through getMeta, and HeaderStyleExtension::fromId compares a stored id with those same row ids.
 * Ids that match nothing fall back to a usable value instead of failing. Nothing here changes
 * after the table is first built, so the functions can be called in any order.
 */
#include "core/header/header_style.h"

#include "l10n/localization_scope.h"

#include <array>
#include <cmath>

namespace zd {

namespace {

// The styles that an id can resolve to. Creative belongs here although availableStyles leaves it
// out, so a note stored with "creative" keeps that style. A style missing from this list would
// have its id read as defaultStyle.
constexpr std::array<HeaderStyle, 7> kAllStyles = {HeaderStyle::defaultStyle, HeaderStyle::minimal,  HeaderStyle::classic,
                                                   HeaderStyle::magazine,     HeaderStyle::newspaper, HeaderStyle::academic,
                                                   HeaderStyle::creative};

// Material Symbols code points: notes, title, short_text, newspaper, school, auto_awesome.
constexpr char16_t kIconNotes = 0xE26C;
constexpr char16_t kIconTitle = 0xE264;
constexpr char16_t kIconShortText = 0xE261;
constexpr char16_t kIconNoteKindNote = 0xE873; // description: the note kind's own icon
constexpr char16_t kIconNewspaper = 0xEB81;
constexpr char16_t kIconSchool = 0xE80C;
constexpr char16_t kIconAutoAwesome = 0xE65F;

// Rows are filled by position, so their values must follow the field order of HeaderStyleMeta. The
// last four flags are subtitle, author line, abstract and cover: magazine's true, false, false,
// true means a subtitle and a cover only.
const std::array<HeaderStyleMeta, 7> &presetTable() {
    // Built on the first call and kept until the program ends, which is why getMeta can hand out
    // references to its rows.
    static const std::array<HeaderStyleMeta, 7> table = {{
        {HeaderStyle::defaultStyle, QStringLiteral("defaultStyle"), QStringLiteral("header_style_default"), kIconNotes,
         MetaDisplayMode::always, {}, false, false, false, false},
        {HeaderStyle::minimal, QStringLiteral("minimal"), QStringLiteral("header_style_minimal"), kIconTitle,
         MetaDisplayMode::hoverFadeIn, {}, false, false, false, false},
        {HeaderStyle::classic, QStringLiteral("classic"), QStringLiteral("header_style_classic"), kIconShortText,
         MetaDisplayMode::always, {}, false, false, false, false},
        {HeaderStyle::magazine, QStringLiteral("magazine"), QStringLiteral("header_style_magazine"), kIconNoteKindNote,
         MetaDisplayMode::always, {QStringLiteral("subtitle")}, true, false, false, true},
        {HeaderStyle::newspaper, QStringLiteral("newspaper"), QStringLiteral("header_style_newspaper"), kIconNewspaper,
         MetaDisplayMode::always, {}, true, false, false, true},
        {HeaderStyle::academic, QStringLiteral("academic"), QStringLiteral("header_style_academic"), kIconSchool,
         MetaDisplayMode::always,
         {QStringLiteral("subtitle"), QStringLiteral("authorLine"), QStringLiteral("abstractText")}, true, true, true, false},
        {HeaderStyle::creative, QStringLiteral("creative"), QStringLiteral("header_style_creative"), kIconAutoAwesome,
         MetaDisplayMode::always, {}, true, true, true, true},
    }};
    return table;
}

} // namespace

QString headerStyleId(HeaderStyle style) { return HeaderPresetRegistry::getMeta(style).id; }

QString headerDensityId(HeaderDensity density) {
    switch (density) {
    case HeaderDensity::compact:
        return QStringLiteral("compact");
    case HeaderDensity::expanded:
        return QStringLiteral("expanded");
    // Comfortable leaves the switch and shares the final return with any value outside the enum.
    case HeaderDensity::comfortable:
        break;
    }
    return QStringLiteral("comfortable");
}

std::optional<HeaderStyle> HeaderStyleExtension::fromId(const std::optional<QString> &id) {
    if (!id || id->isEmpty())
        return std::nullopt;
    // The match is exact and case-sensitive: "minimal" gives minimal, while "Minimal" runs through
    // the loop and ends as defaultStyle.
    for (const HeaderStyle style : kAllStyles)
        if (headerStyleId(style) == *id)
            return style;
    return HeaderStyle::defaultStyle;
}

HeaderDensity HeaderDensityExtension::fromId(const QString &id) {
    for (const HeaderDensity d : {HeaderDensity::compact, HeaderDensity::comfortable, HeaderDensity::expanded})
        if (!id.isEmpty() && headerDensityId(d) == id)
            return d;
    return HeaderDensity::comfortable;
}

HeaderStyle headerStyleOrDefault(const std::optional<QString> &id) {
    // The fallback here only serves a missing or empty id; an unknown one already came back from
    // fromId as defaultStyle.
    return HeaderStyleExtension::fromId(id).value_or(HeaderStyle::defaultStyle);
}

const HeaderStyleMeta &HeaderPresetRegistry::getMeta(HeaderStyle style) {
    for (const auto &entry : presetTable())
        if (entry.style == style)
            return entry;
    // Reached only by a value without a row. The first row must therefore stay the defaultStyle
    // one.
    return presetTable().front();
}

std::vector<HeaderStyle> HeaderPresetRegistry::availableStyles() {
    return {HeaderStyle::defaultStyle, HeaderStyle::minimal,   HeaderStyle::classic,
            HeaderStyle::magazine,     HeaderStyle::newspaper, HeaderStyle::academic};
}

// The three parts multiply: compact, minimal and a width of 500 give 24 × 0.8 × 0.6 = 11.52, and
// expanded, academic and 1300 give 60 × 1.2 × 1.3 = 93.6.
double calculateHeaderTopMargin(HeaderDensity density, HeaderStyle style, double width) {
    double base = 40;
    if (density == HeaderDensity::compact)
        base = 24;
    else if (density == HeaderDensity::expanded)
        base = 60;
    double widthFactor = 1.0;
    if (!std::isnan(width)) {
        // Both bounds are strict, so widths of exactly 600 and 1200 keep the factor 1.0.
        if (width < 600)
            widthFactor = 0.8;
        else if (width > 1200)
            widthFactor = 1.2;
    }
    double styleFactor = 1.0;
    switch (style) {
    case HeaderStyle::minimal:
        styleFactor = 0.6;
        break;
    case HeaderStyle::academic:
        styleFactor = 1.3;
        break;
    case HeaderStyle::magazine:
    case HeaderStyle::newspaper:
        styleFactor = 1.1;
        break;
    // The default, classic and creative styles keep the factor 1.0.
    default:
        break;
    }
    return base * widthFactor * styleFactor;
}

// The text is fetched anew on each call and not kept here. A value outside the enum gives a null
// string.
QString PageTabState::getHeaderStyleLabel(HeaderStyle style) {
    switch (style) {
    case HeaderStyle::defaultStyle:
        return S::current().core_header_default();
    case HeaderStyle::minimal:
        return S::current().core_header_minimal();
    case HeaderStyle::classic:
        return S::current().core_header_classic();
    case HeaderStyle::magazine:
        return S::current().core_header_magazine();
    case HeaderStyle::newspaper:
        return S::current().core_header_newspaper();
    case HeaderStyle::academic:
        return S::current().core_header_academic();
    case HeaderStyle::creative:
        return S::current().core_header_creative();
    }
    return {};
}

} // namespace zd
