#pragma once
// The fixed set of commands the app registers at start-up, in five tables registered in this
// order: the window-wide commands, the editor's, the AI commands, the AI writing commands and
// the AI features. That order is the order the palette lists commands in.
#include "core/commands/command_registry.h"

namespace zd {

const QList<CommandDef> &globalCommands();
const QList<CommandDef> &editorCommands();
const QList<CommandDef> &aiCommands();
const QList<CommandDef> &aiWritingCommands();
const QList<CommandDef> &aiFeatureCommands();

// Clears the registry (handlers and recent commands too) and registers the five tables.
void initializeCommands();

namespace CommandCatalogue {
// The key hint of a window-wide command: the display form of its combination when the id is
// one of the window-wide commands; none otherwise. (The note list's menus show the keys that
// are bound today, through their own NoteMenuItems::shortcutHintFor.)
std::optional<QString> shortcutHintFor(const QString &id);
} // namespace CommandCatalogue

} // namespace zd
