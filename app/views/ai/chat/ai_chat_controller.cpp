#include "views/ai/chat/ai_chat_controller.h"

#include "core/actions/action_agent_host.h"
#include "core/actions/action_executor.h"
#include "core/ai/agent_orchestrator.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

namespace zd {

AiChatController::AiChatController(QObject *parent) : QObject(parent) {
    m_persistTimer.setSingleShot(true);
    m_streamNotifyTimer.setSingleShot(true);
}

AiChatController::~AiChatController() = default;

} // namespace zd
