/*
 * Stands in for the desktop's notification server in tests: notify() records what it accepts along
 * with the id it answers, closeNotification() records the ids to be closed, and click() plays an
 * action back through the callback inherited from NotificationBus.
 */
#pragma once
// A notification server in memory: records every call and plays clicks back.
#include "services/reminders/notification_bus.h"
#include "utils/errors.h"

#include <QList>

namespace zd::test {

class FakeNotificationBus : public NotificationBus {
public:
    struct Shown {
        quint32 replacesId;
        QString summary;
        QString body;
        QStringList actions;
        quint32 serverId;
    };
    bool hasServer() override { return server; }
    QStringList capabilities() override { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    quint32 notify(quint32 replacesId, const QString &summary, const QString &body, const QStringList &actions) override {
        if (refuse)
            throw ZdError(QStringLiteral("refused"));
        // A replacement answers the id it was given, while a new notification takes the next
        // number, the first being 100.
        const quint32 id = replacesId ? replacesId : next++;
        shown.append({replacesId, summary, body, actions, id});
        return id;
    }
    void closeNotification(quint32 id) override { closed.append(id); }
    void click(quint32 id, const QString &key = QStringLiteral("default")) {
        if (onActionInvoked)
            onActionInvoked(id, key);
    }

    bool server = true;
    bool refuse = false;
    quint32 next = 100;
    QList<Shown> shown;
    QList<quint32> closed;
};

} // namespace zd::test
