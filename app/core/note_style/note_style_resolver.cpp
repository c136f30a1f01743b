/*
 * Settles, field by field, the value a note is shown with: its own override first, then the theme
 * of its kind, then the app settings. For a stored note control enters at resolveNoteStyleOf,
 * which has kindThemeOf read the theme and passes both layers to resolveNoteStyle. Two results
 * hang on others: the font colour is checked against the paper colour already resolved, and ruled
 * lines depend on the paper style. toAppSettings runs the other way and lays a resolved style over
 * a copy of the settings. Nothing is kept between calls.
 */
#include "core/note_style/note_style_resolver.h"

#include "core/diagnostics/diagnostic_log.h"
#include "theme/colors.h"

#include <QSet>

#include <exception>

namespace zd {

namespace {

// The note's value, else the kind theme's, else the fallback.
template <typename T, typename F>
T nsrLayered(const std::optional<NoteStyleOverride> &note, const std::optional<NoteStyleOverride> &kind, F field,
             const T &fallback) {
    // A layer that exists but leaves this field unset falls through, so a note that sets just a
    // paper colour still takes its kind's font size. Presence alone decides: a set value wins even
    // when it is false, zero or an empty text.
    if (note) {
        if (const auto &v = (*note).*field)
            return T(*v);
    }
    if (kind) {
        if (const auto &v = (*kind).*field)
            return T(*v);
    }
    return fallback;
}

} // namespace

QString readableFontColorHex(const QString &fontColorHex, const QString &paperColorHex) {
    const QColor font = colorOfHex(fontColorHex);
    const QColor paper = colorOfHex(paperColorHex);
    // The ratio to pass and the ratio to aim for differ: a colour at 3.1 comes back untouched,
    // while one at 2.9 is replaced by a tint aimed at 12.0.
    if (contrastRatio(font, paper) >= 3.0)
        return fontColorHex;
    return hexOfColor(readableTint(font, paper, 12.0, true));
}

// Unlike the other fields, the layers add up here instead of overriding: settings [a, b], kind [b,
// c] and note [d, a] give [a, b, c, d]. A note can therefore add packs but not take one away.
QStringList mergePackIds(const QStringList &settingsPacks, const std::optional<QStringList> &kindPacks,
                         const std::optional<QStringList> &notePacks) {
    QStringList out;
    // Answers only whether an id was taken; the order comes from the list, since a QSet has none.
    QSet<QString> seen;
    auto add = [&](const QStringList &list) {
        for (const QString &id : list) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
            out.push_back(id);
        }
    };
    add(settingsPacks);
    if (kindPacks)
        add(*kindPacks);
    if (notePacks)
        add(*notePacks);
    return out;
}

ResolvedEditorStyle resolveNoteStyle(const AppSettings &s, const std::optional<NoteStyleOverride> &kind,
                                     const std::optional<NoteStyleOverride> &note) {
    using O = NoteStyleOverride;
    ResolvedEditorStyle r;
    // An empty family stands for "none chosen"; toAppSettings turns it back into an unset option.
    r.fontFamily = nsrLayered<QString>(note, kind, &O::fontFamily, s.editorFontFamily.value_or(QString()));
    r.fontSize = nsrLayered<double>(note, kind, &O::fontSize, s.editorFontSize);
    r.lineHeight = nsrLayered<double>(note, kind, &O::lineHeight, s.editorLineHeight);
    r.paperColorHex = nsrLayered<QString>(note, kind, &O::paperColorHex, s.editorPaperColorHex);
    // Must come after the paper colour is resolved. The two may stem from different layers: black
    // paper from the note with a black font from the settings still gets a readable tint.
    r.fontColorHex =
        readableFontColorHex(nsrLayered<QString>(note, kind, &O::fontColorHex, s.editorFontColorHex), r.paperColorHex);
    r.paperStyle = nsrLayered<QString>(note, kind, &O::paperStyle, s.editorPaperStyle);
    r.lined = nsrLayered<bool>(note, kind, &O::lined, s.editorLined);
    // Grid and dot-grid paper carry no ruled lines whatever a layer says.
    if (r.paperStyle == QLatin1String("grid") || r.paperStyle == QLatin1String("dotgrid"))
        r.lined = false;
    r.lineColorHex = nsrLayered<QString>(note, kind, &O::lineColorHex, s.editorLineColorHex);
    r.lineStyle = nsrLayered<QString>(note, kind, &O::lineStyle, s.editorLineStyle);
    r.ligatures = nsrLayered<bool>(note, kind, &O::ligature, s.editorLigatures);
    r.firstLineIndent = nsrLayered<bool>(note, kind, &O::firstLineIndent, s.editorFirstLineIndent);
    r.showDecorations = nsrLayered<bool>(note, kind, &O::showDecorations, true);
    r.decorationDensity = nsrLayered<QString>(note, kind, &O::decorationDensity, QStringLiteral("unlimited"));
    r.favoritePackIds = mergePackIds(s.globalFavoritePackIds, kind ? kind->favoritePackIds : std::nullopt,
                                     note ? note->favoritePackIds : std::nullopt);
    r.pageSizeMode = nsrLayered<QString>(note, kind, &O::pageSizeMode, s.pageSizeMode);
    r.pagePaperPreset = nsrLayered<QString>(note, kind, &O::pagePaperPreset, s.pagePaperPreset);
    r.pageOrientation = nsrLayered<QString>(note, kind, &O::pageOrientation, s.pageOrientation);
    r.pageMarginTopMm = nsrLayered<double>(note, kind, &O::pageMarginTopMm, s.pageMarginTopMm);
    r.pageMarginRightMm = nsrLayered<double>(note, kind, &O::pageMarginRightMm, s.pageMarginRightMm);
    r.pageMarginBottomMm = nsrLayered<double>(note, kind, &O::pageMarginBottomMm, s.pageMarginBottomMm);
    r.pageMarginLeftMm = nsrLayered<double>(note, kind, &O::pageMarginLeftMm, s.pageMarginLeftMm);
    r.pageWidthMm = nsrLayered<double>(note, kind, &O::pageWidthMm, s.pageWidthMm);
    r.pageHeightMm = nsrLayered<double>(note, kind, &O::pageHeightMm, s.pageHeightMm);
    r.pageLimitLineWidth = nsrLayered<bool>(note, kind, &O::pageLimitLineWidth, s.pageLimitLineWidth);
    return r;
}

AppSettings ResolvedEditorStyle::toAppSettings(const AppSettings &settings) const {
    AppSettings out = settings;
    out.editorFontFamily = fontFamily.isEmpty() ? std::nullopt : std::optional<QString>(fontFamily);
    out.editorFontSize = fontSize;
    out.editorLineHeight = lineHeight;
    out.editorFontColorHex = fontColorHex;
    out.editorPaperColorHex = paperColorHex;
    out.editorPaperStyle = paperStyle;
    out.editorLined = lined;
    out.editorLineColorHex = lineColorHex;
    out.editorLineStyle = lineStyle;
    out.editorLigatures = ligatures;
    out.editorFirstLineIndent = firstLineIndent;
    out.pageSizeMode = pageSizeMode;
    out.pagePaperPreset = pagePaperPreset;
    out.pageOrientation = pageOrientation;
    // Margins of 20, 10, 20 and 10 give 15 here; the four exact values are written as well.
    out.pageMarginMm = (pageMarginTopMm + pageMarginRightMm + pageMarginBottomMm + pageMarginLeftMm) / 4;
    out.pageMarginTopMm = pageMarginTopMm;
    out.pageMarginRightMm = pageMarginRightMm;
    out.pageMarginBottomMm = pageMarginBottomMm;
    out.pageMarginLeftMm = pageMarginLeftMm;
    out.pageWidthMm = pageWidthMm;
    out.pageHeightMm = pageHeightMm;
    out.pageLimitLineWidth = pageLimitLineWidth;
    return out;
}

std::optional<NoteStyleOverride> kindThemeOf(const AppSettings &settings, NoteKind kind) {
    const auto theme = settings.kindThemes.constFind(noteKindName(kind));
    if (theme == settings.kindThemes.cend())
        return std::nullopt;
    // A damaged theme counts as no theme, so the note still resolves from its own override and the
    // settings.
    try {
        return NoteStyleOverride::fromJson(theme->get());
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("Note style: the theme of kind %1 is unreadable: %2")
                                             .arg(noteKindName(kind), QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

ResolvedEditorStyle resolveNoteStyleOf(const AppSettings &settings, const NoteMeta &meta) {
    return resolveNoteStyle(settings, kindThemeOf(settings, meta.kind),
                            meta.styleOverride ? std::optional<NoteStyleOverride>(*meta.styleOverride) : std::nullopt);
}

} // namespace zd
