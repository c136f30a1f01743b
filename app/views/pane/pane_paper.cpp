#include "views/pane/pane_paper.h"

#include "models/note/note_style_override.h"
#include "theme/colors.h"
#include "theme/night_paper.h"

#include <QDebug>
#include <exception>
#include <nlohmann/json.hpp>

namespace zd {

QString notePaperColorHex(const AppSettings &settings, const NoteMeta *meta) {
    QString hex = settings.editorPaperColorHex;
    if (!meta)
        return hex;
    const auto theme = settings.kindThemes.constFind(noteKindName(meta->kind));
    if (theme != settings.kindThemes.constEnd()) {
        try {
            if (const std::optional<NoteStyleOverride> o = NoteStyleOverride::fromJson(theme->get()); o && o->paperColorHex)
                hex = *o->paperColorHex;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[PanePaper] the theme of the note's kind is unreadable: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    if (meta->styleOverride && meta->styleOverride->paperColorHex)
        hex = *meta->styleOverride->paperColorHex;
    return hex;
}

PanePaper resolvePanePaper(const AppSettings &settings, const NoteMeta *meta, bool darkTheme) {
    PanePaper paper;
    paper.realHex = notePaperColorHex(settings, meta);
    paper.nightPaperInEffect = nightPaperActive(darkTheme, settings.editorNightPaper, paper.realHex);
    paper.shownHex = paper.nightPaperInEffect ? pairedDarkPaperHex(paper.realHex) : paper.realHex;
    return paper;
}

} // namespace zd
