#pragma once
// Display text of paragraphs read from Markdown-like strings: markup becomes hidden sentinel
// pairs and attributions, dollar math becomes inline formula placeholders, typed wiki links
// and web addresses become link attributions.
#include "core/editor/inline_attributions.h"

#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

namespace zd {

// The sentinel characters of older styled text.
namespace Sentinel {
inline constexpr char16_t bold = 0x2061;
inline constexpr char16_t italics = 0x2062;
inline constexpr char16_t code = 0x2063;
inline constexpr char16_t strike = 0x2064;
inline constexpr char16_t underline = 0x2065;
inline constexpr char16_t oldMath = 0x2066;
inline constexpr char16_t superscript = 0xE000;
inline constexpr char16_t subscript = 0xE001;
} // namespace Sentinel
bool isMarkupSentinel(QChar c);

inline constexpr char16_t kZwsp = 0x200B;
inline constexpr char16_t kObjectChar = 0xFFFC;

AttributedText toDisplayWithStyling(const QString &text, bool inFence = false);
QString replaceInlineMathDollarWithPlaceholder(const QString &text, QStringList &sources);
AttributedText applyVisualStylesFromSentinels(const QString &text);
bool isPandocMathClose(const QString &text, int index);
AttributedText cloneAttributedTextWithAllAttributions(const AttributedText &text);

// Typed wiki links ("[[target]]", "[[target|label]]") and bare web addresses.
void applyWikiLinkSyntax(AttributedText &text);
void applyPlainUrlAttribution(AttributedText &text);
// End of a Markdown link match, extended over balanced parentheses, with its address.
int balancedWebLinkEnd(const QString &text, const QRegularExpressionMatch &match, QString &address);
// The string holds a character that inline markup may start with.
bool hasInlineStyles(const QString &text);

// Attributions whose characters are held in the text but not shown.
bool isHiddenAttribution(const AttributionPtr &a);
// The plain string: the text without its placeholder characters.
QString plainText(const AttributedText &text);

} // namespace zd
