/*
 * Carries method calls between the main window and the child processes it starts, over one
 * listening Unix socket per window. The main window passes each child the socket folder and a
 * secret through the environment. A caller connects to the target's socket, sends a hello with
 * that secret, and sends its calls once welcomed. invoke suspends on a timer that a reply, a
 * closed connection or the deadline fires, while serve runs the handler in the other process and
 * sends back the result. startAsMain or startAsChild must succeed before invoke or createWindow
 * can work.
 */
#include "services/windows/window_ipc.h"

#include "services/windows/unix_stream.h"
#include "services/windows/window_frames.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace zd {

namespace {

QByteArray newSecret() {
    // The 32 random bytes become 64 hex characters, which pass unchanged through an environment
    // variable, where a zero byte could not be stored.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return bytes.toHex();
}

// An empty secret never matches, not even another empty one. The differences of all characters are
// collected before the answer, so the time taken does not tell where the first mismatch lies.
bool sameSecret(const QByteArray &a, const QByteArray &b) {
    if (a.isEmpty() || a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The process at the other end of the socket; -1 when it cannot be told or belongs to
// another user.
qint64 peerPid(UnixStream *socket) {
    // The kernel supplies these values for the connected socket, so they do not depend on anything
    // the peer writes in its frames.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    if (credentials.uid != ::getuid())
        return -1;
    return credentials.pid;
}

} // namespace

// One socket between two windows: frames of a length and a payload; the caller's side sends
// a hello and its calls, the serving side a welcome and the replies.
class WindowConnection : public QObject {
public:
    // Shared by a suspended invoke and the connection. Either a reply or a failure is filled in
    // before wake is restarted; when both are still empty after the wait, the deadline passed.
    // wake points to a timer that lives in the coroutine, so it turns null if that is gone.
    struct Pending {
        QPointer<QTimer> wake;
        std::optional<channel::Reply> reply;
        std::optional<WindowCallError> failure;
    };

    WindowConnection(WindowIpc &ipc, UnixStream *socket, qint64 target)
        : QObject(&ipc), m_ipc(ipc), m_socket(socket), m_target(target) {
        socket->setParent(this);
        connect(socket, &UnixStream::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &UnixStream::disconnected, this, [this] { close(QStringLiteral("the window closed the connection")); });
        connect(socket, &UnixStream::errorOccurred, this, [this](UnixStream::Error error) {
            // A window just started may not serve yet: the caller's side tries again for a while.
            const bool notYet = error == UnixStream::Error::ServerNotFound || error == UnixStream::Error::ConnectionRefused;
            // Only a first connection is retried. Returning here leaves m_queued and m_pending
            // alone, so calls made meanwhile still go out when a later attempt succeeds; any other
            // error, or running out of retries, fails them through close.
            if (outgoing() && !m_trusted && notYet && m_retries > 0) {
                --m_retries;
                QTimer::singleShot(kRetryMs, this, [this] {
                    if (!m_closed)
                        m_socket->connectToServer(m_path);
                });
                return;
            }
            close(m_socket->errorString());
        });
    }

    bool outgoing() const { return m_target >= 0; }
    bool trusted() const { return m_trusted; }
    bool closed() const { return m_closed; }
    qint64 peer() const { return m_peer; }
    UnixStream *socket() const { return m_socket; }

    // Serving side: the hello must come within the time-out.
    void awaitHello() {
        QTimer::singleShot(WindowIpc::kHelloTimeout, this, [this] {
            if (!m_trusted && !m_closed)
                refuse(QStringLiteral("no hello in time"));
        });
    }

    // Caller's side: connects and says who it is.
    void open(const QString &path, const QByteArray &secret) {
        m_path = path;
        // Connected before the first attempt and kept through the retries, so whichever attempt
        // succeeds sends the hello.
        connect(m_socket, &UnixStream::connected, this,
                [this, secret] { send(window_frames::encodeHello(m_ipc.windowId(), secret)); });
        m_socket->connectToServer(path);
    }

    void call(quint64 requestId, const channel::MethodCall &call, std::shared_ptr<Pending> pending) {
        // A closed connection lives on until the event loop deletes it. The failure is reported
        // through wake as usual, so invoke needs no separate path for it.
        if (m_closed) {
            pending->failure.emplace(QStringLiteral("unavailable"), QStringLiteral("window unavailable: ") + m_closeReason);
            if (pending->wake)
                pending->wake->start(0);
            return;
        }
        // Registered before anything is sent, so that a reply or a close finds the call whether it
        // was sent or only queued.
        m_pending.insert(requestId, pending);
        const QByteArray payload = window_frames::encodeCall(requestId, call);
        if (m_trusted)
            send(payload);
        else
            m_queued.append({requestId, payload});
    }

    // The caller gave up: a call still waiting for the connection is never sent.
    void forget(quint64 requestId) {
        m_pending.remove(requestId);
        m_queued.erase(std::remove_if(m_queued.begin(), m_queued.end(),
                                      [requestId](const QPair<quint64, QByteArray> &q) { return q.first == requestId; }),
                       m_queued.end());
    }

    void reply(quint64 requestId, const channel::Reply &reply) {
        if (m_closed)
            return;
        send(window_frames::encodeReply(requestId, reply));
    }

    void close(const QString &reason) {
        if (m_closed)
            return;
        // Set before anything else, because abort and the slots of the signal below may lead back
        // into this method, and a call made from such a slot must fail at once.
        m_closed = true;
        m_closeReason = reason;
        // A window this one had reached has gone (or dropped the connection).
        if (outgoing() && m_trusted)
            emit m_ipc.connectionClosed(m_target);
        const auto pending = m_pending;
        m_pending.clear();
        // Each waiting invoke gets its failure first and is then woken from the event loop with a
        // zero delay, so no caller resumes in the middle of this loop.
        for (const auto &p : pending) {
            p->failure.emplace(QStringLiteral("unavailable"), QStringLiteral("window unavailable: ") + reason);
            if (p->wake)
                p->wake->start(0);
        }
        m_socket->abort();
        deleteLater();
    }

private:
    void send(const QByteArray &payload) { m_socket->write(window_frames::frame(payload)); }

    // Unlike a plain close, this also logs and signals the refusal; it is for peers that break the
    // protocol or fail the hello.
    void refuse(const QString &reason) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowIpc] Refused a connection: ") + reason;
        emit m_ipc.connectionRefused(reason);
        close(reason);
    }

    void onReadyRead() {
        m_buffer.append(m_socket->readAll());
        // One read may hold several frames or only part of one. With a length of 10, takeFrame
        // waits for 14 bytes, prefix included, and the rest stays in m_buffer. handle may close
        // the connection, hence the check on each round.
        while (!m_closed) {
            bool tooLarge = false;
            const std::optional<QByteArray> payload = window_frames::takeFrame(m_buffer, &tooLarge);
            if (tooLarge) {
                refuse(QStringLiteral("frame too large"));
                return;
            }
            if (!payload)
                return;
            handle(*payload);
        }
    }

    void handle(const QByteArray &payload) {
        if (!window_frames::kindOf(payload)) {
            refuse(QStringLiteral("not a window frame"));
            return;
        }
        if (!outgoing()) {
            // The first frame must be a valid hello; no call is decoded before acceptHello agrees.
            // Once trusted, the connection takes only calls, so a second hello is refused.
            if (!m_trusted) {
                const std::optional<window_frames::Hello> hello = window_frames::decodeHello(payload);
                if (!hello) {
                    refuse(QStringLiteral("no hello first"));
                    return;
                }
                QString reason;
                const std::optional<qint64> peer = m_ipc.acceptHello(hello->windowId, hello->secret, peerPid(m_socket), &reason);
                if (!peer) {
                    refuse(reason);
                    return;
                }
                m_trusted = true;
                m_peer = *peer;
                send(window_frames::encodeWelcome());
                return;
            }
            std::optional<std::pair<quint64, channel::MethodCall>> call = window_frames::decodeCall(payload);
            if (!call) {
                refuse(QStringLiteral("not a call"));
                return;
            }
            // Not awaited: serve returns here at its first suspension, so further calls are read
            // while a handler is still working. Replies may leave in another order and are matched
            // by request id.
            m_ipc.serve(QPointer<WindowConnection>(this), call->first, std::move(call->second));
            return;
        }
        if (!m_trusted) {
            // The welcome has to be the first frame back, before any call is sent.
            if (window_frames::kindOf(payload) != static_cast<quint8>(window_frames::Kind::Welcome)) {
                close(QStringLiteral("the window did not welcome this one"));
                return;
            }
            m_trusted = true;
            m_peer = m_target;
            // m_trusted is set already, so later calls go straight out, behind these, which leave
            // in the order they were made.
            for (const auto &queued : std::as_const(m_queued))
                send(queued.second);
            m_queued.clear();
            return;
        }
        std::optional<std::pair<quint64, channel::Reply>> reply = window_frames::decodeReply(payload);
        if (!reply) {
            close(QStringLiteral("not a reply"));
            return;
        }
        // Taking the entry out means a later close cannot add a failure to a call that has its
        // reply.
        const auto pending = m_pending.take(reply->first);
        if (!pending)
            return; // the caller gave up on it
        pending->reply = std::move(reply->second);
        if (pending->wake)
            pending->wake->start(0);
    }

    WindowIpc &m_ipc;
    UnixStream *m_socket;
    qint64 m_target; // the window called, -1 on the serving side
    // Stays -1 until the hello or the welcome is accepted; serve passes it to the handler as the
    // calling window.
    qint64 m_peer = -1;
    bool m_trusted = false;
    bool m_closed = false;
    QString m_closeReason;
    QString m_path;
    static constexpr int kRetryMs = 50;
    int m_retries = 100; // 5 s for a window that is starting
    QByteArray m_buffer;
    // Encoded calls made before the welcome, with their ids so that forget can take one out.
    QList<QPair<quint64, QByteArray>> m_queued;
    // Calls without an answer yet, queued ones included, by request id.
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
};

// What the main window keeps for a process it started. The same secret works both ways: the
// child's hello to the main window carries it, and so does the main window's hello to the child.
struct WindowIpc::Child {
    qint64 id = 0;
    QByteArray secret;
    QProcess *process = nullptr;
};

WindowIpc &WindowIpc::instance() {
    static auto *ipc = new WindowIpc();
    return *ipc;
}

WindowIpc::WindowIpc(QObject *parent) : QObject(parent) {}

WindowIpc::~WindowIpc() {
    // The processes are children of this object and go with it. Disconnecting them keeps the
    // finished handler from using members that are being destroyed.
    for (const auto &child : std::as_const(m_children))
        if (child->process)
            child->process->disconnect(this);
}

bool WindowIpc::isStarted() const { return m_server && m_server->isListening(); }

QString WindowIpc::socketPath(qint64 windowId) const {
    return m_folder + QStringLiteral("/w") + QString::number(windowId);
}

bool WindowIpc::listen(QString *error) {
    // Only this user may connect.
    m_server = new UnixStreamServer(this);
    // Never over an existing socket: the main window's folder is new, and a window id is
    // given once per session.
    const QString path = socketPath(m_windowId);
    if (!m_server->listen(path)) {
        if (error)
            *error = QStringLiteral("cannot serve requests at ") + path + QStringLiteral(": ") + m_server->errorString();
        // Without a server isStarted stays false, and a later start can try again.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &UnixStreamServer::newConnection, this, &WindowIpc::onNewConnection);
    return true;
}

bool WindowIpc::startAsMain(QString *error) {
    if (isStarted())
        return true;
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A path that is not an existing folder is treated like a variable that is not set.
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        qWarning().noquote() << "[WindowIpc] XDG_RUNTIME_DIR is not set: window sockets go to an owner-only temporary folder";
        base = QDir::tempPath();
    }
    // QTemporaryDir makes the folder owner-only.
    m_ownedFolder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/zodozad-erire-XXXXXX"));
    if (!m_ownedFolder->isValid()) {
        if (error)
            *error = QStringLiteral("cannot make the window socket folder: ") + m_ownedFolder->errorString();
        m_ownedFolder.reset();
        return false;
    }
    m_folder = m_ownedFolder->path();
    // Id 0 is what createWindow, connectionTo and acceptHello take as the main window. It must be
    // set before listen, which derives the socket name from it: w0 here, w3 for window 3.
    m_windowId = 0;
    if (!listen(error))
        return false;
    // The sockets go with the main window: nothing of the session stays in the runtime folder.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_server)
                m_server->close();
            m_ownedFolder.reset();
        });
    return true;
}

bool WindowIpc::startAsChild(qint64 windowId, QString *error) {
    if (isStarted())
        return true;
    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QByteArray secret = qgetenv(kSecretVariable);
    // Whatever this process starts in turn never learns the secret.
    qunsetenv(kSecretVariable);
    // Id 0 belongs to the main window and -1 marks a connection's serving side, so a child needs a
    // positive id.
    if (folder.isEmpty() || secret.isEmpty() || windowId <= 0) {
        if (error)
            *error = QStringLiteral("this window was not started by a main window");
        return false;
    }
    m_folder = folder;
    m_ownSecret = secret;
    m_windowId = windowId;
    return listen(error);
}

void WindowIpc::setChildProgram(QString program, QStringList leadingArguments) {
    // An empty program means this application's own executable. The leading arguments come before
    // those createWindow adds.
    m_childProgram = std::move(program);
    m_childLeading = std::move(leadingArguments);
}

qint64 WindowIpc::createWindow(const QString &argumentJson) {
    if (m_windowId != 0 || !isStarted())
        throw StateError(QStringLiteral("only the main window creates windows"));
    auto child = std::make_shared<Child>();
    // The id is used up even if the start fails below, so no two windows share an id or a socket
    // name.
    child->id = m_nextChildId++;
    child->secret = newSecret();
    child->process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Folder and secret travel in the environment, where startAsChild reads them, and not among
    // the arguments, which process listings show.
    environment.insert(QString::fromLatin1(kFolderVariable), m_folder);
    environment.insert(QString::fromLatin1(kSecretVariable), QString::fromLatin1(child->secret));
    child->process->setProcessEnvironment(environment);
    child->process->setProcessChannelMode(QProcess::ForwardedChannels);
    const qint64 id = child->id;
    connect(child->process, &QProcess::finished, this, [this, id](int, QProcess::ExitStatus) {
        // Looked up by id, as the entry may be missing. The process is deleted later because this
        // runs inside its own signal. The entry goes before the connection closes, so slots called
        // from there no longer find the window.
        const auto it = m_children.find(id);
        if (it == m_children.end())
            return;
        (*it)->process->deleteLater();
        m_children.erase(it);
        m_childOrder.removeAll(id);
        if (const QPointer<WindowConnection> c = m_outgoing.take(id))
            c->close(QStringLiteral("the window ended"));
        emit childWindowFinished(id);
    });
    QStringList arguments = m_childLeading;
    // For window 3 the child is started with any leading arguments, then multi_window, 3 and the
    // JSON text.
    arguments << QStringLiteral("multi_window") << QString::number(id) << argumentJson;
    const QString program = m_childProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_childProgram;
    child->process->start(program, arguments);
    if (!child->process->waitForStarted(10'000)) {
        // Copied before the process that owns the error is deleted.
        const QString error = child->process->errorString();
        delete child->process;
        throw StateError(QStringLiteral("cannot start the window: ") + error);
    }
    m_children.insert(id, child);
    m_childOrder.append(id);
    return id;
}

QList<qint64> WindowIpc::childWindowIds() const {
    QList<qint64> ids;
    // Lists windows in the order they were created. A process that has ended is left out even
    // before its finished signal has removed it.
    for (qint64 id : m_childOrder) {
        const auto child = m_children.value(id);
        if (child && child->process && child->process->state() == QProcess::Running)
            ids.append(id);
    }
    return ids;
}

QProcess *WindowIpc::childProcess(qint64 windowId) const {
    // Null for an unknown window. The process is deleted after it finishes, so callers should not
    // keep the pointer.
    const auto child = m_children.value(windowId);
    return child ? child->process : nullptr;
}

std::optional<qint64> WindowIpc::acceptHello(qint64 claimedId, const QByteArray &secret, qint64 pid, QString *reason) const {
    // The main window accepts a child only if the claimed id is a running process it started, the
    // secret is that child's and the socket's peer is that very process. A pid of -1 from peerPid
    // matches no running child. reason is set only on refusal.
    if (m_windowId == 0) {
        const auto child = m_children.value(claimedId);
        if (!child || !child->process || child->process->state() != QProcess::Running) {
            *reason = QStringLiteral("window %1 was not started by this window").arg(claimedId);
            return std::nullopt;
        }
        if (!sameSecret(secret, child->secret)) {
            *reason = QStringLiteral("wrong secret for window %1").arg(claimedId);
            return std::nullopt;
        }
        if (pid != child->process->processId()) {
            *reason = QStringLiteral("process %1 is not window %2").arg(pid).arg(claimedId);
            return std::nullopt;
        }
        return claimedId;
    }
    if (claimedId != 0 || !sameSecret(secret, m_ownSecret)) {
        *reason = QStringLiteral("only the main window may call this window");
        return std::nullopt;
    }
    // The main window started this process, so it is the parent. Once it has ended, the system
    // gives this process another parent and the check no longer matches the old one.
    if (pid != static_cast<qint64>(::getppid())) {
        *reason = QStringLiteral("process %1 is not the main window").arg(pid);
        return std::nullopt;
    }
    return qint64(0);
}

void WindowIpc::onNewConnection() {
    // What an accepted stream holds already is read as soon as the event loop sees it.
    while (UnixStream *socket = m_server->nextPendingConnection()) {
        // The target -1 makes this the serving side: it waits for a hello and never sends calls.
        auto *connection = new WindowConnection(*this, socket, -1);
        connection->awaitHello();
    }
}

QCoro::Task<void> WindowIpc::serve(QPointer<WindowConnection> connection, quint64 requestId, channel::MethodCall call) {
    // Read before the handler runs, because the connection may be deleted while the handler is
    // suspended. That is also why the pointer is tested again before the reply.
    const qint64 from = connection ? connection->peer() : -1;
    channel::Reply reply;
    try {
        if (!m_handler)
            throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + call.method);
        const QVariant value = co_await m_handler(call.method, call.arguments, from);
        // The caller's decodeReply takes plain values only and closes the connection on anything
        // else, which would fail its other waiting calls too. An error reply affects this call
        // alone.
        if (!channel::isPlainValue(value))
            throw WindowCallError(QStringLiteral("error"), QStringLiteral("the reply is not a plain value"));
        reply = channel::Reply::success(value);
    } catch (const WindowCallError &e) {
        reply = channel::Reply::error(e.code(), e.message());
    } catch (const std::exception &e) {
        reply = channel::Reply::error(QStringLiteral("error"), errorMessage(e));
    }
    if (reply.kind == channel::Reply::Kind::Error)
        qWarning().noquote() << QStringLiteral("[WindowIpc] %1 from window %2 failed: %3").arg(call.method).arg(from).arg(reply.errorMessage);
    if (connection)
        connection->reply(requestId, reply);
}

QCoro::Task<QVariant> WindowIpc::runLocally(QString method, QVariantMap arguments) {
    if (!m_handler)
        throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
    // Other exceptions are turned into WindowCallError, so a caller handles a local call and a
    // remote one the same way.
    try {
        co_return co_await m_handler(method, arguments, m_windowId);
    } catch (const WindowCallError &) {
        throw;
    } catch (const std::exception &e) {
        throw WindowCallError(QStringLiteral("error"), errorMessage(e));
    }
}

WindowConnection *WindowIpc::connectionTo(qint64 windowId) {
    // A connection that is closed but not yet deleted is not reused; the new one takes its place
    // in m_outgoing.
    if (const QPointer<WindowConnection> existing = m_outgoing.value(windowId); existing && !existing->closed())
        return existing;
    QByteArray secret;
    if (m_windowId == 0) {
        const auto child = m_children.value(windowId);
        if (!child)
            throw WindowCallError(QStringLiteral("unavailable"), QStringLiteral("no window %1").arg(windowId));
        secret = child->secret;
    } else if (windowId == 0) {
        secret = m_ownSecret;
    } else {
        throw WindowCallError(QStringLiteral("unavailable"), QStringLiteral("a child window calls only the main window"));
    }
    auto *connection = new WindowConnection(*this, new UnixStream(), windowId);
    m_outgoing.insert(windowId, connection);
    connection->open(socketPath(windowId), secret);
    return connection;
}

QCoro::Task<QVariant> WindowIpc::invoke(qint64 windowId, QString method, QVariantMap arguments,
                                        std::chrono::milliseconds timeout) {
    if (!isStarted())
        throw WindowCallError(QStringLiteral("unavailable"), QStringLiteral("this window takes part in no window session"));
    if (windowId == m_windowId) {
        QVariant local = co_await runLocally(method, arguments);
        co_return local;
    }
    QPointer<WindowConnection> connection = connectionTo(windowId);
    // One counter serves all connections in the process, so an id is not reused while an earlier
    // call still waits under it.
    static quint64 nextRequest = 1;
    const quint64 requestId = nextRequest++;
    QTimer wake;
    wake.setSingleShot(true);
    auto pending = std::make_shared<WindowConnection::Pending>();
    pending->wake = &wake;
    channel::MethodCall call{method, arguments};
    // One timer is both deadline and wake-up. With a timeout of 5000 ms and a reply after 120 ms,
    // handle restarts it with 0 and the wait ends on the next pass of the event loop. Even a call
    // that fails at once is not missed, as the timer fires only after control returns to the loop.
    wake.start(timeout);
    connection->call(requestId, call, pending);
    co_await qCoro(&wake, &QTimer::timeout);
    if (pending->reply) {
        const channel::Reply reply = *pending->reply;
        switch (reply.kind) {
        case channel::Reply::Kind::Success:
            co_return reply.value;
        case channel::Reply::Kind::Error:
            throw WindowCallError(reply.errorCode, reply.errorMessage);
        case channel::Reply::Kind::NotImplemented:
            throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
        }
    }
    if (pending->failure)
        throw *pending->failure;
    // Neither reply nor failure means the deadline passed. The connection may be gone by now; if
    // it is not, forget removes the call, and a late reply is then ignored.
    if (connection)
        connection->forget(requestId);
    throw WindowCallError(QStringLiteral("timeout"), QStringLiteral("no answer to \"%1\" within %2 ms").arg(method).arg(timeout.count()));
}

} // namespace zd
