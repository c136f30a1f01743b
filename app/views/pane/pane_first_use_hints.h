#pragma once
// The first-use hints the pane's editor reports as seen: each is stored in the app settings,
// once, through the pane's settings change.
namespace zd {

class EditorPane;
class RichDocEditor;

class PaneFirstUseHints {
public:
    // The editor's block drag hint, dismissed by the first drag, sets `blockDragHintShown`.
    static void install(EditorPane &pane, RichDocEditor &editor);
};

} // namespace zd
