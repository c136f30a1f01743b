#pragma once
// Spatial sections (free and column layouts) have no counterpart in flowing formats: where a
// section starts, the export gets its title as a heading and a count of cards and links; after
// its last member, a list of its connectors.
#include "export/models/export_document.h"
#include "utils/json_util.h"
#include "utils/ordered_map.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// A connector between two members of a section, as stored in its "edges" list.
struct SectionEdge {
    QString id;
    QString from;
    QString to;
    std::optional<QString> label;
    std::optional<QString> arrowMode;
    bool operator==(const SectionEdge &) const = default;
};

// A connector map read as an edge: "id", "from" and "to" non-empty texts, "label" and
// "arrow_mode" texts when present; none otherwise.
std::optional<SectionEdge> parseExportSectionEdge(const Json &value);
// The "edges" list with ends moved to their cards' first members: connectors within one card
// go, of several between the same two cards only the first stays (a link when any was).
Json normalizeExportSectionEdgesToCards(const Json &edges, const QHash<QString, QString> &cardOfMember);
// The section's connectors between different members of `ends`, the first of each id.
QList<SectionEdge> exportSectionEdgesOf(const Json &sectionAttrs, const QSet<QString> &ends);

struct SectionExportPlan {
    std::vector<std::pair<QString, QStringList>> cardRuns; // first member -> members of that card
    QString sectionId;
    std::optional<QString> title;
    int cardCount = 0;
    QList<SectionEdge> edges;
    QSet<QString> linkEdgeIds;
    std::optional<QString> lastMemberId;
};

struct SectionExportLabels {
    std::function<QString(int cards, int links)> countSummary;
    std::function<QString(const QString &from, const QString &to, const QString &label)> labelledLink;
    QString referenceMark;
    QString linksHeading;
    QString imageLabel;
    QString untitledCard;

    // The texts of the current interface language (English for French and others).
    static SectionExportLabels fromCurrent();
    static SectionExportLabels forLanguage(QLocale::Language language);
};

// Plans of the sections among the root blocks worth summarising (a title or a connector).
OrderedMap<SectionExportPlan> planSectionExports(const QStringList &rootIds, const Json &blocks);
// The heading and count paragraph put where the section block stands.
QList<ExportBlock> sectionHeadBlocks(const SectionExportPlan &plan, const SectionExportLabels &labels);
// The links paragraph and one item per connector, put after the section's last member.
QList<ExportBlock> sectionRelationBlocks(const SectionExportPlan &plan, const SectionExportLabels &labels,
                                         const std::function<QString(const QString &blockId)> &plainTextOf,
                                         const std::function<bool(const QString &blockId)> &isImageBlock);

} // namespace zd
