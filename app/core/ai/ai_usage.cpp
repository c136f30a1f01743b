/*
 * Folds AI call events into totals, a mean latency and one row per label, counting tokens of
 * failed calls too but taking latency from successful ones alone.
 */
#include "core/ai/ai_usage.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
qint64 roundedMean(qint64 sum, int count) {
    // No successes gives 0 instead of a division by zero; 250 ms over 3 calls gives 83.
    return count == 0 ? 0 : qint64(std::llround(double(sum) / double(count)));
}
} // namespace

AiUsageSummary AiUsageSummary::fromEvents(const QList<AiUsageEvent> &events) {
    AiUsageSummary s;
    s.total = int(events.size());
    qint64 latencySum = 0;
    struct Group {
        QString label;
        int count = 0;
        int successes = 0;
        qint64 latency = 0;
    };
    QList<Group> groups;
    for (const AiUsageEvent &e : events) {
        if (e.success) {
            ++s.successes;
            latencySum += e.latencyMs;
        }
        s.inputTokens += e.inputTokens;
        s.outputTokens += e.outputTokens;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.label == e.usageLabel; });
        if (it == groups.end()) {
            groups.append(Group{e.usageLabel});
            // Appending may reallocate the list, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        ++it->count;
        if (e.success) {
            ++it->successes;
            it->latency += e.latencyMs;
        }
    }
    s.failures = s.total - s.successes;
    s.avgLatencyMs = roundedMean(latencySum, s.successes);
    // Stable, so labels with equal counts keep the order of their first events.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.count > b.count; });
    for (const Group &g : groups)
        s.byLabel.append(AiLabelUsage{g.label, g.count, roundedMean(g.latency, g.successes)});
    return s;
}

} // namespace zd
