#pragma once
// The rows of agent mode in the conversation: the approval card of a tool call waiting for
// the user (and, once answered, what was decided), the card of an executed action's result
// (with Undo while the last action can be undone, the notes it names and what a created
// note had to leave out), the list of planned calls, and the line of a tool call or a
// result without data. Each builds its colours from the chat palette.
#include "core/actions/action_model.h"
#include "core/ai/tool_calling_adapter.h"

#include <QColor>
#include <QFrame>

#include <functional>
#include <optional>

namespace zd {

class ActionConfirmCard : public QFrame {
    Q_OBJECT
public:
    // With an `answer` the card is decided: it says so and offers no buttons any more.
    ActionConfirmCard(const QString &description, ActionSafety safety, std::function<void()> onConfirm,
                      std::function<void()> onCancel, const QColor &paper, const QColor &ink,
                      std::optional<bool> answer = std::nullopt, QWidget *parent = nullptr);
};

class ActionResultCard : public QFrame {
    Q_OBJECT
public:
    ActionResultCard(const ActionResult &result, const QColor &ink, const QColor &paper, std::function<void()> onUndo,
                     std::function<void(const QString &noteId)> onOpenNote, QWidget *parent = nullptr);
};

class PlanPreviewCard : public QFrame {
    Q_OBJECT
public:
    PlanPreviewCard(const QList<ParsedToolCall> &calls, const QColor &ink, const QColor &paper, QWidget *parent = nullptr);
};

// A tool call or a result without data: one line of text, with Undo while offered.
class ToolMessageBubble : public QFrame {
    Q_OBJECT
public:
    ToolMessageBubble(const QString &content, bool success, std::function<void()> onUndo, const QColor &ink,
                      const QColor &paper, QWidget *parent = nullptr);
};

} // namespace zd
