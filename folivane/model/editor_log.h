#pragma once

#include <QLoggingCategory>

// Log channels of the editing layer: "editor", "editor.edits", "editor.document", "editor.ops".
// fine/finer map to debug, info to info, severe to critical. Only warnings and worse are
// on by default; QT_LOGGING_RULES="editor.*=true" turns the rest on.
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
Q_DECLARE_LOGGING_CATEGORY(lcEditorEdits)
Q_DECLARE_LOGGING_CATEGORY(lcEditorDocument)
Q_DECLARE_LOGGING_CATEGORY(lcEditorOps)
