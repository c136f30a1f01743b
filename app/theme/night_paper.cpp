#include "theme/night_paper.h"

#include "theme/colors.h"
#include "theme/tone.h"

#include <algorithm>

namespace zd {

QString pairedDarkPaperHex(const QString &paperHex) {
    const QColor paper = QXopaque(QXcolorFromHex(paperHex));
    if (!isLightColor(paper))
        return QXcolorToHex(paper);
    Lch lch = toLch(paper);
    lch.tone = 15.0;
    lch.chroma = std::min(lch.chroma * 0.6, 10.0);
    return QXcolorToHex(fromLch(lch));
}

AppSettings nightDisplaySettings(const AppSettings &settings) {
    AppSettings out = settings;
    out.editorPaperColorHex = pairedDarkPaperHex(settings.editorPaperColorHex);
    const QColor paper = QXcolorFromHex(out.editorPaperColorHex);
    out.editorFontColorHex = QXcolorToHex(QXopaque(nightTextColor(QXcolorFromHex(settings.editorFontColorHex), paper)));
    return out;
}

} // namespace zd
