#pragma once
// The single gate through which actions run: parameter, context and path checks, the pin
// of approved dangerous calls, the note-password block, the undo stack and the audit list.
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace zd {

struct AuditEntry {
    QString action;
    SharedJson params;
    bool success = false;
    QDateTime timestamp;
    std::optional<QString> error;
    QString source = QStringLiteral("ai_tool");

    // {"action", "params", "success", "timestamp", "error"?, "source"}.
    Json toJson() const;
};

// The runs of one executor, in memory only; the newest 1000 are kept.
class AuditLogger {
public:
    static constexpr qsizetype kMaxEntries = 1000;
    void log(AuditEntry entry);
    const QList<AuditEntry> &entries() const { return m_entries; }

private:
    QList<AuditEntry> m_entries;
};

// `dangerous` when params["decorationIds"] lists more than 20 decorations, else `confirmation`.
ActionSafety decorationRiskEvaluator(const SharedJson &params, const WorkspaceContext &context);

class ActionExecutor {
public:
    static constexpr qsizetype kMaxUndo = 20;
    static constexpr qsizetype kMaxTextLength = 1000000;
    static constexpr qsizetype kMaxListLength = 500;

    explicit ActionExecutor(std::shared_ptr<const ActionRegistry> registry,
                            std::shared_ptr<AuditLogger> auditLogger = nullptr);

    // Every refusal and failure is a failed `simple` result; never raises.
    QCoro::Task<ActionResult> execute(QString name, SharedJson params, WorkspaceContext context);
    QCoro::Task<std::optional<ActionPreview>> dryRun(QString name, SharedJson params, WorkspaceContext context);
    ActionSafety evaluateRisk(const QString &name, const SharedJson &params, const WorkspaceContext &context) const;
    // False when nothing could be undone; the undo handler's own errors are raised.
    QCoro::Task<bool> undoLastAction();

    // The pin: the exact params the user approved for a dangerous call of the action.
    void approveParams(const QString &actionName, SharedJson params) { m_approvedParams.insert(actionName, params); }
    bool hasPin(const QString &actionName) const { return m_approvedParams.contains(actionName); }

    const ActionRegistry &registry() const { return *m_registry; }
    std::shared_ptr<AuditLogger> auditLogger() const { return m_auditLogger; }
    qsizetype undoDepth() const { return m_undoStack.size(); }
    // The entry undoLastAction would take next; none when there is nothing to undo.
    std::optional<UndoPayload> nextUndo() const {
        return m_undoStack.isEmpty() ? std::nullopt : std::optional<UndoPayload>(m_undoStack.last());
    }

    // The checks of execute, each the refusal message or none.
    static std::optional<QString> validateParams(const ActionDef &action, const Json &params);
    static std::optional<QString> validateParamSecurity(const Json &params);
    static std::optional<QString> hasRequiredContext(const ActionDef &action, const WorkspaceContext &context);
    static bool paramsMatch(const Json &pinned, const Json &params);
    // Whether a parameter key names a file system path ("path", "filePath", "outputDir", ...).
    static bool isPathParameter(const QString &key);
    // Whether a path climbs out of where it starts: a ".." component, with "/" or "\" as
    // separators.
    static bool pathClimbs(const QString &path);
    static Json sanitizeParams(const Json &params);
    static QString sanitizeError(const QString &text);

private:
    std::shared_ptr<const ActionRegistry> m_registry;
    std::shared_ptr<AuditLogger> m_auditLogger;
    QList<UndoPayload> m_undoStack;
    QHash<QString, SharedJson> m_approvedParams;
};

} // namespace zd
