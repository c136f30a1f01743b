#pragma once
// Section edits of the open document: the selected blocks made into a column section or a free
// board of cards, and a section dissolved back into plain blocks. Each edit is one undo step (a
// snapshot taken before its requests, none while an undo or redo is put back) and ends with the
// common epilogue: the document marked changed, the view rebuilt and the draft written at once.
// The state owns it; the view lends it block rectangles and the layout width.
#include "core/editor/section_adoption.h"
#include "core/editor/section_keyboard_moves.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_settle.h"

#include "folivane/editor/edit_pipeline.h"

#include <QHash>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class RichDocEditorState;

class SectionEdits {
public:
    explicit SectionEdits(RichDocEditorState &state) : m_state(state) {}
    SectionEdits(const SectionEdits &) = delete;
    SectionEdits &operator=(const SectionEdits &) = delete;

    // What the view and the pane lend; each is optional.
    struct Hooks {
        // The sections setting; without it sections count as on (the setting's default).
        std::function<bool()> sectionsEnabled;
        // A block's laid-out rectangle in document coordinates; none while it is not laid out.
        std::function<std::optional<QRectF>(const QString &)> blockRect;
        // The width the document layout last laid out at; none before the first layout.
        std::function<std::optional<double>()> layoutWidth;
        // A section was made (the pane may tell, once, that other devices need a new version).
        std::function<void()> layoutFeatureUsed;
        // A keyboard move that cannot move tells the user why.
        std::function<void(BlockMoveNotice)> moveNotice;
        // Whether the block's card is shown on a free board (not as stacked blocks).
        std::function<bool(const QString &)> shownAsFreeRegion;
    };
    Hooks hooks;

    // Settle data of sections that just got first card boxes, by header id.
    struct PendingSettle {
        qint64 atMs = 0;
        FreeSettle settle;
    };
    QHash<QString, PendingSettle> pendingSettles;

    // Blocks joining sections as they are inserted, and cards handed over as leaders go.
    SectionAdoption &adoption() { return m_adoption; }

    // ---- queries
    std::optional<SectionMembership> membership() const;
    bool sectionsEnabled() const;
    // The selected blocks that can go into a new section: at least two, none a header, an
    // opaque block, a member of a section or a blank line; empty otherwise.
    QStringList sectionCandidateIds() const;
    bool canMakeFreeSection() const;
    // Laid-out rectangles of those ids that are laid out.
    QHash<QString, QRectF> memberRectsInDoc(const QStringList &ids) const;
    // Whether block `b` continues the unit ending with `p`, over the given list.
    std::function<bool(const QString &, const QString &)> sectionUnitSameRun(const QStringList &ids) const;
    std::vector<QStringList> balancedColumnsFor(const QStringList &ids, int count) const;
    QSet<QString> captionsFollowingImageIn(const QStringList &ids) const;
    std::optional<std::vector<std::pair<QString, QStringList>>> freeCardGroupsFor(const QStringList &ids,
                                                                                 const QSet<QString> &captions) const;
    static bool reflowsWhenNarrowed(const DocumentNodePtr &node);
    // First boxes for the card heads, and the settle that can lay them out again.
    std::pair<FreeBoxMap, FreeSettle>
    initialFreeBoxesFor(const QStringList &heads, const QSet<QString> &captions,
                        const std::vector<std::pair<QString, QStringList>> &followersOf = {}, bool row = false) const;

    // ---- edits
    bool makeSection(int columnCount);
    bool makeFreeSection();
    void dissolveSection(const QString &headerId);
    bool dissolveCurrentSection();
    void parkSelectionOffSectionHeader(const QString &headerId, const QStringList &members);

    // ---- shared by every section edit
    // An undo snapshot with the reason, except while a snapshot is being put back.
    void pushSectionSnapshot(const QString &reason);
    bool restoring() const;
    void execute(const folivane::EditRequests &requests);
    void afterSectionEdit(const QString &reason);
    // Delete requests for the blank plain paragraphs between the first and last id that belong
    // to no section.
    folivane::EditRequests deleteBlankLinesAmong(const QStringList &ids) const;

private:
    // The blocks a new section would take, with the document index of the first; none while
    // sections are off or fewer than two blocks are selected.
    struct MakeTarget {
        QStringList candidates;
        int at = 0;
    };
    std::optional<MakeTarget> makeTarget() const;
    DocumentNodePtr newHeader(const Json &attrs) const;
    RichDocEditorState &m_state;
    SectionAdoption m_adoption{m_state};
};

} // namespace zd
