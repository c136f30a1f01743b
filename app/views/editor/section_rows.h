#pragma once
// The rows the document layout shows for sections: a column section's members side by side,
// each in the column its card's head names; a free section's members as a region of cards at
// their boxes. On a narrow screen column sections stack and free sections show an overview.
#include "views/editor/free_layout_board.h"

#include "folivane/view/single_column_document_layout.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace folivane {
class MutableDocument;
}

namespace zd {

// Below this layout width column sections show one block under another.
inline constexpr double kNarrowSectionWidth = 600;
// Column sections are laid out with at most this many columns, whatever is stored.
inline constexpr int kMaxLaidOutColumns = 3;
// The width of a free card's grip beside the board, in both target sizes.
inline constexpr double kFreeGripWidth = 24;
inline constexpr double kFreeGripWidthLarge = 32;

// Members to columns: each goes, in order, to the column named by the integer "column" of its
// record (0 when absent or not an integer), clamped into 0..count-1; a count below 1 counts as 1.
std::vector<QStringList> groupMembersIntoColumns(const QStringList &members, int columnCount,
                                                 const std::function<QVariant(const QString &)> &recordOf);

// The columns a section is laid out with: its stored count (2 unless an integer of at least 1)
// held to 1..3 and to no more than it has members. The stored value is never changed.
int laidOutColumnCount(const Json &sectionAttrs, qsizetype memberCount);

// The widest right edge of the boxes (each left edge counted as at least 0, each width as at
// least 160), never less than 320.
double freeSectionContentWidth(const FreeBoxMap &boxes);

// Room left of the cards for their grips at full width: 40 less the smallest finite x (taken as at
// least 0), between 0 and 40; 0 without any finite x.
double legacyGripPad(const FreeBoxMap &boxes);

// What the editor keeps from the last resolution of the rows.
struct SectionRowState {
    QHash<QString, CardRuns> sectionCardRuns;
    QSet<QString> freeSectionMembers;
    QSet<QString> groupedSections;
    QSet<QString> narrowSections;
    // Narrow sections shown full size instead of as an overview.
    QSet<QString> detailSections;
    double lastLayoutWidth = std::numeric_limits<double>::infinity();
    QString narrowSignature;
    int narrowGeneration = 0;
};

struct SectionRowContext {
    bool sectionsEnabled = true;
    QString paperColorHex;
    // The node holding the caret; empty for none.
    std::function<QString()> caretNodeId;
    std::function<bool(const QString &nodeId)> isImageNode;
    std::function<bool(const QString &imageNodeId)> imageHasCaption;
    std::function<void(const QString &sectionId, bool hovering)> onSectionHover;
    // The card holding the caret in a free section grew from one stored height to another.
    std::function<void(const QString &sectionId, const QString &cardId, double oldHeight, double newHeight)> onCardGrew;
    // Whether a free section shows its chrome (the pointer is over it or it is active).
    std::function<bool(const QString &sectionId)> sectionRevealed;
    // Whether the block drag under way would drop into the section.
    std::function<bool(const QString &sectionId)> isDropTarget;
    // The editor's font size; the line offered under an image card to add its caption.
    double fontSize = 18;
    // The editor's font family; none: the application's font.
    std::optional<QString> fontFamily;
    QString captionPlaceholder;
    // The hint shown under an overview; empty: none.
    QString overviewHint;
    // Whether a free section waits for its cards' measured heights, and where they go.
    std::function<bool(const QString &sectionId)> wantsHeights;
    std::function<void(const QString &sectionId, const QHash<QString, double> &heights)> onHeightsMeasured;
};

// One row group per section that has members to show among `nodeIds` (in that order). With a
// state, the state is brought up to date.
std::vector<folivane::LayoutRowGroup> resolveRowGroups(const folivane::MutableDocument &document,
                                                       const QStringList &nodeIds, double width,
                                                       const SectionRowContext &context = {},
                                                       SectionRowState *state = nullptr);

// The image card whose caption line (under a card holding the caret) lies at the document offset.
std::optional<QString> captionSlotAt(const folivane::SingleColumnDocumentLayout &layout, QPointF documentOffset);

// The board's cards as canvas nodes, relative to its region, for the connector painter and its
// hit tests.
QHash<QString, CanvasNode> freeBoardCanvasNodes(const FreeLayoutSpec &board, const folivane::FreeRegionGeometry &g);

// The narrow-mode record of a section: an overview unless it is shown in detail.
FreeNarrowSpec narrowSpecFor(const QString &sectionId, const SectionRowState *state);

} // namespace zd
