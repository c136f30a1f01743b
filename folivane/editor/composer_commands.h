/*
 * Turns changes of the composer's state into objects that can pass through the editor's pipeline.
 * A request only carries data; a handler in the editor's handler list maps it to the matching
 * command, whose execute gets the edit context and the executor. The two clear requests have no
 * commands of their own and are mapped to the change commands with an empty value. After edits,
 * the reaction declared here gets the change list and remembers a selection between its runs.
 */
#pragma once

#include "folivane/editor/composer.h"
#include "folivane/editor/document_layout.h"
#include "folivane/editor/edit_pipeline.h"

#include <optional>

namespace folivane {

// Forward declarations are enough because this header uses these types by reference or behind a
// shared_ptr; a source file that touches their members must include the full headers.
class Editor;
class MutableDocument;
class DocumentNode;

// Says what kind of act moved the selection, next to the separate reason string. The deletion code
// passes deleteContent after a cut, collapseSelection when backspace steps onto the node above,
// and placeCaret when an expanded selection on a non-deletable block shrinks to its end.
enum class SelectionChangeType {
    placeCaret,
    pushCaret,
    pushExtent,
    expandSelection,
    collapseSelection,
    insertContent,
    deleteContent,
    clearSelection,
};

QString toString(SelectionChangeType type);

// ---- requests

class ChangeSelectionRequest final : public EditRequest {
public:
    // Parameters and members share names, so std::move in the initializer list acts on the
    // parameter, while the same name in a constructor body would also mean the parameter and not
    // the member.
    ChangeSelectionRequest(std::optional<DocumentSelection> newSelection, SelectionChangeType changeType,
                           QString reason = SelectionReason::userInteraction)
        : newSelection(std::move(newSelection)), changeType(changeType), reason(std::move(reason)) {}
    QString typeName() const override { return QStringLiteral("ChangeSelectionRequest"); }
    bool equals(const EditRequest &other) const override;
    QString toString() const override;

    // An empty optional means no selection at all, which is different from a collapsed selection,
    // the caret.
    std::optional<DocumentSelection> newSelection;
    SelectionChangeType changeType;
    // Defaults to user interaction; callers whose selection moves as a side effect of an edit pass
    // contentChange.
    QString reason;
};

// Carries no data, so two of these are equal as soon as the types match; the pointer cast gives
// null, hence false, for another request type.
class ClearSelectionRequest final : public EditRequest {
public:
    QString typeName() const override { return QStringLiteral("ClearSelectionRequest"); }
    bool equals(const EditRequest &other) const override { return dynamic_cast<const ClearSelectionRequest *>(&other); }
};

class ChangeComposingRegionRequest final : public EditRequest {
public:
    explicit ChangeComposingRegionRequest(std::optional<DocumentRange> region) : region(std::move(region)) {}
    QString typeName() const override { return QStringLiteral("ChangeComposingRegionRequest"); }
    bool equals(const EditRequest &other) const override;
    // Empty means that there is no composing region; a request with an empty region leads to the
    // same command as ClearComposingRegionRequest.
    std::optional<DocumentRange> region;
};

class ClearComposingRegionRequest final : public EditRequest {
public:
    QString typeName() const override { return QStringLiteral("ClearComposingRegionRequest"); }
    bool equals(const EditRequest &other) const override {
        return dynamic_cast<const ClearComposingRegionRequest *>(&other);
    }
};

class ChangeInteractionModeRequest final : public EditRequest {
public:
    explicit ChangeInteractionModeRequest(bool isInteractionModeDesired) : isInteractionModeDesired(isInteractionModeDesired) {}
    QString typeName() const override { return QStringLiteral("ChangeInteractionModeRequest"); }
    bool equals(const EditRequest &other) const override;
    bool isInteractionModeDesired;
};

class RemoveComposerPreferenceStylesRequest final : public EditRequest {
public:
    explicit RemoveComposerPreferenceStylesRequest(AttributionSet stylesToRemove) : stylesToRemove(std::move(stylesToRemove)) {}
    QString typeName() const override { return QStringLiteral("RemoveComposerPreferenceStylesRequest"); }
    AttributionSet stylesToRemove;
};

// ---- events

class SelectionChangeEvent final : public EditEvent {
public:
    // Keeps both sides of the change, so a listener can compare old and new without having stored
    // the earlier selection itself.
    SelectionChangeEvent(std::optional<DocumentSelection> oldSelection, std::optional<DocumentSelection> newSelection,
                         SelectionChangeType changeType)
        : oldSelection(std::move(oldSelection)), newSelection(std::move(newSelection)), changeType(changeType) {}
    bool equals(const EditEvent &other) const override;
    QString toString() const override;

    std::optional<DocumentSelection> oldSelection;
    std::optional<DocumentSelection> newSelection;
    SelectionChangeType changeType;
};

// Holds a single region, not an old and new pair as SelectionChangeEvent does.
class ComposingRegionChangeEvent final : public EditEvent {
public:
    explicit ComposingRegionChangeEvent(std::optional<DocumentRange> region) : region(std::move(region)) {}
    bool equals(const EditEvent &other) const override;
    QString toString() const override;
    std::optional<DocumentRange> region;
};

// ---- commands

class ChangeSelectionCommand final : public EditCommand {
public:
    // Takes its own copies of the values, because handlers see the request by reference and the
    // command must not depend on how long that request lives.
    ChangeSelectionCommand(std::optional<DocumentSelection> newSelection, SelectionChangeType changeType,
                           QString reason = SelectionReason::userInteraction)
        : m_newSelection(std::move(newSelection)), m_changeType(changeType), m_reason(std::move(reason)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    std::optional<DocumentSelection> m_newSelection;
    SelectionChangeType m_changeType;
    QString m_reason;
};

class ChangeComposingRegionCommand final : public EditCommand {
public:
    explicit ChangeComposingRegionCommand(std::optional<DocumentRange> region) : m_region(std::move(region)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    std::optional<DocumentRange> m_region;
};

class ChangeInteractionModeCommand final : public EditCommand {
public:
    explicit ChangeInteractionModeCommand(bool on) : m_on(on) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    bool m_on;
};

class RemoveComposerPreferenceStylesCommand final : public EditCommand {
public:
    explicit RemoveComposerPreferenceStylesCommand(AttributionSet styles) : m_styles(std::move(styles)) {}
    void execute(EditContext &context, CommandExecutor &executor) override;

private:
    AttributionSet m_styles;
};

// Places the caret in a text node: ChangeSelectionCommand with a collapsed selection.
void placeCaret(CommandExecutor &executor, const DocumentPosition &position, SelectionChangeType changeType,
                const QString &reason = SelectionReason::userInteraction);

// Refreshes the composer's styles from the text before the caret after caret moves.
class UpdateComposerTextStylesReaction final : public EditReaction {
public:
    // "bold", "italics", "underline", "strikethrough", "code".
    static const AttributionSet &defaultExtendableStyles();

    // The default argument copies the shared static set into the new object, so each reaction owns
    // its list of styles.
    explicit UpdateComposerTextStylesReaction(AttributionSet stylesToExtend = defaultExtendableStyles())
        : m_stylesToExtend(std::move(stylesToExtend)) {}
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;

private:
    void updateComposerStylesAtCaret(EditContext &context);

    AttributionSet m_stylesToExtend;
    // State that lasts from one react call to the next. It belongs to one editor's selection, so a
    // reaction object must not be shared between editors.
    std::optional<DocumentSelection> m_previousSelection;
};

// Moves the caret off a node that is about to vanish or cannot hold it: to the beginning of
// the nearest node downstream (else upstream) whose view supports a visual selection.
bool moveSelectionToNearestSelectableNode(Editor &editor, const MutableDocument &document,
                                          const DocumentLayoutResolver &layoutResolver,
                                          const std::optional<DocumentSelection> &currentSelection,
                                          const DocumentNode &startingNode, bool expand = false);
// The result shares ownership, so the node stays readable even if a later edit takes it out of the
// document.
std::shared_ptr<const DocumentNode> getDownstreamSelectableNodeAfter(const MutableDocument &document,
                                                                     const DocumentLayoutResolver &layoutResolver,
                                                                     const DocumentNode &startingNode);
std::shared_ptr<const DocumentNode> getUpstreamSelectableNodeBefore(const MutableDocument &document,
                                                                    const DocumentLayoutResolver &layoutResolver,
                                                                    const DocumentNode &startingNode);

} // namespace folivane
