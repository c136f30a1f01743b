/*
 * Declares the commands behind Enter and the marker events that frame a split. The newline
 * commands share one execute, which settles the selection and then calls their own
 * doInsertNewline; for paragraphs, list items and tasks that step runs one of the split commands,
 * which change the document and log the events. The id for a new node comes from the caller, so it
 * is known before the command runs. Paragraph and list item splits are told which node to split,
 * while the task split finds it through the selection.
 */
#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_position.h"

#include <functional>

namespace folivane {

// Start and end markers that a split logs around its other events, so reactions recognise Enter.
class Intention : public EditEvent {
public:
    bool isStart() const { return m_isStart; }
    bool isEnd() const { return !m_isStart; }
    // Equal means the same concrete type and the same side. The type test comes first because the
    // cast relies on it.
    bool equals(const EditEvent &other) const override {
        return typeid(*this) == typeid(other) && static_cast<const Intention &>(other).m_isStart == m_isStart;
    }

protected:
    explicit Intention(bool isStart) : m_isStart(isStart) {}

private:
    // True for the start marker, false for the end marker.
    bool m_isStart;
};

// Makes one final type per name, so reactions can tell the kinds of split apart by type. The name
// also becomes the text: SplitTaskIntention::end() prints as "SplitTaskIntention.end".
#define FOLIVANE_INTENTION(Name)                                                                     \
    class Name final : public Intention {                                                           \
    public:                                                                                         \
        explicit Name(bool isStart) : Intention(isStart) {}                                         \
        static EditEventPtr start() { return std::make_shared<Name>(true); }                        \
        static EditEventPtr end() { return std::make_shared<Name>(false); }                         \
        QString toString() const override {                                                        \
            return QStringLiteral(#Name) + (isStart() ? QStringLiteral(".start") : QStringLiteral(".end")); \
        }                                                                                           \
    };

// A paragraph split logs one of the first two: submit when its lower half is empty, split
// otherwise.
FOLIVANE_INTENTION(SplitParagraphIntention)
FOLIVANE_INTENTION(SubmitParagraphIntention)
FOLIVANE_INTENTION(SplitListItemIntention)
FOLIVANE_INTENTION(SplitTaskIntention)
#undef FOLIVANE_INTENTION

using AttributionFilter = std::function<bool(const Attribution &)>;

// True for bold, italics, underline and strikethrough.
bool defaultAttributionsToExtendToNewParagraph(const Attribution &attribution);

// The frame of every newline command: nothing without a selection or across a protected node;
// an expanded selection is deleted first; then the command's own step runs at the caret.
class BaseInsertNewlineAtCaretCommand : public EditCommand {
public:
    explicit BaseInsertNewlineAtCaretCommand(QString newNodeId) : m_newNodeId(std::move(newNodeId)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

protected:
    // Receives the extent of the selection left after the checks and the deletion, and the
    // position inside its node. An implementation has to cope with a kind of position it does not
    // handle; the ones here return without a change.
    virtual void doInsertNewline(EditContext &context, CommandExecutor &executor, const DocumentPosition &caret,
                                 const NodePosition &caretNodePosition) = 0;
    // Id for the node a newline may create. It stays unused when an empty list item or task
    // becomes a paragraph.
    QString m_newNodeId;
};

// Splits at a text position; at an edge position it adds an empty paragraph before or after the
// node.
class DefaultInsertNewlineAtCaretCommand final : public BaseInsertNewlineAtCaretCommand {
public:
    using BaseInsertNewlineAtCaretCommand::BaseInsertNewlineAtCaretCommand;

protected:
    void doInsertNewline(EditContext &context, CommandExecutor &executor, const DocumentPosition &caret,
                         const NodePosition &caretNodePosition) override;
};

// Splits a list item, but turns an empty one into a paragraph under the same id.
class InsertNewlineInListItemAtCaretCommand final : public BaseInsertNewlineAtCaretCommand {
public:
    using BaseInsertNewlineAtCaretCommand::BaseInsertNewlineAtCaretCommand;

protected:
    void doInsertNewline(EditContext &context, CommandExecutor &executor, const DocumentPosition &caret,
                         const NodePosition &caretNodePosition) override;
};

// Splits a task, but turns an empty one into a paragraph that keeps none of the task's metadata.
class InsertNewlineInTaskAtCaretCommand final : public BaseInsertNewlineAtCaretCommand {
public:
    using BaseInsertNewlineAtCaretCommand::BaseInsertNewlineAtCaretCommand;

protected:
    void doInsertNewline(EditContext &context, CommandExecutor &executor, const DocumentPosition &caret,
                         const NodePosition &caretNodePosition) override;
};

// Acts only on text nodes whose block type is code. Enter at the end, after a trailing newline,
// drops that newline and goes on in a new paragraph.
class InsertNewlineInCodeBlockAtCaretCommand final : public BaseInsertNewlineAtCaretCommand {
public:
    using BaseInsertNewlineAtCaretCommand::BaseInsertNewlineAtCaretCommand;

protected:
    void doInsertNewline(EditContext &context, CommandExecutor &executor, const DocumentPosition &caret,
                         const NodePosition &caretNodePosition) override;
};

// Splits a paragraph in two; the upper half keeps the id.
class SplitParagraphCommand final : public EditCommand {
public:
    // The split position may lie outside the text, since execute clamps it. With
    // replicateExistingMetadata false the new paragraph starts with an empty map; the indent is
    // taken over either way.
    SplitParagraphCommand(QString nodeId, TextNodePosition splitPosition, QString newNodeId,
                          bool replicateExistingMetadata,
                          AttributionFilter attributionsToExtendToNewParagraph = defaultAttributionsToExtendToNewParagraph)
        : m_nodeId(std::move(nodeId)), m_splitPosition(splitPosition), m_newNodeId(std::move(newNodeId)),
          m_replicate(replicateExistingMetadata), m_filter(std::move(attributionsToExtendToNewParagraph)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    TextNodePosition m_splitPosition;
    QString m_newNodeId;
    bool m_replicate;
    // Asked only for a split at the end of a non-empty text, and combined with the default set, so
    // it can narrow that set but not widen it.
    AttributionFilter m_filter;
};

// Splits a list item in two; the upper half keeps the id. It clears the composing region but
// leaves the selection alone, so the caller has to place the caret.
class SplitListItemCommand final : public EditCommand {
public:
    SplitListItemCommand(QString nodeId, TextNodePosition splitPosition, QString newNodeId)
        : m_nodeId(std::move(nodeId)), m_splitPosition(splitPosition), m_newNodeId(std::move(newNodeId)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_nodeId;
    TextNodePosition m_splitPosition;
    QString m_newNodeId;
};

// Splits the task under the caret; the new task is never complete and sits at indent 0.
class SplitExistingTaskCommand final : public EditCommand {
public:
    // Takes no node id, so the caret must already be in the task to split.
    SplitExistingTaskCommand(int splitOffset, QString newNodeId) : m_offset(splitOffset), m_newNodeId(std::move(newNodeId)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    // Offset into the text of that task; below 0 or past its length, execute returns without a
    // change.
    int m_offset;
    QString m_newNodeId;
};

} // namespace folivane
