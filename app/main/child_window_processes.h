#pragma once
// The main window's child windows as processes of the host program: each is started with
// the arguments "multi_window", its id and the JSON text naming what it shows, its frame and
// title in its environment, and is listed while it runs. The processes are not ended with
// the main window: a child that outlives it keeps its text and closes by itself.
#include "main/child_window_args.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

class QProcess;

namespace zd {

class ChildWindowProcesses : public QObject {
    Q_OBJECT
public:
    // The application's one list (never destroyed, so that quitting the main window does not
    // end its children).
    static ChildWindowProcesses &instance();

    // `program` empty: the running executable.
    explicit ChildWindowProcesses(QString program = {}, QObject *parent = nullptr);
    ~ChildWindowProcesses() override;

    // What every child's environment gets beside the main window's own (the window channel's
    // session secret, for one). Called with the new window's id just before it starts.
    using EnvironmentHook = std::function<void(qint64 windowId, QProcessEnvironment &env)>;
    void setEnvironmentHook(EnvironmentHook hook) { m_environmentHook = std::move(hook); }

    // Reserves a window id for a child showing `argsJson`; nothing starts before `show`.
    qint64 create(QString argsJson);
    void setFrame(qint64 windowId, QRect frame);
    void setTitle(qint64 windowId, QString title);
    // Starts the child's process; raises when the id is unknown or the process did not start
    // (the id is then forgotten).
    QCoro::Task<void> show(qint64 windowId);

    // The children whose process runs, oldest first.
    QList<qint64> childWindowIds() const;
    bool isRunning(qint64 windowId) const;
    // The process id of a running child; 0 when none.
    qint64 processId(qint64 windowId) const;
    // The arguments a child was started with (tests look at them).
    QStringList argumentsOf(qint64 windowId) const;

signals:
    void childStarted(qint64 windowId);
    void childExited(qint64 windowId, int exitCode);

private:
    struct Child {
        QString argsJson;
        ChildWindowPlacement placement;
        QProcess *process = nullptr;
        QStringList arguments;
    };
    QString m_program;
    EnvironmentHook m_environmentHook;
    qint64 m_nextId = 1;
    QHash<qint64, Child> m_children;
    QList<qint64> m_order;
};

} // namespace zd
