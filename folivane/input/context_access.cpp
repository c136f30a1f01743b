/*
 * Free functions that turn requests from the input layer into calls on the objects an edit context
 * points to. Caret movement, deletion, list, attribution and clipboard requests go through ops()
 * to the common editor operations, and the bool results come back unchanged. No state is kept here
 * between calls. The scroll functions work on the scroller instead and tolerate a missing or
 * detached one, whereas the other paths dereference the context's pointers directly.
 */
#include "folivane/input/context_access.h"

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/layout/document_layout.h"
#include "folivane/model/attribution.h"
#include "folivane/view/document_scroller.h"

namespace folivane::input {

namespace {

// Dereferences commonOps without a check, so the context must have its operations set before a
// command below is called.
CommonEditorOperations &ops(const FolivaneContext &c) { return *c.commonOps; }

// character leaves the switch and gets M::none, the plain step. The switch has no default label,
// so a compiler can warn when CaretUnit gains a value that is not mapped here.
CommonEditorOperations::MovementModifier modifierOf(CaretUnit unit) {
    using M = CommonEditorOperations::MovementModifier;
    switch (unit) {
    case CaretUnit::word: return M::word;
    case CaretUnit::line: return M::line;
    case CaretUnit::paragraph: return M::paragraph;
    case CaretUnit::character: break;
    }
    return M::none;
}

} // namespace

Editor &editorOf(const FolivaneContext &context) { return *context.editor; }
MutableDocument &documentOf(const FolivaneContext &context) { return *context.document; }
MutableDocumentComposer &composerOf(const FolivaneContext &context) { return *context.composer; }
// Gives null when the context has no layout or when the layout is of another type, so callers have
// to test the result.
VisualDocumentLayout *layoutOf(const FolivaneContext &context) {
    return dynamic_cast<VisualDocumentLayout *>(context.documentLayout());
}

bool moveCaretUpstream(const FolivaneContext &c, bool expand, CaretUnit unit) {
    return ops(c).moveCaretUpstream(expand, modifierOf(unit));
}
bool moveCaretDownstream(const FolivaneContext &c, bool expand, CaretUnit unit) {
    return ops(c).moveCaretDownstream(expand, modifierOf(unit));
}
bool moveCaretUp(const FolivaneContext &c, bool expand) { return ops(c).moveCaretUp(expand); }
bool moveCaretDown(const FolivaneContext &c, bool expand) { return ops(c).moveCaretDown(expand); }
bool moveSelectionToBeginningOfDocument(const FolivaneContext &c, bool expand) {
    return ops(c).moveSelectionToBeginningOfDocument(expand);
}
bool moveSelectionToEndOfDocument(const FolivaneContext &c, bool expand) {
    return ops(c).moveSelectionToEndOfDocument(expand);
}
bool selectAll(const FolivaneContext &c) { return ops(c).selectAll(); }
bool deleteSelection(const FolivaneContext &c, TextAffinity affinity) { return ops(c).deleteSelection(affinity); }
bool deleteUpstream(const FolivaneContext &c) { return ops(c).deleteUpstream(); }
bool deleteDownstream(const FolivaneContext &c) { return ops(c).deleteDownstream(); }
bool convertToParagraph(const FolivaneContext &c) { return ops(c).convertToParagraph(); }
bool indentListItem(const FolivaneContext &c) { return ops(c).indentListItem(); }
bool unindentListItem(const FolivaneContext &c) { return ops(c).unindentListItem(); }
// The name becomes a set with a single attribution, so one call toggles exactly one style.
void toggleComposerAttribution(const FolivaneContext &c, const QString &name) {
    ops(c).toggleComposerAttributions(AttributionSet{namedAttribution(name)});
}
void toggleAttributionOnSelection(const FolivaneContext &c, const QString &name) {
    ops(c).toggleAttributionsOnSelection(AttributionSet{namedAttribution(name)});
}
void copy(const FolivaneContext &c) { ops(c).copy(); }
void cut(const FolivaneContext &c) { ops(c).cut(); }
void paste(const FolivaneContext &c) { ops(c).paste(); }

ScrollMetrics scrollMetrics(const FolivaneContext &c) {
    ScrollMetrics m;
    // Without an attached scroller the defaults go back: attached is false and the extents are
    // zero. Callers must look at attached first, because an offset of 0 is also a valid scroll
    // position.
    if (!c.scroller || !c.scroller->isAttached())
        return m;
    m.attached = true;
    m.offset = c.scroller->scrollOffset();
    m.viewportExtent = c.scroller->viewportDimension();
    m.minScrollExtent = c.scroller->minScrollExtent();
    m.maxScrollExtent = c.scroller->maxScrollExtent();
    return m;
}

void animateScrollTo(const FolivaneContext &c, double offset) {
    // A request made while no scroller is attached is dropped, not kept for later.
    if (c.scroller && c.scroller->isAttached())
        c.scroller->animateTo(offset);
}

} // namespace folivane::input
