#pragma once
// Stream sockets between the windows of one user on this machine: a listening socket whose
// file only its owner may reach, and the streams it accepts or that connect to it. Plain
// sockets watched by the event loop, so that no network library loads with the program.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zd {

class UnixStream : public QObject {
    Q_OBJECT
public:
    enum class Error { ServerNotFound, ConnectionRefused, PeerClosed, Other };

    explicit UnixStream(QObject *parent = nullptr);
    ~UnixStream() override;

    // Connects to the socket at `path`; connected() or errorOccurred() follows from the event
    // loop, never from within this call.
    void connectToServer(const QString &path);
    // Queued and written as the socket takes it; false once the stream is closed.
    bool write(const QByteArray &bytes);
    // What arrived and was not taken yet.
    QByteArray readAll();
    qint64 bytesAvailable() const { return m_in.size(); }
    // Closes at once, dropping what is not written; no signal follows.
    void abort();
    int socketDescriptor() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_errorString; }

signals:
    void connected();
    void readyRead();
    // The other end closed the stream (after the last readyRead).
    void disconnected();
    void errorOccurred(zd::UnixStream::Error error);

private:
    friend class UnixStreamServer;
    void adopt(int fd);
    void watch();
    void onReadable();
    void onWritable();
    void flush();
    // Closes and reports `error` from the event loop.
    void fail(Error error, const QString &message);
    void closeSocket();

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    QByteArray m_out;
    QString m_errorString;
};

class UnixStreamServer : public QObject {
    Q_OBJECT
public:
    explicit UnixStreamServer(QObject *parent = nullptr);
    ~UnixStreamServer() override;

    // Listens at `path` (which must not exist), a socket file only its owner may open; false,
    // with errorString() saying why, when it cannot.
    bool listen(const QString &path);
    bool isListening() const { return m_fd >= 0; }
    // Stops listening and removes the socket file; streams accepted before stay open.
    void close();
    // The next stream accepted, the caller's to keep (its parent is cleared); null when none waits.
    UnixStream *nextPendingConnection();
    bool nextPendingConnectionWaiting() const { return !m_pending.isEmpty(); }
    QString errorString() const { return m_errorString; }

signals:
    void newConnection();

private:
    void onReadable();

    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QList<UnixStream *> m_pending;
    QString m_errorString;
};

} // namespace zd
