#pragma once
// The body font of a note and its treatment of quotation marks: the family and fallback
// list chosen from the user's family and the note's body-font level, and the quote policy
// handed to the quote-aware text runs. Every place that sets body text resolves it here.
#include "folivane/layout/quote_width.h"
#include "folivane/layout/text_style.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

inline const QString kBodySansFamily = QStringLiteral("daveruznotesSans");
inline const QString kBodyLatinFamily = QStringLiteral("daveruznotesLatin");

bool isDefaultBodyFontFamily(const std::optional<QString> &family);
const QStringList &bodyFontFallbackFor(std::optional<int> level, const std::optional<QString> &family);
QString bodyFontFamilyFor(std::optional<int> level, const std::optional<QString> &family);
folivane::QuotePolicy quotePolicyFor(std::optional<int> level, const std::optional<QString> &family);
folivane::QuotePolicy quotePolicyForStyle(const std::optional<folivane::TextStyle> &style);

// The faces of the two body families ship in the folder "fonts" beside the App library:
// "daveruznotesSans" (a sans-serif face whose quotation marks are the full-width CJK ones; its
// substitutes, the installed Noto Sans CJK faces, set the CJK text it does not hold) and
// "daveruznotesLatin" (a Latin text face). They are registered with the application's font
// database the first time the editor sets body text.
inline const QString kBodySansRegularFile = QStringLiteral("daveruznotesSans-Regular.otf");
inline const QString kBodyLatinRegularFile = QStringLiteral("daveruznotesLatin-Regular.otf");

struct BodyFontRegistration {
    QString folder;     // where the faces were found; empty when no folder held them
    bool sans = false;  // the family can be set in its own faces
    bool latin = false;
};

// Registers the faces once (from `bodyFontFolderCandidates`) and answers which families have
// them; a family whose faces are missing is logged once. Later calls answer the same.
const BodyFontRegistration &registerBodyFontFamilies();
// Where the faces are looked for, in order: the folder $ZD_BODY_FONTS_DIR names, "fonts"
// beside the App library, "fonts" beside the program.
QStringList bodyFontFolderCandidates();
// Registers the faces from the first of `folders` that holds them, replacing what was
// registered before, and logs each face it cannot find or load. Tests call it to try another
// folder.
BodyFontRegistration registerBodyFontFaces(const QStringList &folders);

} // namespace zd
