#pragma once
// The user's message in the conversation: a card at the right that fits its content, with
// the context chips it was sent with, the quick action it ran, quotes of the selected text
// it was about and its text as plain text.
#include "views/ai/chat/chat_records.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;

namespace zd {

class ContextChipBadge;

class UserMessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuoteLimit = 300;

    UserMessageBubble(const ChatMessage &message, const QColor &foreground, const QColor &background,
                      QWidget *parent = nullptr);

    // The pill label of a quick-action type in the interface language; other values as given.
    static QString actionLabel(const QString &actionType);
    // A selection quote as shown: cut to 300 characters and "…".
    static QString quoteText(const QString &content);

    // What the card shows, for the panel's tests and for accessibility.
    QList<ContextChipBadge *> chipBadges() const { return m_badges; }
    QLabel *actionPill() const { return m_actionPill; }
    QList<QLabel *> quotes() const { return m_quotes; }
    QLabel *textLabel() const { return m_text; }
    QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The card's width at a given bubble width: its content's natural width, at most the
    // room left of the free margin.
    int cardWidthFor(int bubbleWidth) const;

    QColor m_foreground;
    QColor m_background;
    QWidget *m_card = nullptr;
    QList<ContextChipBadge *> m_badges;
    QLabel *m_actionPill = nullptr;
    QList<QLabel *> m_quotes;
    QLabel *m_text = nullptr;
};

} // namespace zd
