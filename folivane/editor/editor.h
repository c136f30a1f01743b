#pragma once

#include "folivane/editor/edit_context.h"
#include "folivane/editor/edit_pipeline.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <utility>

namespace folivane {

class Editor;

// Turns a request into a command, or answers null when it does not handle the request.
using EditRequestHandler = std::function<EditCommandPtr(Editor &, const EditRequest &)>;

// The record of one transaction: its commands, their events and when it changed.
struct CommandTransaction {
    std::vector<EditCommandPtr> commands;
    EditEvents events;
    QDateTime firstChangeTime = QDateTime::currentDateTimeUtc();
    QDateTime lastChangeTime = firstChangeTime;
};

// Runs commands one after the other; a command may run inner commands, which finish first.
class DocumentEditorCommandExecutor final : public CommandExecutor {
public:
    explicit DocumentEditorCommandExecutor(EditContext &context) : m_context(context) {}
    void executeCommand(EditCommandPtr command) override;
    void logChanges(const EditEvents &events) override;
    EditEvents copyChangeList() const { return m_changeList; }
    // The logged events, leaving the list empty (as reset does) without copying them.
    EditEvents takeChangeList() { return std::exchange(m_changeList, {}); }
    void reset() { m_changeList.clear(); }

private:
    EditContext &m_context;
    EditCommandPtr m_running;
    std::vector<EditCommandPtr> m_queue;
    EditEvents m_changeList;
};

// The one way a document, its selection and composing region change: requests become
// commands inside transactions; at the end of a transaction the reactions run once and then
// every editable is told, in key order. Keeps no undo history.
class Editor final : public RequestDispatcher {
public:
    Editor(EditContext::Entries editables, std::vector<EditRequestHandler> requestHandlers,
           std::vector<EditReactionPtr> reactions = {});
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    EditContext &context() { return m_context; }
    MutableDocument &document() const { return m_context.document(); }
    MutableDocumentComposer &composer() const { return m_context.composer(); }
    MutableDocument *maybeDocument() const { return m_context.maybeDocument(); }
    MutableDocumentComposer *maybeComposer() const { return m_context.maybeComposer(); }

    // Throws std::runtime_error when no handler answers a request; errors of commands pass
    // through unchanged. Either way an implicit transaction opened by this call is closed first.
    void execute(const EditRequests &requests) override;
    void execute(EditRequestPtr request) { execute(EditRequests{std::move(request)}); }
    void startTransaction();
    void endTransaction();
    bool isInTransaction() const { return m_inTransaction; }
    const std::optional<CommandTransaction> &currentTransaction() const { return m_transaction; }

    // A random version-4 UUID in its usual 36-character form.
    static QString createNodeId();

private:
    EditCommandPtr findCommandForRequest(const EditRequest &request);
    void reactToChanges();

    std::vector<EditRequestHandler> m_handlers;
    EditContext m_context;
    DocumentEditorCommandExecutor m_executor;
    std::vector<EditReactionPtr> m_reactions;
    std::optional<EditEvents> m_activeChangeList;
    int m_activeCommandCount = 0;
    bool m_inTransaction = false;
    bool m_implicit = false;
    bool m_reacting = false;
    std::optional<CommandTransaction> m_transaction;
};

// Holds a transaction of the editor open for its scope: the constructor starts it and the
// destructor ends it, also when an exception leaves the scope. end() closes it early and lets
// a failure of the closing reactions reach the caller; one met in the destructor is logged.
class EditTransaction {
public:
    explicit EditTransaction(Editor &editor);
    ~EditTransaction();
    EditTransaction(const EditTransaction &) = delete;
    EditTransaction &operator=(const EditTransaction &) = delete;
    void end();

private:
    Editor &m_editor;
    bool m_ended = false;
};

} // namespace folivane
