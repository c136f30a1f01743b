#pragma once

#include "folivane/model/document_change.h"

#include <QString>

#include <memory>
#include <vector>

namespace folivane {

class EditContext;

// A plain value that says what should happen to the document, selection or composing region.
// Requests compare by identity unless their class says otherwise.
class EditRequest {
public:
    virtual ~EditRequest() = default;
    virtual QString typeName() const = 0;
    virtual bool equals(const EditRequest &other) const { return this == &other; }
    virtual QString toString() const { return typeName(); }
};

using EditRequestPtr = std::shared_ptr<const EditRequest>;
using EditRequests = std::vector<EditRequestPtr>;

enum class HistoryBehavior { undoable, nonHistorical };

class EditCommand;
using EditCommandPtr = std::shared_ptr<EditCommand>;

// Handed to running commands: runs inner commands at once and collects logged events.
class CommandExecutor {
public:
    virtual ~CommandExecutor() = default;
    virtual void executeCommand(EditCommandPtr command) = 0;
    virtual void logChanges(const EditEvents &events) = 0;
    void logChange(EditEventPtr event) { logChanges({std::move(event)}); }
};

// Changes the editables of an edit context and reports what it did as events.
class EditCommand {
public:
    virtual ~EditCommand() = default;
    virtual void execute(EditContext &context, CommandExecutor &executor) = 0;
    virtual HistoryBehavior historyBehavior() const { return HistoryBehavior::undoable; }
};

// What reactions use to send further requests into the running transaction.
class RequestDispatcher {
public:
    virtual ~RequestDispatcher() = default;
    virtual void execute(const EditRequests &requests) = 0;
};

// Runs at the end of every transaction that logged events. The change list is the live list of
// the transaction: requests sent from here append to it, so walk it by index.
class EditReaction {
public:
    virtual ~EditReaction() = default;
    virtual void modifyContent(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) {
        Q_UNUSED(context) Q_UNUSED(dispatcher) Q_UNUSED(changeList)
    }
    virtual void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) {
        Q_UNUSED(context) Q_UNUSED(dispatcher) Q_UNUSED(changeList)
    }
};

using EditReactionPtr = std::shared_ptr<EditReaction>;

// Shorthand for building a request list: requests(std::make_shared<A>(...), ...).
template <class... R> EditRequests requests(std::shared_ptr<R>... r) { return EditRequests{EditRequestPtr(std::move(r))...}; }

} // namespace folivane
