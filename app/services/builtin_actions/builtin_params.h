#pragma once
// Lenient readers of an action call's parameters: a value of the declared kind is used, an
// absent or null one gives the fallback, and a value of another kind raises StateError
// naming the parameter (the executor reports it as "Action failed: ...").
#include "core/actions/action_model.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd::builtin {

// The text, or none when absent or null.
std::optional<QString> optText(const SharedJson &params, const char *name);
// The text, or the empty text when absent or null.
QString text(const SharedJson &params, const char *name);
// For previews, which never raise: the text, the fallback when absent or null, and the
// JSON text of a value of another kind.
QString previewText(const SharedJson &params, const char *name, const QString &fallback = {});
// An integer (a whole-valued number counts), or the fallback when absent or null.
qint64 integer(const SharedJson &params, const char *name, qint64 fallback);
// A list of texts, or none when absent or null; raises for another kind or a non-text item.
std::optional<QStringList> optTextList(const SharedJson &params, const char *name);

// A parameter of the tool schema.
ActionParam param(const char *name, ActionParamType type, bool required, const QString &description);
// The text in double quotes.
QString quoted(const QString &text);

// A result with `success` true.
ActionResult success(ActionResultType type, std::optional<Json> data, std::optional<QString> message);

} // namespace zd::builtin
