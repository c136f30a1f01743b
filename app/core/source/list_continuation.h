#pragma once
// Enter typed at the end of (or inside) a list item continues the list: a task item gets a new
// unticked box, a bullet item "- ", a numbered item the next number. Quotes, headings and
// numbers followed by ")" are not continued.
#include "core/source/source_text_value.h"

#include <optional>

namespace zd {

// The text that continues the list after `finishedLine` (the line's text up to where the break
// was typed): its indentation and the next marker; none when the line is no list item.
std::optional<QString> listContinuationFor(QStringView finishedLine);

// `value` is the editor's value after a change, `lastText` its text before it. When the change
// typed exactly one line break right before a collapsed caret and the line it finished is a list
// item, gives the value with the continuation inserted at the caret and the caret after it.
std::optional<SourceTextValue> continueListAfterNewline(const SourceTextValue &value, const QString &lastText);

} // namespace zd
