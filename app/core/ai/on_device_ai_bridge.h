#pragma once
// The library side of the host channel "daveruz/ondevice_ai", through which the host
// program runs the operating system's own language model for ghost-text completion. This
// build's host offers no such model: without a channel the capability is `bridgeMissing`
// and every job fails with code "unavailable".
#include "core/ai/ai_text_stream.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zd {

enum class OnDeviceAiUnavailableReason {
    none,
    osTooOld,
    deviceNotEligible,
    notEnabled,
    modelNotReady,
    platformUnsupported,
    bridgeMissing
};

QString onDeviceReasonName(OnDeviceAiUnavailableReason reason);

struct OnDeviceAiCapability {
    bool available = false;
    OnDeviceAiUnavailableReason reason = OnDeviceAiUnavailableReason::bridgeMissing;

    // The reason of that exact name; anything else gives `modelNotReady`.
    static OnDeviceAiUnavailableReason parseReason(const std::optional<QString> &name);
    QString toString() const;
    bool operator==(const OnDeviceAiCapability &) const = default;
};

class OnDeviceAiException : public std::runtime_error {
public:
    OnDeviceAiException(QString code, QString message)
        : std::runtime_error(("OnDeviceAiException(" + code + ")").toStdString()), m_code(std::move(code)),
          m_message(std::move(message)) {}
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // The system model refused the content.
    bool isGuardrail() const { return m_code == QLatin1String("guardrail"); }
    QString toString() const { return QStringLiteral("OnDeviceAiException(") + m_code + u')'; }

private:
    QString m_code;
    QString m_message;
};

// The host side has no handler for the channel.
struct OnDeviceChannelMissing : std::runtime_error {
    OnDeviceChannelMissing() : std::runtime_error("no handler for the on-device channel") {}
};
// The host answered with a platform error.
struct OnDeviceChannelError : std::runtime_error {
    explicit OnDeviceChannelError(QString code_)
        : std::runtime_error(("platform error " + code_).toStdString()), code(std::move(code_)) {}
    QString code;
};

// The named message channel to the host: method calls with a map of plain values.
class OnDeviceHostChannel {
public:
    virtual ~OnDeviceHostChannel() = default;
    // Raises OnDeviceChannelMissing or OnDeviceChannelError.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) = 0;
    // Host calls: method name and arguments.
    virtual void setCallHandler(std::function<void(const QString &, const QVariant &)> handler) = 0;
};

class OnDeviceAiBridge {
public:
    static constexpr const char *kChannelName = "daveruz/ondevice_ai";

    static OnDeviceAiBridge &instance();
    // `channel` null: the host offers no bridge.
    explicit OnDeviceAiBridge(std::shared_ptr<OnDeviceHostChannel> channel = nullptr) : m_channel(std::move(channel)) {}

    QCoro::Task<OnDeviceAiCapability> capability();
    // One generation job; nothing is sent until the stream is listened to.
    std::shared_ptr<AiTextStream> complete(QString instructions, QString prompt);
    // The host's calls ("onDelta", "onDone", "onError").
    void handleNativeCall(const QString &method, const QVariant &arguments);

    const std::optional<OnDeviceAiCapability> &lastCapability() const { return m_lastCapability; }
    bool hasJob(const QString &jobId) const { return m_jobs.contains(jobId); }

private:
    void fail(const QString &jobId, std::exception_ptr error);
    QCoro::Task<void> start(QString jobId, QString instructions, QString prompt);

    std::shared_ptr<OnDeviceHostChannel> m_channel;
    QHash<QString, std::weak_ptr<AiTextStream>> m_jobs;
    bool m_handlerInstalled = false;
    qint64 m_jobCounter = 0;
    std::optional<OnDeviceAiCapability> m_lastCapability;
};

} // namespace zd
