/*
 * Parses the option's hex text afresh on each call.
 */
#include "main/home/highlight_color_option.h"

#include "main/startup/notes_app_state.h"

namespace zd {

QColor HighlightColorOption::color() const { return parseHex(m_hex); }

} // namespace zd
