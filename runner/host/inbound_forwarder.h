#pragma once
// On a desktop without an "open with" message for a running program, opening a notes
// package with the application starts the program again with the file's path. That second
// start hands the packages among its arguments to the running host over a local socket in
// a folder only the same user can enter, and ends; the running host accepts only peers of
// its own user and passes each path on as if the system had asked it to open the file.
// Plain POSIX sockets on the event loop: the host loads no network library for this.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zd::host {

class InboundForwarder : public QObject {
    Q_OBJECT
public:
    // One path, as the running host takes it.
    using PathSink = std::function<void(const QString &path)>;
    // What one hand-over may hold at most; a longer one is dropped.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

    explicit InboundForwarder(PathSink sink, QObject *parent = nullptr);
    ~InboundForwarder() override;

    // This user's socket: in the private runtime folder when there is one, else in a folder
    // of the user's own under the temporary folder.
    static QString defaultSocketPath();
    // The absolute paths of the existing ".qxn" files among launch arguments.
    static QStringList packagePaths(const QStringList &arguments);
    // Hands the paths to the host listening at `socketPath`; true once it confirmed them.
    static bool forwardToRunning(const QStringList &paths, const QString &socketPath, int timeoutMs = 2000);

    // Listens at `socketPath`, taking over a socket nobody answers on; false when another
    // host answers there or the socket cannot be made.
    bool listen(const QString &socketPath);
    bool listening() const { return m_fd >= 0; }

private:
    void acceptOne();

    PathSink m_sink;
    int m_fd = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zd::host
