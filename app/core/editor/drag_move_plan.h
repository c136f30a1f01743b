#pragma once
// What a block drop between blocks really does once sections are taken into account. Before
// the drop indicator is placed, and once more at the drop, the plan says which blocks move (an
// image with its caption, a section header with its members) and where they go (never between
// an image and its caption, never into a section's run unless meant for that section). At the
// drop, the moves that need section knowledge are made here: a free card leaving its board,
// and members of a column section moved to another column, reordered in it or taken out of it.
// Anything else is left to the block move engine.
#include "core/editor/block_drag_controller.h"
#include "core/editor/card_extraction.h"
#include "core/editor/section_columns.h"
#include "core/editor/section_model.h"

#include "folivane/model/document_node.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zd {

using folivane::DocumentNodePtr;
class RichDocEditorState;

// What drops read of the laid-out editor: rectangles in global coordinates, the pointer of the
// running drag and the free boards. Every answer is none while nothing is laid out.
class DropGeometry {
public:
    virtual ~DropGeometry() = default;
    virtual std::optional<QRectF> nodeGlobalRect(const QString &nodeId) const = 0;
    // The block under a global point; in a column section shown as a row, the member of the
    // column nearest the point.
    virtual std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) const = 0;
    // The global y of the pointer of the running drag.
    virtual std::optional<double> pointerY() const = 0;
    // The width the document was last laid out at.
    virtual double lastLayoutWidth() const = 0;
    // Whether the section is shown as a row of columns (or a board) now.
    virtual bool isGroupedSection(const QString &headerId) const = 0;
    // The box a card `w` wide would take on the first free board (other than `excluded`) under
    // the global point, with its section: the point moved back by `grab` (storage units) and by
    // `displayOffset` (display units).
    virtual std::optional<std::pair<FreeCardBox, QString>>
    freeSectionDropBoxAt(QPointF globalPoint, const std::optional<QString> &excluded, QPointF grab,
                         QPointF displayOffset, double w) const = 0;
    // Whether free boards are laid out at all (they are not in every layout).
    virtual bool showsFreeBoards() const = 0;
};

class DragMoves {
public:
    DragMoves(RichDocEditorState &state, const std::optional<CardDragOut> &cardDragOut, const DropGeometry &geometry)
        : m_state(state), m_cardDragOut(cardDragOut), m_geometry(geometry) {}

    // The plan for dropping `ids` before document index `target`; none: as they are. Changes nothing.
    std::optional<DragMovePlan> adjustDragMove(const QStringList &ids, int target) const;
    // True when the drop was carried out here.
    bool commitDragMove(const QStringList &ids, int target);

    // The move kept inside a section's run, or widened to whole runs; none without sections.
    std::optional<DragMovePlan> sectionAwareMove(const QStringList &ids, int target) const;
    // The column section every id is a member of; none for a mix, a free section or no section.
    std::optional<QString> columnsSectionOf(const QStringList &ids) const;
    // A target outside the column section's run: the move leaves the section; none for a move
    // within it (directly after the section counts as within while the pointer is over its row).
    std::optional<DragMovePlan> columnsExitTarget(const QString &headerId, const QStringList &ids, int target) const;
    bool commitColumnsMemberMove(const QString &headerId, const QStringList &ids, int target);
    void moveMembersOutOfColumns(const QString &headerId, const QStringList &ids, const std::optional<QString> &before);
    // The union of the members' global rectangles; none for anything but a header, or unlaid out.
    std::optional<QRectF> sectionRowGlobalRect(const QString &headerId) const;

    // The member's stored column held to the section's columns.
    int columnOfMember(const QString &memberId, int count) const;
    static int columnCountOf(const DocumentNodePtr &header);
    // The header's attributes to rewrite: a copy, or a fresh column layout when not a map.
    static Json sectionAttrsToRewrite(const DocumentNodePtr &header);

private:
    // The document's order and its sections' listed children, read once per question.
    struct Sections {
        QStringList order;
        SectionChildren children;
    };
    std::optional<Sections> sectionsNow() const;
    std::optional<QString> columnsSectionOf(const QStringList &ids, const Sections &sections) const;
    std::optional<DragMovePlan> sectionAwareMove(const QStringList &ids, int target, const Sections &sections) const;
    std::optional<DragMovePlan> columnsExitTarget(const QString &headerId, const QStringList &ids, int target,
                                                  Sections sections) const;

    RichDocEditorState &m_state;
    const std::optional<CardDragOut> &m_cardDragOut;
    const DropGeometry &m_geometry;
};

} // namespace zd
