#pragma once
// Joining a window session: the main window serves its child windows' requests and reaches
// them for flushes; a child window reads and writes notes through the main window. Both
// set the note service's window channel.
#include "services/notes/note_service.h"
#include "services/windows/window_ipc.h"

namespace zd {

class WindowRequestHandlers;

// The note service's way to the other windows, over this process's window session.
class MultiWindowChannel : public WindowChannel {
public:
    // Calls a child window makes without the client's handshake; a dead main window fails
    // them at once (its socket closes), a hung one after this long.
    static constexpr std::chrono::milliseconds kDirectCallTimeout{60'000};
    static constexpr std::chrono::milliseconds kChildCallTimeout{5'000};

    explicit MultiWindowChannel(WindowIpc &ipc) : m_ipc(ipc) {}
    // Raises WindowCallError.
    QCoro::Task<std::optional<SharedJson>> requestMain(QString method, SharedJson args) override;
    QCoro::Task<QList<qint64>> childWindowIds() override;
    QCoro::Task<void> requestChild(qint64 windowId, QString method, SharedJson args) override;

private:
    WindowIpc &m_ipc;
};

// The main window: serves with `handlers` (kept alive by the caller). False with `error`.
bool startMainWindowSession(WindowRequestHandlers &handlers, QString *error = nullptr);
// A child window: joins the main window that started it and answers with `handler`.
bool startChildWindowSession(qint64 windowId, WindowIpc::Handler handler, QString *error = nullptr);

} // namespace zd
