#pragma once
// The send button of the chat input, in three states tested in order: Stop while a reply
// arrives (a red stop icon on a reddish fill), Send while the field holds text (an upward
// arrow on a strong fill), else a faint disabled arrow. It follows the controller itself.
#include <QColor>
#include <QPointer>

#include "views/ai/chat/ai_chat_icon_button.h"

#include <functional>

namespace zd {

class AiChatController;

class SendButton : public AiChatIconButton {
    Q_OBJECT
public:
    enum class State { stop, send, disabled };

    SendButton(AiChatController *controller, const QColor &foreground, const QColor &background, bool mobile,
               std::function<void()> onSend, QWidget *parent = nullptr);

    void setController(AiChatController *controller);
    void setHasText(bool hasText);
    State state() const { return m_state; }

private:
    void refresh();

    QPointer<AiChatController> m_controller;
    QMetaObject::Connection m_listener;
    QColor m_foreground;
    QColor m_background;
    bool m_hasText = false;
    State m_state = State::disabled;
    std::function<void()> m_onSend;
};

} // namespace zd
