#include "core/platform/host_channels.h"

#include <QDebug>

namespace zd {

HostChannels &HostChannels::instance() {
    static HostChannels channels;
    return channels;
}

void HostChannels::attach(const ZdHostApi *api) {
    m_api = (api && api->abiVersion == ZD_HOST_ABI_VERSION) ? api : nullptr;
    if (!m_api)
        return;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
        m_api->setAppHandler(m_api->hostCtx, it.key().toUtf8().constData(), &HostChannels::dispatch, it.value());
}

channel::Reply HostChannels::invoke(const QString &channelName, const QString &method,
                                    const QVariantMap &arguments) const {
    if (!m_api || !m_api->invokeHost)
        return channel::Reply::notImplemented();
    const QByteArray call = channel::encodeCall({method, arguments});
    QByteArray replyBytes;
    m_api->invokeHost(
        m_api->hostCtx, channelName.toUtf8().constData(), call.constData(), static_cast<size_t>(call.size()),
        [](void *ctx, const char *data, size_t size) {
            *static_cast<QByteArray *>(ctx) = QByteArray(data, static_cast<qsizetype>(size));
        },
        &replyBytes);
    if (auto reply = channel::decodeReply(replyBytes))
        return *reply;
    return channel::Reply::error(QStringLiteral("bad_reply"), QStringLiteral("The host's reply could not be decoded."));
}

void HostChannels::setHandler(const QString &channelName, Handler handler) {
    if (auto *old = m_handlers.take(channelName)) {
        if (m_api)
            m_api->setAppHandler(m_api->hostCtx, channelName.toUtf8().constData(), nullptr, nullptr);
        delete old;
    }
    if (!handler)
        return;
    auto *stored = new Handler(std::move(handler));
    m_handlers.insert(channelName, stored);
    if (m_api)
        m_api->setAppHandler(m_api->hostCtx, channelName.toUtf8().constData(), &HostChannels::dispatch, stored);
}

void HostChannels::dispatch(void *appCtx, const char *data, size_t size, ZdReplyFn reply, void *replyCtx) {
    const auto *handler = static_cast<Handler *>(appCtx);
    channel::Reply answer = channel::Reply::notImplemented();
    if (const auto call = channel::decodeCall(QByteArray(data, static_cast<qsizetype>(size)))) {
        try {
            answer = (*handler)(*call);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[HostChannels] dispatch: the handler of" << call->method << "failed:" << e.what();
            answer = channel::Reply::error(QStringLiteral("app_error"), QString::fromUtf8(e.what()));
        }
    } else {
        answer = channel::Reply::error(QStringLiteral("bad_message"), QStringLiteral("The call could not be decoded."));
    }
    const QByteArray out = channel::encodeReply(answer);
    if (reply)
        reply(replyCtx, out.constData(), static_cast<size_t>(out.size()));
}

} // namespace zd
