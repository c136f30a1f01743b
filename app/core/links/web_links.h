#pragma once
// Links inside text: the link span at an offset, a typed character that joins the web link
// around it, and the two keyboard actions that treat raw link markup ("[[...]]" and
// "[text](url)") as one unit under the arrow keys and under Backspace and Delete.
#include "core/editor/inline_attributions.h"

#include "folivane/input/keyboard_action.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
struct FolivaneContext;
class Editor;
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

class RichDocEditorState;

// One span of a web link or a wiki link; both ends inclusive.
struct UniversalLinkSpan {
    folivane::AttributionPtr attribution;
    int start = 0;
    int end = 0;
    bool isWiki() const;
};

// The first web link among the attributions at the index; none outside the text.
folivane::AttributionRef<folivane::LinkAttribution> linkAtIndex(const folivane::AttributedText &text, int index);

// The link span over the character at the offset (clamped into the text); a wiki link wins
// over a web link on the same character.
std::optional<UniversalLinkSpan> findUniversalLinkSpanAtOffset(const folivane::AttributedText &text, int offset);

// A character typed between two characters of the same web link joins the link; true when
// the paragraph was replaced (one edit, caret kept after the character).
bool applyStickyWebLinkAtCaretIfNeeded(folivane::Editor &editor, folivane::MutableDocumentComposer &composer,
                                       const folivane::DocumentNodePtr &paragraph);

folivane::ExecutionInstruction fixLinkNavigationAtomically(const folivane::FolivaneContext &context,
                                                           const folivane::KeyEvent &event);
folivane::ExecutionInstruction fixLinkDeletionProtection(const folivane::FolivaneContext &context,
                                                         const folivane::KeyEvent &event);

// Lends the editor state the sticky web link of its document-change listener.
void installWebLinkHooks(RichDocEditorState &state);

// The address a link in note text may open: http and https only ("www." gets https). Other
// schemes (file, javascript, data, custom handlers) named by note text are never opened.
std::optional<QUrl> openableWebUrl(const QString &linkText);
// Opens the address through the opener when it may be opened; false when it was refused or
// the opener failed.
bool openWebLink(const QString &linkText, const std::function<bool(const QUrl &)> &opener);

} // namespace zd
