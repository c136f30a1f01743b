/*
 * Posts and closes desktop notifications through the freedesktop service on the session bus, and
 * passes the server's signals on to two optional callbacks. Requests go through one blocking
 * helper, and a failed one is raised as a ZdError. The constructor subscribes to the signals, so
 * clicks and closings arrive later through the event loop, matched by the id that notify returned.
 */
#include "services/reminders/dbus_notification_bus.h"

#include "utils/errors.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>
#include <QtDebug>

namespace zd {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 3000;

// Blocks the calling thread for up to three seconds without running its event loop. Failures,
// timeouts included, do not throw here but come back as an error message, so each caller must
// check the reply type before using the arguments.
QDBusMessage call(const QString &method, const QList<QVariant> &args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, kCallTimeoutMs);
}

} // namespace

std::unique_ptr<NotificationBus> makeDBusNotificationBus() {
    return std::make_unique<DBusNotificationBus>();
}

// Never fails: without a bus, or when a subscription is refused, the object still exists but the
// matching callback stays silent. The two subscriptions are independent, so losing one leaves the
// other working.
DBusNotificationBus::DBusNotificationBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning().noquote() << "[NotificationService] no session bus:" << bus.lastError().message();
        return;
    }
    // Qt matches the slot by its signature string at run time, so the slot's parameters must agree
    // with the signal's D-Bus types (an unsigned id and a string). A mismatch shows up as this
    // warning and not as a compile error.
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString))))
        qWarning().noquote() << "[NotificationService] cannot listen for ActionInvoked:" << bus.lastError().message();
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint))))
        qWarning().noquote() << "[NotificationService] cannot listen for NotificationClosed:"
                             << bus.lastError().message();
}

bool DBusNotificationBus::hasServer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asks the bus itself whether the name has an owner right now, so the notification server is
    // not called. A failed query counts as no server, and nothing is raised.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kService);
    return owned.isValid() && owned.value();
}

QStringList DBusNotificationBus::capabilities() {
    const QDBusMessage reply = call(QStringLiteral("GetCapabilities"), {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw ZdError(QStringLiteral("GetCapabilities failed: ") + reply.errorMessage());
    return reply.arguments().first().toStringList();
}

quint32 DBusNotificationBus::notify(quint32 replacesId, const QString &summary, const QString &body,
                                    const QStringList &actions) {
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("zodozad-erire")}};
    // The variant types decide the D-Bus signature, so the id is wrapped explicitly as unsigned
    // and the final -1, which leaves the expiry time to the server, must stay a signed int. A
    // replacesId of 0 asks for a new notification; another value updates that one in place.
    const QDBusMessage reply = call(QStringLiteral("Notify"),
                                    {QStringLiteral("Zodozad Erire"), QVariant::fromValue<uint>(replacesId), QString(),
                                     summary, body, actions, hints, -1});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw ZdError(QStringLiteral("Notify failed: ") + reply.errorMessage());
    return reply.arguments().first().toUInt();
}

void DBusNotificationBus::closeNotification(quint32 serverId) {
    const QDBusMessage reply = call(QStringLiteral("CloseNotification"), {QVariant::fromValue<uint>(serverId)});
    // A successful reply to this method carries no values, so only its type is checked, unlike in
    // the two methods above.
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw ZdError(QStringLiteral("CloseNotification failed: ") + reply.errorMessage());
}

// Forwards whatever id the signal carries without checking that this object posted it, so the
// receiver has to ignore ids it does not know.
void DBusNotificationBus::actionInvoked(uint id, const QString &actionKey) {
    if (onActionInvoked)
        onActionInvoked(id, actionKey);
}

// The second argument, the reason for closing, is dropped: the receiver cannot tell an expiry from
// a dismissal or from its own closeNotification call.
void DBusNotificationBus::notificationClosed(uint id, uint) {
    if (onClosed)
        onClosed(id);
}

} // namespace zd
