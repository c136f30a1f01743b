/*
 * Turns spatial sections into blocks that a format without a canvas can show. planSectionExports
 * reads the block JSON and makes one plan per section worth showing. sectionHeadBlocks and
 * sectionRelationBlocks then build export blocks from a plan alone, asking callbacks for the text
 * of cards. Edges, counts and texts in a plan refer to cards, and a card may be a run of several
 * blocks known by its first member. The wording comes from SectionExportLabels, which the caller
 * picks and passes in.
 */
#include "export/converters/section_export.h"

#include "core/editor/section_connectors.h"
#include "core/editor/section_model.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

namespace {

// Names a card in a link line by joining the texts of its members with spaces, inside curly
// quotes. An id that starts no card run counts as a card with that one member. Both callbacks may
// be empty: the text is then blank and a label stands in for it.
QString edgeShortText(const QHash<QString, const QStringList *> &cards, const QString &memberId,
                      const SectionExportLabels &labels, const std::function<QString(const QString &)> &plainTextOf,
                      const std::function<bool(const QString &)> &isImageBlock) {
    const QStringList *card = cards.value(memberId);
    const QStringList members = card ? *card : QStringList{memberId};
    QStringList texts;
    for (const QString &id : members)
        texts.append(plainTextOf ? plainTextOf(id) : QString());
    QString text = texts.join(QLatin1Char(' '));
    // trimmed() does not count zero-width characters as space, so a card holding nothing else
    // would pass as text and show as an empty pair of quotes.
    text.remove(QChar(0x200B)).remove(QChar(0x200C)).remove(QChar(0x200D)).remove(QChar(0xFEFF));
    // A link is listed on one line, so line breaks inside a card become spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text = text.trimmed();
    // Only the id the edge names is tested for being an image, not the rest of its card. A text of
    // 40 characters stays whole; one of 41 is cut to 40 and gets an ellipsis.
    if (text.isEmpty())
        text = isImageBlock && isImageBlock(memberId) ? labels.imageLabel : labels.untitledCard;
    else if (text.size() > 40)
        text = text.left(40) + QChar(0x2026);
    return QChar(0x201C) + text + QChar(0x201D);
}

} // namespace

// A default-constructed QLocale follows QLocale::setDefault(), or the system locale when none was
// set.
SectionExportLabels SectionExportLabels::fromCurrent() { return forLanguage(QLocale().language()); }

// Each branch must fill every field: the block builders call countSummary and labelledLink without
// testing them, and an empty std::function throws when called. Languages without a branch of their
// own fall through to English.
SectionExportLabels SectionExportLabels::forLanguage(QLocale::Language language) {
    SectionExportLabels l;
    if (language == QLocale::Chinese) {
        l.countSummary = [](int cards, int links) {
            return QStringLiteral("%1 张卡片 · %2 条连线").arg(cards).arg(links);
        };
        l.labelledLink = [](const QString &a, const QString &b, const QString &label) {
            return a + QStringLiteral(" → ") + b + QStringLiteral("：") + label;
        };
        l.referenceMark = QStringLiteral("（引用）");
        l.linksHeading = QStringLiteral("连线：");
        l.imageLabel = QStringLiteral("图片");
        l.untitledCard = QStringLiteral("空白卡片");
        return l;
    }
    // Shared by German and English. Chinese sets its own above because its full-width colon takes
    // no space after it.
    l.labelledLink = [](const QString &a, const QString &b, const QString &label) {
        return a + QStringLiteral(" → ") + b + QStringLiteral(": ") + label;
    };
    if (language == QLocale::German) {
        l.countSummary = [](int cards, int links) {
            // Only exactly 1 takes the singular, so 0 reads "0 Karten"; 1 card and 2 links give "1
            // Karte · 2 Verbindungen".
            return (cards == 1 ? QStringLiteral("1 Karte") : QStringLiteral("%1 Karten").arg(cards)) + QStringLiteral(" · ") +
                   (links == 1 ? QStringLiteral("1 Verbindung") : QStringLiteral("%1 Verbindungen").arg(links));
        };
        l.referenceMark = QStringLiteral("(Verweis)");
        l.linksHeading = QStringLiteral("Verbindungen:");
        l.imageLabel = QStringLiteral("Bild");
        l.untitledCard = QStringLiteral("Karte ohne Titel");
        return l;
    }
    l.countSummary = [](int cards, int links) {
        return (cards == 1 ? QStringLiteral("1 card") : QStringLiteral("%1 cards").arg(cards)) + QStringLiteral(" · ") +
               (links == 1 ? QStringLiteral("1 link") : QStringLiteral("%1 links").arg(links));
    };
    l.referenceMark = QStringLiteral("(reference)");
    l.linksHeading = QStringLiteral("Links:");
    l.imageLabel = QStringLiteral("Image");
    l.untitledCard = QStringLiteral("Untitled card");
    return l;
}

// Each field is tested for its JSON type before it is read, so a malformed section is skipped or
// loses just that field instead of throwing and spoiling the export of the note.
OrderedMap<SectionExportPlan> planSectionExports(const QStringList &rootIds, const Json &blocks) {
    OrderedMap<SectionExportPlan> plans;
    if (!blocks.is_object())
        return plans;
    // Most notes hold no section: then there is nothing to index.
    const auto isSection = [](const Json &block) {
        if (!block.is_object())
            return false;
        const auto type = block.find("type");
        return type != block.end() && type->is_string() && type->get_ref<const std::string &>() == "spatial_section";
    };
    if (std::none_of(blocks.begin(), blocks.end(), isSection))
        return plans;
    QHash<QString, qsizetype> rootIndex; // the first place of each root id
    rootIndex.reserve(rootIds.size());
    for (qsizetype i = 0; i < rootIds.size(); ++i)
        if (!rootIndex.contains(rootIds.at(i)))
            rootIndex.insert(rootIds.at(i), i);
    // The values point into `blocks`, so no JSON is copied; they hold for this call only and must
    // not be stored in a plan.
    QHash<QString, const Json *> blocksById;
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        blocksById.insert(fromStd(it.key()), &it.value());
    for (const QString &sectionId : rootIds) {
        const Json *block = blocksById.value(sectionId);
        if (!block || !block->is_object())
            continue;
        auto type = block->find("type");
        if (type == block->end() || !type->is_string() || type->get<std::string>() != "spatial_section")
            continue;
        auto attrs = block->find("attrs");
        if (attrs == block->end() || !attrs->is_object())
            continue;
        // Members in root order, each once, however the section lists them.
        std::vector<std::pair<qsizetype, QString>> listed;
        QSet<QString> taken;
        // A child counts only if it is also a root block, is not the section itself and was not
        // taken before. With roots s, a, b, c and children c, a, c, x of s, `listed` becomes (3,
        // c), (1, a), and sorting gives a, c.
        if (auto children = attrs->find("children"); children != attrs->end() && children->is_array())
            for (const Json &c : *children)
                if (c.is_string()) {
                    const QString id = fromStd(c.get<std::string>());
                    auto at = rootIndex.constFind(id);
                    if (id != sectionId && at != rootIndex.cend() && !taken.contains(id)) {
                        taken.insert(id);
                        listed.emplace_back(*at, id);
                    }
                }
        std::sort(listed.begin(), listed.end());
        QStringList ordered;
        ordered.reserve(qsizetype(listed.size()));
        for (const auto &entry : listed)
            ordered.append(entry.second);

        SectionExportPlan plan;
        plan.sectionId = sectionId;
        plan.cardRuns = cardRunsFromBlocks(ordered, blocksById);
        const QHash<QString, QString> cardOf = cardOfMember(plan.cardRuns);
        // Edges and link marks are both read from these rewritten attributes, not from `attrs`, so
        // the ids in linkEdgeIds and in plan.edges come from the same source.
        const Json cardAttrs = sectionAttrsWithCardEdges(*attrs, cardOf);
        const QSet<QString> memberSet(ordered.cbegin(), ordered.cend());
        for (const CanvasEdge &edge : sectionEdgesOf(cardAttrs, memberSet))
            plan.edges.append(SectionEdge{edge.id, edge.fromNode, edge.toNode, edge.label, edge.arrowMode});
        // These ids are not checked against plan.edges; the set is only asked about edges that are
        // already listed there.
        if (auto e = cardAttrs.find("edges"); e != cardAttrs.end() && e->is_array())
            for (const Json &edge : *e)
                if (sectionEdgeIsLink(edge) && edge.contains("id") && edge.at("id").is_string())
                    plan.linkEdgeIds.insert(fromStd(edge.at("id").get<std::string>()));
        // Stays unset for a section without members, so a caller placing the connector list after
        // the last member has to allow for that.
        if (!ordered.isEmpty())
            plan.lastMemberId = ordered.last();
        // Trimming makes a title of blanks count as none, both in the test below and in
        // sectionHeadBlocks.
        if (auto t = attrs->find("title"); t != attrs->end() && t->is_string())
            plan.title = fromStd(t->get<std::string>()).trimmed();
        plan.cardCount = int(plan.cardRuns.size());
        // A plan is kept only if it has something to show, so sectionHeadBlocks gives at least one
        // block for each plan returned here.
        if ((plan.title && !plan.title->isEmpty()) || !plan.edges.isEmpty())
            plans.insert(sectionId, std::move(plan));
    }
    return plans;
}

// A title alone gives only the heading, and connectors alone give only the count. The ids are the
// section id plus a fixed suffix, which keeps the added blocks apart from each other and from the
// section.
QList<ExportBlock> sectionHeadBlocks(const SectionExportPlan &plan, const SectionExportLabels &labels) {
    QList<ExportBlock> out;
    if (plan.title && !plan.title->isEmpty()) {
        ExportBlock h;
        h.id = plan.sectionId + QStringLiteral("__title");
        h.type = ExportBlockType::heading;
        h.level = 3;
        h.attrs->operator[]("level") = 3;
        h.run.text = *plan.title;
        out.append(std::move(h));
    }
    if (!plan.edges.isEmpty()) {
        ExportBlock p;
        p.id = plan.sectionId + QStringLiteral("__summary");
        p.type = ExportBlockType::paragraph;
        p.run.text = labels.countSummary(plan.cardCount, int(plan.edges.size()));
        out.append(std::move(p));
    }
    return out;
}

// Returns nothing without edges, so the links heading does not stand over an empty list.
QList<ExportBlock> sectionRelationBlocks(const SectionExportPlan &plan, const SectionExportLabels &labels,
                                         const std::function<QString(const QString &)> &plainTextOf,
                                         const std::function<bool(const QString &)> &isImageBlock) {
    QList<ExportBlock> out;
    if (plan.edges.isEmpty())
        return out;
    ExportBlock heading;
    heading.id = plan.sectionId + QStringLiteral("__relations");
    heading.run.text = labels.linksHeading;
    out.append(std::move(heading));
    // Keyed by first member, the id by which edgeShortText looks a card up. The pointers reach
    // into plan.cardRuns, which must stay unchanged while the map is used.
    QHash<QString, const QStringList *> cards;
    for (const auto &run : plan.cardRuns)
        cards.insert(run.first, &run.second);
    for (const SectionEdge &edge : plan.edges) {
        // The arrow in the text always points right, so a backward edge swaps its ends: from A to
        // B it reads “B” → “A”. Any other mode, or none, keeps the stored order.
        const bool backward = edge.arrowMode == QStringLiteral("backward");
        const QString a = edgeShortText(cards, backward ? edge.to : edge.from, labels, plainTextOf, isImageBlock);
        const QString b = edgeShortText(cards, backward ? edge.from : edge.to, labels, plainTextOf, isImageBlock);
        // A missing label and a blank one are treated alike, so no colon is left hanging at the
        // end of the line.
        const QString label = edge.label.value_or(QString()).trimmed();
        QString line = label.isEmpty() ? a + QStringLiteral(" → ") + b : labels.labelledLink(a, b, label);
        if (plan.linkEdgeIds.contains(edge.id))
            line += QLatin1Char(' ') + labels.referenceMark;
        ExportBlock item;
        item.id = plan.sectionId + QStringLiteral("__edge_") + edge.id;
        item.type = ExportBlockType::listItem;
        item.level = 0;
        item.attrs->operator[]("listType") = "unordered";
        item.attrs->operator[]("indent") = 0;
        item.run.text = line;
        out.append(std::move(item));
    }
    return out;
}

} // namespace zd
