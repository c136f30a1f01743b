/*
 * Turns taps, double taps and menu choices on the empty parts of a free section into focusing it,
 * making a card at the spot or running a section command. Hit testing yields a section id and a
 * point in stored coordinates, which createSectionCardAt needs; the double tap and the menu share
 * that method. The menu's answer arrives later as a string, and the card is made before a paste or
 * insert fills it. View, focus and menu are reached through hooks that may be unset. Delayed work
 * tests a weak pointer to m_alive before it touches the object.
 */
#include "views/editor/section_empty_area.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/insert/insert_menu.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/free_card_mover.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/section_commands.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <algorithm>

namespace zd {

using namespace folivane;

namespace {

constexpr char32_t kNewCardIcon = 0xE145;
constexpr char32_t kInsertIcon = 0xE1D1;
constexpr char32_t kPasteIcon = 0xE14F;
// A new card's box starts this far up and left of the spot, this wide.
constexpr double kNewCardInset = 10;
constexpr double kNewCardWidth = 320;

} // namespace

// Built on the first call and kept from then on. The items follow the order of kInsertMenuItems,
// not that of the id list, so reordering the ids changes nothing.
const std::vector<InsertMenuItem> &sectionInsertItems() {
    static const std::vector<InsertMenuItem> items = [] {
        static const QStringList kept{"image", "hr", "table", "fenceCode", "quote", "fold", "attach", "math", "diagram"};
        std::vector<InsertMenuItem> out;
        for (const InsertMenuItem &item : kInsertMenuItems())
            if (kept.contains(item.id))
                out.push_back(item);
        return out;
    }();
    return items;
}

// Gives nothing without a view, with sections switched off, or outside the free regions. A missing
// sectionsEnabled hook counts as switched on.
std::optional<FreeSectionSpot> SectionEmptyArea::freeSectionEmptyAt(QPointF documentOffset) const {
    FolivaneView *view = m_hooks.view ? m_hooks.view() : nullptr;
    if (!view || (m_hooks.sectionsEnabled && !m_hooks.sectionsEnabled()))
        return std::nullopt;
    const SingleColumnDocumentLayout &layout = view->documentLayout();
    for (const LayoutRowGroup &group : layout.rowGroups()) {
        if (!group.freeRegion)
            continue;
        const auto geometry = layout.freeRegionGeometry(group.id);
        if (!geometry)
            continue;
        const FreeRegionView region(*geometry);
        if (!region.contains(documentOffset))
            continue;
        // The first region that holds the point decides: a card or handle there ends the search
        // instead of moving on to another region.
        for (const QRectF &card : geometry->cardRects)
            if (card.contains(documentOffset))
                return std::nullopt;
        // Tested apart from the card boxes, so a point outside a card that still belongs to one of
        // its handles does not count as empty.
        if (FreeCardMover::gripAt(*view, documentOffset) || FreeCardMover::portAt(*view, documentOffset) ||
            FreeCardMover::resizeHandleAt(*view, documentOffset))
            return std::nullopt;
        // The point leaves in the region's stored coordinates, the ones a new card's box is built
        // from.
        return FreeSectionSpot{group.id, region.toStorage(documentOffset)};
    }
    return std::nullopt;
}

// Accepts the header of any section, not just a free one, and does not ask whether sections are
// enabled. With the header's top at 200, a y from 196 to 204 counts and 205 does not.
std::optional<QString> SectionEmptyArea::sectionHeaderAt(QPointF documentOffset) const {
    FolivaneView *view = m_hooks.view ? m_hooks.view() : nullptr;
    if (!view)
        return std::nullopt;
    const QString id = view->documentLayout().nodeIdAtOffset(documentOffset);
    const auto rect = id.isEmpty() ? std::nullopt : view->documentLayout().componentRect(id);
    // The header has no height: only a tap on its own line counts, not one anywhere below it.
    if (!rect || std::abs(documentOffset.y() - rect->top()) > 4 || !isSectionHeader(m_state.tryGetNodeById(id)))
        return std::nullopt;
    return id;
}

// Sends a request just when something is selected, so a repeated call adds no further edit.
void SectionEmptyArea::clearSelection() {
    if (auto *composer = m_state.composer(); composer && composer->selection() && m_state.editor())
        m_state.editor()->execute(std::make_shared<ClearSelectionRequest>());
}

// Tries the empty board area first and the header line second. True means the tap is taken, even
// if focusing the section is finished a moment later.
bool SectionEmptyArea::handleTap(QPointF documentOffset) {
    std::optional<QString> section;
    if (const auto spot = freeSectionEmptyAt(documentOffset))
        section = spot->sectionId;
    else
        section = sectionHeaderAt(documentOffset);
    if (!section)
        return false;
    clearSelection();
    if (m_hooks.focusSection)
        m_hooks.focusSection(section);
    // With the focus already here no caret is about to return, so one round is enough. Without a
    // hasFocus hook the second round is queued each time.
    if (m_hooks.hasFocus && m_hooks.hasFocus())
        return true;
    // Gaining the focus may put a caret back: the section is focused again once it came.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(m_alive), section] {
        // This object may be gone by the time the timer fires, so the weak pointer is tested
        // before any member is read.
        if (alive.expired() || (m_hooks.mounted && !m_hooks.mounted()))
            return;
        clearSelection();
        if (m_hooks.focusSection)
            m_hooks.focusSection(section);
    });
    return true;
}

// Also false when the spot was empty but no card could be made, so the double tap can go on to
// other handling.
bool SectionEmptyArea::handleDoubleTap(QPointF documentOffset) {
    const auto spot = freeSectionEmptyAt(documentOffset);
    return spot && createSectionCardAt(spot->sectionId, spot->point).has_value();
}

// Inserts an empty paragraph after the section's last member and puts the caret in it, then
// repairs its membership if needed and applies the section's remembered card style last. Returns
// the new id, or nothing when there is no document or editor, the header is not that of a free
// section, or the section has no members.
std::optional<QString> SectionEmptyArea::createSectionCardAt(const QString &headerId, QPointF point) {
    const MutableDocument *document = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = document ? document->getNodeById(headerId) : nullptr;
    if (!document || !m_state.editor() || !isFreeSectionHeader(header))
        return std::nullopt;
    // The new node is inserted after an existing one, so a section without members offers no place
    // for it.
    const QStringList members = SectionMembership(*document).sectionMembers(header);
    if (members.isEmpty())
        return std::nullopt;
    QString anchor = members.back();
    // A card never goes between an image and its caption.
    if (const auto next = document->getNodeAt(document->getNodeIndexById(anchor) + 1);
        next && nodeAs<ParagraphNode>(next) &&
        next->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("image_caption"))
        anchor = next->id();
    SectionEdits &edits = m_state.sections();
    // The id is made up front because the box has to be filed under it before the node exists.
    const QString id = m_state.ids().nid();
    auto &pending = edits.adoption().pendingCardBoxes;
    // The corner is held at zero or above: a point at (200, 6) gives a box at (190, 0), not (190,
    // -4).
    const FreeCardBox box(std::max(0.0, point.x() - kNewCardInset), std::max(0.0, point.y() - kNewCardInset), kNewCardWidth, 0);
    pending.insert(id, box);
    // Pushed ahead of the first edit; up to three follow, for the insert, the membership and the
    // style.
    edits.pushSectionSnapshot(QStringLiteral("newSectionCard"));
    // The order within the call matters: the caret names a node that the insert has to create
    // first.
    edits.execute({std::make_shared<InsertNodeAfterNodeRequest>(anchor, std::make_shared<ParagraphNode>(id, AttributedText())),
                   std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))),
                                                            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    // The box was filed for the insert alone and is taken out again, whether or not a card came of
    // it.
    pending.remove(id);
    DocumentNodePtr card = m_state.tryGetNodeById(id);
    // After a caption the section does not list, the card has no member beside it to join by:
    // it is made a member here rather than left outside the board it was made on.
    if (card && SectionMembership(*document).sectionHeaderIdFor(id) != headerId) {
        // The header is fetched from the document again, because edits replace nodes and the
        // pointer from the start may be out of date.
        QStringList joined = SectionMembership(*document).sectionMembers(document->getNodeById(headerId));
        joined << id;
        // Both replacements go in one call, so the header's list and the card's box change
        // together.
        edits.execute({std::make_shared<ReplaceNodeRequest>(headerId, withSectionChildren(document->getNodeById(headerId), joined)),
                       std::make_shared<ReplaceNodeRequest>(id, withSectionSpatialPatch(card, box.toSpatialPatch()))});
        // The replacement put another node in place; patching the style onto the old one would
        // drop the box just written.
        card = m_state.tryGetNodeById(id);
    }
    // A section with no remembered style, or an empty one, needs no further edit.
    const Json *style = variantJson(edits.adoption().rememberedCardStyles.value(headerId));
    if (card && style && style->is_object() && !style->empty())
        edits.execute({std::make_shared<ReplaceNodeRequest>(id, withSectionSpatialPatch(card, *style))});
    // Runs once all edits are in, and also when the insert left no card.
    edits.afterSectionEdit(QStringLiteral("newSectionCard"));
    if (m_hooks.ensureFocus)
        m_hooks.ensureFocus();
    return card ? std::optional<QString>(id) : std::nullopt;
}

// Builds the entries from the header's current attributes and returns; the choice is dealt with in
// the callback. The point is in stored coordinates and places a new card, while the global
// position places the menu and goes along with section commands.
void SectionEmptyArea::showMenu(const QString &headerId, QPointF point, QPoint global) {
    const DocumentNodePtr header = m_state.tryGetNodeById(headerId);
    if (!isFreeSectionHeader(header) || !m_hooks.menuContext || (m_hooks.mounted && !m_hooks.mounted()))
        return;
    if (m_hooks.focusSection)
        m_hooks.focusSection(headerId);
    const Json attrs = sectionAttrsOfNode(header);
    const auto &t = S::current();
    // Read when the menu opens, so an empty clipboard at that moment leaves the paste entry out.
    const bool canPaste = m_hooks.clipboardText && !m_hooks.clipboardText().isEmpty();
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry newCard = FrostedMenuEntry::item(t.section_empty_new_card(), QStringLiteral("new"));
    newCard.icon = kNewCardIcon;
    entries.push_back(newCard);
    const InsertMenuActions *actions = m_hooks.insertActions ? m_hooks.insertActions() : nullptr;
    FrostedMenuEntry insert;
    insert.label = t.section_empty_insert();
    insert.icon = kInsertIcon;
    insert.submenuWidth = kSectionMenuWidth;
    // An item without an action is skipped, so the submenu lists just what can be run now.
    if (actions)
        for (const InsertMenuItem &item : sectionInsertItems())
            if (actions->forId(item.id)) {
                // The callback cuts this 7-character prefix off again to get the item's id; change
                // both together.
                FrostedMenuEntry e = FrostedMenuEntry::item(item.label ? item.label() : item.id, QStringLiteral("insert:") + item.id);
                e.icon = item.icon;
                insert.children.push_back(std::move(e));
            }
    // A submenu with nothing to insert is not offered.
    if (!insert.children.empty())
        entries.push_back(std::move(insert));
    if (canPaste) {
        FrostedMenuEntry paste = FrostedMenuEntry::item(t.section_empty_paste(), QStringLiteral("paste"));
        paste.icon = kPasteIcon;
        entries.push_back(paste);
    }
    entries.push_back(FrostedMenuEntry::separator());
    if (const auto title = attrs.find("title"); title != attrs.end() && title->is_string()) {
        // A title made of blanks alone is trimmed to nothing and gets no heading.
        const QString text = QString::fromStdString(title->get<std::string>()).trimmed();
        if (!text.isEmpty()) {
            FrostedMenuEntry label;
            label.label = text;
            label.isHeader = true;
            entries.push_back(std::move(label));
        }
    }
    SectionCommandMenu menu;
    // The prefix lets the callback tell section commands from the entries that make a card.
    menu.valueOf = [](SectionMenuAction action) { return QVariant(QStringLiteral("sec:") + sectionMenuActionName(action)); };
    menu.isFree = true;
    // Same rule as in the hit test: without the hook, sections count as enabled.
    menu.freeLayoutEnabled = !m_hooks.sectionsEnabled || m_hooks.sectionsEnabled();
    menu.columnCount = sectionColumnCount(attrs);
    // A look that is missing, not a string or not one of the known names is shown as quiet.
    const auto look = attrs.find("appearance");
    const std::string lookName = look != attrs.end() && look->is_string() ? look->get<std::string>() : std::string();
    menu.appearance = lookName == "paper" ? SpatialAppearance::paper
                      : lookName == "board" ? SpatialAppearance::board
                                            : SpatialAppearance::quiet;
    for (FrostedMenuEntry &e : buildSectionCommandEntries(menu))
        entries.push_back(std::move(e));
    // Sets one width for the entries and their direct children, replacing whatever width they came
    // with.
    for (FrostedMenuEntry &e : entries) {
        e.submenuWidth = kSectionMenuWidth;
        for (FrostedMenuEntry &c : e.children)
            c.submenuWidth = kSectionMenuWidth;
    }
    FrostedMenuOptions options;
    options.globalPosition = global;
    options.width = kSectionMenuWidth;
    const QColor paper = m_hooks.paper ? m_hooks.paper() : QColor(Qt::white);
    // The callback may run after this object is gone, so it captures a weak pointer beside `this`
    // and tests that first.
    openFrostedMenu(m_hooks.menuContext, std::move(entries), getHighContrastInkColor(paper), paper, options,
                    [this, alive = std::weak_ptr<bool>(m_alive), headerId, point, global](std::optional<QVariant> chosen) {
                        if (alive.expired() || !chosen || (m_hooks.mounted && !m_hooks.mounted()))
                            return;
                        const QString value = chosen->toString();
                        if (value.startsWith(QLatin1String("sec:"))) {
                            // Section commands end here, before any card is made. The 4 characters
                            // of "sec:" are cut off, and a name that matches no action does
                            // nothing.
                            if (const auto action = sectionMenuActionNamed(value.mid(4)); action && m_hooks.runCommand)
                                m_hooks.runCommand(headerId, *action, QPointF(global));
                            return;
                        }
                        // The values left all start with a new card. Paste and insert are given no
                        // target, so they go ahead just when the card exists and has been given
                        // the caret.
                        const auto card = createSectionCardAt(headerId, point);
                        if (!card)
                            return;
                        const bool filling = value == QLatin1String("paste") || value.startsWith(QLatin1String("insert:"));
                        // Armed before the content arrives, because the calls below do not pass
                        // the card's id on. A plain new card is not armed.
                        if (filling && m_hooks.armSlot)
                            m_hooks.armSlot(headerId, *card);
                        if (value == QLatin1String("paste") && m_hooks.paste)
                            m_hooks.paste();
                        else if (value.startsWith(QLatin1String("insert:"))) {
                            // The actions are asked for again, so no pointer to them is held while
                            // the menu is open.
                            const InsertMenuActions *actions = m_hooks.insertActions ? m_hooks.insertActions() : nullptr;
                            if (const auto action = actions ? actions->forId(value.mid(7)) : InsertMenuActions::Action())
                                action();
                        }
                        // Pasting or inserting runs outside code that may have closed the editor,
                        // so the checks are repeated before the state is read.
                        if (alive.expired() || (m_hooks.mounted && !m_hooks.mounted()))
                            return;
                        // A selection left in a block that went away is cleared.
                        const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
                        // One missing end is enough: a selection needs both its blocks in the
                        // document.
                        if (selection && (!m_state.tryGetNodeById(selection->base().nodeId()) ||
                                          !m_state.tryGetNodeById(selection->extent().nodeId())))
                            clearSelection();
                    });
}

// Halts just when the callback took the tap; without a callback, or when it declines, handling
// continues.
TapHandlingInstruction SectionEmptyDoubleTap::onTap(const DocumentTapDetails &details) {
    return m_tap && m_tap(details) ? TapHandlingInstruction::halt : TapHandlingInstruction::continueHandling;
}

TapHandlingInstruction SectionEmptyDoubleTap::onDoubleTap(const DocumentTapDetails &details) {
    return m_doubleTap && m_doubleTap(details) ? TapHandlingInstruction::halt : TapHandlingInstruction::continueHandling;
}

} // namespace zd
