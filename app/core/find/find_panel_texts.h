#pragma once
// What the find and replace panel of the rich editor says: its labels and tooltips in the
// interface language, the key combinations it names (in the platform's own wording, so
// Linux shows Ctrl+F where a Mac shows ⌘F) and its match counter.
#include <QString>

namespace zd {

namespace FindPanelTexts {
// Each reads the current translations and throws StateError when none are set.
QString find();
QString replace();
QString previous();
QString next();
QString close();
QString caseSensitive();
QString wholeWord();
QString regex();
QString replaceAll();
} // namespace FindPanelTexts

// The keys the panel's tooltips name.
namespace FindPanelKeys {
QString find();        // Ctrl+F
QString replace();     // Ctrl+H
QString previous();    // Shift+F3
QString next();        // F3
QString close();       // Esc
} // namespace FindPanelKeys

// The label, a blank and the keys in parentheses: "Next (F3)".
QString findPanelShortcut(const QString &label, const QString &keys);

// The counter: current index + 1, "/", count ("3/12"); "0/0" when the count is below 1 or
// the index below 0.
QString findMatchCounterText(int matchCount, int currentIndex);

} // namespace zd
