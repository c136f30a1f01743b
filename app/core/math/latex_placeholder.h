#pragma once
// Empty slots in a formula source: the marker U+2B1A that templates leave behind, and the
// searches the formula dialog walks them with. Offsets count UTF-16 code units.
#include <QChar>
#include <QString>
#include <optional>

namespace zd {

inline constexpr QChar kLatexPlaceholder{0x2B1A};

bool hasLatexPlaceholder(const QString &text);
int countLatexPlaceholders(const QString &text);
// The slot at or after `from` (clamped into the text), wrapping to the first slot.
std::optional<int> nextLatexPlaceholder(const QString &text, int from);
// The last slot before `from` (clamped into the text), wrapping to the last slot.
std::optional<int> prevLatexPlaceholder(const QString &text, int from);

} // namespace zd
