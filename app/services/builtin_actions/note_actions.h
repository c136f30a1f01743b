#pragma once
// The actions through which the AI writes: a new note (from Markdown, with tags), text at
// the editor's cursor and the open note's title. Each asks the user first; only the new
// note can be undone (it goes to the trash).
#include "core/actions/action_model.h"

#include <QStringList>

#include <optional>

namespace zd {

class EncryptedRepo;
class TagService;

// create_note, insert_at_cursor, set_note_title.
const ActionList &noteActions();

// A note made from Markdown, and what of the Markdown did not make it into the note.
struct MarkdownNoteCreated {
    QString id;
    // The converter's codes for what it cut or changed ("blocks_truncated: ..."), none when
    // the note holds all of the Markdown.
    QStringList warnings;
    // Top-level blocks past the block cap that were left out, and how many were kept.
    qsizetype droppedBlocks = 0;
    qsizetype keptBlocks = 0;
};

// Creates a note in `store`'s vault from a title, Markdown content and tag names. The title
// is cleaned (an empty one becomes the current date and time); tag names are cleaned and
// their tags created when missing. Raises the store's state errors.
QCoro::Task<MarkdownNoteCreated> createNoteFromMarkdown(EncryptedRepo &store, TagService &tags, QStringList tagNames,
                                                        QString title, std::optional<QString> content);

} // namespace zd
