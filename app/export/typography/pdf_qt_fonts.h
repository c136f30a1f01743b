#pragma once
// The PDF font descriptions as Qt fonts: QPdfWriter embeds (a subset of) every face that
// QPainter draws with, so each description's bytes are registered as an application font once
// per process, and a style's font lists the face first and its fallbacks after it, which Qt
// tries glyph by glyph. The standard faces are drawn with their URW clones (fonts-urw-base35),
// which are embedded like any other face.
#include "export/typography/font_variant.h"
#include "export/typography/pdf_font.h"

#include <QFont>
#include <QList>
#include <QString>

namespace zd {

// The Qt family a description draws with; empty when its bytes cannot be registered (logged).
// Needs a QGuiApplication.
QString pdfQtFamily(const PdfFontRef &font);

// A font for a style: its face, then the fallbacks in order; size in points.
QFont pdfQtFont(const PdfFontRef &face, const QList<PdfFontRef> &fallbacks, double pointSize,
                FontVariant variant = kRegularUpright);

} // namespace zd
