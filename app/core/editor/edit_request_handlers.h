#pragma once
// The request handlers the rich editor puts in front of the editor package's defaults when a
// document opens: collapsible blocks, the free-layout card guard and atomic-block backspace.
#include "folivane/editor/editor.h"

#include <functional>

namespace zd {

// Runs the command it carries.
class RunCommandRequest final : public folivane::EditRequest {
public:
    explicit RunCommandRequest(folivane::EditCommandPtr command) : command(std::move(command)) {}
    QString typeName() const override { return QStringLiteral("RunCommandRequest"); }
    folivane::EditCommandPtr command;
};

// Does nothing and is kept out of history: the request is answered and refused.
class HandledCommand final : public folivane::EditCommand {
public:
    void execute(folivane::EditContext &, folivane::CommandExecutor &) override {}
    folivane::HistoryBehavior historyBehavior() const override { return folivane::HistoryBehavior::nonHistorical; }
};

// Removes a deletable node and puts the caret at the end of the text node before it.
class DeleteNodePlaceCaretCommand final : public folivane::EditCommand {
public:
    explicit DeleteNodePlaceCaretCommand(QString nodeId) : m_nodeId(std::move(nodeId)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_nodeId;
};

// Puts typed text into a new paragraph after a surface block instead of over it.
class ParkCaretAfterSurfaceCommand final : public folivane::EditCommand {
public:
    ParkCaretAfterSurfaceCommand(QString surfaceId, QString newParagraphId, QString text)
        : m_surfaceId(std::move(surfaceId)), m_newId(std::move(newParagraphId)), m_text(std::move(text)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_surfaceId;
    QString m_newId;
    QString m_text;
};

// Canvas, ink canvas and diagram blocks: selecting one whole and typing never overwrites it.
bool isSurfaceParagraphNode(const folivane::DocumentNodePtr &node);

// A paragraph that stands for a block without editable text (rule, asset, math, diagram, ...).
bool isAtomicParagraphNode(const folivane::DocumentNodePtr &node);

struct EditHandlerHooks {
    // Whether a backspace at the start of this paragraph would take it out of its card.
    std::function<bool(const folivane::DocumentNodePtr &)> backspaceWouldLeaveCard;
    // A fresh node id for a parked paragraph.
    std::function<QString()> newNodeId;
};

std::vector<folivane::EditRequestHandler> qxEditRequestHandlers(const EditHandlerHooks &hooks = {});

} // namespace zd
