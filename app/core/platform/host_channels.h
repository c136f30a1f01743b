#pragma once
// App's side of the named message channels: calls to the host's channels and the
// handlers App serves for the host. Without a host (tests, a second App instance)
// every call answers "not implemented".
#include "abi/message_codec.h"
#include "abi/zd_host_abi.h"

#include <QHash>
#include <QString>
#include <functional>

namespace zd {

class HostChannels {
public:
    using Handler = std::function<channel::Reply(const channel::MethodCall &)>;

    static HostChannels &instance();

    // Binds to the host's function table; nullptr unbinds.
    void attach(const ZdHostApi *api);
    bool attached() const { return m_api != nullptr; }
    void *mainWindow() const { return m_api ? m_api->mainWindow : nullptr; }

    // Calls a host channel and returns its answer.
    channel::Reply invoke(const QString &channelName, const QString &method,
                          const QVariantMap &arguments = {}) const;

    // Serves a channel the host calls; an empty handler removes it.
    void setHandler(const QString &channelName, Handler handler);

private:
    static void dispatch(void *appCtx, const char *data, size_t size, ZdReplyFn reply, void *replyCtx);

    const ZdHostApi *m_api = nullptr;
    QHash<QString, Handler *> m_handlers;
};

} // namespace zd
