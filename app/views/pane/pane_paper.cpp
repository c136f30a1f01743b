/*
 * Works out which paper colour and text settings a note is displayed with. Both resolvers start
 * from the app settings, lay the theme of the note's kind and then the note's own override over
 * them, and decide on night paper from the resulting colour, not the app's. They keep the real
 * values beside the shown ones, so a caller can still tell what the note itself asks for.
 */
#include "views/pane/pane_paper.h"

#include "core/note_style/note_style_resolver.h"
#include "models/note/note_style_override.h"
#include "theme/colors.h"
#include "theme/night_paper.h"

#include <QDebug>
#include <exception>
#include <vector>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The style layers of a note over the app's settings: its kind's theme, then its own override.
std::vector<NoteStyleOverride> noteStyleLayers(const AppSettings &settings, const NoteMeta *meta) {
    // Lowest priority first: callers walk the list and let a later layer win.
    std::vector<NoteStyleOverride> layers;
    if (!meta)
        return layers;
    const auto theme = settings.kindThemes.constFind(noteKindName(meta->kind));
    if (theme != settings.kindThemes.constEnd()) {
        try {
            if (std::optional<NoteStyleOverride> o = NoteStyleOverride::fromJson(theme->get()))
                layers.push_back(std::move(*o));
        } catch (const std::exception &e) {
            // A broken theme costs only its own layer; the note's override below still applies.
            qWarning().noquote() << QStringLiteral("[PanePaper] the theme of the note's kind is unreadable: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    if (meta->styleOverride)
        layers.push_back(*meta->styleOverride);
    return layers;
}

// The settings the note is shown with: its kind's theme and its own override laid over them.
AppSettings noteTextSettings(const AppSettings &settings, const NoteMeta *meta) {
    if (!meta)
        return settings;
    return resolveNoteStyleOf(settings, *meta).toAppSettings(settings);
}

} // namespace

QString notePaperColorHex(const AppSettings &settings, const NoteMeta *meta) {
    QString hex = settings.editorPaperColorHex;
    // With white in the app, cream in the theme and an override that sets no paper colour, the
    // result is cream, because an unset field leaves the earlier value alone.
    for (const NoteStyleOverride &o : noteStyleLayers(settings, meta))
        if (o.paperColorHex)
            hex = *o.paperColorHex;
    return hex;
}

PanePaper resolvePanePaper(const AppSettings &settings, const NoteMeta *meta, bool darkTheme) {
    PanePaper paper;
    paper.realHex = notePaperColorHex(settings, meta);
    paper.nightPaperInEffect = nightPaperActive(darkTheme, settings.editorNightPaper, paper.realHex);
    paper.shownHex = paper.nightPaperInEffect ? pairedDarkPaperHex(paper.realHex) : paper.realHex;
    return paper;
}

PaneSettings resolvePaneSettings(const AppSettings &settings, const NoteMeta *meta, bool darkTheme) {
    PaneSettings out;
    out.real = noteTextSettings(settings, meta);
    out.nightPaperInEffect = nightPaperActive(darkTheme, settings.editorNightPaper, out.real.editorPaperColorHex);
    out.effective = out.nightPaperInEffect ? nightDisplaySettings(out.real) : out.real;
    return out;
}

} // namespace zd
