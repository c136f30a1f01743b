/*
 * Derives one of three states from the controller's streaming flag and a stored has-text flag, and
 * lets that state decide both the look and what a click does. The two setters and the controller's
 * change signal lead into refresh, which works the state out afresh.
 */
#include "views/ai/chat/send_button.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_tones.h"

namespace zd {

SendButton::SendButton(AiChatController *controller, const QColor &foreground, const QColor &background, bool mobile,
                       std::function<void()> onSend, QWidget *parent)
    : AiChatIconButton(ChatGlyph::arrowUpward, mobile ? 36 : 30, parent), m_foreground(foreground),
      m_background(background), m_onSend(std::move(onSend)) {
    // The state is read at click time. m_controller is a QPointer that turns null when the
    // controller is destroyed, hence the check.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_state == State::stop) {
            if (m_controller)
                m_controller->stopStreaming();
        } else if (m_state == State::send && m_onSend) {
            m_onSend();
        }
    });
    setController(controller);
}

void SendButton::setController(AiChatController *controller) {
    // Without this a former controller would go on triggering refresh. On the first call the
    // connection is still empty and nothing is disconnected.
    disconnect(m_listener);
    m_controller = controller;
    if (controller)
        m_listener = connect(controller, &AiChatController::changed, this, &SendButton::refresh);
    refresh();
}

void SendButton::setHasText(bool hasText) {
    m_hasText = hasText;
    refresh();
}

void SendButton::refresh() {
    const AiChatTones tones(m_background, m_foreground);
    const bool streaming = m_controller && m_controller->isStreaming();
    // Streaming wins over text, so a click during a reply stops it even when the field is filled.
    m_state = streaming ? State::stop : m_hasText ? State::send : State::disabled;
    switch (m_state) {
    case State::stop:
        setGlyph(ChatGlyph::stop);
        setColors(tones.dangerFg(), tones.dangerBg(), tones.dangerEdge());
        setToolTip(S::current().ai_chat_stop());
        break;
    case State::send:
        setGlyph(ChatGlyph::arrowUpward);
        setColors(getHighContrastInkColor(tones.accent()), tones.accent());
        setToolTip(S::current().ai_chat_send());
        break;
    case State::disabled:
        setGlyph(ChatGlyph::arrowUpward);
        setColors(tones.hairline(), tones.surfaceSunken());
        setToolTip(QString());
        break;
    }
    setEnabled(m_state != State::disabled);
}

} // namespace zd
