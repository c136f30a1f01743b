/*
 * Converts paper sizes, orientations and margin presets between enum values, names and
 * measurements, and page margins to and from JSON. Names sit in tables indexed by enum value, so
 * both directions share one list. Margin presets are in points while PageMargins is in
 * millimetres, and fromPrintMargin converts between the two.
 */
#include "export/models/page_setup.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The index of the matching name becomes the enum value. The match is exact: "a4" gives the first
// paper size, "A4" gives none.
template <typename E, std::size_t N>
std::optional<E> fromNames(const char *const (&names)[N], const QString &name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}

// The order must follow the enumerators, since the index is the value: "legal" at index 2 stands
// for PaperSize::legal. The same holds for the two tables below.
const char *const kPaperNames[] = {"a4", "letter", "legal", "a5"};
const char *const kOrientationNames[] = {"portrait", "landscape"};
const char *const kMarginNames[] = {"none", "narrow", "standard", "wide"};

} // namespace

QString paperSizeName(PaperSize size) { return QString::fromLatin1(kPaperNames[int(size)]); }
std::optional<PaperSize> paperSizeFromName(const QString &name) { return fromNames<PaperSize>(kPaperNames, name); }

QSizeF paperSizePoints(PaperSize size) {
    switch (size) {
    case PaperSize::a4: return {595, 842};
    case PaperSize::letter: return {612, 792};
    case PaperSize::legal: return {612, 1008};
    case PaperSize::a5: return {420, 595};
    }
    return {595, 842};
}

PaperSize paperSizeFromPresetId(const QString &id, PaperSize fallback) {
    const QString l = id.toLower();
    if (l == QLatin1String("letter"))
        return PaperSize::letter;
    if (l == QLatin1String("legal"))
        return PaperSize::legal;
    if (l == QLatin1String("a5"))
        return PaperSize::a5;
    if (l == QLatin1String("a4"))
        return PaperSize::a4;
    return fallback;
}

QString printOrientationName(PrintOrientation o) { return QString::fromLatin1(kOrientationNames[int(o)]); }
std::optional<PrintOrientation> printOrientationFromName(const QString &name) {
    return fromNames<PrintOrientation>(kOrientationNames, name);
}

QString printMarginName(PrintMargin m) { return QString::fromLatin1(kMarginNames[int(m)]); }
std::optional<PrintMargin> printMarginFromName(const QString &name) { return fromNames<PrintMargin>(kMarginNames, name); }

double printMarginPoints(PrintMargin m) {
    switch (m) {
    case PrintMargin::none: return 0;
    case PrintMargin::narrow: return 36;
    case PrintMargin::standard: return 72;
    case PrintMargin::wide: return 108;
    }
    return 72;
}

// A point is 1/72 inch and an inch 25.4 mm, so the standard preset of 72 points gives 25.4 mm and
// narrow, 36 points, gives 12.7 mm.
PageMargins PageMargins::fromPrintMargin(PrintMargin margin) { return uniform(printMarginPoints(margin) * 25.4 / 72); }

bool PageMargins::isUniform() const {
    // Sides of 25.40 and 25.43 still count as equal, 25.40 and 25.50 do not.
    return std::max({top, right, bottom, left}) - std::min({top, right, bottom, left}) < 0.05;
}

Json PageMargins::toJson() const {
    Json j = Json::object();
    j["topMm"] = top;
    j["rightMm"] = right;
    j["bottomMm"] = bottom;
    j["leftMm"] = left;
    return j;
}

std::optional<PageMargins> PageMargins::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    // One missing or non-numeric side rejects the whole object; after this check the at() and
    // get() calls below find what they need.
    for (const char *key : {"topMm", "rightMm", "bottomMm", "leftMm"})
        if (!json.contains(key) || !json.at(key).is_number())
            return std::nullopt;
    return PageMargins{json.at("topMm").get<double>(), json.at("rightMm").get<double>(),
                       json.at("bottomMm").get<double>(), json.at("leftMm").get<double>()};
}

} // namespace zd
