#pragma once
// A real Apache 2.4 with mod_dav, mod_dav_fs and Basic authentication on 127.0.0.1, for tests
// of the WebDAV transport. The server's configuration, password file and served folder live
// in a temporary folder of its own; the server runs as a child process in one process
// (`-X`), so stopping or killing it leaves nothing behind. When the process runs as root the
// server drops to "nobody", which owns the served folder.
//
// Locations under http://127.0.0.1:<port>/:
//   dav/      the served folder, Basic authentication, ETags;
//   slowdav/  the same folder, answers sent at about 64 KiB/s;
//   bomb/     answers every request with 207 and an XML document with nested entities;
//   broken/   answers every request with 500;
//   stall/    "head" answers after 3 s, "body" sends a first piece and the rest 3 s later;
//   elsewhere/ redirects (302) to dav/ on another origin (localhost);
//   canned/   answers every request with 207 and the body given to setCannedReply.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zd::test {

class ApacheDavServer {
public:
    ApacheDavServer();
    ~ApacheDavServer();
    ApacheDavServer(const ApacheDavServer &) = delete;
    ApacheDavServer &operator=(const ApacheDavServer &) = delete;

    // Starts the server and waits until it accepts connections; false with `error` set
    // (the server's own log included) when it cannot. A missing Apache is an error.
    bool start(QString *error);
    // Stops the server with SIGTERM and waits for it.
    void stop();
    // Kills the server at once (SIGKILL), as a crash or a pulled cable would.
    void kill();
    bool running() const;

    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("alice"); }
    QString password() const { return QStringLiteral("s3cret pass"); }
    // "http://127.0.0.1:<port>/dav/" and the other locations.
    QString davUrl() const;
    QString slowDavUrl() const;
    QString bombUrl() const;
    QString stallUrl() const;
    QString brokenUrl() const;
    QString elsewhereUrl() const;
    QString cannedUrl() const;
    // The body every request under canned/ gets from now on; false with `error` set when it
    // cannot be written.
    bool setCannedReply(const QByteArray &body, QString *error);
    // The folder the server serves under dav/.
    QString davRoot() const;
    // Makes files written into the served folder by the test readable and writable for the
    // server (it may run as another user).
    void handOver(const QString &path) const;
    QString errorLog() const;
    // One line per request served: "<Host header> <method> <path>".
    QStringList accessLog() const;

private:
    bool writeConfig(QString *error);
    bool waitForPort(QString *error);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace zd::test
