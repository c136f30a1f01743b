#pragma once
// A child window's client of the main window (window 0): a readiness handshake, a time-out
// per call, and the typed calls the editor window makes. Only the main window holds the
// vault, so a child reaches notes through these requests.
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

// A failed request to the main window; its text is the message, or the message, ": " and
// the cause (the main window's own error text, when it answered with one).
class IPCException : public ZdError {
public:
    explicit IPCException(const QString &message, std::optional<QString> cause = std::nullopt)
        : ZdError(cause ? message + QStringLiteral(": ") + *cause : message), m_message(message), m_cause(std::move(cause)) {}
    const QString &shortMessage() const { return m_message; }
    const std::optional<QString> &cause() const { return m_cause; }
    QString text() const { return message(); }

private:
    QString m_message;
    std::optional<QString> m_cause;
};

class MainWindowIPC {
public:
    static constexpr int kHandshakeAttempts = 30;
    static constexpr std::chrono::milliseconds kPingTimeout{200};
    static constexpr std::chrono::milliseconds kCallTimeout{15'000};

    // Calls a method on the main window, waiting at most `timeout`; raises WindowCallError.
    using Transport = std::function<QCoro::Task<QVariant>(QString method, QVariantMap arguments, std::chrono::milliseconds timeout)>;
    // Waits the given pause.
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds pause)>;

    // This window's client over its window session.
    static MainWindowIPC &instance();
    explicit MainWindowIPC(Transport transport, Pause pause = {});

    bool isReady() const { return m_ready; }
    // Completes once the main window answered "ping" with "pong". Raises IPCException
    // "Main window not responding after 30 attempts".
    QCoro::Task<void> ensureReady();
    // The handshake, then the call with its time-out. `expected` is the reply's type (null
    // passes for any); another type fails the call. Raises IPCException.
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments, std::optional<QMetaType::Type> expected = std::nullopt);

    // Raise IPCException.
    QCoro::Task<QString> decryptNote(QString noteId);
    QCoro::Task<void> encryptNote(QString noteId, QString content);
    // Never raise: failures are logged and answer none.
    QCoro::Task<std::optional<QString>> resolveNoteId(QString title);
    QCoro::Task<void> navigateToNote(QString noteId);
    QCoro::Task<void> openLink(QString url, QString noteId);

private:
    Transport m_transport;
    Pause m_pause;
    bool m_ready = false;
};

} // namespace zd
