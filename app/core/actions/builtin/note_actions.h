#pragma once
// The actions through which the AI writes: a new note (from Markdown, with tags), text at
// the editor's cursor and the open note's title. Each asks the user first; only the new
// note can be undone (it goes to the trash).
#include "core/actions/action_model.h"

#include <QStringList>

#include <optional>

namespace zd {

// create_note, insert_at_cursor, set_note_title.
const ActionList &noteActions();

// Creates a note in the open vault from a title, Markdown content and tag names and returns
// its id. The title is cleaned (an empty one becomes the current date and time); tag names
// are cleaned and their tags created when missing. Raises the store's state errors.
QCoro::Task<QString> createNoteFromMarkdown(QStringList tagNames, QString title, std::optional<QString> content);

} // namespace zd
