#pragma once
// The paper an open note is shown on: the app's paper colour, then the theme of the note's
// kind, then the note's own style override; a light paper turns into its paired dark paper
// when night paper is on and the theme is dark.
#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"

#include <QString>

namespace zd {

struct PanePaper {
    // The note's own paper colour (before night display).
    QString realHex;
    // The colour that is shown.
    QString shownHex;
    bool nightPaperInEffect = false;
};

// The paper colour the note's settings give (no note: the app's).
QString notePaperColorHex(const AppSettings &settings, const NoteMeta *meta);
PanePaper resolvePanePaper(const AppSettings &settings, const NoteMeta *meta, bool darkTheme);

// The settings an open note is shown with: the app's, with the text and paper of the note's
// kind theme and then of its own style override (font family, font size, line height, font
// colour, paper colour, ligatures); while night paper is in effect, the night variant of those (the
// paired dark paper and a font colour readable on it).
struct PaneSettings {
    AppSettings real;
    AppSettings effective;
    bool nightPaperInEffect = false;
};
PaneSettings resolvePaneSettings(const AppSettings &settings, const NoteMeta *meta, bool darkTheme);

} // namespace zd
