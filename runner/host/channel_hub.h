#pragma once
// The named message channels of the host: handlers the host serves for App, and the
// handlers App installs for the host to call. Everything runs on the main thread.
#include "abi/message_codec.h"
#include "abi/zd_host_abi.h"

#include <QHash>
#include <QString>
#include <functional>

namespace zd::host {

class ChannelHub {
public:
    using Handler = std::function<channel::Reply(const channel::MethodCall &)>;

    ChannelHub();
    ChannelHub(const ChannelHub &) = delete;
    ChannelHub &operator=(const ChannelHub &) = delete;

    // Serves `channelName` from the host; replaces an earlier handler of the same name.
    void setHostHandler(const QString &channelName, Handler handler);
    bool hasHostHandler(const QString &channelName) const;

    // Answers a call App made on a host channel. An unknown channel, a method the
    // handler does not know, or undecodable bytes answer "not implemented" or an error.
    QByteArray handleFromApp(const QString &channelName, const QByteArray &encodedCall) const;

    // Calls App's handler of `channelName`; nullopt when App serves no such channel.
    std::optional<channel::Reply> callApp(const QString &channelName,
                                          const channel::MethodCall &call) const;
    bool hasAppHandler(const QString &channelName) const;

    // The table of functions given to App's entry point.
    const ZdHostApi *api(void *mainWindow);

private:
    struct AppHandler {
        ZdAppHandlerFn fn = nullptr;
        void *ctx = nullptr;
    };
    static void invokeHostThunk(void *hostCtx, const char *channel, const char *data,
                                size_t size, ZdReplyFn reply, void *replyCtx);
    static void setAppHandlerThunk(void *hostCtx, const char *channel, ZdAppHandlerFn fn,
                                   void *appCtx);

    QHash<QString, Handler> m_hostHandlers;
    QHash<QString, AppHandler> m_appHandlers;
    ZdHostApi m_api{};
};

} // namespace zd::host
