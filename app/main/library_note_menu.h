#pragma once
// The note menu of the library list (a secondary click on a note): its "Tags" entry opens
// the tag quick popover for the note at the pointer and replaces the note's tags with the
// selection handed back on Done.
#include <QPoint>

#include <memory>

class QWidget;

namespace zd {

class HomePageState;
class NoteEntry;

void openLibraryNoteMenu(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos);

// Opens the tag quick popover for the note, at `globalPos`.
void openNoteTagPopover(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos);

} // namespace zd
