#pragma once
// Usage events of AI calls, kept in memory, and their summary for the settings screen.
#include <QList>
#include <QString>

namespace zd {

struct AiUsageEvent {
    QString usageLabel;
    bool success = false;
    qint64 latencyMs = 0;
    int inputTokens = 0;
    int outputTokens = 0;
};

inline constexpr int kAiUsageEventLimit = 100;

struct AiLabelUsage {
    QString label;
    int count = 0;
    qint64 avgLatencyMs = 0;
};

struct AiUsageSummary {
    int total = 0;
    int successes = 0;
    int failures = 0;
    qint64 avgLatencyMs = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    QList<AiLabelUsage> byLabel;

    static AiUsageSummary fromEvents(const QList<AiUsageEvent> &events);
};

} // namespace zd
