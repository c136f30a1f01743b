/*
 * Carries encoded method calls both ways between the host and App through a table of C function
 * pointers. A call from App enters by a static thunk that recovers the hub from hostCtx, is
 * decoded, run by the handler stored under the channel name and answered in encoded bytes. A call
 * to App goes out through the function pointer App installed for that channel. Nothing here locks,
 * so both handler tables depend on single-threaded use.
 */
#include "host/channel_hub.h"

#include <QDebug>

namespace zd::host {

using channel::MethodCall;
using channel::Reply;

ChannelHub::ChannelHub() {
    m_api.abiVersion = ZD_HOST_ABI_VERSION;
    // The table holds this object's address, so the hub must outlive every use App makes of it.
    m_api.hostCtx = this;
    m_api.invokeHost = &ChannelHub::invokeHostThunk;
    m_api.setAppHandler = &ChannelHub::setAppHandlerThunk;
}

void ChannelHub::setHostHandler(const QString &channelName, Handler handler) {
    m_hostHandlers.insert(channelName, std::move(handler));
}

bool ChannelHub::hasHostHandler(const QString &channelName) const {
    return m_hostHandlers.contains(channelName);
}

QByteArray ChannelHub::handleFromApp(const QString &channelName,
                                     const QByteArray &encodedCall) const {
    const auto call = channel::decodeCall(encodedCall);
    if (!call)
        return channel::encodeReply(
            Reply::error(QStringLiteral("bad_message"), QStringLiteral("The call could not be decoded.")));
    const auto it = m_hostHandlers.constFind(channelName);
    if (it == m_hostHandlers.cend())
        return channel::encodeReply(Reply::notImplemented());
    // A std::exception becomes a host_error reply here instead of unwinding through the thunk into
    // App's calling code.
    try {
        return channel::encodeReply((*it)(*call));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ChannelHub] handleFromApp: the handler of" << call->method << "failed:" << e.what();
        return channel::encodeReply(Reply::error(QStringLiteral("host_error"), QString::fromUtf8(e.what())));
    }
}

std::optional<Reply> ChannelHub::callApp(const QString &channelName, const MethodCall &call) const {
    const auto it = m_appHandlers.constFind(channelName);
    if (it == m_appHandlers.cend() || !it->fn)
        return std::nullopt;
    const QByteArray bytes = channel::encodeCall(call);
    QByteArray replyBytes;
    // App must reply before fn returns, because the callback writes into replyBytes, a local of
    // this call. The bytes are copied, so App's buffer need only last through the callback.
    it->fn(
        it->ctx, bytes.constData(), static_cast<size_t>(bytes.size()),
        [](void *ctx, const char *data, size_t size) {
            *static_cast<QByteArray *>(ctx) = QByteArray(data, static_cast<qsizetype>(size));
        },
        &replyBytes);
    auto reply = channel::decodeReply(replyBytes);
    if (!reply)
        return Reply::error(QStringLiteral("bad_reply"), QStringLiteral("App's reply could not be decoded."));
    return reply;
}

bool ChannelHub::hasAppHandler(const QString &channelName) const {
    return m_appHandlers.contains(channelName);
}

// Every call returns the same table, so a pointer handed out earlier sees the new mainWindow too.
const ZdHostApi *ChannelHub::api(void *mainWindow) {
    m_api.mainWindow = mainWindow;
    return &m_api;
}

void ChannelHub::invokeHostThunk(void *hostCtx, const char *channel, const char *data,
                                 size_t size, ZdReplyFn reply, void *replyCtx) {
    auto *hub = static_cast<ChannelHub *>(hostCtx);
    const QByteArray out = hub->handleFromApp(QString::fromUtf8(channel),
                                              QByteArray(data, static_cast<qsizetype>(size)));
    if (reply)
        reply(replyCtx, out.constData(), static_cast<size_t>(out.size()));
}

void ChannelHub::setAppHandlerThunk(void *hostCtx, const char *channel, ZdAppHandlerFn fn,
                                    void *appCtx) {
    auto *hub = static_cast<ChannelHub *>(hostCtx);
    const QString name = QString::fromUtf8(channel);
    // A null fn withdraws the channel, after which callApp returns nullopt for it.
    if (fn)
        hub->m_appHandlers.insert(name, AppHandler{fn, appCtx});
    else
        hub->m_appHandlers.remove(name);
}

} // namespace zd::host
