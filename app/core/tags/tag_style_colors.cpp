/*
 * Turns stored tag styles into what a view paints: colours, gradients, icon glyphs and cached chip
 * looks. Colour text is read by the strict hexToColor() or the lenient TagColorUtils::parseHex();
 * both check the digits with allHexDigits() before low32() turns them into a number.
 * tagPrimaryColor() picks a style's main colour, and the dot colours build on it. Icon names are
 * looked up in the constant table kIcons, while TagChipCache is the one piece of shared,
 * changeable state.
 */
#include "core/tags/tag_style_colors.h"

#include "core/tags/tag_service.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zd {

namespace {

// The value of a hexadecimal digit; -1 for any other character.
int hexValue(QChar c) {
    // Compares raw code units, so only ASCII digits and letters count; a full-width digit, which
    // QChar::isDigit() would accept, gives -1.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The empty test matters because std::all_of is true for no characters: without it parseHex("#")
// would read 0, a fully transparent black, where it now gives grey.
bool allHexDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return hexValue(c) >= 0; });
}

// The value of hexadecimal digits (all checked) modulo 2^32: only the last eight count.
quint32 low32(QStringView digits) {
    quint32 v = 0;
    // Each digit shifts in four bits, so eight fill `v` exactly: "1FF112233" is cut to "FF112233"
    // and gives 0xFF112233. Unchecked text must not get here, as a -1 from hexValue() would set
    // every bit.
    for (const QChar c : digits.right(8))
        v = (v << 4) | quint32(hexValue(c));
    return v;
}

// Replaces the alpha and does not scale it, so a translucent colour loses its own. An opacity of
// 0.08 gives alpha 20, and 0.4 gives 102.
QColor withOpacity(QColor c, double opacity) {
    c.setAlpha(qRound(255 * std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// hslHueF() is -1 for a colour without a hue, such as a grey. Hue 0 in its place does not show
// while the saturation is 0 too.
double hueOf(const QColor &c) {
    const double h = c.hslHueF();
    return h < 0 ? 0 : h;
}

struct IconEntry {
    std::string_view name;
    char32_t codePoint;
    bool mirrors;
};

// Change the written size along with the rows: surplus rows fail to compile, and too few leave
// empty names that availableIcons() would list. Names may share a glyph, as "explore" and
// "compass" do, but of two equal names iconData() would find only the first.
constexpr std::array<IconEntry, 146> kIcons{{
    {"work", 0xE943, false},
    {"briefcase", 0xEB3F, false},
    {"task", 0xE2E6, false},
    {"check", 0xF0BE, false},
    {"calendar", 0xE935, false},
    {"clock", 0xEFD6, false},
    {"alarm", 0xE855, false},
    {"target", 0xE8E1, false},
    {"timer", 0xE425, false},
    {"event", 0xE878, false},
    {"schedule", 0xE916, false},
    {"clipboard", 0xE85D, true},
    {"todo", 0xE6B1, false},
    {"done", 0xE877, false},
    {"progress", 0xF1BB, false},
    {"star", 0xF09A, false},
    {"flag", 0xF0C6, false},
    {"bookmark", 0xE8E7, false},
    {"pin", 0xF10D, false},
    {"alert", 0xF8B6, false},
    {"warning", 0xF083, false},
    {"info", 0xE88E, false},
    {"priority", 0xE645, false},
    {"verified", 0xEF76, false},
    {"new", 0xE05E, false},
    {"trending", 0xE8E5, true},
    {"hot", 0xE80E, false},
    {"home", 0xE9B2, false},
    {"folder", 0xE2C7, false},
    {"label", 0xE893, true},
    {"tag", 0xF05B, false},
    {"archive", 0xE149, false},
    {"inbox", 0xE156, false},
    {"list", 0xE896, true},
    {"grid", 0xE9B0, false},
    {"category", 0xE72C, false},
    {"dashboard", 0xE871, false},
    {"palette", 0xE40A, false},
    {"brush", 0xE3AE, false},
    {"camera", 0xE412, false},
    {"music", 0xE405, false},
    {"movie", 0xE684, false},
    {"design", 0xF10A, false},
    {"photo", 0xE693, false},
    {"video", 0xE04B, false},
    {"mic", 0xE31D, false},
    {"draw", 0xE746, false},
    {"edit", 0xF097, false},
    {"color", 0xE891, false},
    {"image", 0xE3F4, false},
    {"book", 0xE86E, false},
    {"school", 0xE80C, false},
    {"science", 0xEA4B, false},
    {"code", 0xE86F, false},
    {"lightbulb", 0xE90F, false},
    {"brain", 0xEA4A, false},
    {"idea", 0xEA24, false},
    {"library", 0xE54B, false},
    {"quiz", 0xF04C, false},
    {"article", 0xEF87, true},
    {"note", 0xE674, true},
    {"notebook", 0xEA19, true},
    {"language", 0xE8E2, false},
    {"history", 0xE8B3, false},
    {"research", 0xEA3A, false},
    {"health", 0xE1D5, false},
    {"fitness", 0xEB43, false},
    {"heart", 0xE87E, false},
    {"meditation", 0xEA78, false},
    {"food", 0xE56C, false},
    {"sleep", 0xF159, false},
    {"spa", 0xEB4C, false},
    {"run", 0xE566, true},
    {"bike", 0xE52F, true},
    {"water", 0xE798, false},
    {"medicine", 0xF033, false},
    {"pet", 0xE91D, false},
    {"money", 0xE227, false},
    {"wallet", 0xE850, false},
    {"bank", 0xE84F, false},
    {"chart", 0xE6E1, true},
    {"savings", 0xE2EB, false},
    {"receipt", 0xE8B0, false},
    {"shopping", 0xE8CC, false},
    {"store", 0xE8D1, false},
    {"gift", 0xE8F6, false},
    {"people", 0xEA21, false},
    {"person", 0xF0D3, false},
    {"group", 0xF233, false},
    {"chat", 0xE0C9, true},
    {"email", 0xE159, false},
    {"call", 0xF0D4, false},
    {"share", 0xE80D, false},
    {"forum", 0xE8AF, false},
    {"family", 0xF1A2, false},
    {"celebration", 0xEA65, false},
    {"cake", 0xE7E9, false},
    {"travel", 0xE539, false},
    {"car", 0xEFF7, false},
    {"map", 0xE55B, false},
    {"location", 0xF1DB, false},
    {"explore", 0xE87A, false},
    {"hotel", 0xE549, true},
    {"beach", 0xEB3E, false},
    {"mountain", 0xE564, false},
    {"train", 0xE570, false},
    {"ship", 0xEFF5, false},
    {"world", 0xE80B, false},
    {"compass", 0xE87A, false},
    {"computer", 0xE31E, false},
    {"phone", 0xF2DB, false},
    {"cloud", 0xF15C, false},
    {"link", 0xE250, false},
    {"api", 0xF1B7, false},
    {"bug", 0xE868, false},
    {"terminal", 0xEB8E, false},
    {"database", 0xE1DB, false},
    {"security", 0xE32A, false},
    {"wifi", 0xE63E, false},
    {"bluetooth", 0xE1A7, false},
    {"download", 0xF090, false},
    {"upload", 0xF09B, false},
    {"settings", 0xE8B8, false},
    {"sun", 0xE430, false},
    {"moon", 0xE51C, false},
    {"rain", 0xF084, false},
    {"snow", 0xEB3B, false},
    {"flower", 0xE545, false},
    {"tree", 0xEA63, false},
    {"leaf", 0xEA35, false},
    {"fire", 0xEF55, false},
    {"bolt", 0xEA0B, false},
    {"key", 0xE73C, false},
    {"lock", 0xE899, false},
    {"trophy", 0xEA23, false},
    {"diamond", 0xEAD5, false},
    {"rocket", 0xEB9B, false},
    {"magic", 0xE663, false},
    {"puzzle", 0xE87B, false},
    {"game", 0xEA28, false},
    {"tools", 0xF8CD, false},
    {"recycle", 0xE760, false},
    {"bulb", 0xE79A, false},
    {"thumb_up", 0xF577, false},
    {"smile", 0xE813, false},
    {"sad", 0xE811, false},
}};

} // namespace

std::optional<QColor> hexToColor(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    // Six digits carry no alpha, so an opaque one goes in front: "#ff0000" becomes "FFFF0000",
    // while "80FF0000" keeps its alpha of 128.
    if (digits.size() == 6)
        digits.prepend(QLatin1String("FF"));
    if (digits.size() != 8 || !allHexDigits(digits))
        return std::nullopt;
    return QColor::fromRgba(low32(digits));
}

QString colorToHex(const QColor &color) {
    // Channels are padded to two digits, so red 255, green 10, blue 0 gives "#FF0A00". Without the
    // padding hexToColor() would reject the shorter text.
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor tagPrimaryColor(const TagStyle &style, bool dark) {
    // A colour text that is set but empty also ends here: hexToColor() returns nothing for it and
    // the result is grey.
    if (style.colorHex)
        return hexToColor(*style.colorHex).value_or(QColor::fromRgba(kTagStyleGrey));
    return QColor::fromRgba(style.getPrimaryColor(dark));
}

Json ColorPair::toJson() const {
    Json j = Json::object();
    j["light"] = toStd(colorToHex(light));
    j["dark"] = toStd(colorToHex(dark));
    return j;
}

QGradient toPaintGradient(const GradientSpec &spec, const QRectF &box) {
    QList<QColor> colors;
    for (const QString &hex : spec.colors)
        colors << hexToColor(hex).value_or(QColor::fromRgba(kTagStyleGrey));
    // The stop positions below divide by size() - 1, so two colours are the least allowed: none
    // becomes grey, and a single one is doubled into an even fill. Three colours land at 0, 0.5
    // and 1.
    if (colors.isEmpty())
        colors << QColor::fromRgba(kTagStyleGrey);
    if (colors.size() == 1)
        colors << colors.first();

    QGradientStops stops;
    for (qsizetype i = 0; i < colors.size(); ++i)
        stops.append({double(i) / double(colors.size() - 1), colors[i]});

    if (spec.type == GradientType::radial) {
        QRadialGradient g(box.center(), std::min(box.width(), box.height()) / 2);
        g.setStops(stops);
        return g;
    }
    const double theta = spec.angle * 3.14159 / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const QPointF centre = box.center();
    const double hw = box.width() / 2;
    const double hh = box.height() / 2;
    // The line runs through the centre, its direction scaled by half the width and half the
    // height. In a 100 by 40 box, 45° starts 35.4 left of and 14.1 above the centre and ends at
    // the point opposite. As y grows downwards, 90° runs top to bottom.
    QLinearGradient g(centre + QPointF(-c * hw, -s * hh), centre + QPointF(c * hw, s * hh));
    g.setStops(stops);
    return g;
}

namespace TagColorUtils {

QColor parseHex(const std::optional<QString> &text) {
    const QColor grey = QColor::fromRgba(kTagStyleGrey);
    if (!text || text->isEmpty())
        return grey;
    QString digits = *text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6)
        digits.prepend(QLatin1String("FF"));
    // The length is not checked here, unlike in hexToColor(): "#ABC" is read as 0x00000ABC, which
    // has alpha 0, and a longer text keeps its last eight digits.
    if (!allHexDigits(digits))
        return grey;
    return QColor::fromRgba(low32(digits));
}

ProColors getProColors(const QColor &color, bool dark) {
    const double hue = hueOf(color);
    const double sat = color.hslSaturationF();
    if (dark) {
        // Text and border keep the hue but only 70% of the saturation, so 0.8 becomes 0.56; their
        // lightness is fixed whatever the colour's own.
        const double s = sat * 0.7;
        return {withOpacity(color, 0.1), QColor::fromHslF(float(hue), float(s), 0.85f),
                QColor::fromHslF(float(hue), float(s), 0.5f)};
    }
    // A colour this light would be faint as ink on a light surface, so its text is darkened to
    // lightness 0.35. Darker colours serve as their own ink.
    if (color.lightnessF() > 0.6)
        return {withOpacity(color, 0.08), QColor::fromHslF(float(hue), float(sat), 0.35f),
                QColor::fromHslF(float(hue), float(sat), 0.7f)};
    return {withOpacity(color, 0.08), color, withOpacity(color, 0.4)};
}

} // namespace TagColorUtils

QColor tagDotColor(const QString &tagId, const TagStyle &style, bool dark) {
    const QColor primary = tagPrimaryColor(style, dark);
    // Greys have saturation 0 and fall through to the hash colour, and so does the grey that
    // stands in for an unreadable hex text.
    if (primary.hslSaturationF() >= 0.15)
        return primary;
    // The remainder picks a whole degree and the division brings it into the 0 to 1 range of
    // fromHslF(): a hash of 1234 gives 154 and hue 0.428. Light and dark mode share the hue and
    // differ in lightness.
    const double hue = double(SmartPresets::textHash(tagId) % 360) / 360.0;
    return QColor::fromHslF(float(hue), 0.55f, dark ? 0.65f : 0.45f);
}

QColor tagDotColorFromService(const QString &tagId, const TagService &tags, bool dark) {
    return tagDotColor(tagId, tags.getStyle(tagId), dark);
}

namespace TagIcons {

QStringList availableIcons() {
    QStringList names;
    names.reserve(qsizetype(kIcons.size()));
    for (const IconEntry &e : kIcons)
        names << QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
    return names;
}

std::optional<Glyph> iconData(const TagIcon &icon) {
    if (icon.type != TagIconType::material || !icon.value)
        return std::nullopt;
    // `name` must outlive `key`, which only views its bytes.
    const QByteArray name = icon.value->toUtf8();
    const std::string_view key(name.constData(), size_t(name.size()));
    for (const IconEntry &e : kIcons)
        if (e.name == key)
            return Glyph{e.codePoint, e.mirrors};
    return std::nullopt;
}

TagIcon emoji(const QString &text) {
    return {TagIconType::emoji, text, std::nullopt};
}

} // namespace TagIcons

TagChipCache &TagChipCache::instance() {
    static TagChipCache cache;
    return cache;
}

// The pointer leads into m_entries, so a later insert() or invalidate() may leave it dangling: use
// it at once or copy the entry. Null means the tag has no entry.
const TagChipCache::Entry *TagChipCache::find(const QString &tagId) const {
    const auto it = m_entries.constFind(tagId);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

} // namespace zd
