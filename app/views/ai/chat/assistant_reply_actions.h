#pragma once
// The row of actions under a finished AI reply: an optional "Apply to Note" button above a
// row of icon buttons (insert, replace, copy, new note, append, Word, reminder, the "More"
// menu). Which buttons show follows the callbacks given at each rebuild.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace zd {

class AiChatIconButton;
struct AssistantBubbleInputs;
struct ChatMessage;

class AssistantReplyActions : public QWidget {
    Q_OBJECT
public:
    AssistantReplyActions(const ChatMessage &message, const AssistantBubbleInputs &inputs, QWidget *parent = nullptr);

    // The report feature of a reply: "template" for a template reply, else "chat".
    static QString reportFeatureFor(const ChatMessage &message);

    // The outlined "Apply to Note" button with its icon and label; null when not offered.
    AiChatIconButton *applyButton() const { return m_apply; }
    // The icon buttons in order; their tooltips are the labels.
    QList<AiChatIconButton *> buttons() const { return m_buttons; }
    QStringList buttonLabels() const;
    AiChatIconButton *buttonLabelled(const QString &label) const;

private:
    AiChatIconButton *addButton(char32_t glyph, const QString &label, const QColor &color, std::function<void()> onTap);

    AiChatIconButton *m_apply = nullptr;
    QList<AiChatIconButton *> m_buttons;
    QWidget *m_row = nullptr;
};

} // namespace zd
