#pragma once
// The values of the page look as the toolbox shows them for one level: the note's own
// override over the kind's style over the global settings. A change is stored as the
// fields that differ from the level below, so a level holds only what it changes.
#include "core/settings/app_settings.h"
#include "models/note/note_style_override.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct PageStyleValues {
    QString selectedFont;
    double fontSize = 16;
    double lineHeight = 1.5;
    bool ligature = false;
    QString textAlign;
    bool firstLineIndent = false;
    bool lined = false;
    QString lineColorHex;
    QString lineStyle;
    QString paperStyle;
    QString paperColorHex;
    QString fontColorHex;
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

    bool operator==(const PageStyleValues &) const = default;
};

inline constexpr double kMinPageFontSize = 12;
inline constexpr double kMaxPageFontSize = 80;

// Each field from the first level that sets it: the note (unless skipNote), the kind (unless
// skipKind), the global settings, then the fixed default. The font size is clamped to 12..80.
// The favourite packs do not fall through: the global list with both skips, the kind's with
// skipNote only, the note's otherwise (empty when that level has none).
PageStyleValues resolvePageStyle(const AppSettings &global, const std::optional<NoteStyleOverride> &kindStyle,
                                 const std::optional<NoteStyleOverride> &noteOverride, bool skipNote, bool skipKind);
// Only the page layout fields of the resolution, written into `values`.
void resolvePageLayout(PageStyleValues &values, const AppSettings &global,
                       const std::optional<NoteStyleOverride> &kindStyle,
                       const std::optional<NoteStyleOverride> &noteOverride, bool skipNote, bool skipKind);

// The fields of `values` that differ from the base: `kindStyle` over the global settings
// (the kind's style is left out when it is none). The default font is never stored. Empty,
// never none, when nothing differs.
NoteStyleOverride overrideFromValues(const PageStyleValues &values, const std::optional<NoteStyleOverride> &kindStyle,
                                     const AppSettings &global);
// The global settings showing the text and paper fields of `values`.
AppSettings globalWithValues(const AppSettings &global, const PageStyleValues &values);

// Removes the field a "clear this override" button names ("fontFamily", "fontSize", "lined",
// …); false for a key that names none.
bool clearOverrideField(NoteStyleOverride &style, const QString &key);

// The page layout written to the global settings; the margin of all sides is the mean.
struct PageLayoutUpdate {
    QString sizeMode;
    QString paperPreset;
    QString orientation;
    double marginMm = 0;
    double marginTopMm = 0;
    double marginRightMm = 0;
    double marginBottomMm = 0;
    double marginLeftMm = 0;
    double widthMm = 0;
    double heightMm = 0;
    bool limitLineWidth = false;

    bool operator==(const PageLayoutUpdate &) const = default;
};
PageLayoutUpdate pageLayoutOf(const PageStyleValues &values);
// The four margins count as one when they differ by less than 0.05 mm.
bool marginsLinked(const PageStyleValues &values);

// The paper sizes the page layout offers, portrait, in the order shown; "Custom" keeps the
// size it is given.
struct PagePaperSize {
    const char *id;
    double widthMm;
    double heightMm;
};
inline constexpr PagePaperSize kPagePaperSizes[] = {
    {"A4", 210, 297}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {"A5", 148, 210}, {"Custom", 210, 297}};

// The empty override's canonical text also for none.
QString canonicalStyleText(const std::optional<NoteStyleOverride> &style);

} // namespace zd
