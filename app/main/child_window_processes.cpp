/*
 * Runs each child window as a separate process and keeps one record per window id. A record is
 * made by create, takes its frame and title while it waits, and gets its QProcess in show, which
 * passes the id and JSON as arguments and the placement through the environment. A frame or title
 * set after show no longer reaches the child. The finished handler drops the record again, and
 * m_order keeps the start order, which the hash cannot give.
 */
#include "main/child_window_processes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace zd {

ChildWindowProcesses &ChildWindowProcesses::instance() {
    static auto *list = new ChildWindowProcesses();
    return *list;
}

ChildWindowProcesses::ChildWindowProcesses(QString program, QObject *parent)
    : QObject(parent), m_program(std::move(program)) {}

ChildWindowProcesses::~ChildWindowProcesses() {
    // A QProcess ends its process when it is destroyed; the children are let go instead.
    for (Child &child : m_children) {
        if (!child.process)
            continue;
        // The disconnect keeps the finished handler from running on a half-destroyed list, and
        // clearing the parent keeps the QObject base from deleting the process as its child.
        child.process->disconnect(this);
        child.process->setParent(nullptr);
        if (child.process->state() == QProcess::NotRunning)
            delete child.process;
        // A running one is left to the system, which reaps it when it ends.
    }
}

qint64 ChildWindowProcesses::create(QString argsJson) {
    const qint64 id = m_nextId++;
    Child child;
    child.argsJson = std::move(argsJson);
    m_children.insert(id, std::move(child));
    return id;
}

void ChildWindowProcesses::setFrame(qint64 windowId, QRect frame) {
    if (auto it = m_children.find(windowId); it != m_children.end())
        it->placement.frame = frame;
}

void ChildWindowProcesses::setTitle(qint64 windowId, QString title) {
    if (auto it = m_children.find(windowId); it != m_children.end())
        it->placement.title = std::move(title);
}

QCoro::Task<void> ChildWindowProcesses::show(qint64 windowId) {
    auto it = m_children.find(windowId);
    if (it == m_children.end())
        throw std::runtime_error("no child window " + std::to_string(windowId));
    if (it->process)
        co_return; // shown already
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    putPlacement(env, it->placement);
    // The hook runs after the placement has been put in, so it can also override the frame and
    // title.
    if (m_environmentHook)
        m_environmentHook(windowId, env);
    auto *process = new QProcess(this);
    process->setProgram(program);
    const QStringList args{QStringLiteral("multi_window"), QString::number(windowId), it->argsJson};
    process->setArguments(args);
    process->setProcessEnvironment(env);
    // The child shares the main window's output, so that it can go on writing after the main
    // window is gone, and reads nothing.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Once the record holds a process, a second show for the id returns early instead of starting
    // another.
    it->process = process;
    it->arguments = args;
    connect(process, &QProcess::finished, this, [this, windowId, process](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            qWarning().noquote() << QStringLiteral("[ChildWindows] window %1 ended abnormally").arg(windowId);
        m_children.remove(windowId);
        m_order.removeAll(windowId);
        process->deleteLater();
        emit childExited(windowId, exitCode);
    });
    QPointer<QProcess> guard(process);
    process->start();
    // Starting is a fork and exec: its answer comes within milliseconds.
    const bool started = process->waitForStarted(10'000);
    if (!started) {
        const QString error = guard ? guard->errorString() : QStringLiteral("the process ended");
        qWarning().noquote() << QStringLiteral("[ChildWindows] window %1 did not start: %2").arg(windowId).arg(error);
        if (guard) {
            // Disconnected before the kill, so that the finished handler cannot emit childExited
            // for a window that childStarted never announced.
            guard->disconnect(this);
            guard->kill();
            guard->deleteLater();
        }
        // QProcess emits no finished signal for a process that failed to start, so the record has
        // to be taken out here.
        m_children.remove(windowId);
        throw std::runtime_error(error.toStdString());
    }
    m_order.append(windowId);
    emit childStarted(windowId);
}

// The order is that of show, not of create: ids 1 and 2 shown as 2, then 1, are listed as 2, 1.
QList<qint64> ChildWindowProcesses::childWindowIds() const {
    QList<qint64> out;
    for (qint64 id : m_order)
        if (isRunning(id))
            out.append(id);
    return out;
}

// A process that is still starting does not count as running, nor does an id that was created but
// not shown.
bool ChildWindowProcesses::isRunning(qint64 windowId) const {
    const auto it = m_children.constFind(windowId);
    return it != m_children.constEnd() && it->process && it->process->state() == QProcess::Running;
}

qint64 ChildWindowProcesses::processId(qint64 windowId) const {
    const auto it = m_children.constFind(windowId);
    return it != m_children.constEnd() && it->process ? it->process->processId() : 0;
}

QStringList ChildWindowProcesses::argumentsOf(qint64 windowId) const {
    const auto it = m_children.constFind(windowId);
    return it != m_children.constEnd() ? it->arguments : QStringList();
}

} // namespace zd
