#pragma once
// A note's version history from the home page: the viewer over the open vault's history,
// and the restore of a chosen version into the note.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

namespace zd {

class HomePage;
class NoteEntry;

// Makes the note the current one when it is not, then shows its history; returns when the
// viewer closed.
QCoro::Task<void> viewNoteHistory(QPointer<HomePage> page, std::shared_ptr<NoteEntry> note);
// Puts the version's content back into the note through its editor: what the note holds now
// goes into its history first ("beforeRestore"); its tags, pin and page zoom stay, its header
// and style follow the version. Raises what failed, also when no editor shows the note.
QCoro::Task<void> restoreNoteFromHistory(QPointer<HomePage> page, std::shared_ptr<NoteEntry> note, Json snapshot);

} // namespace zd
