#pragma once
// The title a new note takes from the text it starts with: its first Markdown heading near
// the top, else its first line that is neither markup nor an assistant's preamble.
#include <QString>
#include <optional>

namespace zd {

// Titles are cut to this many UTF-16 units (fewer when the cut would split a character).
inline constexpr qsizetype kNewNoteTitleUnits = 60;

// None when no line of `content` makes a title.
std::optional<QString> titleFromContent(const QString &content);

} // namespace zd
