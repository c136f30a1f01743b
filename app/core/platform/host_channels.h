#pragma once
// App's side of the named message channels: calls to the host's channels and the
// handlers App serves for the host. Without a host (tests, a second App instance)
// every call answers "not implemented".
#include "abi/message_codec.h"
#include "abi/zd_host_abi.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace zd {

class HostChannels {
public:
    using Handler = std::function<channel::Reply(const channel::MethodCall &)>;

    HostChannels();
    ~HostChannels();
    HostChannels(const HostChannels &) = delete;
    HostChannels &operator=(const HostChannels &) = delete;

    static HostChannels &instance();

    // Binds to the host's function table; nullptr unbinds. Letting go of a host takes App's
    // handlers back from it and waits for the calls other threads have in flight to it, so
    // that the host may go once this returns; later calls answer "not implemented".
    void attach(const ZdHostApi *api);
    bool attached() const { return m_api != nullptr; }
    void *mainWindow() const { return m_api ? m_api->mainWindow : nullptr; }

    // Calls a host channel and returns its answer; from any thread.
    channel::Reply invoke(const QString &channelName, const QString &method,
                          const QVariantMap &arguments = {}) const;

    // Serves a channel the host calls; an empty handler removes it.
    void setHandler(const QString &channelName, Handler handler);

private:
    static void dispatch(void *appCtx, const char *data, size_t size, ZdReplyFn reply, void *replyCtx);

    // The host in use, read by calls from any thread; its writes come from the main thread.
    const ZdHostApi *m_api = nullptr;
    QHash<QString, Handler *> m_handlers;
    struct Calls;
    std::unique_ptr<Calls> m_calls;
};

} // namespace zd
