/*
 * Runs text generation jobs on the host program's model through a message channel. A job gets an
 * id and a stream; listening to the stream sends the job, and the host then calls back with that
 * id to add text, finish or report an error. The job map ties the two together: an entry is
 * removed when its job ends, fails or is cancelled, and later calls for that id are ignored.
 */
#include "core/ai/on_device_ai_bridge.h"

#include <QDateTime>

#include <array>

namespace zd {

namespace {

// The order must follow the enum, as the position is cast to and from its value: "notEnabled" is
// at 3 and so is the enumerator. A new reason needs its name at the same place here.
constexpr std::array<const char *, 7> kReasonNames{"none", "osTooOld", "deviceNotEligible", "notEnabled",
                                                    "modelNotReady", "platformUnsupported", "bridgeMissing"};

} // namespace

QString onDeviceReasonName(OnDeviceAiUnavailableReason reason) {
    return QString::fromLatin1(kReasonNames[std::size_t(reason)]);
}

OnDeviceAiUnavailableReason OnDeviceAiCapability::parseReason(const std::optional<QString> &name) {
    if (name)
        for (std::size_t i = 0; i < kReasonNames.size(); ++i)
            if (*name == QLatin1String(kReasonNames[i]))
                return OnDeviceAiUnavailableReason(i);
    return OnDeviceAiUnavailableReason::modelNotReady;
}

QString OnDeviceAiCapability::toString() const {
    return QStringLiteral("OnDeviceAiCapability(available=%1, reason=%2)")
        .arg(available ? QStringLiteral("true") : QStringLiteral("false"), onDeviceReasonName(reason));
}

OnDeviceAiBridge &OnDeviceAiBridge::instance() {
    // No host program of this build carries the on-device model.
    static OnDeviceAiBridge bridge;
    return bridge;
}

// Asks the host whether its model can be used. The result starts as bridgeMissing and keeps that
// reason when there is no channel, no handler or a platform error; only an answer replaces it. The
// outcome is also stored for lastCapability().
QCoro::Task<OnDeviceAiCapability> OnDeviceAiBridge::capability() {
    OnDeviceAiCapability result;
    result.available = false;
    result.reason = OnDeviceAiUnavailableReason::bridgeMissing;
    if (m_channel) {
        try {
            const QString method = QString::fromLatin1("capability");
            const QVariantMap none;
            const QVariant answer = co_await m_channel->invoke(method, none);
            const QVariantMap map = answer.toMap();
            if (map.value(QStringLiteral("available")).toBool()) {
                result = OnDeviceAiCapability{true, OnDeviceAiUnavailableReason::none};
            } else {
                const QVariant reason = map.value(QStringLiteral("reason"));
                // A reason that is absent or no string is passed on as nullopt, which parseReason
                // maps to modelNotReady.
                result.reason = OnDeviceAiCapability::parseReason(
                    reason.typeId() == QMetaType::QString ? std::optional<QString>(reason.toString()) : std::nullopt);
            }
        } catch (const OnDeviceChannelMissing &) {
            qInfo("[OnDeviceAi] the host has no on-device bridge");
        } catch (const OnDeviceChannelError &e) {
            qWarning("[OnDeviceAi] capability: platform error %s", qPrintable(e.code));
        }
    }
    m_lastCapability = result;
    co_return result;
}

std::shared_ptr<AiTextStream> OnDeviceAiBridge::complete(QString instructions, QString prompt) {
    // The call handler is installed once, with the first job, and before that job can be sent, so
    // the host's first text already finds a receiver.
    if (m_channel && !m_handlerInstalled) {
        m_handlerInstalled = true;
        m_channel->setCallHandler([this](const QString &method, const QVariant &args) { handleNativeCall(method, args); });
    }
    // The counter keeps jobs begun in the same millisecond apart: at time 1700000000000 the first
    // two are od1700000000000000_0 and od1700000000000000_1.
    const QString jobId =
        QStringLiteral("od%1_%2").arg(QDateTime::currentMSecsSinceEpoch() * 1000).arg(m_jobCounter++);
    auto stream = AiTextStream::create([this, jobId, instructions, prompt](const std::shared_ptr<AiTextStream> &out) {
        out->setCancelHandler([this, jobId] {
            // Removing the entry comes first and decides the rest: a job that has already ended
            // has none, so the host gets no cancel for it.
            if (!m_jobs.remove(jobId) || !m_channel)
                return;
            // The host stops the generation; an error here changes nothing for the caller.
            [](std::shared_ptr<OnDeviceHostChannel> channel, QString id) -> QCoro::Task<void> {
                // Channel and id come in as parameters because the coroutine keeps its own copies
                // of those. Captures would live in the lambda object, which is gone once this
                // statement ends, while the call may still be waiting.
                QVariantMap arguments;
                arguments.insert(QString::fromLatin1("jobId"), id);
                const QString method = QString::fromLatin1("cancel");
                try {
                    co_await channel->invoke(method, arguments);
                } catch (const std::exception &e) {
                    qInfo("[OnDeviceAi] cancel of %s: %s", qPrintable(id), e.what());
                }
            }(m_channel, jobId);
        });
        start(jobId, instructions, prompt);
    });
    // Entered before the caller can listen, since start() and the host's calls find the stream
    // only by its id. The map holds a weak pointer, so it does not keep a stream alive that its
    // user has dropped.
    m_jobs.insert(jobId, stream);
    return stream;
}

// Sends the job to the host. A normal return of the call does not end the stream; that is left to
// the host's "onDone" or "onError".
QCoro::Task<void> OnDeviceAiBridge::start(QString jobId, QString instructions, QString prompt) {
    if (!m_channel) {
        fail(jobId, std::make_exception_ptr(OnDeviceAiException(QStringLiteral("unavailable"), QStringLiteral("bridge missing"))));
        co_return;
    }
    QVariantMap arguments;
    arguments.insert(QString::fromLatin1("jobId"), jobId);
    arguments.insert(QString::fromLatin1("prompt"), prompt);
    arguments.insert(QString::fromLatin1("instructions"), instructions);
    arguments.insert(QString::fromLatin1("maxTokens"), 60);
    arguments.insert(QString::fromLatin1("temperature"), 0.4);
    const QString method = QString::fromLatin1("complete");
    try {
        co_await m_channel->invoke(method, arguments);
    } catch (const OnDeviceChannelMissing &) {
        fail(jobId, std::make_exception_ptr(OnDeviceAiException(QStringLiteral("unavailable"), QStringLiteral("bridge missing"))));
    } catch (const OnDeviceChannelError &e) {
        fail(jobId, std::make_exception_ptr(OnDeviceAiException(QStringLiteral("failed"), e.code)));
    } catch (...) {
        // The caller drops this task, so an exception that got out would reach nobody and leave
        // the listener waiting. Hence everything is passed to the stream.
        fail(jobId, std::current_exception());
    }
}

void OnDeviceAiBridge::fail(const QString &jobId, std::exception_ptr error) {
    const auto it = m_jobs.find(jobId);
    if (it == m_jobs.end())
        return;
    const auto stream = it->lock();
    // The entry goes before the stream is told, so a listener reacting to the error finds the job
    // gone, and a second failure for this id does nothing.
    m_jobs.erase(it);
    if (stream)
        stream->fail(error);
}

// Delivers a host call to the stream of its job. Arguments that are no map, an id that is no
// string and an unknown id are ignored, as a host may still send text for a job just cancelled.
void OnDeviceAiBridge::handleNativeCall(const QString &method, const QVariant &arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap args = arguments.toMap();
    const QVariant idValue = args.value(QStringLiteral("jobId"));
    if (idValue.typeId() != QMetaType::QString)
        return;
    const QString jobId = idValue.toString();
    const auto it = m_jobs.find(jobId);
    if (it == m_jobs.end())
        return;
    if (method == QLatin1String("onDelta")) {
        const QVariant text = args.value(QStringLiteral("text"));
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            if (const auto stream = it->lock())
                stream->push(text.toString());
    } else if (method == QLatin1String("onDone")) {
        // The stream is locked before the entry is erased, because `it` is invalid afterwards.
        const auto stream = it->lock();
        m_jobs.erase(it);
        if (stream)
            stream->end();
    } else if (method == QLatin1String("onError")) {
        const QVariant code = args.value(QStringLiteral("code"));
        const QVariant message = args.value(QStringLiteral("message"));
        fail(jobId, std::make_exception_ptr(OnDeviceAiException(
                        code.typeId() == QMetaType::QString ? code.toString() : QStringLiteral("failed"),
                        message.typeId() == QMetaType::QString ? message.toString() : QString())));
    }
}

} // namespace zd
