#include "folivane/model/editor_log.h"

Q_LOGGING_CATEGORY(lcEditor, "editor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEditorEdits, "editor.edits", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEditorDocument, "editor.document", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEditorOps, "editor.ops", QtInfoMsg)
