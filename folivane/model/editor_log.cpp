/*
 * Defines the logging categories of the editing layer, quiet by default below warning level.
 */
#include "folivane/model/editor_log.h"

Q_LOGGING_CATEGORY(lcEditor, "editor", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditorEdits, "editor.edits", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditorDocument, "editor.document", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditorOps, "editor.ops", QtWarningMsg)
