/*
 * Reads, writes, compares and fingerprints a sparse set of style settings in which an unset
 * optional means "no override". fromJson checks each value through the small helpers above it,
 * which either throw, drop the value or clamp it, so what it stores is already in range; toJson
 * writes back just the set fields under the same keys. diff reduces a candidate to what differs
 * from a baseline and relies on isEmpty to tell whether anything is left. A new field has to be
 * added by hand to the JSON, canonical text and diff code, while equality picks it up by itself.
 */
#include "models/note/note_style_override.h"

#include "utils/errors.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

// NaN and the infinities are handled first because they would otherwise reach the ".0" step below
// as plain words.
QString shortestDoubleText(double v) {
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // std::to_chars gives the shortest text that reads back to the same double, whatever the
    // locale. It writes no terminating zero, so the length comes from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    // Text with an exponent is left alone: 16 becomes "16.0" and 1.5 stays "1.5", but "1e+300"
    // must not turn into "1e+300.0".
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

namespace {

[[noreturn]] void typeError(const char *key) {
    throw FormatError(QStringLiteral("Style override field \"%1\" has the wrong type").arg(QLatin1String(key)));
}

// A missing key and an explicit null are treated alike, so a null value never counts as a wrong
// type in the readers below. The pointer refers into m and is valid just as long as m is
// unchanged.
const Json *present(const Json &m, const char *key) {
    const auto it = m.find(key);
    if (it == m.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A string that must be a string when present.
std::optional<QString> castString(const Json &m, const char *key) {
    const Json *v = present(m, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeError(key);
    return fromStd(v->get<std::string>());
}

// A string whose other types are ignored.
std::optional<QString> softString(const Json &m, const char *key) {
    const Json *v = present(m, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get<std::string>());
}

// Like softString, this ignores a value of another type instead of throwing, so a number in a
// boolean field leaves that field unset.
std::optional<bool> softBool(const Json &m, const char *key) {
    const Json *v = present(m, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

// A number outside the range is moved to the nearest bound, not rejected: with bounds 8 and 72, a
// font size of 100 becomes 72 and 4 becomes 8. A value that is not a number throws.
std::optional<double> clampedNumber(const Json &m, const char *key, double lo, double hi) {
    const Json *v = present(m, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        typeError(key);
    return std::clamp(v->get<double>(), lo, hi);
}

// Two kinds of bad input part ways here: a non-string throws inside castString, while a string of
// another shape, such as "#FFF", just leaves the field unset. Accepted text keeps its letter case.
std::optional<QString> colour(const Json &m, const char *key) {
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    auto s = castString(m, key);
    if (s && re.match(*s).hasMatch())
        return s;
    return std::nullopt;
}

// The match is exact and case-sensitive, so "a4" is not taken for "A4". An unlisted string gives
// none, but a non-string throws through castString.
std::optional<QString> oneOf(const Json &m, const char *key, std::initializer_list<const char *> allowed) {
    auto s = castString(m, key);
    if (!s)
        return std::nullopt;
    for (const char *a : allowed)
        if (*s == QLatin1String(a))
            return s;
    return std::nullopt;
}

// Fractions are cut off, not rounded: 2.9 gives 2, and 0.5 gives none because it is below 1.
// Nothing here throws.
std::optional<int> positiveInt(const Json &m, const char *key) {
    const Json *v = present(m, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = v->get<double>();
    // The negated test also turns away NaN, and the upper limit keeps the cast below within the
    // range of int.
    if (!(d >= 1) || d > 1e9)
        return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

// Two unset values are equal, and a set value differs from an unset one. Otherwise small drift is
// ignored: 16.0 and 16.005 count as the same, 16.0 and 16.02 do not.
bool near(const std::optional<double> &a, const std::optional<double> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || std::fabs(*a - *b) < 0.01;
}

// An unset value gives empty text, so it still takes up its place between the separators in
// toCanonicalString.
template <typename T> QString text(const std::optional<T> &v);
template <> QString text(const std::optional<QString> &v) { return v.value_or(QString()); }
template <> QString text(const std::optional<double> &v) { return v ? shortestDoubleText(*v) : QString(); }
template <> QString text(const std::optional<bool> &v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QString();
}

} // namespace

// A map that holds just unknown keys or dropped values still yields an override, one with no field
// set; callers that care must ask isEmpty.
std::optional<NoteStyleOverride> NoteStyleOverride::fromJson(const Json &m) {
    if (!m.is_object() || m.empty())
        return std::nullopt;
    NoteStyleOverride o;
    o.fontFamily = castString(m, "font_family");
    o.fontSize = clampedNumber(m, "font_size", 8, 72);
    o.lineHeight = clampedNumber(m, "line_height", 1, 3);
    o.fontColorHex = colour(m, "font_color");
    o.paperColorHex = colour(m, "paper_color");
    o.paperStyle = softString(m, "paper_style");
    o.lined = softBool(m, "lined");
    o.lineColorHex = colour(m, "line_color");
    o.lineStyle = softString(m, "line_style");
    o.ligature = softBool(m, "ligature");
    o.textAlign = softString(m, "text_align");
    o.firstLineIndent = softBool(m, "first_line_indent");
    o.showDecorations = softBool(m, "show_decorations");
    o.decorationDensity = oneOf(m, "decoration_density", {"unlimited", "normal", "minimal"});
    // Entries that are not strings or are blank are skipped, and the rest keep their spacing,
    // order and duplicates. If none remain the field stays unset, so reading does not produce an
    // empty list.
    if (const Json *v = present(m, "favorite_pack_ids"); v && v->is_array()) {
        QStringList ids;
        for (const Json &e : *v)
            if (e.is_string()) {
                const QString s = fromStd(e.get<std::string>());
                if (!s.trimmed().isEmpty())
                    ids.append(s);
            }
        if (!ids.isEmpty())
            o.favoritePackIds = ids;
    }
    o.pageSizeMode = oneOf(m, "page_size_mode", {"adaptive", "fixed"});
    o.pagePaperPreset = oneOf(m, "page_paper_preset", {"A4", "Letter", "Legal", "A5", "Custom"});
    o.pageOrientation = oneOf(m, "page_orientation", {"portrait", "landscape"});
    o.pageMarginTopMm = clampedNumber(m, "page_margin_top_mm", 0, 100);
    o.pageMarginRightMm = clampedNumber(m, "page_margin_right_mm", 0, 100);
    o.pageMarginBottomMm = clampedNumber(m, "page_margin_bottom_mm", 0, 100);
    o.pageMarginLeftMm = clampedNumber(m, "page_margin_left_mm", 0, 100);
    o.pageWidthMm = clampedNumber(m, "page_width_mm", 10, 2000);
    o.pageHeightMm = clampedNumber(m, "page_height_mm", 10, 2000);
    o.pageLimitLineWidth = softBool(m, "page_limit_line_width");
    o.blockRhythm = positiveInt(m, "block_rhythm");
    o.bodyFont = positiveInt(m, "body_font");
    return o;
}

Json NoteStyleOverride::toJson() const {
    Json j = Json::object();
    auto put = [&j](const char *key, const auto &v) {
        if (v)
            j[key] = *v;
    };
    // QString goes through toStd because the JSON library takes std::string, which is why strings
    // have a writer of their own beside put.
    auto putS = [&j](const char *key, const std::optional<QString> &v) {
        if (v)
            j[key] = toStd(*v);
    };
    putS("font_family", fontFamily);
    put("font_size", fontSize);
    put("line_height", lineHeight);
    putS("font_color", fontColorHex);
    putS("paper_color", paperColorHex);
    putS("paper_style", paperStyle);
    put("lined", lined);
    putS("line_color", lineColorHex);
    putS("line_style", lineStyle);
    put("ligature", ligature);
    putS("text_align", textAlign);
    put("first_line_indent", firstLineIndent);
    put("show_decorations", showDecorations);
    putS("decoration_density", decorationDensity);
    if (favoritePackIds && !favoritePackIds->isEmpty())
        j["favorite_pack_ids"] = toJsonArray(*favoritePackIds);
    putS("page_size_mode", pageSizeMode);
    putS("page_paper_preset", pagePaperPreset);
    putS("page_orientation", pageOrientation);
    put("page_margin_top_mm", pageMarginTopMm);
    put("page_margin_right_mm", pageMarginRightMm);
    put("page_margin_bottom_mm", pageMarginBottomMm);
    put("page_margin_left_mm", pageMarginLeftMm);
    put("page_width_mm", pageWidthMm);
    put("page_height_mm", pageHeightMm);
    put("page_limit_line_width", pageLimitLineWidth);
    put("block_rhythm", blockRhythm);
    put("body_font", bodyFont);
    return j;
}

// An empty pack list counts as unset, in line with toJson, which leaves it out. The work is done
// on a copy, so the override itself keeps its list.
bool NoteStyleOverride::isEmpty() const {
    NoteStyleOverride probe = *this;
    if (probe.favoritePackIds && probe.favoritePackIds->isEmpty())
        probe.favoritePackIds.reset();
    return probe == NoteStyleOverride{};
}

// The first 24 fields are positional, so their order is part of the result: moving or inserting
// one changes the text for the same style.
QString NoteStyleOverride::toCanonicalString() const {
    const QStringList parts{
        text(fontFamily),        text(fontSize),          text(lineHeight),
        text(fontColorHex),      text(paperColorHex),     text(paperStyle),
        text(lined),             text(lineColorHex),      text(lineStyle),
        text(ligature),          text(textAlign),         text(firstLineIndent),
        text(showDecorations),   text(decorationDensity), favoritePackIds ? favoritePackIds->join(QLatin1Char(',')) : QString(),
        text(pageSizeMode),      text(pagePaperPreset),   text(pageOrientation),
        text(pageMarginTopMm),   text(pageMarginRightMm), text(pageMarginBottomMm),
        text(pageMarginLeftMm),  text(pageWidthMm),       text(pageHeightMm),
    };
    QString s = parts.join(QLatin1Char('|'));
    // The last three fields are appended with a label, and just when set, so a style without them
    // has the same text as if they did not exist. A blockRhythm of 2 adds "|rhythm2".
    if (pageLimitLineWidth)
        s += QStringLiteral("|limitw") + text(pageLimitLineWidth);
    if (blockRhythm)
        s += QStringLiteral("|rhythm") + QString::number(*blockRhythm);
    if (bodyFont)
        s += QStringLiteral("|bodyfont") + QString::number(*bodyFont);
    return s;
}

NoteStyleOverride NoteStyleOverride::copyWith(const ClearFlags &f) const {
    NoteStyleOverride c = *this;
    if (f.clearFontFamily) c.fontFamily.reset();
    if (f.clearFontSize) c.fontSize.reset();
    if (f.clearLineHeight) c.lineHeight.reset();
    if (f.clearFontColorHex) c.fontColorHex.reset();
    if (f.clearPaperColorHex) c.paperColorHex.reset();
    if (f.clearPaperStyle) c.paperStyle.reset();
    if (f.clearLined) c.lined.reset();
    if (f.clearLineColorHex) c.lineColorHex.reset();
    if (f.clearLineStyle) c.lineStyle.reset();
    if (f.clearLigature) c.ligature.reset();
    if (f.clearTextAlign) c.textAlign.reset();
    // These two are reset whatever the flags say, so even a call with no flag set is not a plain
    // copy. Fields without a flag, such as the page margins, pass through unchanged.
    c.blockRhythm.reset();
    c.bodyFont.reset();
    return c;
}

// The result holds the candidate's own values, not offsets: 18 against 16 gives 18. A field that
// is set in the baseline but unset in the candidate comes out unset, so the result does not record
// that it was cleared. blockRhythm and bodyFont take no part in the comparison.
std::optional<NoteStyleOverride> NoteStyleOverride::diff(const NoteStyleOverride &c, const NoteStyleOverride &b) {
    NoteStyleOverride r;
    auto eq = [](auto &out, const auto &cv, const auto &bv) {
        if (cv != bv)
            out = cv;
    };
    // Doubles go through near so that rounding noise does not become an override.
    auto dbl = [](std::optional<double> &out, const std::optional<double> &cv, const std::optional<double> &bv) {
        if (!near(cv, bv))
            out = cv;
    };
    eq(r.fontFamily, c.fontFamily, b.fontFamily);
    dbl(r.fontSize, c.fontSize, b.fontSize);
    dbl(r.lineHeight, c.lineHeight, b.lineHeight);
    eq(r.fontColorHex, c.fontColorHex, b.fontColorHex);
    eq(r.paperColorHex, c.paperColorHex, b.paperColorHex);
    eq(r.paperStyle, c.paperStyle, b.paperStyle);
    eq(r.lined, c.lined, b.lined);
    eq(r.lineColorHex, c.lineColorHex, b.lineColorHex);
    eq(r.lineStyle, c.lineStyle, b.lineStyle);
    eq(r.ligature, c.ligature, b.ligature);
    eq(r.textAlign, c.textAlign, b.textAlign);
    eq(r.firstLineIndent, c.firstLineIndent, b.firstLineIndent);
    eq(r.showDecorations, c.showDecorations, b.showDecorations);
    eq(r.decorationDensity, c.decorationDensity, b.decorationDensity);
    eq(r.favoritePackIds, c.favoritePackIds, b.favoritePackIds);
    eq(r.pageSizeMode, c.pageSizeMode, b.pageSizeMode);
    eq(r.pagePaperPreset, c.pagePaperPreset, b.pagePaperPreset);
    eq(r.pageOrientation, c.pageOrientation, b.pageOrientation);
    dbl(r.pageMarginTopMm, c.pageMarginTopMm, b.pageMarginTopMm);
    dbl(r.pageMarginRightMm, c.pageMarginRightMm, b.pageMarginRightMm);
    dbl(r.pageMarginBottomMm, c.pageMarginBottomMm, b.pageMarginBottomMm);
    dbl(r.pageMarginLeftMm, c.pageMarginLeftMm, b.pageMarginLeftMm);
    dbl(r.pageWidthMm, c.pageWidthMm, b.pageWidthMm);
    dbl(r.pageHeightMm, c.pageHeightMm, b.pageHeightMm);
    eq(r.pageLimitLineWidth, c.pageLimitLineWidth, b.pageLimitLineWidth);
    // Since isEmpty decides, a result whose sole content is an empty pack list also counts as no
    // difference.
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

} // namespace zd
