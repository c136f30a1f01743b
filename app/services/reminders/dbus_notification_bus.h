/*
 * Adapts the desktop's notification server to NotificationBus: requests leave through the four
 * overrides, and the server's signals arrive at the two slots.
 */
#pragma once
// NotificationBus over QtDBus: org.freedesktop.Notifications on the session bus.
#include "services/reminders/notification_bus.h"

#include <QObject>

namespace zd {

// QObject comes first among the bases because moc requires that order.
class DBusNotificationBus : public QObject, public NotificationBus {
    Q_OBJECT
public:
    DBusNotificationBus();
    bool hasServer() override;
    QStringList capabilities() override;
    quint32 notify(quint32 replacesId, const QString &summary, const QString &body,
                   const QStringList &actions) override;
    void closeNotification(quint32 serverId) override;

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);
};

} // namespace zd
