/*
 * Wraps most commands in a lambda for the controller's safeExecute, which drops it while unmounted
 * and otherwise restores focus and selection first, so the lambda can work on the current
 * selection. Text colour, highlight and font scale share one pattern: a value toggles an
 * attribution, and no value, or a scale close to 1, removes it. Clearing the inline formatting and
 * the list number methods bypass the wrapper and check the state themselves. The list number
 * methods all start from the ordered item at the caret.
 */
#include "core/editor/wys_formatting.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/task_registries.h"
#include "core/editor/wys_controller.h"

#include <algorithm>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

// The list item at the caret when it is an ordered one.
DocumentNodePtr orderedListNodeAtCaret(const WysController &controller) {
    RichDocEditorState *state = controller.state();
    if (!state || !state->mounted())
        return nullptr;
    // Only the base end counts: a selection across several blocks is judged by the block that
    // holds its base.
    const auto selection = state->caretGuards().getCurrentSelection();
    if (!selection)
        return nullptr;
    auto item = nodeAs<ListItemNode>(state->tryGetNodeById(selection->base().nodeId()));
    return item && item->type() == ListItemType::ordered ? item : nullptr;
}

} // namespace

// ---- inline formatting

void WysFormatting::bold() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleInlineAttribution(named(QStringLiteral("bold"))); }); }
void WysFormatting::italic() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleInlineAttribution(named(QStringLiteral("italics"))); }); }
void WysFormatting::underline() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleInlineAttribution(named(QStringLiteral("underline"))); }); }
void WysFormatting::strike() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleInlineAttribution(named(QStringLiteral("strikethrough"))); }); }
void WysFormatting::codeInline() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleInlineAttribution(named(QStringLiteral("inline_code"))); }); }
// Both scripts share one method; false picks subscript here and true picks superscript below.
void WysFormatting::subscript() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleSuperSubscript(false); }); }
void WysFormatting::superscript() { m_controller.safeExecute([](RichDocEditorState &s) { s.inlineFormatting().toggleSuperSubscript(true); }); }

void WysFormatting::clearInlineFormatting() {
    // Called directly, so it needs only an attached state, and neither restores focus and
    // selection nor notes user input.
    if (RichDocEditorState *s = m_controller.state())
        s->inlineFormatting().clearInlineFormatting();
}

void WysFormatting::textColor(const std::optional<QColor> &color) {
    m_controller.safeExecute([color](RichDocEditorState &s) {
        // QColor::name() gives "#rrggbb" without alpha, so red at half opacity becomes "#ff0000".
        if (color)
            s.inlineFormatting().toggleColorAttribution(folivane::makeAttribution<TextColorAttribution>(color->name()));
        else
            s.inlineFormatting().removeAttributionOfType(folivane::makeAttribution<TextColorAttribution>(QString()));
    });
}

void WysFormatting::highlight(const std::optional<QColor> &color) {
    m_controller.safeExecute([color](RichDocEditorState &s) {
        if (color)
            s.inlineFormatting().toggleColorAttribution(folivane::makeAttribution<HighlightAttribution>(color->name()));
        else
            s.inlineFormatting().removeAttributionOfType(folivane::makeAttribution<HighlightAttribution>(QString()));
    });
}

void WysFormatting::fontSize(double scale) {
    m_controller.safeExecute([scale](RichDocEditorState &s) {
        // A scale within 0.01 of 1 counts as normal size: 1.005 removes the attribution, 1.02
        // toggles one. The 1e-9 slack keeps a computed scale that lands a hair short of the 0.01
        // step from being taken for normal.
        if (std::abs(scale - 1.0) >= 0.01 - 1e-9)
            s.inlineFormatting().toggleColorAttribution(folivane::makeAttribution<FontScaleAttribution>(scale));
        else
            s.inlineFormatting().removeAttributionOfType(folivane::makeAttribution<FontScaleAttribution>(1.0));
    });
}

// The last used colours belong to the selection toolbar, which this editor does not have yet.
void WysFormatting::toggleTextColorLastUsed() { m_controller.safeExecute([](RichDocEditorState &) {}); }
void WysFormatting::toggleHighlightLastUsed() { m_controller.safeExecute([](RichDocEditorState &) {}); }

// ---- block formatting

void WysFormatting::heading(int level) {
    // Out of range levels are pulled to the nearest end: 9 becomes 6 and -1 becomes 0.
    m_controller.safeExecute([level](RichDocEditorState &s) { s.blockFormatting().safeHeading(std::clamp(level, 0, 6)); });
}
void WysFormatting::fenceCode() { m_controller.safeExecute([](RichDocEditorState &s) { s.blockFormatting().toggleCodeBlockNode(); }); }
void WysFormatting::task() { m_controller.safeExecute([](RichDocEditorState &s) { s.blockFormatting().toggleTaskNode(); }); }
void WysFormatting::ordered() { m_controller.safeExecute([](RichDocEditorState &s) { s.blockFormatting().toggleOrderedListNode(); }); }
void WysFormatting::bullet() { m_controller.safeExecute([](RichDocEditorState &s) { s.blockFormatting().toggleUnorderedListNode(); }); }
void WysFormatting::quote() { m_controller.safeExecute([](RichDocEditorState &s) { s.blockFormatting().toggleBlockquoteNode(); }); }

bool WysFormatting::isInOrderedListItem() const { return orderedListNodeAtCaret(m_controller) != nullptr; }

std::optional<qint64> WysFormatting::orderedListStartNumber() const {
    const auto node = orderedListNodeAtCaret(m_controller);
    if (!node)
        return std::nullopt;
    // The state needs no second check, because the helper returns a node only while one is
    // attached and mounted.
    return m_controller.state()->listTasks().listStartNumberOf(node->id());
}

void WysFormatting::setOrderedListStartNumber(std::optional<qint64> number) {
    // The helper returns a general node pointer, hence the cast back to a list item. The number is
    // handed on unchanged, including when it holds no value.
    if (auto item = nodeAs<ListItemNode>(orderedListNodeAtCaret(m_controller)))
        m_controller.state()->blockFormatting().setListStartNumber(item, number);
}

void WysFormatting::showSetListStartNumberDialog() {
    auto item = nodeAs<ListItemNode>(orderedListNodeAtCaret(m_controller));
    // The dialog belongs to whoever sets the hook; without one the request does nothing.
    if (item && m_controller.state()->formattingHooks.showListStartNumberDialog)
        m_controller.state()->formattingHooks.showListStartNumberDialog(item);
}

} // namespace zd
