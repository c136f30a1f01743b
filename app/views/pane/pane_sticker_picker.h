#pragma once
// The editor pane's sticker picker: opened from the insert and slash menus with the note's
// favourite packs, paper and note, and the chosen sticker placed on the note's page.
#include "views/stickers/sticker_picker_dialog.h"

namespace zd {

class EditorPane;

// What the picker is given for the pane's open note.
StickerPickerInputs paneStickerPickerInputs(const EditorPane &pane);
// Opens the picker; the chosen sticker becomes one of the open note's decorations. A pick
// that arrives after the pane moved to another note places nothing.
void openPaneStickerPicker(EditorPane &pane);

} // namespace zd
