#pragma once
// The fallback font families for Chinese, Japanese and Korean text that the application
// appends to a text style, so labels measure and draw with the fonts it ships.
#include <QFont>
#include <QStringList>

namespace zd::CjkFallback {

// The configured families, in order (the Noto CJK families by default).
QStringList families();
void setFamilies(const QStringList &families);

// The style with the configured families that it lacks appended after its own; the
// style unchanged when none are configured, none is missing, or its family is a font
// bundled with a package (it begins with "packages/").
QFont withQxCjkFallback(const QFont &style);

} // namespace zd::CjkFallback
