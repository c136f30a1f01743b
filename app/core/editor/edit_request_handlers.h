#pragma once
// The request handlers the rich editor puts in front of the editor package's defaults when a
// document opens, and the commands they answer with: collapsible blocks and tables, the
// free-layout card guard, block backspace, surface parking and protected editing.
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;
struct ProtectedDeletePlan;

using NodeGuard = std::function<bool(const folivane::DocumentNodePtr &)>;
using EmptyParagraphMaker = std::function<folivane::DocumentNodePtr(const folivane::DocumentNodePtr &)>;

// Runs the command it carries.
class RunCommandRequest final : public folivane::EditRequest {
public:
    explicit RunCommandRequest(folivane::EditCommandPtr command) : command(std::move(command)) {}
    QString typeName() const override { return QStringLiteral("RunCommandRequest"); }
    folivane::EditCommandPtr command;
};

// Puts the caret in a new paragraph after (or before) a block, with optional text.
class ParkCaretAfterSurfaceRequest final : public folivane::EditRequest {
public:
    ParkCaretAfterSurfaceRequest(QString nodeId, QString text = {}, bool before = false)
        : nodeId(std::move(nodeId)), text(std::move(text)), before(before) {}
    QString typeName() const override { return QStringLiteral("ParkCaretAfterSurfaceRequest"); }
    QString nodeId;
    QString text;
    bool before;
};

// Does nothing and is kept out of history: the request is answered and refused.
class HandledCommand final : public folivane::EditCommand {
public:
    void execute(folivane::EditContext &, folivane::CommandExecutor &) override {}
    folivane::HistoryBehavior historyBehavior() const override { return folivane::HistoryBehavior::nonHistorical; }
};

// Removes a deletable node and puts the caret where the placer says (given the removed index
// and the flag); without a placer, at the end of the text node before it.
class DeleteNodePlaceCaretCommand final : public folivane::EditCommand {
public:
    using CaretPlacer = std::function<std::optional<folivane::DocumentPosition>(int, bool)>;
    explicit DeleteNodePlaceCaretCommand(QString nodeId, bool flag = true, CaretPlacer placer = {})
        : m_nodeId(std::move(nodeId)), m_flag(flag), m_placer(std::move(placer)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_nodeId;
    bool m_flag;
    CaretPlacer m_placer;
};

// A new paragraph after (or before) a block holding the caret and the given text; the recorder
// learns the new paragraph's id.
class ParkCaretAfterSurfaceCommand final : public folivane::EditCommand {
public:
    ParkCaretAfterSurfaceCommand(QString surfaceId, bool before, std::function<void(const QString &)> recorder,
                                 QString text, folivane::AttributionSet attributions, QString newParagraphId)
        : m_surfaceId(std::move(surfaceId)), m_before(before), m_recorder(std::move(recorder)), m_text(std::move(text)),
          m_attributions(std::move(attributions)), m_newId(std::move(newParagraphId)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_surfaceId;
    bool m_before;
    std::function<void(const QString &)> m_recorder;
    QString m_text;
    folivane::AttributionSet m_attributions;
    QString m_newId;
};

// Appends text at the end of a paragraph; nothing when the node is not a paragraph.
class AppendTextToParkedParagraphCommand final : public folivane::EditCommand {
public:
    AppendTextToParkedParagraphCommand(QString paragraphId, QString text, folivane::AttributionSet attributions)
        : m_id(std::move(paragraphId)), m_text(std::move(text)), m_attributions(std::move(attributions)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_id;
    QString m_text;
    folivane::AttributionSet m_attributions;
};

// Replaces a node (when present) by the paragraph and puts the caret at its start.
class ReplaceWithEmptyParagraphCommand final : public folivane::EditCommand {
public:
    ReplaceWithEmptyParagraphCommand(QString nodeId, folivane::DocumentNodePtr paragraph)
        : m_id(std::move(nodeId)), m_paragraph(std::move(paragraph)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_id;
    folivane::DocumentNodePtr m_paragraph;
};

// Deletes the composer's selection without removing the virtual header or footer or protected
// blocks: a plan that touches them deletes its trimmed part and its listed blocks.
class ProtectedDeleteSelectionCommand final : public folivane::EditCommand {
public:
    using Planner = std::function<std::optional<ProtectedDeletePlan>(const folivane::MutableDocument &,
                                                                     const folivane::DocumentSelection &)>;
    ProtectedDeleteSelectionCommand(folivane::TextAffinity affinity, Planner planner, NodeGuard guard,
                                    EmptyParagraphMaker emptyParagraph)
        : m_affinity(affinity), m_planner(std::move(planner)), m_guard(std::move(guard)),
          m_emptyParagraph(std::move(emptyParagraph)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    folivane::TextAffinity m_affinity;
    Planner m_planner;
    NodeGuard m_guard;
    EmptyParagraphMaker m_emptyParagraph;
};

// Runs the inner command, then hands the composer's selection to the recorder.
class ThenRecordSelectionCommand final : public folivane::EditCommand {
public:
    using Recorder = std::function<void(const folivane::MutableDocument &, const std::optional<folivane::DocumentSelection> &)>;
    ThenRecordSelectionCommand(folivane::EditCommandPtr inner, Recorder recorder)
        : m_inner(std::move(inner)), m_recorder(std::move(recorder)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    folivane::EditCommandPtr m_inner;
    Recorder m_recorder;
};

// Typing at the caret: an expanded selection goes through the delete command first; text is
// never put into a guarded node.
class ProtectedInsertPlainTextCommand final : public folivane::EditCommand {
public:
    ProtectedInsertPlainTextCommand(QString text, folivane::AttributionSet attributions,
                                    std::function<folivane::EditCommandPtr()> deleteCommand, NodeGuard guard)
        : m_text(std::move(text)), m_attributions(std::move(attributions)), m_delete(std::move(deleteCommand)),
          m_guard(std::move(guard)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_text;
    folivane::AttributionSet m_attributions;
    std::function<folivane::EditCommandPtr()> m_delete;
    NodeGuard m_guard;
};

// Typing at the start of an emptied heading line: the typed text takes the place of the line's
// empty-line character (U+200B) and keeps the styles that character carried.
class FillEmptyLineCommand final : public folivane::EditCommand {
public:
    FillEmptyLineCommand(QString nodeId, QString text, folivane::AttributionSet attributions)
        : m_nodeId(std::move(nodeId)), m_text(std::move(text)), m_attributions(std::move(attributions)) {}
    // True for a paragraph-backed heading whose whole text is the empty-line character.
    static bool applies(const folivane::DocumentNodePtr &node);
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_nodeId;
    QString m_text;
    folivane::AttributionSet m_attributions;
};

// Text aimed at a guarded node goes to the recorded position when that lies inside another,
// unguarded text node, else into a new empty paragraph after the target.
class RedirectedInsertTextCommand final : public folivane::EditCommand {
public:
    RedirectedInsertTextCommand(folivane::InsertTextRequest request, NodeGuard guard,
                                std::optional<folivane::DocumentPosition> recorded, QString newParagraphId)
        : m_request(std::move(request)), m_guard(std::move(guard)), m_recorded(std::move(recorded)),
          m_newId(std::move(newParagraphId)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    folivane::InsertTextRequest m_request;
    NodeGuard m_guard;
    std::optional<folivane::DocumentPosition> m_recorded;
    QString m_newId;
};

struct EditHandlerHooks {
    // Whether a backspace at the start of this paragraph would take it out of its card.
    std::function<bool(const folivane::DocumentNodePtr &)> backspaceWouldLeaveCard;
};

// The chain for an open document; it holds the state, which must outlive the editor.
std::vector<folivane::EditRequestHandler> editRequestHandlers(RichDocEditorState &state,
                                                                const EditHandlerHooks &hooks = {});

} // namespace zd
