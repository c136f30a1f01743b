#include "core/page_style/page_style_values.h"

#include "config/picker_config.h"

#include <algorithm>

namespace zd {

namespace {

// The first level that sets the field, else the global value.
template <typename T, typename Field>
T pick(const std::optional<NoteStyleOverride> &note, const std::optional<NoteStyleOverride> &kind, Field field,
       const T &global) {
    if (note && (*note).*field)
        return *((*note).*field);
    if (kind && (*kind).*field)
        return *((*kind).*field);
    return global;
}

} // namespace

void resolvePageLayout(PageStyleValues &v, const AppSettings &g, const std::optional<NoteStyleOverride> &kindStyle,
                       const std::optional<NoteStyleOverride> &noteOverride, bool skipNote, bool skipKind) {
    const std::optional<NoteStyleOverride> n = skipNote ? std::nullopt : noteOverride;
    const std::optional<NoteStyleOverride> k = skipKind ? std::nullopt : kindStyle;
    using O = NoteStyleOverride;
    v.pageSizeMode = pick(n, k, &O::pageSizeMode, g.pageSizeMode);
    v.pagePaperPreset = pick(n, k, &O::pagePaperPreset, g.pagePaperPreset);
    v.pageOrientation = pick(n, k, &O::pageOrientation, g.pageOrientation);
    v.pageMarginTopMm = pick(n, k, &O::pageMarginTopMm, g.pageMarginTopMm);
    v.pageMarginRightMm = pick(n, k, &O::pageMarginRightMm, g.pageMarginRightMm);
    v.pageMarginBottomMm = pick(n, k, &O::pageMarginBottomMm, g.pageMarginBottomMm);
    v.pageMarginLeftMm = pick(n, k, &O::pageMarginLeftMm, g.pageMarginLeftMm);
    v.pageWidthMm = pick(n, k, &O::pageWidthMm, g.pageWidthMm);
    v.pageHeightMm = pick(n, k, &O::pageHeightMm, g.pageHeightMm);
    v.pageLimitLineWidth = pick(n, k, &O::pageLimitLineWidth, g.pageLimitLineWidth);
}

PageStyleValues resolvePageStyle(const AppSettings &g, const std::optional<NoteStyleOverride> &kindStyle,
                                 const std::optional<NoteStyleOverride> &noteOverride, bool skipNote, bool skipKind) {
    const std::optional<NoteStyleOverride> n = skipNote ? std::nullopt : noteOverride;
    const std::optional<NoteStyleOverride> k = skipKind ? std::nullopt : kindStyle;
    using O = NoteStyleOverride;
    PageStyleValues v;
    v.selectedFont = pick(n, k, &O::fontFamily, g.editorFontFamily.value_or(PickerConfig::defaultFont()));
    v.fontSize = std::clamp(pick(n, k, &O::fontSize, g.editorFontSize), kMinPageFontSize, kMaxPageFontSize);
    v.lineHeight = pick(n, k, &O::lineHeight, g.editorLineHeight);
    v.ligature = pick(n, k, &O::ligature, g.editorLigatures);
    v.textAlign = pick(n, k, &O::textAlign, g.editorTextAlign);
    v.firstLineIndent = pick(n, k, &O::firstLineIndent, g.editorFirstLineIndent);
    v.lined = pick(n, k, &O::lined, g.editorLined);
    v.lineColorHex = pick(n, k, &O::lineColorHex, g.editorLineColorHex);
    v.lineStyle = pick(n, k, &O::lineStyle, g.editorLineStyle);
    v.paperStyle = pick(n, k, &O::paperStyle, g.editorPaperStyle);
    v.paperColorHex = pick(n, k, &O::paperColorHex, g.editorPaperColorHex);
    v.fontColorHex = pick(n, k, &O::fontColorHex, g.editorFontColorHex);
    v.showDecorations = pick(n, k, &O::showDecorations, true);
    v.decorationDensity = pick(n, k, &O::decorationDensity, QStringLiteral("unlimited"));
    if (skipNote && skipKind)
        v.favoritePackIds = g.globalFavoritePackIds;
    else if (skipNote)
        v.favoritePackIds = k && k->favoritePackIds ? *k->favoritePackIds : QStringList();
    else
        v.favoritePackIds = n && n->favoritePackIds ? *n->favoritePackIds : QStringList();
    resolvePageLayout(v, g, kindStyle, noteOverride, skipNote, skipKind);
    return v;
}

NoteStyleOverride overrideFromValues(const PageStyleValues &v, const std::optional<NoteStyleOverride> &kindStyle,
                                     const AppSettings &g) {
    NoteStyleOverride current;
    if (v.selectedFont != PickerConfig::defaultFont())
        current.fontFamily = v.selectedFont;
    current.fontSize = v.fontSize;
    current.lineHeight = v.lineHeight;
    current.ligature = v.ligature;
    current.textAlign = v.textAlign;
    current.firstLineIndent = v.firstLineIndent;
    current.lined = v.lined;
    current.lineColorHex = v.lineColorHex;
    current.lineStyle = v.lineStyle;
    current.paperStyle = v.paperStyle;
    current.paperColorHex = v.paperColorHex;
    current.fontColorHex = v.fontColorHex;
    current.showDecorations = v.showDecorations;
    current.decorationDensity = v.decorationDensity;
    current.favoritePackIds = v.favoritePackIds;
    current.pageSizeMode = v.pageSizeMode;
    current.pagePaperPreset = v.pagePaperPreset;
    current.pageOrientation = v.pageOrientation;
    current.pageMarginTopMm = v.pageMarginTopMm;
    current.pageMarginRightMm = v.pageMarginRightMm;
    current.pageMarginBottomMm = v.pageMarginBottomMm;
    current.pageMarginLeftMm = v.pageMarginLeftMm;
    current.pageWidthMm = v.pageWidthMm;
    current.pageHeightMm = v.pageHeightMm;
    current.pageLimitLineWidth = v.pageLimitLineWidth;

    // The base: the kind's style where it sets a field, else the global settings.
    NoteStyleOverride base;
    const std::optional<NoteStyleOverride> &k = kindStyle;
    using O = NoteStyleOverride;
    auto fill = [&](auto field, const auto &global) { base.*field = pick(std::nullopt, k, field, global); };
    // The default font is never stored, so its base is irrelevant; a set family compares
    // with the family below.
    if (k && k->fontFamily)
        base.fontFamily = k->fontFamily;
    else
        base.fontFamily = g.editorFontFamily;
    fill(&O::fontSize, g.editorFontSize);
    fill(&O::lineHeight, g.editorLineHeight);
    fill(&O::ligature, g.editorLigatures);
    fill(&O::textAlign, g.editorTextAlign);
    fill(&O::firstLineIndent, g.editorFirstLineIndent);
    fill(&O::lined, g.editorLined);
    fill(&O::lineColorHex, g.editorLineColorHex);
    fill(&O::lineStyle, g.editorLineStyle);
    fill(&O::paperStyle, g.editorPaperStyle);
    fill(&O::paperColorHex, g.editorPaperColorHex);
    fill(&O::fontColorHex, g.editorFontColorHex);
    fill(&O::showDecorations, true);
    fill(&O::decorationDensity, QStringLiteral("unlimited"));
    fill(&O::favoritePackIds, QStringList());
    fill(&O::pageSizeMode, g.pageSizeMode);
    fill(&O::pagePaperPreset, g.pagePaperPreset);
    fill(&O::pageOrientation, g.pageOrientation);
    fill(&O::pageMarginTopMm, g.pageMarginTopMm);
    fill(&O::pageMarginRightMm, g.pageMarginRightMm);
    fill(&O::pageMarginBottomMm, g.pageMarginBottomMm);
    fill(&O::pageMarginLeftMm, g.pageMarginLeftMm);
    fill(&O::pageWidthMm, g.pageWidthMm);
    fill(&O::pageHeightMm, g.pageHeightMm);
    fill(&O::pageLimitLineWidth, g.pageLimitLineWidth);

    NoteStyleOverride result = NoteStyleOverride::diff(current, base).value_or(NoteStyleOverride{});
    // diff keeps a family of none where the base has one; none is never stored.
    if (!current.fontFamily)
        result.fontFamily.reset();
    return result;
}

AppSettings globalWithValues(const AppSettings &g, const PageStyleValues &v) {
    AppSettings s = g;
    s.editorFontFamily =
        v.selectedFont == PickerConfig::defaultFont() ? std::nullopt : std::optional<QString>(v.selectedFont);
    s.editorFontSize = v.fontSize;
    s.editorLineHeight = v.lineHeight;
    s.editorLigatures = v.ligature;
    s.editorTextAlign = v.textAlign;
    s.editorFontColorHex = v.fontColorHex;
    s.editorLined = v.lined;
    s.editorLineColorHex = v.lineColorHex;
    s.editorLineStyle = v.lineStyle;
    s.editorPaperStyle = v.paperStyle;
    s.editorPaperColorHex = v.paperColorHex;
    s.editorFirstLineIndent = v.firstLineIndent;
    s.globalFavoritePackIds = v.favoritePackIds;
    return s;
}

bool clearOverrideField(NoteStyleOverride &o, const QString &key) {
    using O = NoteStyleOverride;
    static const struct {
        const char *key;
        void (*clear)(O &);
    } kFields[] = {
        {"fontFamily", [](O &s) { s.fontFamily.reset(); }},
        {"fontSize", [](O &s) { s.fontSize.reset(); }},
        {"lineHeight", [](O &s) { s.lineHeight.reset(); }},
        {"fontColorHex", [](O &s) { s.fontColorHex.reset(); }},
        {"paperColorHex", [](O &s) { s.paperColorHex.reset(); }},
        {"paperStyle", [](O &s) { s.paperStyle.reset(); }},
        {"lined", [](O &s) { s.lined.reset(); }},
        {"lineColorHex", [](O &s) { s.lineColorHex.reset(); }},
        {"lineStyle", [](O &s) { s.lineStyle.reset(); }},
        {"ligature", [](O &s) { s.ligature.reset(); }},
        {"textAlign", [](O &s) { s.textAlign.reset(); }},
        {"firstLineIndent", [](O &s) { s.firstLineIndent.reset(); }},
    };
    for (const auto &f : kFields) {
        if (key == QLatin1String(f.key)) {
            f.clear(o);
            return true;
        }
    }
    return false;
}

PageLayoutUpdate pageLayoutOf(const PageStyleValues &v) {
    PageLayoutUpdate u;
    u.sizeMode = v.pageSizeMode;
    u.paperPreset = v.pagePaperPreset;
    u.orientation = v.pageOrientation;
    u.marginMm = (v.pageMarginTopMm + v.pageMarginRightMm + v.pageMarginBottomMm + v.pageMarginLeftMm) / 4;
    u.marginTopMm = v.pageMarginTopMm;
    u.marginRightMm = v.pageMarginRightMm;
    u.marginBottomMm = v.pageMarginBottomMm;
    u.marginLeftMm = v.pageMarginLeftMm;
    u.widthMm = v.pageWidthMm;
    u.heightMm = v.pageHeightMm;
    u.limitLineWidth = v.pageLimitLineWidth;
    return u;
}

bool marginsLinked(const PageStyleValues &v) {
    const auto [lo, hi] = std::minmax({v.pageMarginTopMm, v.pageMarginRightMm, v.pageMarginBottomMm, v.pageMarginLeftMm});
    return hi - lo < 0.05;
}

QString canonicalStyleText(const std::optional<NoteStyleOverride> &style) {
    return style && !style->isEmpty() ? style->toCanonicalString() : QString();
}

} // namespace zd
