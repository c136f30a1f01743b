#pragma once
// Keychain writes one account at a time. Each account has one lane: a write waits for the
// account's write before it, and a write submitted while one runs replaces any write still
// waiting, so a burst of changes (a key typed fast) ends with the newest value stored and an
// older value can never land after it. Lanes of different accounts run side by side.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class KeyedSecretWriter : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<void>()>;

    // The writer the settings dialog uses; it outlives every dialog.
    static KeyedSecretWriter &instance();

    // Queues `job` on `account`'s lane. `tag` names the value the job stores: a job whose tag
    // equals the one last queued on the lane is dropped. A failing job is logged (under
    // `what`) and the lane goes on.
    void submit(const QString &account, const QString &tag, Job job, const QString &what);
    bool busy() const;
    // Completes when no lane has work running or waiting.
    QCoro::Task<void> flush();
    // Forgets the last tags (tests).
    void resetForTesting();

signals:
    void idle();

private:
    struct Lane {
        std::optional<Job> waiting;
        QString waitingWhat;
        bool running = false;
        std::optional<QString> lastTag;
    };
    QCoro::Task<void> drain(QString account);

    QHash<QString, Lane> m_lanes;
};

} // namespace zd
