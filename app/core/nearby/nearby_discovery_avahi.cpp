// DNS-SD through the Avahi daemon. Avahi runs its own event thread; every call into it takes
// that thread's lock, and what it reports is handed to the Qt thread that started the browse
// or advertisement before anyone hears of it.
#include "core/nearby/nearby_discovery.h"

#include "utils/first_call/first_call_library.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <vector>

// Both libraries are opened in AvahiConnection::client(), so that call has to come before any
// other use of Avahi.
ZD_DECLARE_FIRST_CALL_LIBRARY(avahi_common);
ZD_DECLARE_FIRST_CALL_LIBRARY(avahi_client);

namespace zd {

namespace {

QString avahiError(int code) { return QString::fromUtf8(avahi_strerror(code)); }

// One Avahi client for the process, made on first use and kept.
class AvahiConnection {
public:
    // The connection has no destructor of its own, so the client and its event thread last until
    // the process ends.
    static AvahiConnection &instance() {
        static AvahiConnection connection;
        return connection;
    }

    // The client, connected; raises ZdError when the daemon cannot be reached.
    AvahiClient *client() {
        // Setup may be asked for from several threads; the mutex lets one of them do it while the
        // others wait and then get the same client.
        std::lock_guard guard(m_setup);
        if (m_client)
            return m_client;
        // openFirstCallLibrary gives an empty string on success, otherwise the reason, which
        // becomes the error the caller sees.
        for (ZdFirstCallLibrary *library : {&ZD_FIRST_CALL_LIBRARY(avahi_common), &ZD_FIRST_CALL_LIBRARY(avahi_client)})
            if (const std::string why = openFirstCallLibrary(*library); !why.empty())
                throw ZdError(QStringLiteral("the Avahi library cannot be loaded: %1").arg(QString::fromStdString(why)));
        // The poll object outlives a failed attempt, so a retry after an unreachable daemon reuses
        // it.
        if (!m_poll) {
            m_poll = avahi_threaded_poll_new();
            if (!m_poll)
                throw ZdError(QStringLiteral("the Avahi event thread could not be made"));
        }
        int error = 0;
        // The callback may run inside avahi_client_new, before m_client is set.
        AvahiClient *client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), &AvahiConnection::onState,
                                               this, &error);
        if (!client)
            throw ZdError(QStringLiteral("the Avahi daemon cannot be reached: ") + avahiError(error));
        // The client is made before the event thread starts, so making it needs no lock. If the
        // thread does not start, the client is freed and m_client stays null, which lets the next
        // call begin again.
        if (!m_started) {
            if (avahi_threaded_poll_start(m_poll) < 0) {
                avahi_client_free(client);
                throw ZdError(QStringLiteral("the Avahi event thread did not start"));
            }
            m_started = true;
        }
        m_client = client;
        return m_client;
    }

    // Does nothing until the event thread runs, so stop() on a browse or advertiser that was never
    // started passes through without effect.
    void lock() {
        if (m_poll && m_started)
            avahi_threaded_poll_lock(m_poll);
    }
    void unlock() {
        if (m_poll && m_started)
            avahi_threaded_poll_unlock(m_poll);
    }

private:
    static void onState(AvahiClient *client, AvahiClientState state, void *) {
        if (state == AVAHI_CLIENT_FAILURE)
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] the Avahi daemon went away: ") +
                                        avahiError(avahi_client_errno(client));
    }

    // Guards the one-time setup in client() and is separate from the Avahi thread's own lock,
    // which guards the calls made afterwards.
    std::mutex m_setup;
    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    bool m_started = false;
};

// Holds the Avahi thread's lock for a scope. Take it after client(), which may still have to start
// that thread. The callbacks do not take it, because Avahi already holds it while they run.
struct AvahiLock {
    AvahiLock() { AvahiConnection::instance().lock(); }
    ~AvahiLock() { AvahiConnection::instance().unlock(); }
};

// Runs `work` on the thread of `context` later; nothing when the context is gone.
template <typename Work> void onContextThread(QObject *context, Work work) {
    // Queued even when the caller is on the same thread, so a handler does not run inside an Avahi
    // callback or under its lock. The context's thread needs a running Qt event loop for the work
    // to arrive.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// One browse and the resolvers it has started. Avahi is given the bare `this` pointer, so the
// object must stay in place until stop() has freed the browser and the resolvers; the destructor
// sees to that.
class AvahiBrowse final : public NearbyDnsSdBrowse {
public:
    explicit AvahiBrowse(QString type) : m_type(std::move(type)) {}
    ~AvahiBrowse() override { stop(); }

    void start(std::function<void(const NearbyDnsSdEvent &)> onEvent) override {
        AvahiClient *client = AvahiConnection::instance().client();
        // The handler and context are set before the browser exists, because its first callback
        // can come as soon as the lock is released. The context belongs to the calling thread,
        // which decides where events are delivered.
        m_onEvent = std::move(onEvent);
        m_context = std::make_unique<QObject>();
        AvahiLock lock;
        // Looks on all interfaces but over IPv4 only; the null domain means Avahi's default one.
        m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, m_type.toUtf8().constData(), nullptr,
                                              AvahiLookupFlags(0), &AvahiBrowse::onBrowse, this);
        if (!m_browser)
            throw ZdError(QStringLiteral("browsing failed: ") + avahiError(avahi_client_errno(client)));
    }

    void resolve(const NearbyServiceRecord &service) override {
        AvahiClient *client = AvahiConnection::instance().client();
        AvahiLock lock;
        // A request that comes after stop() is dropped, as there is no browse left to report to.
        if (!m_browser)
            return;
        // The service is named by the interface, protocol, type and domain its found event
        // carried, so the record must be passed on unchanged. The address asked for is IPv4.
        AvahiServiceResolver *resolver = avahi_service_resolver_new(
            client, AvahiIfIndex(service.interfaceIndex), AvahiProtocol(service.protocol), service.instanceName.toUtf8().constData(),
            service.type.toUtf8().constData(), service.domain.toUtf8().constData(), AVAHI_PROTO_INET, AvahiLookupFlags(0),
            &AvahiBrowse::onResolve, this);
        if (!resolver)
            throw ZdError(QStringLiteral("resolving failed: ") + avahiError(avahi_client_errno(client)));
        // Added while the lock is still held, so onResolve() cannot look for the resolver before
        // it is in the list.
        m_resolvers.push_back(resolver);
    }

    // Once the objects are freed under the lock, Avahi makes no more callbacks, so nothing can use
    // m_context when it is destroyed afterwards. A second call finds everything empty and does no
    // harm. Call it on the thread that called start(), where the context lives.
    void stop() override {
        {
            AvahiLock lock;
            for (AvahiServiceResolver *r : m_resolvers)
                avahi_service_resolver_free(r);
            m_resolvers.clear();
            if (m_browser)
                avahi_service_browser_free(m_browser);
            m_browser = nullptr;
        }
        m_context.reset(); // events already handed over are dropped with it
    }

private:
    void deliver(NearbyDnsSdEvent event) {
        if (!m_context)
            return;
        // The event is moved into the queued work because the callback's data does not last beyond
        // the callback. The captured `this` is good for as long as the context is, since stop()
        // destroys the context before the object goes.
        onContextThread(m_context.get(), [this, event = std::move(event)] {
            if (m_onEvent)
                m_onEvent(event);
        });
    }

    // Runs on Avahi's thread, so it only copies values and hands them over. A failure carries no
    // name, type or domain, hence the null checks.
    static void onBrowse(AvahiServiceBrowser *, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *self) {
        auto *browse = static_cast<AvahiBrowse *>(self);
        NearbyDnsSdEvent out;
        out.service.instanceName = QString::fromUtf8(name ? name : "");
        out.service.type = QString::fromUtf8(type ? type : "");
        out.service.domain = QString::fromUtf8(domain ? domain : "");
        out.service.interfaceIndex = iface;
        out.service.protocol = protocol;
        switch (event) {
        case AVAHI_BROWSER_NEW: out.kind = NearbyDnsSdEventKind::found; break;
        case AVAHI_BROWSER_REMOVE: out.kind = NearbyDnsSdEventKind::lost; break;
        case AVAHI_BROWSER_FAILURE:
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] browsing failed: ") +
                                        avahiError(avahi_client_errno(AvahiConnection::instance().client()));
            return;
        // The remaining events only tell how far the browse has come and concern no single
        // service.
        default: return;
        }
        browse->deliver(std::move(out));
    }

    static void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex iface, AvahiProtocol protocol, AvahiResolverEvent event,
                          const char *name, const char *type, const char *domain, const char *hostName,
                          const AvahiAddress *address, uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *self) {
        auto *browse = static_cast<AvahiBrowse *>(self);
        // The record gets at most one address per answer. Without one, `addresses` stays empty and
        // the scanner falls back to the host name.
        if (event == AVAHI_RESOLVER_FOUND) {
            NearbyDnsSdEvent out;
            out.kind = NearbyDnsSdEventKind::resolved;
            out.service.instanceName = QString::fromUtf8(name ? name : "");
            out.service.type = QString::fromUtf8(type ? type : "");
            out.service.domain = QString::fromUtf8(domain ? domain : "");
            out.service.hostName = QString::fromUtf8(hostName ? hostName : "");
            out.service.interfaceIndex = iface;
            out.service.protocol = protocol;
            out.service.port = port;
            if (address) {
                char text[AVAHI_ADDRESS_STR_MAX];
                avahi_address_snprint(text, sizeof text, address);
                out.service.addresses << QString::fromLatin1(text);
            }
            // Avahi keeps the list newest first; the record is read in the order it was sent.
            QList<std::pair<QString, QString>> reversed;
            for (AvahiStringList *entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
                char *key = nullptr;
                char *value = nullptr;
                // Zero means the entry was split; key and value are then allocated by Avahi and
                // must go back through avahi_free. An entry without "=" has a null value and is
                // kept as an empty string.
                if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0) {
                    // Prepending turns the order around. That matters to txtValue() only when a
                    // key occurs twice, since it takes the first match.
                    reversed.prepend({QString::fromUtf8(key), QString::fromUtf8(value ? value : "")});
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            out.service.txt = reversed;
            browse->deliver(std::move(out));
        } else {
            // Only logged: the handler gets no event for it, and the browse carries on.
            qWarning().noquote() << QStringLiteral("[NearbyDiscovery] resolving ") + QString::fromUtf8(name ? name : "") +
                                        QStringLiteral(" failed");
        }
        // Resolvers are one-shot here: later changes come as a new browse event.
        browse->m_resolvers.erase(std::remove(browse->m_resolvers.begin(), browse->m_resolvers.end(), resolver),
                                  browse->m_resolvers.end());
        // Freed after it has left the list; otherwise stop() would free it a second time.
        avahi_service_resolver_free(resolver);
    }

    QString m_type;
    AvahiServiceBrowser *m_browser = nullptr;
    // Resolvers still waiting for an answer. Both stop() and onResolve() remove from here, so it
    // is touched only under the Avahi lock.
    std::vector<AvahiServiceResolver *> m_resolvers;
    std::function<void(const NearbyDnsSdEvent &)> m_onEvent;
    // Lives on the thread that called start(). It carries events to that thread and, when
    // destroyed, cancels those still queued.
    std::unique_ptr<QObject> m_context;
};

// Publishes one service in an entry group of its own and turns the group's state changes into the
// handler's answer. As with AvahiBrowse, Avahi holds a bare `this` until stop().
class AvahiAdvertiser final : public NearbyDnsSdAdvertiser {
public:
    ~AvahiAdvertiser() override { stop(); }

    void start(const NearbyAdvertisement &ad, std::function<void(const std::optional<QString> &)> onEvent) override {
        AvahiClient *client = AvahiConnection::instance().client();
        m_onEvent = std::move(onEvent);
        m_context = std::make_unique<QObject>();
        AvahiLock lock;
        m_group = avahi_entry_group_new(client, &AvahiAdvertiser::onGroup, this);
        if (!m_group)
            throw ZdError(QStringLiteral("advertising failed: ") + avahiError(avahi_client_errno(client)));
        // Null is Avahi's empty list. Each added pair becomes the new head, so v, nm, pf, fp, st
        // is built as st, fp, pf, nm, v and has to be reversed.
        AvahiStringList *txt = nullptr;
        for (const auto &[key, value] : ad.txt)
            txt = avahi_string_list_add_pair(txt, key.toUtf8().constData(), value.toUtf8().constData());
        txt = avahi_string_list_reverse(txt); // sent in the order given
        const int added =
            avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                 ad.instanceName.toUtf8().constData(), ad.type.toUtf8().constData(), nullptr,
                                                 nullptr, ad.port, txt);
        // Freed before the result is checked, so the throw below does not leak it.
        avahi_string_list_free(txt);
        if (added < 0)
            throw ZdError(QStringLiteral("advertising failed: ") + avahiError(added));
        // Nothing is announced before the commit. Success here means only that the request was
        // accepted; the confirmation comes later through onGroup(). After a throw the group
        // remains until stop() frees it.
        const int committed = avahi_entry_group_commit(m_group);
        if (committed < 0)
            throw ZdError(QStringLiteral("advertising failed: ") + avahiError(committed));
    }

    // Freeing the group withdraws the service. The context goes last, for the same reason as in
    // AvahiBrowse::stop().
    void stop() override {
        {
            AvahiLock lock;
            if (m_group)
                avahi_entry_group_free(m_group);
            m_group = nullptr;
        }
        m_context.reset();
    }

private:
    void deliver(std::optional<QString> error) {
        if (!m_context)
            return;
        onContextThread(m_context.get(), [this, error = std::move(error)] {
            if (m_onEvent)
                m_onEvent(error);
        });
    }

    // A name collision is reported as an error and no other name is tried. The states in between,
    // before the service is established, are passed over, so the waiting side hears nothing yet.
    static void onGroup(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self) {
        auto *ad = static_cast<AvahiAdvertiser *>(self);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED: ad->deliver(std::nullopt); break;
        case AVAHI_ENTRY_GROUP_COLLISION: ad->deliver(QStringLiteral("another device advertises the same name")); break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            // The client is taken from the group passed in, because m_group may not be assigned
            // yet if Avahi calls from within avahi_entry_group_new.
            ad->deliver(QStringLiteral("advertising failed: ") + avahiError(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        default: break;
        }
    }

    AvahiEntryGroup *m_group = nullptr;
    std::function<void(const std::optional<QString> &)> m_onEvent;
    std::unique_ptr<QObject> m_context;
};

// Has no state of its own. Creating a browse or an advertiser does not contact the daemon; their
// start() does, so that is where an unreachable daemon shows up.
class AvahiDnsSd final : public NearbyDnsSd {
public:
    std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &type) override { return std::make_unique<AvahiBrowse>(type); }
    std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() override { return std::make_unique<AvahiAdvertiser>(); }
};

} // namespace

NearbyDnsSd &avahiDnsSd() {
    static AvahiDnsSd dnsSd;
    return dnsSd;
}

} // namespace zd
