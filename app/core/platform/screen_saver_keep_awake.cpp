/*
 * Keeps the display awake through the desktop's screen saver service on D-Bus. hold() and
 * release() record what the caller wants and send asynchronous calls, so neither waits for the
 * service. When Inhibit answers, its handler looks at the wish as it stands then and either keeps
 * the cookie or hands it straight back. This state sits in a shared Hold, which the reply handlers
 * own jointly with the object, so a pending answer still finds it after the object has gone.
 */
#include "core/platform/screen_saver_keep_awake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtDebug>

#include <optional>
#include <utility>

namespace zd {
namespace {

const QString kKeepAwakeService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kKeepAwakePath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kKeepAwakeInterface = QStringLiteral("org.freedesktop.ScreenSaver");
constexpr int kKeepAwakeCallTimeoutMs = 5000;

} // namespace

struct ScreenSaverKeepAwake::Hold {
    QDBusConnection bus;
    QString applicationName;
    // What the caller asked for, not what the service granted: it stays true after a failed
    // Inhibit, and holding() reports it.
    bool wanted = false;
    bool inhibiting = false; // an Inhibit call has not answered yet
    // Filled only by an answered Inhibit that is still wanted; UnInhibit needs this value to name
    // the hold it ends.
    std::optional<uint> cookie;
    bool warned = false;

    Hold(QDBusConnection b, QString name) : bus(std::move(b)), applicationName(std::move(name)) {}

    // The facility is missing or refused: said once per holder, the hold stays asked for.
    void warnOnce(const QString &what) {
        if (warned)
            return;
        warned = true;
        qWarning().noquote() << QStringLiteral("[KeepAwake] the display may sleep meanwhile: ") + what;
    }

    QDBusMessage message(const QString &method, const QList<QVariant> &arguments) const {
        QDBusMessage m = QDBusMessage::createMethodCall(kKeepAwakeService, kKeepAwakePath, kKeepAwakeInterface, method);
        m.setArguments(arguments);
        return m;
    }

    static void unInhibit(const std::shared_ptr<Hold> &self, uint cookie) {
        // The cookie is wrapped as a uint so that it goes out with the same unsigned D-Bus type in
        // which Inhibit returned it.
        const QDBusPendingCall call =
            self->bus.asyncCall(self->message(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)}),
                                kKeepAwakeCallTimeoutMs);
        auto *watcher = new QDBusPendingCallWatcher(call);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (w->isError())
                self->warnOnce(QStringLiteral("UnInhibit failed: ") + w->error().message());
        });
    }

    static void inhibit(const std::shared_ptr<Hold> &self, const QString &reason) {
        self->inhibiting = true;
        const QDBusPendingCall call = self->bus.asyncCall(
            self->message(QStringLiteral("Inhibit"), {self->applicationName, reason}), kKeepAwakeCallTimeoutMs);
        // Parentless: the answer is taken (and a late hold undone) after the holder has gone.
        auto *watcher = new QDBusPendingCallWatcher(call);
        // The captured `self` keeps the Hold alive until the answer or the timeout arrives;
        // deleting the watcher then drops that reference.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // Cleared before the error check, or a failed call would make a later hold() wait for
            // an answer that has already come.
            self->inhibiting = false;
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                self->warnOnce(QStringLiteral("the screen saver service is not reachable (") + reply.error().name() +
                               QStringLiteral(": ") + reply.error().message() + QStringLiteral(")"));
                return;
            }
            // With hold() then release() before the answer, `wanted` is false here and cookie 7,
            // say, goes straight to UnInhibit. With hold(), release(), hold(), it is true again
            // and the single call's cookie is kept.
            if (self->wanted)
                self->cookie = reply.value();
            else
                unInhibit(self, reply.value());
        });
    }
};

std::unique_ptr<DisplayKeepAwake> makeDisplayKeepAwake() { return std::make_unique<ScreenSaverKeepAwake>(); }

ScreenSaverKeepAwake::ScreenSaverKeepAwake(QDBusConnection bus, QString applicationName)
    : m_hold(std::make_shared<Hold>(std::move(bus), std::move(applicationName))) {}

ScreenSaverKeepAwake::~ScreenSaverKeepAwake() { release(); }

void ScreenSaverKeepAwake::hold(const QString &reason) {
    // Holds are not counted: two hold() calls are ended by one release().
    if (m_hold->wanted)
        return;
    m_hold->wanted = true;
    // An Inhibit still on its way serves this hold too; one that answered still holds.
    if (m_hold->inhibiting || m_hold->cookie)
        return;
    // A missing bus is not tried again by further hold() calls, since `wanted` stays true and they
    // return at the top; it takes a release() first.
    if (!m_hold->bus.isConnected()) {
        m_hold->warnOnce(QStringLiteral("no session bus (") + m_hold->bus.lastError().message() + QStringLiteral(")"));
        return;
    }
    Hold::inhibit(m_hold, reason);
}

void ScreenSaverKeepAwake::release() {
    if (!m_hold->wanted)
        return;
    m_hold->wanted = false;
    // The exchange empties the cookie, so it is given back once. Without a cookie there is nothing
    // to send: a pending Inhibit is undone by its own answer handler.
    if (const std::optional<uint> cookie = std::exchange(m_hold->cookie, std::nullopt))
        Hold::unInhibit(m_hold, *cookie);
}

bool ScreenSaverKeepAwake::holding() const { return m_hold->wanted; }

} // namespace zd
