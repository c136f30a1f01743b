#pragma once
// The note menu's "Edit Tags": the tag quick popover for the note at the pointer replaces
// the note's tags with the selection handed back on Done.
#include <QPoint>

#include <memory>

class QWidget;

namespace zd {

class HomePageState;
class NoteEntry;

// Opens the tag quick popover for the note, at `globalPos`.
void openNoteTagPopover(HomePageState &state, QWidget *context, std::shared_ptr<NoteEntry> note, QPoint globalPos);

} // namespace zd
