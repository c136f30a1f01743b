#pragma once
// Making a link through the link dialog: what the dialog is prefilled with for a selection,
// which targets are web addresses, where a link goes in body text, and how the dialog's
// answer becomes a web link, a wiki link or a linked table cell. The dialog itself is shown
// by the view through `showDialog`.
#include "core/editor/editor_formatting.h"
#include "core/links/wiki_completion.h"

#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

class RichDocEditorState;

// Keys of the dialog's answer.
namespace UniversalLinkKeys {
inline constexpr const char *type = "type";           // "md" web link, "wiki" wiki link
inline constexpr const char *target = "target";       // trimmed, never empty
inline constexpr const char *text = "text";           // trimmed; the target when empty
inline constexpr const char *asBlock = "asBlock";     // a reference block instead of an inline link
inline constexpr const char *refMode = "refMode";     // "reference" or "embed"
inline constexpr const char *refPreview = "refPreview"; // "title", "snippet" or "full"
inline constexpr const char *blockId = "blockId";
} // namespace UniversalLinkKeys

// A web target begins with "http" or "www.", contains "://", or begins with "mailto:" or
// "file:"; anything else names a note.
bool isUniversalWebTarget(const QString &trimmedTarget);

// The answer for the dialog's fields; none when the trimmed target is empty (the dialog then
// stays open). The type follows the target's form; "asBlock" holds only for wiki targets.
std::optional<QVariantMap> universalLinkAnswer(const QString &target, const QString &displayText, bool asBlock,
                                               const QString &refMode, const QString &refPreview,
                                               const QString &blockId);

// What the dialog opens with for a selected text: "[[target|alias]]", "[text](address)", or
// the text itself (also as the target when it begins with "http" or "file:").
struct UniversalLinkPrefill {
    QString displayText;
    QString target;
    bool operator==(const UniversalLinkPrefill &) const = default;
};
UniversalLinkPrefill universalLinkPrefill(const QString &selectedText);

// The file URI of a local path: "file:", three slashes before an absolute path, reserved
// characters percent-encoded.
QString universalLinkFileUri(const QString &localPath);

// The title a block list is loaded for: the target trimmed, cut before its first "#" when
// that is not its first character, trimmed again.
QString universalLinkNoteTitle(const QString &target);

// Choosing a block row without the reference-block option: the target and, for an empty
// display field, the text to fill in.
struct UniversalLinkBlockChoice {
    QString target;
    QString displayText;
};
UniversalLinkBlockChoice universalLinkBlockChoice(const QString &noteTitle, const NoteBlockInfo &block);

// What a reference block is made of for an answer that asks for one: the note's title (the
// target before its anchor), the block id (the chosen one, else a "#^id" anchor of the
// target), the label, the mode and the preview ("reference" and "snippet" when missing).
struct UniversalLinkRefBlock {
    QString title;
    QString blockId;
    QString label;
    QString mode;
    QString preview;
    bool operator==(const UniversalLinkRefBlock &) const = default;
};
UniversalLinkRefBlock universalLinkRefBlock(const QVariantMap &answer);

// Where a link goes in body text.
struct LinkCtx {
    folivane::DocumentNodePtr node;
    int start = 0;
    int end = 0;
    bool collapsed = true;
};
std::optional<LinkCtx> linkCtxFromSelection(const folivane::MutableDocument &document,
                                            const std::optional<folivane::DocumentSelection> &selection);

// What the link dialog needs of a table whose cell takes a link (the table component's
// registered link inserter, as the editor's table host lends it).
struct UniversalLinkCellTarget {
    // While set, the cell's inline editor keeps its edit open when it loses the focus.
    std::function<void(bool)> setLinkDialogOpen;
    std::function<QString()> selectedText;
    std::function<void(const QString &display, const QString &target, bool isWiki)> applyLink;
};

class UniversalLinkFlow {
public:
    UniversalLinkFlow(RichDocEditorState &state, WikiLinkCompletion &wiki);
    ~UniversalLinkFlow();
    UniversalLinkFlow(const UniversalLinkFlow &) = delete;
    UniversalLinkFlow &operator=(const UniversalLinkFlow &) = delete;

    using DialogDone = std::function<void(std::optional<QVariantMap>)>;
    // Shows the dialog with a display text and a target; calls back once with the answer.
    std::function<void(const QString &displayText, const QString &target, DialogDone done)> showDialog;
    // The table cell the table edit host reports as active; none when none is.
    std::function<std::optional<ActiveTableCell>()> activeTableCell;
    std::function<void()> hideSelectionToolbar;

    // Puts a reference block after the caret block: the target block id (may be empty), the
    // label, the mode, the preview and the target note's title.
    std::function<void(const QString &blockId, const QString &label, const QString &mode, const QString &preview,
                       const QString &title)>
        insertRefBlock;

    // The link target of a table by id; none when the table registered none.
    std::function<std::optional<UniversalLinkCellTarget>(const QString &tableId)> cellLinkTarget;

    // Opens the dialog for the composer's selection (else the controller's last one) and
    // applies the answer; `done` runs when it is applied or dropped.
    void insertUniversalLink(const std::optional<folivane::DocumentSelection> &lastSelection,
                             std::function<void()> done = {});
    void removeLinkFromComposerPreferences();

private:
    bool tryCellLink(const std::optional<folivane::DocumentSelection> &selection, const std::function<void()> &done);
    std::optional<LinkCtx> bodyContext(const std::optional<folivane::DocumentSelection> &lastSelection);
    void applyBodyAnswer(const QString &nodeId, int start, int end, const QVariantMap &answer);

    RichDocEditorState &m_state;
    WikiLinkCompletion &m_wiki;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
