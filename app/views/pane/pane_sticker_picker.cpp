/*
 * Builds the sticker picker's inputs from the pane and its open note, and turns the picker's
 * answer into a decoration. Without an open note, only the paper colour, sections and vault
 * callback are filled in. The answer comes back through a callback, which must check that the pane
 * and note are still the ones it was opened for.
 */
#include "views/pane/pane_sticker_picker.h"

#include "core/note_style/note_style_resolver.h"
#include "theme/colors.h"
#include "utils/detached_task.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"

#include <QPointer>

namespace zd {

namespace {

// The note's text for the suggestions; none for a note behind its own password.
std::optional<QString> paneNoteContent(const EditorPane &pane) {
    const std::shared_ptr<NoteEntry> note = pane.entry();
    if (!note || note->meta().hasNp)
        return std::nullopt;
    // The visible editor is asked before the entry: the source editor's text in source view,
    // otherwise the rich body's Markdown, and the entry's own text when there is neither.
    if (!pane.isWysiwyg() && pane.sourceMode())
        return pane.sourceMode()->editor()->text();
    if (pane.body())
        return pane.body()->exportMarkdown();
    return note->text();
}

} // namespace

StickerPickerInputs paneStickerPickerInputs(const EditorPane &pane) {
    StickerPickerInputs in;
    in.paperColorHex = hexOfColor(pane.paperColor());
    in.sections = pane.inputs().stickerSections;
    in.onOpenVaultCenter = pane.inputs().onOpenVaultCenter;
    if (const std::shared_ptr<NoteEntry> note = pane.entry()) {
        in.favoritePackIds = resolveNoteStyleOf(pane.settings(), note->meta()).favoritePackIds;
        in.noteTitle = note->meta().title;
        in.noteContent = paneNoteContent(pane);
        in.noteKind = noteKindName(note->meta().kind);
    }
    return in;
}

void openPaneStickerPicker(EditorPane &pane) {
    QPointer<EditorPane> self = &pane;
    // Taken before the picker opens. The callback compares it with the pane's number then, so a
    // change of note in between drops the answer; the QPointer covers a deleted pane.
    const int generation = pane.noteGeneration();
    openStickerPicker(&pane, paneStickerPickerInputs(pane), [self, generation](std::optional<StickerSpec> spec) {
        if (!self || !self->shown() || generation != self->noteGeneration())
            return;
        if (!spec) {
            self->header()->controller().caret().returnFocus();
            return;
        }
        runDetachedTask(self->decorations().addDecorationFromSpec(*spec), QStringLiteral("[EditorPane] place a sticker"));
    });
}

} // namespace zd
