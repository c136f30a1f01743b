// Questions over all notes. Until retrieval over the library is wired in here, such a
// question is answered from the attached chips like any other, and the log says so.
#include "views/ai/chat/ai_chat_controller.h"

#include <QDebug>

namespace zd {

QCoro::Task<void> AiChatController::sendWithRag(QString text) {
    qWarning() << "[AiChat] retrieval over all notes is not available; answering from the attached context";
    co_await sendMessage(std::move(text));
}

} // namespace zd
