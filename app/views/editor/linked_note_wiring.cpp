/*
 * Makes the two builders that show linked notes as blocks inside the rich editor. Both makers read
 * the owner's settings when called, turn the paper and font settings into a style value, and wrap
 * the editor's onLinkClick in a callback handed to the builder. The style is therefore a snapshot,
 * while onLinkClick is looked up again at every click. The caller's contents pointer is moved on
 * into the builder.
 */
#include "views/editor/linked_note_wiring.h"

#include "views/editor/rich_doc_editor.h"
#include "theme/colors.h"

#include <QPointer>

namespace zd {

// Reference and embed blocks: cards of another note, loaded through the pane and opened
// through its link handling. A reference opens its target note by title, at its block.
std::shared_ptr<RefBlockSimpleBuilder> makeRefBlockBuilder(RichDocEditor &owner, std::shared_ptr<LinkedNoteContents> contents) {
    const RichDocEditorParams &params = owner.params();
    RefBlockStyle style;
    style.paperColorHex = params.paperColorHex;
    // Stays 0 when there is no paper or the paper has no rows.
    style.ruleUnit = params.paper && params.paper->rows ? params.paper->rows->lineHeight : 0;
    if (params.paper && QColor::isValidColorName(params.paperColorHex))
        style.background = QColor::fromString(params.paperColorHex);
    // The callback may outlive the editor; the QPointer turns null when the editor is destroyed,
    // and a late click then does nothing.
    const QPointer<RichDocEditor> self(&owner);
    auto open = [self](const QString &, const std::optional<QString> &title, const std::optional<QString> &blockId) {
        if (!self || !title || !self->params().onLinkClick)
            return;
        // A leading caret is dropped because "#^" is added below: title "Plan" with "^a1" or "a1"
        // gives "Plan#^a1", and with no block id it gives "Plan".
        QString block = blockId.value_or(QString());
        if (block.startsWith(QLatin1Char('^')))
            block.remove(0, 1);
        self->params().onLinkClick(block.isEmpty() ? *title : *title + QStringLiteral("#^") + block);
    };
    return std::make_shared<RefBlockSimpleBuilder>(owner.blockSelectionContext(), std::move(open), std::move(style),
                                                   params.noteEmbedContent,
                                                   owner.customBlockCaches()->cache(QLatin1String(RefBlockSimpleBuilder::kCacheName)),
                                                   std::move(contents));
}

std::shared_ptr<EmbedBlockComponentBuilder> makeEmbedBlockBuilder(RichDocEditor &owner,
                                                                  std::shared_ptr<LinkedNoteContents> contents) {
    const RichDocEditorParams &params = owner.params();
    EmbedBlockStyle style;
    style.paperColorHex = params.paperColorHex;
    // Without a valid font colour the ink is derived from the paper colour.
    style.primary = QColor::isValidColorName(params.fontColor) ? QColor::fromString(params.fontColor)
                                                                : getHighContrastInkColor(colorWithFallback(params.paperColorHex, Qt::white));
    style.ruleUnit = params.paper && params.paper->rows ? params.paper->rows->lineHeight : 0;
    if (params.paper && QColor::isValidColorName(params.paperColorHex))
        style.background = QColor::fromString(params.paperColorHex);
    const QPointer<RichDocEditor> self(&owner);
    auto open = [self](const QString &link) {
        if (self && self->params().onLinkClick)
            self->params().onLinkClick(link);
    };
    return std::make_shared<EmbedBlockComponentBuilder>(params.noteEmbedContent, std::move(open), std::move(style),
                                                        owner.blockSelectionContext(), std::move(contents));
}

} // namespace zd
