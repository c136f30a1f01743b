#pragma once
// What the acceptance run types into a note, and what the note must then show and store.
#include <QString>
#include <QStringList>

namespace zd::acceptance {

class AppSession;

// Titles of the notes the tests create; the wiki link of the script points at kOtherTitle.
inline const QString kMainTitle = QStringLiteral("Acceptance");
inline const QString kOtherTitle = QStringLiteral("Other");
inline const QString kCrashTitle = QStringLiteral("Crash");
inline const QString kOtherNoteText = QStringLiteral("beta words");

// Types the script with key events: text, "## ", "- ", a task, Ctrl+B, a wiki link, undo and
// redo. Reports "BEFORE_UNDO", "UNDONE" and "REDONE" with what the body showed each time.
// False when the body went away meanwhile.
bool typeScript(AppSession &session);

// The text the body shows after the script, one line per block.
QString expectedShownText();

// The blocks the body shows after the script, as AppSession::shownBlocks puts them.
QString expectedShownBlocks();
// The stored blocks after the script: "<type>[ <attribute>]:<text>" in document order.
QStringList expectedBlocks();
// The spans of the last block (bold run and wiki link), as stored JSON.
QByteArray expectedLastBlockSpans();

} // namespace zd::acceptance
