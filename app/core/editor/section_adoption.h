#pragma once
// Keeping sections whole while the user edits: membership lives in the header's children list,
// so a block made inside a section (Enter after a member, a paste between members) joins it
// here, taking its neighbour's column or a place on the free board; a removed card leader hands
// its box, style and connectors to the next line of its card; a block taken out and put back
// in one edit gets its member record back; a leader replaced by a block with a new id passes
// its record on. Runs at the end of every editor transaction; adds nothing while an undo or
// redo is being put back.
#include "core/editor/section_membership.h"

#include "folivane/editor/edit_pipeline.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

class RichDocEditorState;

struct SectionAdoptionPlan {
    std::vector<std::pair<QString, FreeCardBox>> cardBoxes;
    std::vector<std::pair<QString, QStringList>> sectionChildren;
    std::vector<std::pair<QString, int>> memberColumns;
    QSet<QString> deletedIds;
    QStringList followerIds;
    QHash<QString, QVariant> styleOverrides; // JSON maps (jsonVariant)
};

class SectionAdoption {
public:
    explicit SectionAdoption(RichDocEditorState &state) : m_state(state) {}
    SectionAdoption(const SectionAdoption &) = delete;
    SectionAdoption &operator=(const SectionAdoption &) = delete;

    // Boxes waiting for blocks about to be inserted, taken when the block joins a free section.
    QHash<QString, FreeCardBox> pendingCardBoxes;
    // Records to carry onto a block about to become a card (a replaced leader's, by new id).
    QHash<QString, QVariant> carriedCardSpatial; // JSON maps (jsonVariant)
    // The card style ("color", "frame", "shape") last picked in each section, by header id.
    QHash<QString, QVariant> rememberedCardStyles; // JSON maps (jsonVariant)

    using RemovedNodes = std::vector<std::pair<QString, DocumentNodePtr>>;
    folivane::EditRequests handOverRemovedCards(const RemovedNodes &removed) const;
    folivane::EditRequests restoreDroppedCardSpatial(const RemovedNodes &reinserted) const;
    void onSectionCardReplaced(const QString &newId, const DocumentNodePtr &removed);
    // Takes the carried entry out; its non-null "color", "frame" and "shape".
    Json carriedCardStyle(const QString &id);
    std::optional<SectionAdoptionPlan> planSectionAdoption(const QSet<QString> &inserted);
    folivane::EditRequests sectionAdoptionRequests(const QSet<QString> &inserted);
    // The section's connectors moved from one card id to another; empty when none names it.
    folivane::EditRequests remapCardEdgeRequests(const QString &oldId, const QString &newId) const;

private:
    RichDocEditorState &m_state;
};

// The editor's reaction that runs the steps above at the end of every transaction.
class SectionAdoptionReaction final : public folivane::EditReaction {
public:
    explicit SectionAdoptionReaction(RichDocEditorState &state) : m_state(state) {}
    void modifyContent(folivane::EditContext &context, folivane::RequestDispatcher &dispatcher,
                       const folivane::EditEvents &changeList) override;

private:
    RichDocEditorState &m_state;
};

} // namespace zd
