/*
 * Keeps one list of live advertisements and one of started browses, which the browse and
 * advertiser objects it creates change through a pointer back to it. Starting an advertiser adds
 * an entry and tells the browses of its type; starting a browse reports the entries already there,
 * so either side may start first. Found, resolved and lost events run inside the call that causes
 * them, while an advertiser's own result arrives through the event loop. The service must outlive
 * the objects it made, because their destructors reach into its lists.
 */
#pragma once
// An in-process DNS-SD for nearby transfer tests: every advertisement made through it is
// confirmed at once and seen by every browse of its type, resolved to 127.0.0.1 and the
// advertised port. Several transfer services in one test find each other through it.
#include "core/nearby/nearby_discovery.h"

#include <QTimer>

#include <list>

namespace zd::test {

class LoopbackDnsSd final : public NearbyDnsSd {
public:
    // Read at each advertiser start: while true, the start reports an error and adds no entry.
    // Entries made earlier stay.
    bool advertiseFails = false;

    std::unique_ptr<NearbyDnsSdBrowse> createBrowse(const QString &type) override {
        return std::make_unique<Browse>(this, type);
    }
    std::unique_ptr<NearbyDnsSdAdvertiser> createAdvertiser() override { return std::make_unique<Advertiser>(this); }
    int advertisementCount() const { return int(m_ads.size()); }

private:
    struct Browse;
    struct Ad {
        NearbyAdvertisement ad;
        // The advertiser that made the entry, used only for comparing addresses, so that stopping
        // one leaves the entries of others alone.
        const void *owner;
    };
    static NearbyServiceRecord recordOf(const NearbyAdvertisement &ad) {
        NearbyServiceRecord r;
        r.instanceName = ad.instanceName;
        r.type = ad.type;
        r.domain = QStringLiteral("local");
        r.hostName = QStringLiteral("loopback.local");
        r.addresses = {QStringLiteral("127.0.0.1")};
        r.port = ad.port;
        r.txt = ad.txt;
        return r;
    }
    void announce(const NearbyAdvertisement &ad, NearbyDnsSdEventKind kind) {
        for (Browse *b : m_browses)
            if (b->type == ad.type && b->deliver)
                b->deliver(NearbyDnsSdEvent{kind, recordOf(ad)});
    }

    struct Browse final : NearbyDnsSdBrowse {
        Browse(LoopbackDnsSd *o, QString t) : owner(o), type(std::move(t)) {}
        ~Browse() override { stop(); }
        void start(std::function<void(const NearbyDnsSdEvent &)> onEvent) override {
            deliver = std::move(onEvent);
            owner->m_browses.push_back(this);
            for (const Ad &a : owner->m_ads)
                if (a.ad.type == type)
                    deliver(NearbyDnsSdEvent{NearbyDnsSdEventKind::found, recordOf(a.ad)});
        }
        // Matches by instance name alone; a name no longer advertised gives no event.
        void resolve(const NearbyServiceRecord &service) override {
            for (const Ad &a : owner->m_ads)
                if (a.ad.instanceName == service.instanceName && deliver)
                    deliver(NearbyDnsSdEvent{NearbyDnsSdEventKind::resolved, recordOf(a.ad)});
        }
        void stop() override {
            // Stopping twice is harmless, as the destructor does after an explicit stop: removing
            // a pointer the list doesn't hold changes nothing.
            deliver = nullptr;
            owner->m_browses.remove(this);
        }
        LoopbackDnsSd *owner;
        QString type;
        std::function<void(const NearbyDnsSdEvent &)> deliver;
    };
    struct Advertiser final : NearbyDnsSdAdvertiser {
        explicit Advertiser(LoopbackDnsSd *o) : owner(o) {}
        ~Advertiser() override { stop(); }
        void start(const NearbyAdvertisement &ad, std::function<void(const std::optional<QString> &)> onEvent) override {
            if (owner->advertiseFails) {
                QTimer::singleShot(0, [onEvent] { onEvent(QStringLiteral("the daemon is not running")); });
                return;
            }
            // The entry goes in before the announcement, so a browse that resolves from within its
            // found callback already finds it.
            owner->m_ads.push_back(Ad{ad, this});
            owner->announce(ad, NearbyDnsSdEventKind::found);
            QTimer::singleShot(0, [onEvent] { onEvent(std::nullopt); });
        }
        void stop() override {
            for (auto it = owner->m_ads.begin(); it != owner->m_ads.end();)
                if (it->owner == this) {
                    // Copied because the lost event is sent after the erase, when the entry is
                    // gone.
                    const NearbyAdvertisement gone = it->ad;
                    it = owner->m_ads.erase(it);
                    owner->announce(gone, NearbyDnsSdEventKind::lost);
                } else {
                    ++it;
                }
        }
        LoopbackDnsSd *owner;
    };

    std::list<Ad> m_ads;
    std::list<Browse *> m_browses;
};

} // namespace zd::test
