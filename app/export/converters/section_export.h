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

// A connector between two cards of a section, as the export lists it.
struct SectionEdge {
    QString id;
    QString from;
    QString to;
    std::optional<QString> label;
    std::optional<QString> arrowMode;
    bool operator==(const SectionEdge &) const = default;
};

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
