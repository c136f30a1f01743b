#pragma once
// Runs a section command on the open document: rename (through the editor's one-line prompt),
// the look of a free board, two or three columns, a free board, the canvas export and
// dissolving. Each change is one undo step of the section edits.
#include "views/editor/section_menu_action.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;

class SectionCommandRunner {
public:
    struct Hooks {
        // Where the rename prompt opens for a header (window coordinates); none: at the origin.
        std::function<std::optional<QPointF>(const QString &headerId)> promptPosition;
        // Exports the free section as a canvas file.
        std::function<void(const QString &headerId)> exportCanvas;
        // Whether the editor view is still there (a prompt may outlive it).
        std::function<bool()> mounted;
    };
    SectionCommandRunner(RichDocEditorState &state, Hooks hooks) : m_state(state), m_hooks(std::move(hooks)) {}

    // The background colour has its own menu and is not run here.
    void run(const QString &headerId, SectionMenuAction action);
    // Asks for a new title; a confirmed text is stored trimmed (blank removes it).
    void renameSection(const QString &headerId);

private:
    RichDocEditorState &m_state;
    Hooks m_hooks;
};

} // namespace zd
