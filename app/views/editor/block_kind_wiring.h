#pragma once
// The rich editor's rule, attachment, caption, code, quote and unknown-block builders, made
// for one build of its view, and the presses and hovers they take: a rule selects itself whole
// on a press and deletes itself from its close button; an attachment's icons open the file on
// the release of a press on them.
class QEvent;

namespace zd {

class CustomBlockRegistry;
class RichDocEditor;

void addBlockKindBuilders(CustomBlockRegistry &builders, RichDocEditor &owner);
// True when the event was taken.
bool routeBlockKindPointer(QEvent *event, RichDocEditor &owner);

} // namespace zd
