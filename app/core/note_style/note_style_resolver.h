#pragma once
// A note's effective style: the app's settings, overridden by the theme of the note's kind,
// overridden in turn by the note's own style override. The editor pane shows a note with the
// settings this writes back; thumbnails, printing and export read the same resolution.
#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"
#include "models/note/note_style_override.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct ResolvedEditorStyle {
    QString fontFamily;
    double fontSize = 0;
    double lineHeight = 0;
    QString fontColorHex;
    QString paperColorHex;
    QString paperStyle;
    bool lined = false;
    QString lineColorHex;
    QString lineStyle;
    bool ligatures = false;
    bool firstLineIndent = false;
    bool showDecorations = true;
    QString decorationDensity;
    QStringList favoritePackIds;
    QString pageSizeMode;
    QString pagePaperPreset;
    QString pageOrientation;
    double pageMarginTopMm = 0;
    double pageMarginRightMm = 0;
    double pageMarginBottomMm = 0;
    double pageMarginLeftMm = 0;
    double pageWidthMm = 0;
    double pageHeightMm = 0;
    bool pageLimitLineWidth = false;

    bool operator==(const ResolvedEditorStyle &) const = default;

    // A copy of the settings showing this style (the margin of all sides is the mean of the
    // four); the decoration fields stay out, the decoration layer reads them here.
    AppSettings toAppSettings(const AppSettings &settings) const;
};

// The style a note shows in: `kindTheme` is the theme the settings hold for the note's kind
// (none when they hold none), `note` the note's own override.
ResolvedEditorStyle resolveNoteStyle(const AppSettings &settings, const std::optional<NoteStyleOverride> &kindTheme,
                                     const std::optional<NoteStyleOverride> &note);
// Reads the theme the settings hold for a kind; none when they hold none or it is unreadable
// (an unreadable one is written to the diagnostics log).
std::optional<NoteStyleOverride> kindThemeOf(const AppSettings &settings, NoteKind kind);
// The settings, the kind's theme and the note's override of one note, resolved.
ResolvedEditorStyle resolveNoteStyleOf(const AppSettings &settings, const NoteMeta &meta);

// The font colour when it contrasts at least 3.0 with the paper (kept as written); else the
// tint of its hue nearest its own lightness that reaches 12.0 against the paper.
QString readableFontColorHex(const QString &fontColorHex, const QString &paperColorHex);

// The favourite sticker packs of the three layers in order, each id once (first place kept).
QStringList mergePackIds(const QStringList &settingsPacks, const std::optional<QStringList> &kindPacks,
                         const std::optional<QStringList> &notePacks);

} // namespace zd
