/*
 * Carries out editor commands on one EditorPane by handing each to the part of the pane that suits
 * its mode: the WysController in the rich editor, or the source commands, source editor or source
 * search in source mode. A command with no counterpart in the current mode does nothing. install()
 * creates the object and watches the keyboard focus; activate() then passes it to
 * CommandBindingContext, while one shared weak pointer remembers whose commands are bound. The
 * pane is held through a QPointer, so it has to be tested before use, either directly or through
 * rich() and inSource().
 */
#include "views/pane/pane_commands.h"
#include "views/toolbox/links/show_backlinks.h"
#include "views/pane/pane_templates.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/pane_sticker_picker.h"

#include "core/commands/command_catalogue.h"
#include "core/commands/command_keys.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_insert.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search.h"

#include <QApplication>

namespace zd {

namespace {

// The commands the registry runs now: the active editor's.
std::weak_ptr<PaneCommands> &boundCommands() {
    // Weak, so that this record alone does not keep a pane's commands alive. Once the object is
    // gone, lock() gives null and the next activate() of another pane binds as usual.
    static std::weak_ptr<PaneCommands> bound;
    return bound;
}

} // namespace

const QSet<QString> &PaneCommands::notYetOffered() {
    // offers() answers false for these ids. The set only governs what is offered: it does not stop
    // a direct call, and insertCollapsible() below still acts when called, whereas changeKind()
    // and aiTemplate() have empty bodies.
    static const QSet<QString> ids{
        QStringLiteral("editor.changeKind"),        QStringLiteral("ai.template"),              QStringLiteral("editor.insertCollapsible"),
    };
    return ids;
}

std::shared_ptr<PaneCommands> PaneCommands::install(EditorPane &pane) {
    // The catalogue is filled by the first install that finds it empty; later panes reuse it.
    if (CommandRegistry::instance().allCommands().isEmpty())
        initializeCommands();
    auto commands = std::make_shared<PaneCommands>(pane);
    // The editor combinations for the presses the body leaves unused; the window-wide ones
    // are the page's.
    pane.installEventFilter(new CommandKeyLayer(CommandScope::editor, nullptr, &pane, true));
    // The connection below lasts as long as the pane, so capturing the shared pointer would keep
    // the commands alive after their owner has dropped them.
    std::weak_ptr<PaneCommands> weak = commands;
    // The signal is application-wide: each installed pane hears every focus move and reacts only
    // if the new widget is the pane itself or lies inside it. When focus leaves the application
    // `now` is null and the last bound pane stays bound.
    QObject::connect(qApp, &QApplication::focusChanged, &pane, [weak, p = QPointer<EditorPane>(&pane)](QWidget *, QWidget *now) {
        if (p && now && (now == p || p->isAncestorOf(now)))
            if (const std::shared_ptr<PaneCommands> c = weak.lock())
                c->activate();
    });
    // Must come after make_shared: activate() uses weak_from_this() and shared_from_this(), which
    // need a shared_ptr that already owns the object.
    commands->activate();
    return commands;
}

void PaneCommands::activate() {
    // Focus moving between widgets of the same pane comes through here too, and needs no new
    // binding.
    if (boundCommands().lock().get() == this)
        return;
    // Recorded before binding, so a nested activate() during the bind would return at the check
    // above.
    boundCommands() = weak_from_this();
    CommandBindingContext::instance().bindEditorCommands(shared_from_this());
}

// Null also while the body or the header is missing, so a caller that gets a controller needs no
// further checks on either.
WysController *PaneCommands::rich() const {
    if (!m_pane || !m_pane->isWysiwyg() || !m_pane->body() || !m_pane->header())
        return nullptr;
    return &m_pane->header()->controller();
}

// The result says whether source mode took the command, not whether the format was applied.
// Without source commands it is false as well; the caller then tries rich(), which is null outside
// the rich editor, so nothing happens.
bool PaneCommands::inSource(const char *format) const {
    if (!m_pane || m_pane->isWysiwyg() || !m_pane->sourceCommands())
        return false;
    m_pane->sourceCommands()->dispatchFormat(QLatin1String(format));
    return true;
}

// Each mode undoes through its own object: the controller's history in the rich editor, the source
// editor's own undo otherwise. redo() is split the same way.
void PaneCommands::undo() {
    if (WysController *c = rich())
        c->history().undo();
    else if (m_pane && m_pane->sourceMode())
        m_pane->sourceMode()->editor()->undo();
}

void PaneCommands::redo() {
    if (WysController *c = rich())
        c->history().redo();
    else if (m_pane && m_pane->sourceMode())
        m_pane->sourceMode()->editor()->redo();
}

// The pattern of the commands that have a source format name: source mode gets the first try, and
// only a false answer lets the rich controller act, so one press cannot run in both.
void PaneCommands::toggleBold() {
    if (!inSource("bold"))
        if (WysController *c = rich())
            c->formatting().bold();
}

void PaneCommands::toggleItalic() {
    if (!inSource("italic"))
        if (WysController *c = rich())
            c->formatting().italic();
}

void PaneCommands::toggleUnderline() {
    if (!inSource("underline"))
        if (WysController *c = rich())
            c->formatting().underline();
}

void PaneCommands::toggleStrikethrough() {
    if (!inSource("strike"))
        if (WysController *c = rich())
            c->formatting().strike();
}

void PaneCommands::toggleCode() {
    if (!inSource("code"))
        if (WysController *c = rich())
            c->formatting().codeInline();
}

// No source format is dispatched here, nor for subscript, highlight and text colour, so in source
// mode these do nothing.
void PaneCommands::toggleSuperscript() {
    if (WysController *c = rich())
        c->formatting().superscript();
}

void PaneCommands::toggleSubscript() {
    if (WysController *c = rich())
        c->formatting().subscript();
}

void PaneCommands::toggleHighlight() {
    if (WysController *c = rich())
        c->formatting().toggleHighlightLastUsed();
}

void PaneCommands::textColor() {
    if (WysController *c = rich())
        c->formatting().toggleTextColorLastUsed();
}

// Asks the rich editor first, because the source side takes a level number here and not a format
// name for inSource(). The level is passed on unchecked; the heading commands give 1 to 3.
void PaneCommands::heading(int level) {
    if (WysController *c = rich())
        c->formatting().heading(level);
    else if (m_pane && m_pane->sourceCommands())
        m_pane->sourceCommands()->setHeadingLevel(level);
}

void PaneCommands::bulletList() {
    if (!inSource("bullet"))
        if (WysController *c = rich())
            c->formatting().bullet();
}

void PaneCommands::numberedList() {
    if (!inSource("ordered"))
        if (WysController *c = rich())
            c->formatting().ordered();
}

void PaneCommands::taskList() {
    if (!inSource("task"))
        if (WysController *c = rich())
            c->formatting().task();
}

void PaneCommands::blockquote() {
    if (!inSource("quote"))
        if (WysController *c = rich())
            c->formatting().quote();
}

// Tab and Shift+Tab: the source editor indents the caret's lines; the rich editor takes these
// keys itself (list levels, table cells), so the command has nothing more to do there.
void PaneCommands::indent() {
    if (m_pane && !m_pane->isWysiwyg() && m_pane->sourceCommands())
        m_pane->sourceCommands()->handleTabIndent(false);
}

void PaneCommands::outdent() {
    if (m_pane && !m_pane->isWysiwyg() && m_pane->sourceCommands())
        m_pane->sourceCommands()->handleTabIndent(true);
}

void PaneCommands::moveBlockUp() {
    if (WysController *c = rich())
        c->sections().moveBlockUp();
}

void PaneCommands::moveBlockDown() {
    if (WysController *c = rich())
        c->sections().moveBlockDown();
}

void PaneCommands::sectionColumns2() {
    if (WysController *c = rich())
        c->sections().makeSection(2);
}

void PaneCommands::sectionColumns3() {
    if (WysController *c = rich())
        c->sections().makeSection(3);
}

void PaneCommands::sectionDissolve() {
    if (WysController *c = rich())
        c->sections().dissolveCurrentSection();
}

void PaneCommands::sectionFree() {
    if (WysController *c = rich())
        c->sections().makeFreeSection();
}

void PaneCommands::sectionExportCanvas() {
    if (WysController *c = rich())
        c->sections().exportCurrentSectionJsonCanvas();
}

// No mode check, unlike the other inserts: the pane's method is called in both modes.
void PaneCommands::insertLink() {
    if (m_pane)
        m_pane->insertLinkUniversal();
}

void PaneCommands::insertImage() {
    // Images and attachments share one handler; the flag is true for an image and false in
    // insertAttachment().
    if (m_pane && m_pane->isWysiwyg())
        m_pane->inserting().handleImage(true);
}

void PaneCommands::insertAttachment() {
    if (m_pane && m_pane->isWysiwyg())
        m_pane->inserting().handleImage(false);
}

void PaneCommands::insertTable() {
    if (m_pane && m_pane->isWysiwyg())
        m_pane->inserting().handleTable();
}

// The sticker picker, as the insert menu's "Decorations" opens it.
void PaneCommands::insertDecoration() {
    if (m_pane)
        openPaneStickerPicker(*m_pane);
}

void PaneCommands::insertCodeBlock() {
    if (!inSource("fence"))
        if (WysController *c = rich())
            c->formatting().fenceCode();
}

void PaneCommands::insertMathInline() {
    if (WysController *c = rich())
        c->inserts().mathInline(QString());
}

void PaneCommands::insertMathBlock() {
    if (WysController *c = rich())
        c->inserts().mathBlock(QString());
}

void PaneCommands::insertDiagram() {
    if (WysController *c = rich())
        c->inserts().diagramBlock();
}

void PaneCommands::insertCanvas() {
    if (WysController *c = rich())
        c->inserts().canvasBlock();
}

void PaneCommands::insertCollapsible() {
    if (WysController *c = rich())
        c->inserts().foldMarker();
}

void PaneCommands::insertInkCanvas() {
    // rich() serves only as a test here. It is stricter than isWysiwyg(), since it also requires
    // the body and the header to exist.
    if (m_pane && rich())
        m_pane->insertInkCanvasBlock();
}

void PaneCommands::insertHorizontalRule() {
    if (WysController *c = rich())
        c->inserts().hrBlock();
}

void PaneCommands::insertMathFormula() {
    if (m_pane && m_pane->isWysiwyg())
        m_pane->inserting().openMathFormulaPanel();
}

// findReplace() calls this too, so both commands open the same search.
void PaneCommands::find() {
    if (WysController *c = rich())
        c->find().open();
    else if (m_pane && m_pane->sourceSearch())
        m_pane->sourceSearch()->openBar(false);
}

void PaneCommands::findNext() {
    if (WysController *c = rich())
        c->find().next();
    else if (m_pane && m_pane->sourceSearch())
        m_pane->sourceSearch()->findNext();
}

void PaneCommands::findPrevious() {
    if (WysController *c = rich())
        c->find().prev();
    else if (m_pane && m_pane->sourceSearch())
        m_pane->sourceSearch()->findPrevious();
}

// One point larger or smaller, or back to the note's size (0), as the editor's own keys do.
void PaneCommands::fontSizeBy(int delta) {
    // A non-null rich() also proves that the pane and its body exist, which the uses of body()
    // here and below rely on.
    if (!rich() || !m_pane->body()->editor())
        return;
    RichDocEditorState &state = m_pane->body()->editor()->state();
    KeyHandler &keys = state.keys();
    // A delta of 0 picks the base size. With a base of 14 and a current size of 16, deltas of 1,
    // -1 and 0 ask for 17, 15 and 14 before clamping.
    const double size = KeyHandler::clampFontSize(delta == 0 ? keys.baseFontSize() : keys.runtimeFontSize() + delta);
    // At a limit the clamp returns the size already in use, so pressing the key again costs no
    // rebuild and sends no notice.
    if (size == keys.runtimeFontSize())
        return;
    // The size is stored before the rebuild so that the rebuild works with the new value; the
    // optional hook then receives the clamped size.
    keys.setRuntimeFontSize(size);
    state.rebuild();
    if (keys.keyHooks.onFontSizeChanged)
        keys.keyHooks.onFontSizeChanged(size);
}

void PaneCommands::pageZoomIn() {
    if (m_pane)
        m_pane->pageZoomIn();
}

void PaneCommands::pageZoomOut() {
    if (m_pane)
        m_pane->pageZoomOut();
}

void PaneCommands::pageZoomReset() {
    if (m_pane)
        m_pane->pageZoomReset();
}

void PaneCommands::clearFormatting() {
    if (WysController *c = rich())
        c->formatting().clearInlineFormatting();
}

// The rendered Markdown in place of the source text, or the text again. The flag is the
// pane's in both modes: set in the rich editor, the preview shows on entering the source.
void PaneCommands::togglePreview() {
    // Tests for the source mode object and not for the current mode, so the flag can also be
    // flipped from the rich editor.
    if (m_pane && m_pane->sourceMode())
        m_pane->sourceMode()->togglePreview();
}

void PaneCommands::togglePenMode() {
    if (m_pane)
        m_pane->togglePenMode();
}

// Takes the same path as a choice in the AI popover, so `id` must be one of the ids that popover
// handler knows.
void PaneCommands::aiAction(const char *id) {
    if (m_pane)
        m_pane->ai().onAiPopoverSelected(QString::fromLatin1(id));
}

void PaneCommands::insertTemplate() {
    if (m_pane)
        m_pane->templates().openTemplatePicker();
}

void PaneCommands::showBacklinks() {
    // The zd:: is needed: inside this method the plain name finds the member, which takes no
    // arguments, and hides the free function.
    if (m_pane)
        zd::showBacklinks(m_pane->isWysiwyg(), m_pane->toolbox().controller());
}

// The style tab on the note's own style or its kind's; the source mode has no toolbox.
void PaneCommands::noteStyle() {
    if (m_pane && m_pane->isWysiwyg())
        m_pane->toolbox().controller().openPageStyle(StyleScope::note);
}

void PaneCommands::kindStyle() {
    if (m_pane && m_pane->isWysiwyg())
        m_pane->toolbox().controller().openPageStyle(StyleScope::kind);
}

void PaneCommands::openAiChatPanel() {
    if (m_pane)
        m_pane->ai().openAiChatPanel();
}

void PaneCommands::openAiPopover() {
    if (m_pane)
        m_pane->ai().showAiPopover();
}

} // namespace zd
