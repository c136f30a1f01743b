#include "core/platform/host_channels.h"

#include <QDebug>

namespace zd {

HostChannels &HostChannels::instance() {
    static HostChannels channels;
    return channels;
}

void HostChannels::attach(const ZdHostApi *api) {
    api_ = (api && api->abiVersion == ZD_HOST_ABI_VERSION) ? api : nullptr;
    if (!api_)
        return;
    for (auto it = handlers_.cbegin(); it != handlers_.cend(); ++it)
        api_->setAppHandler(api_->hostCtx, it.key().toUtf8().constData(), &HostChannels::dispatch, it.value());
}

channel::Reply HostChannels::invoke(const QString &channelName, const QString &method,
                                    const QVariantMap &arguments) const {
    if (!api_ || !api_->invokeHost)
        return channel::Reply::notImplemented();
    const QByteArray call = channel::encodeCall({method, arguments});
    QByteArray replyBytes;
    api_->invokeHost(
        api_->hostCtx, channelName.toUtf8().constData(), call.constData(), static_cast<size_t>(call.size()),
        [](void *ctx, const char *data, size_t size) {
            *static_cast<QByteArray *>(ctx) = QByteArray(data, static_cast<qsizetype>(size));
        },
        &replyBytes);
    if (auto reply = channel::decodeReply(replyBytes))
        return *reply;
    return channel::Reply::error(QStringLiteral("bad_reply"), QStringLiteral("The host's reply could not be decoded."));
}

void HostChannels::setHandler(const QString &channelName, Handler handler) {
    if (auto *old = handlers_.take(channelName)) {
        if (api_)
            api_->setAppHandler(api_->hostCtx, channelName.toUtf8().constData(), nullptr, nullptr);
        delete old;
    }
    if (!handler)
        return;
    auto *stored = new Handler(std::move(handler));
    handlers_.insert(channelName, stored);
    if (api_)
        api_->setAppHandler(api_->hostCtx, channelName.toUtf8().constData(), &HostChannels::dispatch, stored);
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
