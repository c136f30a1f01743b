#pragma once
// The editor's edit context as the input layer uses it: one place that knows how the
// context, the common editor operations and the document scroller are reached.
#include "folivane/model/node_position.h"

#include <QString>

namespace folivane {

class Editor;
struct FolivaneContext;
class MutableDocument;
class MutableDocumentComposer;
class VisualDocumentLayout;

enum class CaretUnit { character, word, line, paragraph };

namespace input {

Editor &editorOf(const FolivaneContext &context);
MutableDocument &documentOf(const FolivaneContext &context);
MutableDocumentComposer &composerOf(const FolivaneContext &context);
VisualDocumentLayout *layoutOf(const FolivaneContext &context);

// Common editor operations; each answers whether it acted.
bool moveCaretUpstream(const FolivaneContext &context, bool expand, CaretUnit unit);
bool moveCaretDownstream(const FolivaneContext &context, bool expand, CaretUnit unit);
bool moveCaretUp(const FolivaneContext &context, bool expand);
bool moveCaretDown(const FolivaneContext &context, bool expand);
bool moveSelectionToBeginningOfDocument(const FolivaneContext &context, bool expand);
bool moveSelectionToEndOfDocument(const FolivaneContext &context, bool expand);
bool selectAll(const FolivaneContext &context);
bool deleteSelection(const FolivaneContext &context, TextAffinity affinity);
bool deleteUpstream(const FolivaneContext &context);
bool deleteDownstream(const FolivaneContext &context);
bool convertToParagraph(const FolivaneContext &context);
bool indentListItem(const FolivaneContext &context);
bool unindentListItem(const FolivaneContext &context);
void toggleComposerAttribution(const FolivaneContext &context, const QString &namedAttribution);
void toggleAttributionOnSelection(const FolivaneContext &context, const QString &namedAttribution);
void copy(const FolivaneContext &context);
void cut(const FolivaneContext &context);
void paste(const FolivaneContext &context);

// The document scroller: offsets along the scroll axis.
struct ScrollMetrics {
    bool attached = false;
    double offset = 0;
    double viewportExtent = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;
};
ScrollMetrics scrollMetrics(const FolivaneContext &context);
// Animates the scroll offset to `offset` (150 ms, decelerating).
void animateScrollTo(const FolivaneContext &context, double offset);

} // namespace input
} // namespace folivane
