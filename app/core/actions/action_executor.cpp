/*
 * Runs an action by name or refuses it with a message. execute() takes a call through the
 * parameter, security and context checks, then the risk level, where a dangerous call must match
 * the parameters pinned by approveParams(), then the note-password block, and only then awaits the
 * handler. After that it feeds the undo stack, which undoLastAction() takes from the newest end,
 * and the audit list. Refused calls return before the audit step, so the list holds only calls
 * whose handler was started.
 */
#include "core/actions/action_executor.h"
#include "utils/errors.h"

#include "core/ai/ai_service.h"

#include <QRegularExpression>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

QString quoted(const QString &key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

QString keyOf(const Json::const_iterator &it) { return QString::fromStdString(it.key()); }

QString textOf(const Json &v) { return QString::fromStdString(v.get<std::string>()); }

// Returns the first refusal that applies, or none. The length counts UTF-16 units, and a text of
// exactly kMaxTextLength still passes.
std::optional<QString> checkText(const QString &key, const QString &text, bool isPath) {
    if (isPath && ActionExecutor::pathClimbs(text))
        return QStringLiteral("Invalid parameter ") + quoted(key) + QStringLiteral(": path traversal not allowed.");
    if (text.contains(QChar(u'\0')))
        return QStringLiteral("Invalid parameter ") + quoted(key) + QStringLiteral(": null bytes not allowed.");
    if (text.size() > ActionExecutor::kMaxTextLength)
        return QStringLiteral("Parameter ") + quoted(key) + QStringLiteral(" exceeds maximum length (") +
               QString::number(ActionExecutor::kMaxTextLength) + QStringLiteral(").");
    return std::nullopt;
}

} // namespace

// The "error" key is present only for a failed run that recorded one. The timestamp is local time
// with milliseconds and carries no offset.
Json AuditEntry::toJson() const {
    Json j{{"action", action.toStdString()},
           {"params", params.get()},
           {"success", success},
           {"timestamp", timestamp.toLocalTime().toString(Qt::ISODateWithMs).toStdString()}};
    if (error)
        j["error"] = error->toStdString();
    j["source"] = source.toStdString();
    return j;
}

void AuditLogger::log(AuditEntry entry) {
    // Makes room before appending: with 1000 entries, 1000 - 1000 + 1 = 1 is removed from the
    // front, and the append brings the list back to 1000.
    if (m_entries.size() >= kMaxEntries)
        m_entries.remove(0, m_entries.size() - kMaxEntries + 1);
    m_entries.append(std::move(entry));
}

// 20 ids still give confirmation and 21 give dangerous. A missing or non-array "decorationIds"
// also gives confirmation.
ActionSafety decorationRiskEvaluator(const SharedJson &params, const WorkspaceContext &) {
    const Json &p = params.get();
    if (p.is_object())
        if (auto it = p.find("decorationIds"); it != p.end() && it->is_array() && it->size() > 20)
            return ActionSafety::dangerous;
    return ActionSafety::confirmation;
}

// A null registry is replaced by an empty one, so m_registry can be dereferenced everywhere
// without a test. The audit logger may stay null, which turns recording off.
ActionExecutor::ActionExecutor(std::shared_ptr<const ActionRegistry> registry, std::shared_ptr<AuditLogger> auditLogger)
    : m_registry(registry ? std::move(registry) : std::make_shared<const ActionRegistry>()),
      m_auditLogger(std::move(auditLogger)) {}

// Tests presence only: a key holding null counts as given. Parameters that are not an object lack
// every required one.
std::optional<QString> ActionExecutor::validateParams(const ActionDef &action, const Json &params) {
    for (const ActionParam &p : action.params)
        if (p.required && !(params.is_object() && params.contains(p.name.toStdString())))
            return QStringLiteral("Missing required parameter: ") + p.name;
    return std::nullopt;
}

// Compares the end of the lower-cased key after dropping one plural "s": "outputDirs" becomes
// "outputdir", which ends in "dir".
bool ActionExecutor::isPathParameter(const QString &key) {
    QString k = key.toLower();
    if (k.endsWith(QLatin1Char('s')) && k.size() > 1)
        k.chop(1);
    static const char *const kSuffixes[] = {"path", "dir", "directory", "folder", "file", "filename"};
    for (const char *s : kSuffixes)
        if (k.endsWith(QLatin1String(s)))
            return true;
    return false;
}

// Compares whole components, so "notes\..\x" climbs while "a..b" does not.
bool ActionExecutor::pathClimbs(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Windows drops trailing blanks from a name, so ".. " climbs there too.
        QString name = part;
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        if (name == QLatin1String(".."))
            return true;
    }
    return false;
}

std::optional<QString> ActionExecutor::validateParamSecurity(const Json &params) {
    if (!params.is_object())
        return std::nullopt;
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString key = keyOf(it);
        const bool isPath = isPathParameter(key);
        const Json &v = it.value();
        if (v.is_string()) {
            if (auto refusal = checkText(key, textOf(v), isPath))
                return refusal;
        } else if (v.is_array()) {
            if (static_cast<qsizetype>(v.size()) > kMaxListLength)
                return QStringLiteral("Parameter ") + quoted(key) + QStringLiteral(" array too large (max 500).");
            if (isPath)
                for (const Json &item : v)
                    if (item.is_string())
                        if (auto refusal = checkText(key, textOf(item), true))
                            return refusal;
        }
    }
    return std::nullopt;
}

// Only the three names below are known; any other leaves field null and is skipped, so a new
// context name needs its own branch to be enforced. An empty text counts as missing.
std::optional<QString> ActionExecutor::hasRequiredContext(const ActionDef &action, const WorkspaceContext &context) {
    for (const QString &name : action.requiredContext) {
        const std::optional<QString> *field = nullptr;
        if (name == QLatin1String("selectedText"))
            field = &context.selectedText;
        else if (name == QLatin1String("currentNoteId"))
            field = &context.currentNoteId;
        else if (name == QLatin1String("currentNoteContent"))
            field = &context.currentNoteContent;
        if (field && (!*field || (*field)->isEmpty()))
            return QStringLiteral("Missing required context: ") + name;
    }
    return std::nullopt;
}

// Equal sizes plus a match for each pinned key rule out extra keys in the call. Values are
// compared by their serialised text, so 1 and 1.0 differ, as do 1 and "1".
bool ActionExecutor::paramsMatch(const Json &pinned, const Json &params) {
    if (!pinned.is_object() || !params.is_object() || pinned.size() != params.size())
        return false;
    for (auto it = pinned.begin(); it != pinned.end(); ++it) {
        // A key the call lacks does not stand in for a pinned null: the call must name the
        // same keys the user approved.
        const auto other = params.find(it.key());
        if (other == params.end() || it.value().dump() != other->dump())
            return false;
    }
    return true;
}

// Prepares parameters for the audit list. Note text under "content" and "markdown" is dropped, and
// "path" is cut to its last component, so "C:\docs\a.md" is recorded as "a.md".
Json ActionExecutor::sanitizeParams(const Json &params) {
    Json out = Json::object();
    if (!params.is_object())
        return out;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (it.key() == "content" || it.key() == "markdown")
            continue;
        if (it.key() == "path") {
            if (it.value().is_string()) {
                const QStringList parts = textOf(it.value()).split(QRegularExpression(QStringLiteral("[/\\\\]")));
                out[it.key()] = parts.isEmpty() ? std::string() : parts.last().toStdString();
            } else {
                // Only a file name may reach the audit list; anything else is left out.
                out[it.key()] = nullptr;
            }
            continue;
        }
        out[it.key()] = it.value();
    }
    return out;
}

// Cleans an error text before it is logged, audited and returned. Keys of at least 20 characters
// after "sk-" are replaced first, then the AI service's own cleaning runs, and paths go last:
// "/home/x/a.txt" becomes "<path>".
QString ActionExecutor::sanitizeError(const QString &text) {
    static const QRegularExpression key(QStringLiteral("sk-[A-Za-z0-9]{20,}"));
    static const QRegularExpression windowsPath(QStringLiteral("[A-Z]:\\\\[^\\s]+"));
    static const QRegularExpression userPaths(QStringLiteral("/(Users|home)/[^\\s]+"));
    QString out = text;
    out.replace(key, QStringLiteral("<redacted>"));
    out = AiService::sanitizeError(out);
    out.replace(windowsPath, QStringLiteral("<path>"));
    out.replace(userPaths, QStringLiteral("<path>"));
    return out;
}

// An action's own evaluator replaces its fixed safety level completely, so it can lower the level
// as well as raise it. An unknown name counts as dangerous.
ActionSafety ActionExecutor::evaluateRisk(const QString &name, const SharedJson &params,
                                          const WorkspaceContext &context) const {
    const ActionDefPtr action = m_registry->get(name);
    if (!action)
        return ActionSafety::dangerous;
    if (action->riskEvaluator)
        return action->riskEvaluator(params, context);
    return action->safety;
}

QCoro::Task<std::optional<ActionPreview>> ActionExecutor::dryRun(QString name, SharedJson params,
                                                                 WorkspaceContext context) {
    const ActionDefPtr action = m_registry->get(name);
    if (!action || !action->preview)
        co_return std::nullopt;
    co_return co_await action->preview(std::move(params), std::move(context));
}

QCoro::Task<ActionResult> ActionExecutor::execute(QString name, SharedJson params, WorkspaceContext context) {
    const ActionDefPtr action = m_registry->get(name);
    if (!action)
        co_return ActionResult::failure(QStringLiteral("Unknown action: ") + name);

    // This reference points into params, which lives in the coroutine frame. The audit step still
    // reads it after the await, so params must not be moved into the handler.
    const Json &p = params.get();
    std::optional<QString> refusal = validateParams(*action, p);
    if (!refusal)
        refusal = validateParamSecurity(p);
    if (!refusal)
        refusal = hasRequiredContext(*action, context);
    // Reached only when the earlier checks passed. A matching pin is removed before the handler
    // runs, so one approval covers one run, even if that run fails.
    if (!refusal && evaluateRisk(name, params, context) == ActionSafety::dangerous) {
        const auto pin = m_approvedParams.constFind(name);
        if (pin == m_approvedParams.constEnd() || !paramsMatch(pin->get(), p))
            refusal = QStringLiteral("Dangerous action params must match approved preview.");
        else
            m_approvedParams.remove(name);
    }
    if (refusal) {
        // An approval is for one call: once that call is refused it must be asked for again.
        m_approvedParams.remove(name);
        co_return ActionResult::failure(*refusal);
    }

    // The block can only be tested on a text id, so other types are refused, while null passes as
    // no note.
    if (p.is_object())
        if (auto it = p.find("noteId"); it != p.end()) {
            if (!it->is_string() && !it->is_null())
                co_return ActionResult::failure(QStringLiteral("Invalid parameter \"noteId\": text expected."));
            if (it->is_string() && context.isNpBlocked(textOf(*it)))
                co_return ActionResult::failure(
                    QStringLiteral("This note is protected by a note password; AI cannot read it."));
        }

    // Whatever the handler throws is kept here and turned into a failed result below, so it does
    // not escape to the caller.
    std::exception_ptr failure;
    ActionResult result;
    try {
        result = co_await action->handler(params, context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString cleaned = sanitizeError(errorMessage(failure));
        qWarning().noquote() << "[ActionExecutor]" << name << "failed:" << cleaned;
        if (m_auditLogger) {
            AuditEntry entry{name, SharedJson(sanitizeParams(p)), false, QDateTime::currentDateTime(), cleaned};
            m_auditLogger->log(std::move(entry));
        }
        co_return ActionResult::failure(QStringLiteral("Action failed: ") + cleaned);
    }
    // An entry is stored only if the action can undo it. The 21st entry pushes out the oldest,
    // which keeps the depth at kMaxUndo.
    if (result.success && result.undoPayload && action->undo) {
        m_undoStack.append(*result.undoPayload);
        if (m_undoStack.size() > kMaxUndo)
            m_undoStack.removeFirst();
    }
    if (m_auditLogger) {
        AuditEntry entry{name, SharedJson(sanitizeParams(p)), result.success, QDateTime::currentDateTime(), std::nullopt};
        m_auditLogger->log(std::move(entry));
    }
    co_return result;
}

QCoro::Task<bool> ActionExecutor::undoLastAction() {
    if (m_undoStack.isEmpty())
        co_return false;
    // The entry leaves the stack before its handler is looked up or run, so it is used up even
    // when this returns false or the handler raises.
    const UndoPayload payload = m_undoStack.takeLast();
    const ActionDefPtr action = m_registry->get(payload.actionName);
    if (!action || !action->undo)
        co_return false;
    co_await action->undo(payload);
    co_return true;
}

} // namespace zd
