/*
 * Applies selection, composing region, interaction mode and style changes to the composer, and
 * keeps the styles for the next typed text in line with the caret. The selection command logs an
 * event; UpdateComposerTextStylesReaction finds the latest such event in the change list and
 * decides from its type whether to recalculate the styles. Between calls it remembers the previous
 * selection, so a caret that has not moved keeps its styles. The functions at the end search
 * neighbouring nodes for a place to move the selection to, and send requests through the editor
 * instead of running commands.
 */
#include "folivane/editor/composer_commands.h"

#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

QString toString(SelectionChangeType type) {
    static const char *names[] = {"placeCaret",        "pushCaret",     "pushExtent",    "expandSelection",
                                  "collapseSelection", "insertContent", "deleteContent", "clearSelection"};
    // The enum's numeric value is the index, so the names must stay in the enum's order. An
    // enumerator added without a name here would read past the array.
    return QStringLiteral("SelectionChangeType.") + QLatin1String(names[int(type)]);
}

static QString optionalText(const auto &value) { return value ? value->toString() : QStringLiteral("null"); }

bool ChangeSelectionRequest::equals(const EditRequest &other) const {
    // The pointer cast gives null for a request of another type, which makes the comparison false
    // instead of throwing.
    auto *o = dynamic_cast<const ChangeSelectionRequest *>(&other);
    return o && o->newSelection == newSelection && o->changeType == changeType && o->reason == reason;
}

QString ChangeSelectionRequest::toString() const {
    // The three-argument arg() fills all places in one pass, so a percent sign inside the reason
    // is not taken for a placeholder. The free toString must be qualified because the member of
    // the same name hides it.
    return QStringLiteral("ChangeSelectionRequest(%1, %2, %3)")
        .arg(optionalText(newSelection), folivane::toString(changeType), reason);
}

bool ChangeComposingRegionRequest::equals(const EditRequest &other) const {
    auto *o = dynamic_cast<const ChangeComposingRegionRequest *>(&other);
    return o && o->region == region;
}

bool ChangeInteractionModeRequest::equals(const EditRequest &other) const {
    auto *o = dynamic_cast<const ChangeInteractionModeRequest *>(&other);
    return o && o->isInteractionModeDesired == isInteractionModeDesired;
}

bool SelectionChangeEvent::equals(const EditEvent &other) const {
    auto *o = dynamic_cast<const SelectionChangeEvent *>(&other);
    return o && o->oldSelection == oldSelection && o->newSelection == newSelection && o->changeType == changeType;
}

QString SelectionChangeEvent::toString() const {
    return QStringLiteral("[SelectionChangeEvent] - New selection: ") + optionalText(newSelection) +
           QStringLiteral(", change type: ") + folivane::toString(changeType);
}

bool ComposingRegionChangeEvent::equals(const EditEvent &other) const {
    auto *o = dynamic_cast<const ComposingRegionChangeEvent *>(&other);
    return o && o->region == region;
}

QString ComposingRegionChangeEvent::toString() const {
    return QStringLiteral("[ComposingRegionChangeEvent] - New composing region: ") + optionalText(region);
}

void ChangeSelectionCommand::execute(EditContext &context, CommandExecutor &executor) {
    auto &composer = context.composer();
    const auto old = composer.selection();
    // Setting an equal selection does nothing: no event is logged, and the new reason and change
    // type are dropped.
    if (old == m_newSelection)
        return;
    composer.setSelectionWithReason(m_newSelection, m_reason);
    executor.logChange(std::make_shared<SelectionChangeEvent>(old, m_newSelection, m_changeType));
}

// Unlike the selection command, this logs an event even when the region stays the same.
void ChangeComposingRegionCommand::execute(EditContext &context, CommandExecutor &executor) {
    context.composer().setComposingRegion(m_region);
    executor.logChange(std::make_shared<ComposingRegionChangeEvent>(m_region));
}

// Logs no event, so a reaction that reads the change list gets no sign of this change.
void ChangeInteractionModeCommand::execute(EditContext &context, CommandExecutor &) {
    context.composer().setIsInteractionMode(m_on);
}

void RemoveComposerPreferenceStylesCommand::execute(EditContext &context, CommandExecutor &) {
    context.composer().preferences().removeStyles(m_styles);
}

// Goes through ChangeSelectionCommand, so a caret already at this position produces no event.
void placeCaret(CommandExecutor &executor, const DocumentPosition &position, SelectionChangeType changeType,
                const QString &reason) {
    executor.executeCommand(
        std::make_shared<ChangeSelectionCommand>(DocumentSelection::collapsed(position), changeType, reason));
}

// ---- UpdateComposerTextStylesReaction

const AttributionSet &UpdateComposerTextStylesReaction::defaultExtendableStyles() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Font sizes and colours are absent because updateComposerStylesAtCaret accepts
    // them by type, whatever their value.
    static const AttributionSet styles{Attributions::bold(), Attributions::italics(), Attributions::underline(),
                                       Attributions::strikethrough(), Attributions::code()};
    return styles;
}

void UpdateComposerTextStylesReaction::react(EditContext &context, RequestDispatcher &, const EditEvents &changeList) {
    const SelectionChangeEvent *last = nullptr;
    // Searches from the end because only the latest selection event counts when a change list
    // holds several.
    for (size_t i = changeList.size(); i-- > 0;) {
        if (auto *e = dynamic_cast<const SelectionChangeEvent *>(changeList[i].get())) {
            last = e;
            break;
        }
    }
    if (!last)
        return;
    switch (last->changeType) {
    case SelectionChangeType::placeCaret:
    case SelectionChangeType::pushCaret:
    case SelectionChangeType::collapseSelection:
    case SelectionChangeType::deleteContent:
        updateComposerStylesAtCaret(context);
        break;
    // Other change types, insertContent among them, leave the preferences alone, so styles
    // switched on by the user survive typing.
    default:
        break;
    }
    // Updated for the skipped change types too, so the next caret move is compared with the
    // selection as it stands now.
    m_previousSelection = context.composer().selection();
}

void UpdateComposerTextStylesReaction::updateComposerStylesAtCaret(EditContext &context) {
    auto &composer = context.composer();
    auto &document = context.document();
    const auto selection = composer.selection();
    const bool previousCollapsed = m_previousSelection && m_previousSelection->isCollapsed();
    const auto extentOf = [](const std::optional<DocumentSelection> &s) {
        return s ? std::optional<DocumentPosition>(s->extent()) : std::nullopt;
    };
    // An unmoved caret keeps its styles, including those the user has just toggled. After an
    // expanded selection this does not apply, so collapsing it at the same extent still
    // recalculates.
    if (extentOf(selection) == extentOf(m_previousSelection) && previousCollapsed)
        return;
    // Compares only node and text offset, so positions that differ in some other detail still
    // count as the same caret.
    if (selection && m_previousSelection && previousCollapsed &&
        selection->extent().nodeId() == m_previousSelection->extent().nodeId() &&
        selection->extent().nodePosition().isText() && m_previousSelection->extent().nodePosition().isText() &&
        selection->extent().nodePosition().asText().offset() ==
            m_previousSelection->extent().nodePosition().asText().offset())
        return;
    m_previousSelection = selection;
    // Clearing comes before the checks below, so a caret on a node without text, or in empty text,
    // ends up with no styles.
    composer.preferences().clearStyles();
    if (!selection || !selection->isCollapsed())
        return;
    auto node = nodeAs<TextNode>(document.getNode(selection->extent()));
    if (!node || !selection->extent().nodePosition().isText())
        return;
    const int o = selection->extent().nodePosition().asText().offset();
    const AttributedText &text = node->text();
    if (o == 0 && text.isEmpty())
        return;
    // Past the start, the character before the caret supplies the styles: a caret at offset 5
    // reads index 4.
    const int index = o > 0 ? o - 1 : 1;
    if (index >= text.length())
        return;
    AttributionSet kept;
    for (const auto &a : text.getAllAttributionsAt(index)) {
        if (m_stylesToExtend.contains(a) || dynamic_cast<const FontSizeAttribution *>(a.get()) ||
            dynamic_cast<const ColorAttribution *>(a.get()) || dynamic_cast<const BackgroundColorAttribution *>(a.get())) {
            kept.insert(a);
        } else if (dynamic_cast<const LinkAttribution *>(a.get())) {
            // A link that is not among the styles to extend must also pass a range test, and is
            // not kept with the caret at offset 0.
            const auto range = text.getAttributedRange(a, index);
            if (o > 0 && range && index >= range->start && index < range->end)
                kept.insert(a);
        }
    }
    // Notifies the preference listeners a second time after clearStyles, even when nothing was
    // kept.
    composer.preferences().addStyles(kept);
}

// ---- moving the selection off a node

static std::shared_ptr<const DocumentNode> walkSelectable(const MutableDocument &document,
                                                          const DocumentLayoutResolver &resolver,
                                                          const DocumentNode &start, int step) {
    // Without a layout no node can qualify, so the search ends with null even if the document has
    // neighbours.
    DocumentLayout *layout = resolver ? resolver() : nullptr;
    int i = document.getNodeIndexById(start.id());
    if (i < 0)
        return nullptr;
    // The starting node itself is not considered. From index 2 of 5 nodes, step +1 visits 3 and 4,
    // and step -1 visits 1 and 0.
    for (i += step; i >= 0 && i < document.nodeCount(); i += step) {
        auto node = document.getNodeAt(i);
        DocumentComponent *c = layout ? layout->getComponentByNodeId(node->id()) : nullptr;
        if (c && c->isVisualSelectionSupported())
            return node;
    }
    return nullptr;
}

std::shared_ptr<const DocumentNode> getDownstreamSelectableNodeAfter(const MutableDocument &document,
                                                                     const DocumentLayoutResolver &layoutResolver,
                                                                     const DocumentNode &startingNode) {
    return walkSelectable(document, layoutResolver, startingNode, +1);
}

std::shared_ptr<const DocumentNode> getUpstreamSelectableNodeBefore(const MutableDocument &document,
                                                                    const DocumentLayoutResolver &layoutResolver,
                                                                    const DocumentNode &startingNode) {
    return walkSelectable(document, layoutResolver, startingNode, -1);
}

// Tries the nearest selectable node downstream, then the one upstream, and uses the beginning of
// the node in either case. Returns false, with no request sent, when neither gives a position.
bool moveSelectionToNearestSelectableNode(Editor &editor, const MutableDocument &document,
                                          const DocumentLayoutResolver &layoutResolver,
                                          const std::optional<DocumentSelection> &currentSelection,
                                          const DocumentNode &startingNode, bool expand) {
    DocumentLayout *layout = layoutResolver ? layoutResolver() : nullptr;
    std::optional<DocumentPosition> position;
    auto beginningOf = [&](const std::shared_ptr<const DocumentNode> &node) -> std::optional<DocumentPosition> {
        if (!node || !layout)
            return std::nullopt;
        DocumentComponent *c = layout->getComponentByNodeId(node->id());
        if (!c)
            return std::nullopt;
        NodePosition p = c->getBeginningPosition();
        // A component may have no beginning position; treating that as not found lets the upstream
        // search have its turn.
        if (p.isNull())
            return std::nullopt;
        return DocumentPosition(node->id(), p);
    };
    position = beginningOf(getDownstreamSelectableNodeAfter(document, layoutResolver, startingNode));
    if (!position)
        position = beginningOf(getUpstreamSelectableNodeBefore(document, layoutResolver, startingNode));
    if (!position)
        return false;
    // Expanding needs a selection to start from; without one, the request places a caret instead.
    // Both branches clear the composing region in the same execute call as the selection change.
    if (expand && currentSelection) {
        editor.execute(requests(std::make_shared<ChangeSelectionRequest>(currentSelection->copyWith(std::nullopt, *position),
                                                                         SelectionChangeType::expandSelection),
                                std::make_shared<ClearComposingRegionRequest>()));
    } else {
        editor.execute(requests(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(*position),
                                                                         SelectionChangeType::placeCaret),
                                std::make_shared<ClearComposingRegionRequest>()));
    }
    return true;
}

} // namespace folivane
