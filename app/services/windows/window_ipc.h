#pragma once
// Requests between the main window and the child windows it starts. Each window serves its
// requests on a local socket of its own, user-only, in an owner-only folder the main window
// makes under $XDG_RUNTIME_DIR. Calls and replies are the host channels' binary codec
// (a method name with a map of plain values; a value, an error or "not implemented").
//
// Only processes the main window started take part: it gives each child a random session
// secret in the child's environment (never on the command line), and every connection
// opens with the caller's window id and that secret. The main window accepts a child only
// with the secret it gave that window, from the very process it started; a child accepts
// only the main window (its parent) with its own secret. Anything else is refused and
// logged.
#include "abi/message_codec.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;

namespace zd {

class UnixStreamServer;

// A call that failed: the target's handler failed (`code` as it answered, "not_implemented"
// for a method it does not know), no connection ("unavailable"), or no answer in time
// ("timeout").
class WindowCallError : public ZdError {
public:
    WindowCallError(QString code, const QString &message) : ZdError(message), m_code(std::move(code)) {}
    const QString &code() const { return m_code; }
    bool timedOut() const { return m_code == QLatin1String("timeout"); }

private:
    QString m_code;
};

class WindowConnection;

class WindowIpc : public QObject {
    Q_OBJECT
public:
    // Environment variables a child window is started with.
    static inline const char *kFolderVariable = "ZD_WINDOW_IPC_DIR";
    static inline const char *kSecretVariable = "ZD_WINDOW_IPC_SECRET";
    static constexpr std::chrono::milliseconds kHelloTimeout{5000};

    // Answers a request: the reply value, or raises to fail the call (a WindowCallError keeps
    // its code). `fromWindowId` is the caller, as the connection proved it.
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariantMap arguments, qint64 fromWindowId)>;

    static WindowIpc &instance();
    explicit WindowIpc(QObject *parent = nullptr);
    ~WindowIpc() override;

    // The main window (id 0): serves on a fresh owner-only folder. False with `error`.
    bool startAsMain(QString *error = nullptr);
    // A child window: joins the main window named by the environment it was started with,
    // then removes the secret from this process's environment. False with `error` when it was
    // not started by a main window.
    bool startAsChild(qint64 windowId, QString *error = nullptr);
    bool isStarted() const;
    // True in a child window that joined its main window.
    static bool inChildWindow() { return instance().windowId() > 0; }
    qint64 windowId() const { return m_windowId; }
    QString folder() const { return m_folder; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Main window: the program child windows run (the running program by default) and the
    // arguments put before "multi_window".
    void setChildProgram(QString program, QStringList leadingArguments = {});
    // Main window: starts a child window with the launch arguments "multi_window", its id and
    // `argumentJson`; returns the id. Raises StateError.
    qint64 createWindow(const QString &argumentJson);
    // Main window: the child windows still running, in the order they were made.
    QList<qint64> childWindowIds() const;
    // Main window: the process of a child window (tests and diagnostics).
    QProcess *childProcess(qint64 windowId) const;

    // Calls `method` on window `windowId` and returns its reply. Raises WindowCallError.
    QCoro::Task<QVariant> invoke(qint64 windowId, QString method, QVariantMap arguments,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(15));

signals:
    void childWindowFinished(qint64 windowId);
    // A connection that did not prove it belongs to a window this one trusts.
    void connectionRefused(const QString &reason);
    // The connection to a window this one had called and been welcomed by closed: that
    // window ended or dropped it.
    void connectionClosed(qint64 windowId);

private:
    friend class WindowConnection;
    struct Child;

    QString socketPath(qint64 windowId) const;
    bool listen(QString *error);
    void onNewConnection();
    // The window a hello proves, or none (`reason` says why).
    std::optional<qint64> acceptHello(qint64 claimedId, const QByteArray &secret, qint64 peerPid, QString *reason) const;
    QCoro::Task<void> serve(QPointer<WindowConnection> connection, quint64 requestId, channel::MethodCall call);
    QCoro::Task<QVariant> runLocally(QString method, QVariantMap arguments);
    WindowConnection *connectionTo(qint64 windowId);

    qint64 m_windowId = -1;
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_ownedFolder;
    QByteArray m_ownSecret; // a child: the secret the main window gave it
    UnixStreamServer *m_server = nullptr;
    Handler m_handler;
    QString m_childProgram;
    QStringList m_childLeading;
    qint64 m_nextChildId = 1;
    QList<qint64> m_childOrder;
    QHash<qint64, std::shared_ptr<Child>> m_children;
    QHash<qint64, QPointer<WindowConnection>> m_outgoing;
};

} // namespace zd
