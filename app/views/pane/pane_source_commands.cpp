/*
 * Turns key actions, menu and toolbar callbacks and the pane's own calls into edits of the
 * Markdown source field. An edit takes the field's current text and selection as one value, runs a
 * transform on it and gives the result back to the field, after a check that the field exists and
 * is writable. Work that has to wait for the running event to finish, such as focus, the context
 * menu and the toolbar refresh, is posted with a zero timer. Two flags steer the selection
 * toolbar: one folds several notifications into one refresh, the other keeps it away while the
 * link dialog is open.
 */
#include "views/pane/pane_source_commands.h"

#include "core/links/universal_link.h"
#include "core/source/list_continuation.h"
#include "core/source/markdown_editing_actions.h"
#include "views/links/universal_link_dialog.h"
#include "views/source/markdown_md_interactions.h"
#include "views/source/markdown_source_editor.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace zd {

namespace {

// Answers an empty string when there is no clipboard, so callers treat that case like an empty
// clipboard.
QString clipboardText() {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

void setClipboardText(const QString &text) {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace

// The editor must exist here, since it is wired at once. Later methods test m_editor again,
// because the QPointer turns null when the editor is destroyed first.
PaneSourceCommands::PaneSourceCommands(MarkdownSourceEditor *editor, Host host, QObject *parent)
    : QObject(parent), m_editor(editor), m_host(std::move(host)), m_interactions(new MarkdownMdInteractions(this)) {
    // The writable check sits inside the action and so is made at each key press: the field
    // switches between read-only and writable during its life.
    editor->setKeyAction(MarkdownSourceEditor::kBold, [this] {
        if (editable())
            m_editor->apply(MdActions::toggleBold());
    });
    editor->setKeyAction(MarkdownSourceEditor::kItalic, [this] {
        if (editable())
            m_editor->apply(MdActions::toggleItalic());
    });
    editor->setKeyAction(MarkdownSourceEditor::kIndent, [this] { handleTabIndent(false); });
    editor->setKeyAction(MarkdownSourceEditor::kOutdent, [this] { handleTabIndent(true); });
    // The menu opens in a task of its own, after the press that asked for it.
    connect(editor, &MarkdownSourceEditor::contextMenuRequested, this, [this](QPoint globalPos) {
        QTimer::singleShot(0, this, [this, globalPos] { showContextMenu(globalPos); });
    });
    connect(editor, &QPlainTextEdit::textChanged, this, &PaneSourceCommands::scheduleToolbarUpdate);
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &PaneSourceCommands::scheduleToolbarUpdate);
    connect(editor, &QPlainTextEdit::selectionChanged, this, &PaneSourceCommands::scheduleToolbarUpdate);
    // Lets eventFilter see the editor being hidden, which closes the menu and the toolbar.
    editor->installEventFilter(this);
    // The toolbar asks on every selection change; the clipboard is read again only after it changed.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { m_clipboardHasText.reset(); });
}

// An unset m_clipboardHasText means "not known": the first call reads the clipboard and keeps the
// answer, and a clipboard change unsets it again.
bool PaneSourceCommands::clipboardHasText() {
    if (!m_clipboardHasText)
        m_clipboardHasText = !clipboardText().isEmpty();
    return *m_clipboardHasText;
}

// m_interactions is a child of this object and is deleted by the QObject destructor, which runs
// after this body, so it can still be used here.
PaneSourceCommands::~PaneSourceCommands() { m_interactions->dispose(); }

// False for a destroyed editor too, so a caller that passes this check may use m_editor without a
// test of its own.
bool PaneSourceCommands::editable() const { return m_editor && !m_editor->isReadOnly(); }

// Focus is set once the current event is done, so a menu or button that is just closing does not
// take it back. The lambda holds a QPointer copy because the editor can go before the timer fires,
// and a hidden editor is left alone.
void PaneSourceCommands::forceEditorFocus() {
    QPointer<MarkdownSourceEditor> editor = m_editor;
    QTimer::singleShot(0, this, [editor] {
        if (editor && editor->isVisible() && !editor->hasFocus())
            editor->setFocus(Qt::OtherFocusReason);
    });
}

void PaneSourceCommands::dispatchFormat(const QString &name) {
    forceEditorFocus();
    // The link command is passed on before the writable check, so it runs for a read-only field as
    // well; the host's command has to decide about that itself.
    if (name == QLatin1String("link")) {
        if (m_host.insertLinkUniversal)
            m_host.insertLinkUniversal();
        return;
    }
    // An unknown name gives an empty transform, which the test below skips.
    const MdActions::Transform command = MdActions::forFormatName(name);
    if (command && editable())
        m_editor->apply(command);
}

// The level is handed on as it comes, with no range check here.
void PaneSourceCommands::setHeadingLevel(int level) {
    forceEditorFocus();
    if (editable())
        m_editor->apply(MdActions::setHeading(level));
}

void PaneSourceCommands::toggleFold() {
    forceEditorFocus();
    // The transform gets the name of the default locale, such as "de_DE".
    if (editable())
        m_editor->apply(MdActions::toggleFold(QLocale().name()));
}

void PaneSourceCommands::insertPlainText(const QString &text) {
    if (editable())
        m_editor->apply(MdActions::insertText(text));
}

// Focus returns to the field even when it is read-only and nothing was indented. It is set at once
// here, not posted as in forceEditorFocus.
void PaneSourceCommands::handleTabIndent(bool outdent) {
    if (!m_editor)
        return;
    if (editable())
        m_editor->apply(outdent ? MdActions::outdent() : MdActions::indent());
    if (!m_editor->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
}

void PaneSourceCommands::dispatchMdCommand(const QString &name) {
    if (!m_editor)
        return;
    // Needs neither a valid selection nor a writable field, so it is settled before both are
    // looked at.
    if (name == QLatin1String("selectAll")) {
        m_editor->selectAll();
        return;
    }
    // One snapshot serves the whole command, so the selected text and the positions used below
    // belong together.
    const SourceTextValue value = m_editor->value();
    if (!value.selectionValid())
        return;
    const QString selected = value.selectedText();
    if (name == QLatin1String("copy")) {
        if (!selected.isEmpty())
            setClipboardText(selected);
    } else if (name == QLatin1String("cut")) {
        // Both checks come before the clipboard is touched: a cut that cannot remove anything must
        // not replace what the user copied earlier.
        if (selected.isEmpty() || !editable())
            return;
        setClipboardText(selected);
        // Inserting an empty string over the selection deletes it.
        m_editor->apply(MdActions::insertText(QString()));
    } else if (name == QLatin1String("paste")) {
        const QString text = clipboardText();
        if (text.isEmpty() || !editable())
            return;
        // The transform is run by hand on the snapshot rather than through apply(), because the
        // list continuation compares the text before and after the paste. The outcome is then set
        // in one call.
        SourceTextValue next = MdActions::insertText(text)(value);
        // A pasted line break right after a list item continues the list, as Enter does.
        if (std::optional<SourceTextValue> continued = continueListAfterNewline(next, value.text))
            next = *continued;
        m_editor->setValue(next);
    }
}

// Runs in two halves: the first opens the dialog with the selection as prefill, the second is the
// callback that puts the markup in. The text, the selection and both objects can change in
// between, so the callback carries the old range and text and checks them again.
void PaneSourceCommands::handleLink() {
    if (!editable())
        return;
    const SourceTextValue value = m_editor->value();
    int start = value.start();
    int end = value.end();
    // Without a usable selection the range becomes 0 to 0: the prefill is made from an empty
    // string, and the markup goes to the start of the text if that is still unchanged.
    if (!value.selectionValid() || end > value.text.size())
        start = end = 0;
    const UniversalLinkPrefill prefill = universalLinkPrefill(value.text.mid(start, end - start));
    UniversalLinkDialog config;
    config.displayText = prefill.displayText;
    config.target = prefill.target;
    config.paperColor = m_host.paper ? m_host.paper() : QColor(Qt::white);
    config.inkColor = m_host.ink ? m_host.ink() : QColor(Qt::black);
    config.wikiLinkQuery = m_host.wikiLinkQuery;
    // The dialog answers later, when the editor or this object may be gone. Both are held as
    // QPointers and tested separately, since either can outlive the other.
    QPointer<MarkdownSourceEditor> editor = m_editor;
    QPointer<PaneSourceCommands> self = this;
    const QString textBefore = value.text;
    // The selection toolbar would stay over the dialog: it goes while the dialog is open.
    m_linkDialogOpen = true;
    m_interactions->removeSelectionToolbar();
    showUniversalLinkDialog(m_editor, std::move(config),
                            [editor, self, start, end, textBefore](std::optional<QVariantMap> answer) {
                                // Cleared before any early return, so the toolbar can come back
                                // after a cancelled dialog too.
                                if (self)
                                    self->m_linkDialogOpen = false;
                                if (!editor)
                                    return;
                                QTimer::singleShot(0, editor, [editor] {
                                    if (editor && editor->isVisible())
                                        editor->setFocus(Qt::OtherFocusReason);
                                });
                                // No answer means nothing to insert. The field may also have
                                // become read-only since the dialog opened, for instance through a
                                // note switch.
                                if (!answer || editor->isReadOnly())
                                    return;
                                const bool wiki = answer->value(QLatin1String(UniversalLinkKeys::type)).toString() ==
                                                  QLatin1String("wiki");
                                const QString markup = MdActions::linkMarkup(
                                    wiki, answer->value(QLatin1String(UniversalLinkKeys::target)).toString(),
                                    answer->value(QLatin1String(UniversalLinkKeys::text)).toString());
                                SourceTextValue now = editor->value();
                                // The range the dialog was opened for, unless the text changed
                                // meanwhile: then the selection of now.
                                if (now.text == textBefore) {
                                    // If characters 4 to 9 were selected when the dialog opened
                                    // and the text is the same, the markup replaces 4 to 9 even if
                                    // the caret has moved since.
                                    now.base = start;
                                    now.extent = end;
                                }
                                editor->setValue(MdActions::insertText(markup)(now));
                            });
}

// Tests the editor again because the call is posted: it may have been hidden or destroyed after
// the request.
void PaneSourceCommands::showContextMenu(QPoint globalPos) {
    if (!m_editor || !m_editor->isVisible())
        return;
    m_interactions->removeSelectionToolbar();
    const SourceTextValue value = m_editor->value();
    const bool hasSelection = value.selectionValid() && !value.collapsed();
    // Reads the clipboard afresh, as the menu opens only on request; the remembered answer is for
    // the toolbar, which refreshes far more often.
    const bool canPaste = !clipboardText().isEmpty();
    MarkdownMenuActions actions;
    actions.paper = m_host.paper ? m_host.paper() : QColor(Qt::white);
    // The callbacks keep the bare name pointer until the menu runs them. That holds because the
    // names are string literals, which live as long as the program; a temporary string must not be
    // passed here.
    const auto md = [this](const char *name) { return [this, name] { dispatchMdCommand(QLatin1String(name)); }; };
    const auto format = [this](const char *name) { return [this, name] { dispatchFormat(QLatin1String(name)); }; };
    actions.copy = md("copy");
    actions.cut = md("cut");
    actions.paste = md("paste");
    actions.selectAll = md("selectAll");
    actions.bold = format("bold");
    actions.italic = format("italic");
    actions.underline = format("underline");
    actions.strike = format("strike");
    actions.code = format("code");
    actions.fence = format("fence");
    actions.quote = format("quote");
    actions.bullet = format("bullet");
    actions.ordered = format("ordered");
    actions.task = format("task");
    actions.link = format("link");
    actions.insertText = [this](const QString &text) { insertPlainText(text); };
    const QColor ink = m_host.ink ? m_host.ink() : QColor(Qt::black);
    m_interactions->showMarkdownContextMenuAt(m_editor, globalPos, canPaste, hasSelection, ink, std::move(actions));
}

// Typing one character raises both textChanged and cursorPositionChanged: the first sets the flag
// and posts the update, the second finds the flag set and returns.
void PaneSourceCommands::scheduleToolbarUpdate() {
    // One update for all the notifications of one change, once it is complete.
    if (m_toolbarUpdateQueued)
        return;
    m_toolbarUpdateQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update runs, so a change raised during it can queue another one.
        m_toolbarUpdateQueued = false;
        updateToolbar();
    });
}

void PaneSourceCommands::updateToolbar() {
    // With the editor hidden or the link dialog open the toolbar is removed outright, whatever is
    // selected.
    if (!m_editor || !m_editor->isVisible() || m_linkDialogOpen) {
        m_interactions->removeSelectionToolbar();
        return;
    }
    const SourceTextValue value = m_editor->value();
    // The toolbar serves the user's own selection: a match the search selected takes it away.
    if (!value.selectionValid() || value.collapsed() || m_editor->selectionSetByProgram()) {
        m_interactions->updateSelectionToolbar(m_editor, MarkdownToolbarActions(), std::nullopt);
        return;
    }
    const std::optional<QRect> rect = MarkdownMdInteractions::computeSelectionGlobalRect(m_editor);
    MarkdownToolbarActions actions;
    // Copy and cut follow from the selection, which is known to be non-empty here. Whether a cut
    // may change the text is decided when it runs, in dispatchMdCommand.
    actions.canCopy = actions.canCut = true;
    actions.canPaste = clipboardHasText();
    actions.ink = m_host.ink ? m_host.ink() : QColor(Qt::black);
    actions.paper = m_host.paper ? m_host.paper() : QColor(Qt::white);
    const auto md = [this](const char *name) { return [this, name] { dispatchMdCommand(QLatin1String(name)); }; };
    const auto format = [this](const char *name) { return [this, name] { dispatchFormat(QLatin1String(name)); }; };
    actions.bold = format("bold");
    actions.italic = format("italic");
    actions.strike = format("strike");
    actions.underline = format("underline");
    actions.link = format("link");
    actions.copy = md("copy");
    actions.cut = md("cut");
    actions.paste = md("paste");
    m_interactions->updateSelectionToolbar(m_editor, std::move(actions), rect);
}

// Can run many times in one life: each hiding of the editor comes here.
void PaneSourceCommands::dispose() { m_interactions->dispose(); }

// Only watches: the base class answers false, so the editor still handles its own hide event.
bool PaneSourceCommands::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_editor && event->type() == QEvent::Hide)
        dispose();
    return QObject::eventFilter(watched, event);
}

} // namespace zd
