/*
 * Builds the settings a dark theme shows from the given ones: the paper is darkened first and the
 * font colour is then fitted to that new paper, so the two steps cannot be swapped.
 */
#include "theme/night_paper.h"

#include "theme/colors.h"
#include "theme/tone.h"

#include <algorithm>

namespace zd {

QString pairedDarkPaperHex(const QString &paperHex) {
    const QColor paper = opaqueColor(colorOfHex(paperHex));
    if (!isLightColor(paper))
        return hexOfColor(paper);
    Lch lch = toLch(paper);
    lch.tone = 15.0;
    // Chroma 12 becomes 7.2, while 30 would give 18 and is held at 10.
    lch.chroma = std::min(lch.chroma * 0.6, 10.0);
    return hexOfColor(fromLch(lch));
}

AppSettings nightDisplaySettings(const AppSettings &settings) {
    AppSettings out = settings;
    out.editorPaperColorHex = pairedDarkPaperHex(settings.editorPaperColorHex);
    const QColor paper = colorOfHex(out.editorPaperColorHex);
    out.editorFontColorHex = hexOfColor(opaqueColor(nightTextColor(colorOfHex(settings.editorFontColorHex), paper)));
    return out;
}

} // namespace zd
