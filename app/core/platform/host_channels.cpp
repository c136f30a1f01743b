#include "core/platform/host_channels.h"

#include <QDebug>

#include <condition_variable>
#include <mutex>

namespace zd {

namespace {

// The calls to the host this thread is inside of. Unbinding waits for the calls of other
// threads only: the thread that unbinds from inside a call (the host called App back) would
// otherwise wait for itself.
thread_local int t_callsOnThisThread = 0;

} // namespace

// The calls in flight to the host, counted so that the host is let go of only between calls.
struct HostChannels::Calls {
    std::mutex lock;
    std::condition_variable ended;
    int inFlight = 0;
};

HostChannels::HostChannels() : m_calls(std::make_unique<Calls>()) {}

HostChannels::~HostChannels() = default;

HostChannels &HostChannels::instance() {
    static HostChannels channels;
    return channels;
}

void HostChannels::attach(const ZdHostApi *api) {
    api = (api && api->abiVersion == ZD_HOST_ABI_VERSION) ? api : nullptr;
    const bool leaving = m_api && m_api != api;
    if (leaving)
        for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
            m_api->setAppHandler(m_api->hostCtx, it.key().toUtf8().constData(), nullptr, nullptr);
    {
        std::unique_lock guard(m_calls->lock);
        m_api = api;
        if (leaving)
            m_calls->ended.wait(guard, [this] { return m_calls->inFlight == t_callsOnThisThread; });
    }
    if (!m_api)
        return;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
        m_api->setAppHandler(m_api->hostCtx, it.key().toUtf8().constData(), &HostChannels::dispatch, it.value());
}

channel::Reply HostChannels::invoke(const QString &channelName, const QString &method,
                                    const QVariantMap &arguments) const {
    const ZdHostApi *api = nullptr;
    {
        const std::lock_guard guard(m_calls->lock);
        if (!m_api || !m_api->invokeHost)
            return channel::Reply::notImplemented();
        api = m_api;
        ++m_calls->inFlight;
    }
    // The call is over for the count however it ends.
    struct InFlight {
        Calls &calls;
        explicit InFlight(Calls &c) : calls(c) { ++t_callsOnThisThread; }
        ~InFlight() {
            --t_callsOnThisThread;
            {
                const std::lock_guard guard(calls.lock);
                --calls.inFlight;
            }
            calls.ended.notify_all();
        }
    };
    const InFlight inFlight(*m_calls);
    const QByteArray call = channel::encodeCall({method, arguments});
    QByteArray replyBytes;
    api->invokeHost(
        api->hostCtx, channelName.toUtf8().constData(), call.constData(), static_cast<size_t>(call.size()),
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
