#pragma once
// The rings layout of the knowledge graph: every note on a ring given by its creation time
// (oldest in the centre), the notes of one link community sharing an angular sector.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zd {

enum class RingGranularity { week, month, year };

struct RingGuide {
    double radius = 0;
    QDateTime start;
};

struct RingsLayout {
    QHash<QString, QPointF> positions;
    QList<RingGuide> guides; // innermost first
    RingGranularity granularity = RingGranularity::week;
};

using IdPairs = QList<std::pair<QString, QString>>;

// One level of modularity-gain local moving; numbers by community size, largest first.
QHash<QString, int> detectCommunities(const QStringList &ids, const IdPairs &pairs);
RingGranularity chooseRingGranularity(qint64 startMs, qint64 endMs);
int ringIndex(qint64 startMs, qint64 timeMs, RingGranularity granularity);
QDateTime ringStart(qint64 startMs, int ring, RingGranularity granularity);
RingsLayout ringsLayout(QPointF centre, const QHash<QString, std::optional<qint64>> &times, const IdPairs &pairs,
                        const QStringList &ids, double innerRadius, double outerRadius);
// The date pattern of a ring label in the given language ("y", "yMMM" or "MMMd" as that
// language writes them).
QString ringLabel(const QDateTime &start, RingGranularity granularity, const QString &languageCode);

} // namespace zd
