/*
 * Joins the peer lists of several scanners into one and works out which transports a send should
 * try. When a joined scanner reports, the aggregate gathers every scanner's current list,
 * dedupePeers groups the peers by fingerprint, and mergePeerGroup turns each group into one peer
 * that may carry a fallback. planSendAttempts later reads that fallback to order the attempts.
 */
#include "core/nearby/nearby_transport.h"

#include <QDebug>

namespace zd {

namespace {

QString protocolText(const QString &code, std::optional<int> status) {
    return QStringLiteral("NearbyProtocolException(") + code + QStringLiteral(", http=") +
           (status ? QString::number(*status) : QStringLiteral("null")) + QLatin1Char(')');
}

} // namespace

// The base class is initialised before the members, so the message is built from `code` before it
// is moved away.
NearbyProtocolException::NearbyProtocolException(QString code, std::optional<int> httpStatus,
                                                 std::optional<std::int64_t> attemptsLeft)
    : ZdError(protocolText(code, httpStatus)), m_code(std::move(code)), m_httpStatus(httpStatus),
      m_attemptsLeft(attemptsLeft) {}

QString nearbySendPhaseName(NearbySendPhase phase) {
    switch (phase) {
    case NearbySendPhase::rendering: return QStringLiteral("rendering");
    case NearbySendPhase::connecting: return QStringLiteral("connecting");
    case NearbySendPhase::waitingConfirmation: return QStringLiteral("waitingConfirmation");
    case NearbySendPhase::uploading: return QStringLiteral("uploading");
    case NearbySendPhase::done: return QStringLiteral("done");
    }
    return QStringLiteral("unknown");
}

// Subscription ids are stored at the same index as their scanner, and dispose() relies on that
// pairing.
AggregatePeerScanner::AggregatePeerScanner(std::vector<std::unique_ptr<NearbyPeerScanner>> scanners)
    : m_scanners(std::move(scanners)) {
    // Nothing is computed until a joined scanner reports.
    for (const auto &scanner : m_scanners)
        m_subscriptions.push_back(scanner->peers().subscribe([this](const QList<NearbyPeer> &) { recompute(); }));
}

AggregatePeerScanner::~AggregatePeerScanner() {
    // dispose() must run only once, since it empties the id list its loop indexes.
    if (!m_disposed)
        dispose();
}

void AggregatePeerScanner::recompute() {
    QList<NearbyPeer> all;
    for (const auto &scanner : m_scanners)
        all += scanner->peers().value();
    m_peers.set(dedupePeers(all));
}

QCoro::Task<void> AggregatePeerScanner::start() {
    std::exception_ptr firstFailure;
    bool anyStarted = false;
    for (const auto &scanner : m_scanners) {
        // One failed transport must not stop the others: if the first throws and the second
        // starts, the failure is only logged. With no scanners at all, start() succeeds.
        try {
            co_await scanner->start();
            anyStarted = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyScanner] transport scanner start failed: ") + errorMessage(e);
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (!anyStarted && firstFailure)
        std::rethrow_exception(firstFailure);
}

void AggregatePeerScanner::dispose() {
    m_disposed = true;
    for (std::size_t i = 0; i < m_scanners.size(); ++i) {
        // Unsubscribing first keeps anything a scanner publishes while closing from reaching
        // recompute().
        m_scanners[i]->peers().unsubscribe(m_subscriptions[i]);
        m_scanners[i]->dispose();
    }
    m_subscriptions.clear();
    m_peers.dispose();
}

// For example, A over mpc, B over lan, A over lan gives A (lan, with mpc as fallback), then B.
QList<NearbyPeer> dedupePeers(const QList<NearbyPeer> &peers) {
    // Fingerprints in first-seen order, each with its transports in first-seen order.
    std::vector<std::pair<QString, std::vector<std::pair<QString, NearbyPeer>>>> groups;
    for (const NearbyPeer &peer : peers) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == peer.fingerprint; });
        if (group == groups.end()) {
            groups.push_back({peer.fingerprint, {}});
            group = std::prev(groups.end());
        }
        auto &members = group->second;
        const bool transportSeen =
            std::any_of(members.begin(), members.end(), [&](const auto &m) { return m.first == peer.transportId; });
        // Keeping one peer per transport means a fallback is on a different transport from its
        // primary.
        if (!transportSeen)
            members.push_back({peer.transportId, peer});
    }
    QList<NearbyPeer> out;
    out.reserve(qsizetype(groups.size()));
    for (const auto &group : groups)
        out.append(mergePeerGroup(group.second));
    return out;
}

NearbyPeer mergePeerGroup(const std::vector<std::pair<QString, NearbyPeer>> &group) {
    if (group.empty())
        throw StateError(QStringLiteral("an empty peer group"));
    std::size_t primary = 0;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i].first == QLatin1String("lan")) {
            primary = i;
            break;
        }
    // For the group mpc, lan the primary is index 1 and the other index 0. A third transport's
    // peer is dropped.
    std::optional<std::size_t> other;
    for (std::size_t i = 0; i < group.size() && !other; ++i)
        if (i != primary)
            other = i;
    if (!other)
        return group[primary].second;
    NearbyPeer merged = group[primary].second;
    merged.fallback = std::make_shared<const NearbyPeer>(group[*other].second);
    return merged;
}

// Gives one or two entries; a fallback's own fallback is not followed.
QList<NearbyPeer> planSendAttempts(const NearbyPeer &peer) {
    QList<NearbyPeer> plan{peer};
    if (peer.fallback)
        plan.append(*peer.fallback);
    return plan;
}

} // namespace zd
