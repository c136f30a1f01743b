#pragma once
// Starts an editor child window in this process: joins the window session of the main
// window that started it, then shows the window over the real window channel, bus and
// registry.
#include "main/child_windows/child_window_launch.h"
#include "main/editor_window/editor_child_window_link.h"

#include <memory>

namespace zd {

class WindowIpc;
class WindowMessageBus;
class WindowRegistry;

// The window channel, bus and registry of this process as an editor window reaches them.
class WindowServicesLink : public EditorWindowLink {
public:
    WindowServicesLink(WindowIpc &ipc, WindowMessageBus &bus, WindowRegistry &registry, qint64 windowId);
    ~WindowServicesLink() override;

    QCoro::Task<SharedJson> requestMain(QString method, SharedJson args) override;
    QCoro::Task<SharedJson> callWindow(qint64 windowId, QString method, SharedJson args, qint64 timeoutMs) override;
    QCoro::Task<void> broadcast(QString type, SharedJson data) override;
    QCoro::Task<void> registerNote(QString noteId, qint64 windowId) override;
    QCoro::Task<void> unregisterNote(QString noteId) override;
    QCoro::Task<void> cleanupWindow(qint64 windowId) override;
    void listen(std::function<void(const WindowBusMessage &)> onMessage) override;
    void stopListening() override;
    void setRequestHandler(RequestHandler handler) override;

private:
    WindowIpc &m_ipc;
    WindowMessageBus &m_bus;
    WindowRegistry &m_registry;
    qint64 m_windowId;
    std::unique_ptr<QObject> m_listenContext;
};

// Shows the editor window the launch describes. A process no main window started is refused:
// it ends (logged) instead of opening a vault of its own. True either way: the launch was
// handled.
bool startEditorChildWindow(const ChildWindowLaunch &launch);

} // namespace zd
