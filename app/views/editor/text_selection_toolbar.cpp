/*
 * Connects the selection toolbar to one rich editor. richEditorToolbarInput() takes a snapshot of
 * what the rows show, buildRichEditorTextToolbar() turns it into widgets, and
 * RichEditorToolbarCommands runs what the buttons ask for. Formatting, links, select-all and AI
 * writing need the pane's controller, and only while that controller works on this editor's state.
 * Sections and alignment can go to the editor's own state, and clipboard commands go to the
 * editor's clipboard. The commands hold the editor weakly, so a toolbar that outlives it does
 * nothing.
 */
#include "views/editor/text_selection_toolbar.h"

#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"
#include "views/toolbar/selection_painter_button.h"

#include "core/clipboard/editor_clipboard.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "core/links/font_size_choice.h"
#include "l10n/localization_scope.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <QColor>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

namespace zd {

namespace {

constexpr int kTextToolbarNothingToDeleteIcon = 59694;

// Gives no colour both for a missing hex and for one that cannot be read, so a caller that must
// tell the two apart has to look at hex as well.
std::optional<QColor> ttbColorOf(const std::optional<QString> &hex) {
    if (!hex)
        return std::nullopt;
    // The hex comes without its "#": "FFCC00" is read as "#FFCC00".
    QColor c(QStringLiteral("#") + *hex);
    if (!c.isValid())
        return std::nullopt;
    return c;
}

// Keeps no controller or clipboard of its own: each command looks them up when it runs, so a
// change of controller between the toolbar's build and the click is respected.
class RichEditorToolbarCommands final : public SelectionToolbarCommands {
public:
    explicit RichEditorToolbarCommands(RichDocEditor &editor) : m_editor(&editor) {}

    void bold() override { withFormatting([](WysFormatting &f) { f.bold(); }); }
    void italic() override { withFormatting([](WysFormatting &f) { f.italic(); }); }
    void underline() override { withFormatting([](WysFormatting &f) { f.underline(); }); }
    void strikethrough() override { withFormatting([](WysFormatting &f) { f.strike(); }); }
    void clearFormatting() override { withFormatting([](WysFormatting &f) { f.clearInlineFormatting(); }); }
    void highlight(const std::optional<QString> &hex) override {
        const auto color = ttbColorOf(hex);
        // A missing hex is a valid request and goes on as "no colour"; a hex that cannot be read
        // ends here, so that a bad value is not taken for that request.
        if (hex && !color)
            return;
        withFormatting([color](WysFormatting &f) { f.highlight(color); });
    }
    void textColor(const std::optional<QString> &hex) override {
        const auto color = ttbColorOf(hex);
        // Same rule as in highlight(): only a hex that is present but unreadable stops the
        // command.
        if (hex && !color)
            return;
        withFormatting([color](WysFormatting &f) { f.textColor(color); });
    }
    void fontSize(double scale) override {
        withFormatting([scale](WysFormatting &f) { f.fontSize(scale); });
    }
    void link() override {
        if (WysController *c = controller())
            c->links().universalLink();
    }
    void copy() override {
        if (EditorClipboard *clip = clipboard())
            clip->copySelectionToClipboardFromContextMenu();
    }
    void cut() override {
        if (EditorClipboard *clip = clipboard())
            clip->cutSelectionToClipboardFromContextMenu();
    }
    void paste() override {
        if (EditorClipboard *clip = clipboard())
            clip->pasteFromClipboardFromContextMenu();
    }
    void pasteAsPlainText() override {
        if (EditorClipboard *clip = clipboard())
            clip->pasteAsPlainText();
    }
    void selectAll() override {
        if (WysController *c = controller())
            c->caret().selectAll();
    }
    // Goes straight to the editor's state, so alignment works without a matching controller.
    void setAlign(const QString &align) override {
        if (m_editor)
            m_editor->state().blockFormatting().setBlockAlign(align);
    }
    // Deletes through the clipboard's context menu path. With no selection, or just a caret, it
    // returns silently; the toast appears only when there is a real selection but no clipboard, or
    // the clipboard reports that it deleted nothing.
    void deleteSelection() override {
        if (!m_editor)
            return;
        RichDocEditorState &state = m_editor->state();
        auto *composer = state.composer();
        const auto selection = composer ? composer->selection() : std::nullopt;
        if (!selection || selection->isCollapsed())
            return;
        EditorClipboard *clip = clipboard();
        if (!clip || !clip->deleteSelectionForContextMenuCut(*selection))
            state.overlays().showEditorToast(S::current().seltb_nothing_to_delete(), kTextToolbarNothingToDeleteIcon);
    }
    // Sections do not depend on the controller: without a matching one the same call goes to the
    // editor's own state. sideBySide() falls back in the same way.
    void putInSection() override {
        if (WysController *c = controller())
            c->sections().makeFreeSection();
        else if (m_editor)
            m_editor->state().sections().makeFreeSection();
    }
    void sideBySideTwoColumns() override { sideBySide(2); }
    void sideBySideThreeColumns() override { sideBySide(3); }
    void aiWriting(const QString &action) override {
        WysController *c = controller();
        if (!c)
            return;
        // "translate" and "custom" first need input from the user and open a dialog; any other
        // action is passed on by its name and started at once.
        if (action == QLatin1String("translate"))
            c->aiWriting().showTranslateDialog();
        else if (action == QLatin1String("custom"))
            c->aiWriting().showCustomInstructionDialog();
        else
            c->aiWriting().launchWriting(action);
    }

private:
    void sideBySide(int columns) {
        if (WysController *c = controller())
            c->sections().makeSection(columns);
        else if (m_editor)
            m_editor->state().sections().makeSection(columns);
    }
    // The controller counts only while its state is this editor's state. Without the comparison a
    // command could change the document of another editor that the controller has moved to.
    WysController *controller() const {
        return m_editor && m_editor->params().controller &&
                       m_editor->params().controller->state() == &m_editor->state()
                   ? m_editor->params().controller
                   : nullptr;
    }
    EditorClipboard *clipboard() const { return m_editor ? m_editor->clipboard() : nullptr; }
    // Runs a formatting step on the controller's formatting, or drops it when no controller
    // belongs to this editor.
    template <class F> void withFormatting(F run) {
        if (WysController *c = controller())
            run(c->formatting());
    }

    // Becomes null when the editor is destroyed; the commands are shared with the toolbar and may
    // live longer than the editor.
    QPointer<RichDocEditor> m_editor;
};

// How much larger the block of the selection's extent sets its text; 1 for anything that is
// not a heading (or cannot be read).
double ttbHeadingFactor(RichDocEditorState &state) {
    auto *composer = state.composer();
    const auto selection = composer ? composer->selection() : std::nullopt;
    if (!selection)
        return 1.0;
    // The extent is the moving end of the selection, so in a selection over several blocks the
    // block where it ends decides the factor, not the one where it began.
    const auto node = state.tryGetNodeById(selection->extent().nodeId());
    if (!node)
        return 1.0;
    const QVariant type = node->getMetadataValue(QStringLiteral("blockType"));
    // Metadata that is not a string is treated as an empty block type.
    return fontSizeHeadingFactor(type.typeId() == QMetaType::QString ? type.toString() : QString());
}

} // namespace

std::shared_ptr<SelectionToolbarCommands> makeRichEditorToolbarCommands(RichDocEditor &editor) {
    return std::make_shared<RichEditorToolbarCommands>(editor);
}

SelectionToolbarRowsInput richEditorToolbarInput(RichDocEditor &editor) {
    RichDocEditorState &state = editor.state();
    SelectionToolbarController &bar = editor.links().toolbar();
    SelectionToolbarRowsInput in;
    // The kind is read from the toolbar's composition and decides below whether a section can be
    // offered.
    in.kind = bar.composition().kind;
    in.active = state.inlineFormatting().activeFormatting();
    in.styles = state.inlineFormatting().getActiveStylesAtSelection();
    in.align = state.blockFormatting().getActiveAlignAtSelection();
    in.bodyFontSize = state.keys().runtimeFontSize();
    in.headingFactor = ttbHeadingFactor(state);
    // Same test as in RichEditorToolbarCommands::controller(), so AI writing is offered only where
    // its command would find a controller. A missing availability hook counts as not available.
    if (WysController *c = editor.params().controller; c && c->state() == &state)
        in.aiWriting = c->aiWriting().hooks.available && c->aiWriting().hooks.available();
    const QSizeF window = bar.hooks.windowSize ? bar.hooks.windowSize() : QSizeF();
    // A width of 0 means the window size is not known and counts as not narrow. With a known
    // width, 499 is narrow and 500 is not.
    in.narrowWindow = window.width() > 0 && window.width() < 500;
    in.canMakeSection = (in.kind == SelectionKind::mixed || in.kind == SelectionKind::text) &&
                        state.sections().canMakeFreeSection();
    in.localeName = QLocale().name();
    return in;
}

QWidget *buildRichEditorTextToolbar(RichDocEditor &editor, const QColor &ink, const QColor &surface) {
    SelectionToolbarRowsInput input = richEditorToolbarInput(editor);
    // Checked before anything is built: other kinds of selection get null, so the caller has to be
    // ready for it.
    if (input.kind != SelectionKind::text && input.kind != SelectionKind::mixed)
        return nullptr;
    // The format painter opens the first row.
    input.leading.push_back([&editor](QWidget *row, const QColor &buttonInk) -> QWidget * {
        return makeSelectionPainterButton({&editor.state(), &editor.links().toolbar(), {}, buttonInk}, row);
    });
    return buildSelectionToolbarRows(input, editor.links().toolbar(), editor.links().colors(),
                                     makeRichEditorToolbarCommands(editor), ink, surface);
}

} // namespace zd
