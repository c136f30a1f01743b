/*
 * Joins this process to the window session and gives the note service its channel to the other
 * windows. Either start function first joins through `WindowIpc`, then installs the request
 * handler, and only then sets the channel; when joining fails, neither is set. Channel calls turn
 * JSON arguments into plain maps and the main window's reply back into JSON.
 */
#include "services/windows/window_session.h"

#include "services/windows/window_requests.h"
#include "services/windows/window_values.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Arguments that are not a JSON object, null included, are sent as an empty map.
QVariantMap argumentMap(const SharedJson &args) {
    const Json &value = args.get();
    return value.is_object() ? plainFromJson(value).toMap() : QVariantMap();
}

MultiWindowChannel &sessionChannel() {
    // Never deleted, so the pointer held by the note service stays valid until the process ends.
    static auto *channel = new MultiWindowChannel(WindowIpc::instance());
    return *channel;
}

} // namespace

QCoro::Task<std::optional<SharedJson>> MultiWindowChannel::requestMain(QString method, SharedJson args) {
    const QVariant reply = co_await m_ipc.invoke(0, method, argumentMap(args), kDirectCallTimeout);
    // An empty reply comes back as a JSON null inside the optional, not as `nullopt`.
    co_return SharedJson(jsonFromPlain(reply));
}

QCoro::Task<QList<qint64>> MultiWindowChannel::childWindowIds() { co_return m_ipc.childWindowIds(); }

QCoro::Task<void> MultiWindowChannel::requestChild(qint64 windowId, QString method, SharedJson args) {
    co_await m_ipc.invoke(windowId, method, argumentMap(args), kChildCallTimeout);
}

bool startMainWindowSession(WindowRequestHandlers &handlers, QString *error) {
    WindowIpc &ipc = WindowIpc::instance();
    if (!ipc.startAsMain(error))
        return false;
    // Holds `handlers` by reference, so it must outlive the installed handler.
    ipc.setHandler([&handlers](QString method, QVariantMap arguments, qint64 from) {
        return handlers.handle(std::move(method), std::move(arguments), from);
    });
    NoteService::instance().setWindowChannel(&sessionChannel());
    return true;
}

bool startChildWindowSession(qint64 windowId, WindowIpc::Handler handler, QString *error) {
    WindowIpc &ipc = WindowIpc::instance();
    if (!ipc.startAsChild(windowId, error))
        return false;
    ipc.setHandler(std::move(handler));
    NoteService::instance().setWindowChannel(&sessionChannel());
    return true;
}

} // namespace zd
