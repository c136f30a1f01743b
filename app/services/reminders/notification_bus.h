#pragma once
// The seam between the notification service and the desktop's notification server, so
// tests can stand in for the bus. The real one speaks the freedesktop Notifications
// interface over the session D-Bus.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zd {

class NotificationBus {
public:
    virtual ~NotificationBus() = default;
    // Whether a notification server owns its name on the bus.
    virtual bool hasServer() = 0;
    virtual QStringList capabilities() = 0;
    // Shows a notification (replacing `replacesId` when not 0) and answers the server's id.
    // Raises ZdError when the server refuses or does not answer.
    virtual quint32 notify(quint32 replacesId, const QString &summary, const QString &body,
                           const QStringList &actions) = 0;
    virtual void closeNotification(quint32 serverId) = 0;

    // Told by the bus: an action of a notification was invoked, a notification closed.
    std::function<void(quint32 serverId, const QString &actionKey)> onActionInvoked;
    std::function<void(quint32 serverId)> onClosed;
};

// The freedesktop Notifications server of the session bus.
std::unique_ptr<NotificationBus> makeDBusNotificationBus();

} // namespace zd
