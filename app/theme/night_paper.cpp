#include "theme/night_paper.h"

#include "theme/colors.h"
#include "theme/tone.h"

#include <algorithm>

namespace zd {

QString pairedDarkPaperHex(const QString &paperHex) {
    const QColor paper = QXopaque(QXcolorFromHex(paperHex));
    if (!QXisLightColor(paper))
        return QXcolorToHex(paper);
    QXLch lch = qxToLch(paper);
    lch.tone = 15.0;
    lch.chroma = std::min(lch.chroma * 0.6, 10.0);
    return QXcolorToHex(qxFromLch(lch));
}

AppSettings nightDisplaySettings(const AppSettings &settings) {
    AppSettings out = settings;
    out.editorPaperColorHex = pairedDarkPaperHex(settings.editorPaperColorHex);
    const QColor paper = QXcolorFromHex(out.editorPaperColorHex);
    out.editorFontColorHex = QXcolorToHex(QXopaque(nightTextColor(QXcolorFromHex(settings.editorFontColorHex), paper)));
    return out;
}

} // namespace zd
