/*
 * Declares edit commands that change text or its attributions. A command takes its operands in the
 * constructor, keeps them by value in private members and works on the document later, when
 * execute receives the EditContext and the CommandExecutor. Some commands are given a fixed
 * position, range or selection; others take none, so their place has to be settled at execution.
 * Whoever queues a command with a fixed position must make sure that edits run before it leave
 * that position valid.
 */
#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/attributed_text.h"
#include "folivane/model/document_position.h"

#include <QVariant>

namespace folivane {

// Inserts plain text with attributions at a text position and moves the caret behind it.
class InsertTextCommand final : public EditCommand {
public:
    InsertTextCommand(DocumentPosition position, QString text, AttributionSet attributions = {})
        : m_position(std::move(position)), m_text(std::move(text)), m_attributions(std::move(attributions)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentPosition m_position;
    QString m_text;
    AttributionSet m_attributions;
};

// Inserts attributed text at a text position; the caret stays.
class InsertAttributedTextCommand final : public EditCommand {
public:
    InsertAttributedTextCommand(DocumentPosition position, AttributedText text)
        : m_position(std::move(position)), m_text(std::move(text)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentPosition m_position;
    AttributedText m_text;
};

// The constructor takes the text but no position, unlike the command above, so building it early
// does not tie the insertion to an old caret.
class InsertStyledTextAtCaretCommand final : public EditCommand {
public:
    explicit InsertStyledTextAtCaretCommand(AttributedText text) : m_text(std::move(text)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    AttributedText m_text;
};

// The placeholder travels as a QVariant, so this header needs no knowledge of the concrete type
// behind it. No position is stored here either.
class InsertInlinePlaceholderAtCaretCommand final : public EditCommand {
public:
    explicit InsertInlinePlaceholderAtCaretCommand(QVariant placeholder) : m_placeholder(std::move(placeholder)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QVariant m_placeholder;
};

// Typing: replaces an expanded selection, then inserts at the caret.
class InsertPlainTextAtCaretCommand final : public EditCommand {
public:
    InsertPlainTextAtCaretCommand(QString text, AttributionSet attributions = {})
        : m_text(std::move(text)), m_attributions(std::move(attributions)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    QString m_text;
    AttributionSet m_attributions;
};

// A line feed inside the caret's text node.
class InsertSoftNewlineCommand final : public EditCommand {
public:
    void execute(EditContext &context, CommandExecutor &executor) override;
};

class AddTextAttributionsCommand final : public EditCommand {
public:
    AddTextAttributionsCommand(DocumentRange range, AttributionSet attributions, bool autoMerge = true)
        : m_range(std::move(range)), m_attributions(std::move(attributions)), m_autoMerge(autoMerge) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentRange m_range;
    AttributionSet m_attributions;
    // True unless the constructor's caller passes false; the removing command below has no such
    // switch.
    bool m_autoMerge;
};

class RemoveTextAttributionsCommand final : public EditCommand {
public:
    RemoveTextAttributionsCommand(DocumentRange range, AttributionSet attributions)
        : m_range(std::move(range)), m_attributions(std::move(attributions)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentRange m_range;
    AttributionSet m_attributions;
};

// Removes the attributions when every text node of the range carries all of them throughout;
// otherwise adds them all.
class ToggleTextAttributionsCommand final : public EditCommand {
public:
    // The caller gives a selection and the attributions but does not say whether to add or remove.
    // That choice is left to execute, so it depends on the document's state at that moment, not at
    // construction.
    ToggleTextAttributionsCommand(DocumentSelection selection, AttributionSet attributions)
        : m_selection(std::move(selection)), m_attributions(std::move(attributions)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    DocumentSelection m_selection;
    AttributionSet m_attributions;
};

} // namespace folivane
