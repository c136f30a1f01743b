#pragma once
// How an editor child window reaches the other windows: requests to the main window through
// the request client, direct calls on a window by id, the window message bus and the window
// registry. The process wires the real transport in; tests give a scripted one.
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace zd {

// One message read from the window message bus.
struct WindowBusMessage {
    QString type;
    SharedJson data;
    qint64 fromWindowId = 0;
};

class EditorWindowLink {
public:
    virtual ~EditorWindowLink() = default;

    // A request to the main window: waits until it is ready and gives up after the client's
    // time-out; raises the failure.
    virtual QCoro::Task<SharedJson> requestMain(QString method, SharedJson args) = 0;
    // A call on window `windowId` without readiness wait, given up after `timeoutMs`; raises
    // on an error or the time-out.
    virtual QCoro::Task<SharedJson> callWindow(qint64 windowId, QString method, SharedJson args, qint64 timeoutMs) = 0;
    // Appends a message from this window to the bus; raises when it could not be written.
    virtual QCoro::Task<void> broadcast(QString type, SharedJson data) = 0;

    // The window registry; each raises when the registry could not be written.
    virtual QCoro::Task<void> registerNote(QString noteId, qint64 windowId) = 0;
    virtual QCoro::Task<void> unregisterNote(QString noteId) = 0;
    virtual QCoro::Task<void> cleanupWindow(qint64 windowId) = 0;

    // Starts the bus poll; each new message reaches `onMessage` on this thread.
    virtual void listen(std::function<void(const WindowBusMessage &)> onMessage) = 0;
    virtual void stopListening() = 0;

    // The one handler of calls other windows make to this window; its answer is the reply.
    using RequestHandler = std::function<QCoro::Task<SharedJson>(QString method, SharedJson args, qint64 fromWindowId)>;
    virtual void setRequestHandler(RequestHandler handler) = 0;
};

} // namespace zd
