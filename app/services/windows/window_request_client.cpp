/*
 * Sends a child window's requests to the main window, which is window 0 on the default transport.
 * The named requests go through invoke, which first awaits ensureReady, then calls the transport
 * and turns its failures into IPCException. The two calls that carry note text let that exception
 * reach the caller; the lookup and the two navigation calls log it and carry on.
 */
#include "services/windows/window_request_client.h"

#include "services/windows/window_ipc.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {

QCoro::Task<void> pauseOnTimer(std::chrono::milliseconds pause) {
    // The timer lives in the coroutine frame, so it survives the suspension; it fires only while
    // the event loop runs.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(pause);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace

MainWindowIPC &MainWindowIPC::instance() {
    static auto *client = new MainWindowIPC(
        [](QString method, QVariantMap arguments, std::chrono::milliseconds timeout) -> QCoro::Task<QVariant> {
            QVariant reply = co_await WindowIpc::instance().invoke(0, std::move(method), std::move(arguments), timeout);
            co_return reply;
        });
    return *client;
}

MainWindowIPC::MainWindowIPC(Transport transport, Pause pause)
    : m_transport(std::move(transport)), m_pause(pause ? std::move(pause) : Pause(pauseOnTimer)) {}

// Pings until one "pong" arrives; m_ready then lets later calls skip the handshake. Calls that
// overlap before that each run their own ping loop.
QCoro::Task<void> MainWindowIPC::ensureReady() {
    if (m_ready)
        co_return;
    qDebug().noquote() << "🔄 [IPC] Waiting for main window to be ready...";
    int pauseMs = 50;
    for (int attempt = 1; attempt <= kHandshakeAttempts; ++attempt) {
        // C++ does not allow co_await inside a catch handler, so the failure is only noted there
        // and the pause comes after it.
        bool failed = false;
        QVariant reply;
        try {
            reply = co_await m_transport(QStringLiteral("ping"), QVariantMap(), kPingTimeout);
        } catch (const std::exception &e) {
            failed = true;
            qDebug().noquote() << QStringLiteral("[IPC] ping attempt %1/%2 failed: %3").arg(attempt).arg(kHandshakeAttempts).arg(errorMessage(e));
        }
        // The type is checked first because toString would also convert other types. Any other
        // reply counts as a failed attempt.
        if (!failed && reply.typeId() == QMetaType::QString && reply.toString() == QLatin1String("pong")) {
            m_ready = true;
            qDebug().noquote() << QStringLiteral("✅ [IPC] Main window ready after %1 attempt(s)").arg(attempt);
            co_return;
        }
        co_await m_pause(std::chrono::milliseconds(pauseMs));
        // The pauses run 50, 75, 112, 168 and then 200 ms: 168 * 1.5 gives 252, which the clamp
        // cuts.
        pauseMs = std::clamp(static_cast<int>(pauseMs * 1.5), 50, 200);
    }
    throw IPCException(QStringLiteral("Main window not responding after %1 attempts").arg(kHandshakeAttempts));
}

QCoro::Task<QVariant> MainWindowIPC::invoke(QString method, QVariantMap arguments, std::optional<QMetaType::Type> expected) {
    co_await ensureReady();
    qDebug().noquote() << QStringLiteral("📤 [IPC] Calling ") + method + QStringLiteral("...");
    const QString failed = QStringLiteral("IPC call \"%1\" failed").arg(method);
    QVariant reply;
    try {
        reply = co_await m_transport(method, arguments, kCallTimeout);
    } catch (const WindowCallError &e) {
        if (e.timedOut())
            throw IPCException(QStringLiteral("IPC call \"%1\" timed out after 15s").arg(method));
        throw IPCException(failed, e.message());
    } catch (const std::exception &e) {
        throw IPCException(failed, errorMessage(e));
    }
    // A null reply passes whatever type was expected, so the caller decides what it means:
    // decryptNote throws, resolveNoteId reports no match.
    if (expected && !reply.isNull() && reply.typeId() != *expected)
        throw IPCException(failed, QStringLiteral("unexpected reply of type ") + QString::fromLatin1(reply.typeName()));
    qDebug().noquote() << QStringLiteral("✅ [IPC] ") + method + QStringLiteral(" completed");
    co_return reply;
}

QCoro::Task<QString> MainWindowIPC::decryptNote(QString noteId) {
    QVariantMap arguments{{QStringLiteral("note_id"), noteId}, {QStringLiteral("np_password"), QVariant()}};
    const QVariant reply = co_await invoke(QStringLiteral("decrypt_note"), std::move(arguments), QMetaType::QString);
    // Only a missing value is an error; in Qt 6 a variant holding an empty string is not null, so
    // an empty note comes back as empty text.
    if (reply.isNull())
        throw IPCException(QStringLiteral("IPC call \"decrypt_note\" failed"), QStringLiteral("no text in the reply"));
    co_return reply.toString();
}

// The reply is ignored; returning without an exception is the only sign of success.
QCoro::Task<void> MainWindowIPC::encryptNote(QString noteId, QString content) {
    QVariantMap arguments{{QStringLiteral("note_id"), noteId}, {QStringLiteral("content"), content}};
    co_await invoke(QStringLiteral("encrypt_note"), std::move(arguments));
}

QCoro::Task<std::optional<QString>> MainWindowIPC::resolveNoteId(QString title) {
    try {
        QVariantMap arguments{{QStringLiteral("title"), title}};
        const QVariant reply = co_await invoke(QStringLiteral("resolve_note_id"), std::move(arguments), QMetaType::QString);
        // A null reply and a failed call both give nullopt, so only the log tells an unknown title
        // from an unreachable main window.
        if (reply.isNull())
            co_return std::nullopt;
        co_return reply.toString();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[IPC] resolveNoteId failed: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

// Completes the same way on success and failure, so a caller cannot rely on the navigation having
// happened.
QCoro::Task<void> MainWindowIPC::navigateToNote(QString noteId) {
    try {
        QVariantMap arguments{{QStringLiteral("note_id"), noteId}};
        co_await invoke(QStringLiteral("navigate_to_note"), std::move(arguments));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[IPC] navigateToNote failed: ") + errorMessage(e);
    }
}

QCoro::Task<void> MainWindowIPC::openLink(QString url, QString noteId) {
    try {
        QVariantMap arguments{{QStringLiteral("url"), url}, {QStringLiteral("note_id"), noteId}};
        co_await invoke(QStringLiteral("open_link"), std::move(arguments));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[IPC] openLink failed: ") + errorMessage(e);
    }
}

} // namespace zd
