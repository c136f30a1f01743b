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

bool qxIsDefaultBodyFontFamily(const std::optional<QString> &family);
const QStringList &qxBodyFontFallbackFor(std::optional<int> level, const std::optional<QString> &family);
QString qxBodyFontFamilyFor(std::optional<int> level, const std::optional<QString> &family);
folivane::QxQuotePolicy qxQuotePolicyFor(std::optional<int> level, const std::optional<QString> &family);
folivane::QxQuotePolicy qxQuotePolicyForStyle(const std::optional<folivane::TextStyle> &style);

// Makes the two body families resolve to installed faces: the Sans family to a face that
// covers CJK text as well, the Latin family to a Latin text face. Safe to call repeatedly.
void qxRegisterBodyFontFamilies();

} // namespace zd
