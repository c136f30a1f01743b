// Every key combination the cheat sheet lists, pressed on the real page: in the note's editor
// for the editor commands, in the library for the window-wide ones. The catalogue drives the
// table, so a combination that gains a command without a row here fails.
#include "core/commands/command_binding_context.h"
#include "core/commands/command_keys.h"
#include "core/commands/command_registry.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/overlay/app_toast.h"
#include "main/home/note_tabs.h"
#include "main/library/library_search_bar.h"
#include "ui/library/library_list_body.h"
#include "folivane/editor/composer.h"
#include "folivane/model/document_position.h"
#include "main/library/library_note_actions.h"
#include "support/vault_window.h"
#include "views/pane/pane_toolbox.h"
#include "views/toolbox/toolbox_controller.h"
#include "views/ai/chat/ai_chat_overlay_manager.h"
#include "views/commands/command_palette_dialog.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/pane_ai.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/pane/pane_commands.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>

#include <map>

namespace zd {
namespace {

using namespace std::chrono_literals;

// The combinations the rich editor answers itself before the registry's layer sees them
// (their command ids run the same operations from the palette).
const QSet<QString> &editorOwnKeys() {
    // Built on the first call and handed out by reference from then on. The editor test accepts an
    // id from this set even when the registry has no handler for it; an editor command outside the
    // set must have one.
    static const QSet<QString> ids{"editor.cut", "editor.copy", "editor.paste", "editor.pastePlainText", "editor.selectAll",
                                   "editor.heading4", "editor.heading5", "editor.heading6"};
    return ids;
}

// Listed combinations whose screens the app does not have yet: no handler, so the key does
// nothing (focus mode, the toolbox, the tag palette and the kind picker).
const QSet<QString> &notOfferedYet() {
    // Both table tests check that these ids have no handler and then skip them, so they need no
    // row and are not counted as pressed. Once one of them gains a handler, that check fails until
    // the id is taken out here and given a row.
    static const QSet<QString> ids{"view.toggleFocusMode", "tag.addToNote",
                                   "editor.changeKind"};
    return ids;
}

// Fixture for pressing keys on a real window. A test calls openWithNote() first, which fills
// m_note and makes that note current; the body helpers after it work on the open editor. Between
// presses closePopups() clears what the last key opened, since all combinations of a test share
// one window.
class CommandKeysTable : public test::VaultWindowTest {
protected:
    template <typename T>
    T *shown(const char *name = nullptr) const {
        // Without a name the null QString puts no name filter on findChildren, so the type alone
        // decides. Hidden widgets are passed over, because a dialog or panel may exist before it
        // is shown; the first visible match is returned, or null.
        for (T *w : m_window->findChildren<T *>(name ? QString::fromLatin1(name) : QString()))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void press(QWidget *target, const KeyCombination &c) {
        Qt::KeyboardModifiers m;
        if (c.control)
            m |= Qt::ControlModifier;
        if (c.shift)
            m |= Qt::ShiftModifier;
        if (c.alt)
            m |= Qt::AltModifier;
        if (c.meta)
            m |= Qt::MetaModifier;
        // The modifiers are added up from the four flags, so control and shift together give
        // Control+Shift. keyClick sends both press and release, and the processEvents() after it
        // lets work queued by the key run before the caller looks.
        QTest::keyClick(target, Qt::Key(c.key), m);
        QApplication::processEvents();
    }
    void openWithNote() {
        ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1200, 800)));
        // The palette's handler is taken as the sign that the commands are registered. Keys
        // pressed earlier could find no handler and fail for a reason that has nothing to do with
        // the combination.
        ASSERT_TRUE(test::waitUntil([] { return CommandRegistry::instance().hasHandler(QStringLiteral("help.commandPalette")); }, 20s));
        m_note = createNote(QStringLiteral("Table note"));
        // The new note has to show up in the library list before it can be made current, hence the
        // scan and the wait until listed() answers something other than null.
        QCoro::waitFor(m_page->state().scan());
        ASSERT_TRUE(test::waitUntil([&] { return listed(m_note.record.id) != nullptr; }, 10s));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(m_note.record.id)));
    }
    // The body holds `markdown`, the keyboard is at its end.
    void reset(const QString &markdown) {
        body()->replaceMarkdown(markdown);
        // Lets the event loop run for a moment after the replacement, before the keyboard is moved
        // to the body.
        QTest::qWait(30);
        body()->focusAtEnd();
        // The rows press keys on the input widget, so it must really hold the focus. A failed
        // assertion here only leaves reset(); the loops wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == body()->inputWidget(); }, 5s));
    }
    // The caret at the end of the block that reads `text`.
    void caretAtEndOf(const QString &text) {
        // Compares the block's plain text, not its Markdown: the item written as "- two" is found
        // with "two". The first block with that text wins, so a row should give its blocks
        // different texts.
        for (const auto &n : editorState().tryGetDocumentOrNull()->nodes())
            if (auto t = folivane::nodeAs<folivane::TextNode>(n); t && t->text().text() == text) {
                // A collapsed selection is a caret. The offset is the text's length, so for "two"
                // it is 3, just behind the last letter.
                editorState().composer()->setSelectionWithReason(folivane::DocumentSelection::collapsed(
                    folivane::DocumentPosition(t->id(), folivane::TextNodePosition(int(text.size())))));
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no block reads " << text.toStdString();
    }
    // Trimmed, so that the rows can test the start of the text with startsWith() without minding
    // blank lines around it.
    QString markdown() const { return body()->exportMarkdown().trimmed(); }
    QWidget *input() const { return body()->inputWidget(); }
    RichDocEditorState &editorState() const { return body()->editor()->state(); }
    void selectAll() { QTest::keyClick(input(), Qt::Key_A, Qt::ControlModifier); }
    void closePopups() {
        // Popups and dialogs can lie on top of each other, and closing one may give the focus to
        // the next. Each round closes the active popup, sends Escape to whatever has the focus and
        // lets the events run; three rounds are the limit.
        for (int i = 0; i < 3; ++i) {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (QApplication::focusWidget())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QApplication::processEvents();
        }
        // The chat panel is hidden directly instead of relying on Escape. Two rows take an open
        // panel as success, so one left over from the first would let the second pass without its
        // key doing anything.
        AiChatOverlayManager::instance().hide();
    }

    NoteCreationResult m_note;
    // The index of the current match just before a find key is pressed, for the two rows that step
    // through matches.
    int m_matchBefore = -1;
};

// What a row does before the keys, and what it expects after them.
struct Row {
    std::function<void()> before;
    // Polled until it answers true or the time runs out, so it may run many times and has to stand
    // being repeated.
    std::function<bool()> after;
};

// Walks the registry's editor commands in the registry's order, not the order of the rows. For
// each it prepares the body, presses the combination on the input widget, waits for the effect and
// closes what opened. The rows set their own text with reset(), so they do not depend on the
// Markdown an earlier row left behind.
TEST_F(CommandKeysTable, EveryEditorCombinationDoesWhatItsLabelSays) {
    ASSERT_NO_FATAL_FAILURE(openWithNote());
    auto md = [this] { return markdown(); };
    // Returns the preparation as a function and does nothing yet: the body changes only when the
    // loop reaches the row. The text is captured by value because the argument is gone by then.
    auto selectedText = [this](const QString &text) {
        return [this, text] {
            reset(text);
            selectAll();
        };
    };
    auto caretIn = [this](const QString &text) { return [this, text] { reset(text); }; };
    // Declared outside the map because a row's two functions share it by reference: the first
    // stores the size, the second compares with it.
    double fontBefore = 0;
    // Keyed by command id. The heading checks tell the levels apart through the space after the
    // signs: "## alpha" does not start with "# alpha", so a wrong level fails.
    std::map<QString, Row> rows{
        {"editor.toggleBold", {selectedText("alpha"), [&] { return md().contains("**alpha**"); }}},
        {"editor.toggleItalic", {selectedText("alpha"), [&] { return md().contains("*alpha*") || md().contains("_alpha_"); }}},
        {"editor.toggleUnderline", {selectedText("alpha"), [&] { return md().contains("<u>alpha</u>"); }}},
        {"editor.toggleCode", {selectedText("alpha"), [&] { return md().contains("`alpha`"); }}},
        {"editor.heading1", {caretIn("alpha"), [&] { return md().startsWith("# alpha"); }}},
        {"editor.heading2", {caretIn("alpha"), [&] { return md().startsWith("## alpha"); }}},
        {"editor.heading3", {caretIn("alpha"), [&] { return md().startsWith("### alpha"); }}},
        {"editor.heading4", {caretIn("alpha"), [&] { return md().startsWith("#### alpha"); }}},
        {"editor.heading5", {caretIn("alpha"), [&] { return md().startsWith("##### alpha"); }}},
        {"editor.heading6", {caretIn("alpha"), [&] { return md().startsWith("###### alpha"); }}},
        {"editor.bulletList", {caretIn("alpha"), [&] { return md().startsWith("- alpha"); }}},
        {"editor.numberedList", {caretIn("alpha"), [&] { return md().startsWith("1. alpha"); }}},
        {"editor.taskList", {caretIn("alpha"), [&] { return md().startsWith("- [ ] alpha"); }}},
        {"editor.blockquote", {caretIn("alpha"), [&] { return md().startsWith("> alpha"); }}},
        {"editor.insertCodeBlock", {selectedText("alpha"), [&] { return md().contains("```"); }}},
        {"editor.clearFormatting", {selectedText("**alpha**"), [&] { return !md().contains("**") && md().contains("alpha"); }}},
        {"editor.indent", {[&] { reset("- one\n- two"); caretAtEndOf("two"); }, [&] { return md().contains("\n  - two") || md().contains("\n    - two"); }}},
        {"editor.outdent", {[&] { reset("- one\n  - two"); caretAtEndOf("two"); }, [&] { return md().contains("\n- two"); }}},
        {"editor.moveBlockUp", {[&] { reset("one\n\ntwo"); caretAtEndOf("two"); }, [&] { return md().indexOf("two") < md().indexOf("one"); }}},
        {"editor.moveBlockDown",
         {[&] {
              // Moving "one" down must give the same order as moving "two" up, so both rows share
              // one check. Before the key "one" is at 0 and "two" at 5; afterwards "two" has to
              // come first.
              reset("one\n\ntwo");
              caretAtEndOf("one");
          },
          [&] { return md().indexOf("two") < md().indexOf("one"); }}},
        {"editor.insertMathBlock", {[&] { reset("alpha"); }, [&] { return md().contains("$$"); }}},
        {"editor.insertLink",
         {selectedText("alpha"), [&] { return m_window->findChild<QObject *>(QString(), Qt::FindChildrenRecursively) &&
                                              !m_window->findChildren<QLineEdit *>(QStringLiteral("linkTarget")).isEmpty(); }}},
        {"editor.find", {[&] { reset("alpha"); }, [&] { return editorState().find().findPanelVisible; }}},
        {"editor.findReplace", {[&] { reset("alpha"); }, [&] { return editorState().find().findPanelVisible; }}},
        {"editor.findNext",
         {[&] {
              // The word occurs twice on purpose: with a single match there would be no other
              // index to step to, and the check could not see the key work.
              reset("alpha beta alpha");
              editorState().find().openFindPanel(false, QStringLiteral("alpha"));
              QApplication::processEvents();
              // Opening the panel may take the keyboard, so it goes back to the body. The index is
              // read last, after the search and the focus change, so that only the key can account
              // for a difference.
              body()->focusAtEnd();
              m_matchBefore = editorState().find().currentMatchIndex();
          },
          [&] { return editorState().find().currentMatchIndex() != m_matchBefore; }}},
        {"editor.findPrevious",
         {[&] {
              reset("alpha beta alpha");
              editorState().find().openFindPanel(false, QStringLiteral("alpha"));
              QApplication::processEvents();
              body()->focusAtEnd();
              m_matchBefore = editorState().find().currentMatchIndex();
          },
          [&] { return editorState().find().currentMatchIndex() != m_matchBefore; }}},
        {"editor.increaseFontSize",
         {[&] {
              reset("alpha");
              fontBefore = editorState().keys().runtimeFontSize();
          },
          [&] { return editorState().keys().runtimeFontSize() > fontBefore; }}},
        {"editor.decreaseFontSize",
         {[&] {
              reset("alpha");
              fontBefore = editorState().keys().runtimeFontSize();
          },
          [&] { return editorState().keys().runtimeFontSize() < fontBefore; }}},
        {"editor.resetFontSize",
         {[&] {
              reset("alpha");
              // Enlarges the font first. At the default size a reset would change nothing, and the
              // check for a smaller size could not succeed.
              QTest::keyClick(input(), Qt::Key_Equal, Qt::ControlModifier);
              fontBefore = editorState().keys().runtimeFontSize();
          },
          [&] { return editorState().keys().runtimeFontSize() < fontBefore; }}},
        {"editor.togglePenMode", {[&] { reset("alpha"); }, [&] { return pane()->penMode().value() == pane()->isPenAvailable(); }}},
        {"ai.openPopover",
         {[&] { reset("alpha"); },
          [&] { return AiChatOverlayManager::instance().isPanelOpen() || (pane()->ai().shownMenu() && pane()->ai().shownMenu()->isVisible()); }}},
        {"ai.openChatPanel", {[&] { reset("alpha"); }, [&] { return AiChatOverlayManager::instance().isPanelOpen(); }}},
        {"editor.copy",
         {[&] {
              // Emptied first, so that text left by an earlier row cannot pass for the result of
              // this key. The call on the next line runs the prepared function at once.
              QGuiApplication::clipboard()->clear();
              selectedText("copied")();
          },
          [&] { return QGuiApplication::clipboard()->text().contains("copied"); }}},
        {"editor.cut",
         {[&] {
              QGuiApplication::clipboard()->clear();
              selectedText("gone")();
          },
          [&] { return QGuiApplication::clipboard()->text().contains("gone") && !md().contains("gone"); }}},
        {"editor.paste",
         {[&] {
              // The body starts with "x" and the clipboard is filled afterwards, so "pasted" can
              // reach the Markdown only through the key.
              reset("x");
              QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
          },
          [&] { return md().contains("pasted"); }}},
        {"editor.pastePlainText",
         {[&] {
              reset("x");
              QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
          },
          [&] { return md().contains("plain"); }}},
        {"editor.selectAll",
         {[&] {
              reset("one\n\ntwo");
          },
          [&] {
              // Shows the selection by typing over it: if everything was selected, the letter
              // replaces both paragraphs. Repeated polls just type further letters, which does not
              // disturb the check; without a full selection at least one of the words stays.
              QTest::keyClick(input(), Qt::Key_X);
              return !md().contains("one") && !md().contains("two");
          }}},
    };

    int pressed = 0;
    for (const CommandDef &d : CommandRegistry::instance().allCommands()) {
        const std::optional<KeyCombination> keys = d.platformShortcut();
        // Commands that have no combination on this platform are passed over, as are those of the
        // other scope, which the library test covers.
        if (d.scope != CommandScope::editor || !keys)
            continue;
        SCOPED_TRACE(d.id.toStdString() + " " + keySequenceOf(*keys).toString().toStdString());
        if (notOfferedYet().contains(d.id)) {
            EXPECT_FALSE(CommandRegistry::instance().hasHandler(d.id));
            continue;
        }
        EXPECT_TRUE(editorOwnKeys().contains(d.id) || CommandRegistry::instance().hasHandler(d.id));
        const auto row = rows.find(d.id);
        // Has to be fatal, since the iterator is dereferenced on the next line. This is also what
        // makes a newly listed combination demand a row.
        ASSERT_NE(row, rows.end()) << "a listed combination has no row";
        ASSERT_NO_FATAL_FAILURE(row->second.before());
        press(input(), *keys);
        EXPECT_TRUE(test::waitUntil(row->second.after, 3s)) << "markdown: " << md().toStdString();
        closePopups();
        ++pressed;
    }
    // The other direction of the check: the loop proves that each pressed combination has a row,
    // and the equal counts prove that no row was left unpressed, for instance after a command lost
    // its combination.
    EXPECT_EQ(pressed, int(rows.size())) << "a row has no listed combination any more";
}


// Same walk as in the editor test, but for the global commands and with the focus on the library's
// titles, so the keys have to work outside the editor. The rows share the page's notes and tabs,
// and some build on what earlier ones left.
TEST_F(CommandKeysTable, EveryWindowCombinationDoesWhatItsLabelSaysFromTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(openWithNote());
    QWidget *titles = list()->titlesView();
    auto inLibrary = [&] {
        // Popups go first, because an open one could keep the focus from the titles view.
        closePopups();
        titles->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return titles->hasFocus(); }, 5s));
    };
    auto current = [&] { return m_page->state().currentNote(); };
    // These hold the state from just before a key. The rows capture them by reference, so they
    // must outlive the loop and be filled after inLibrary(), when the page has settled.
    QString idBefore;
    qsizetype notesBefore = 0;
    bool collapsedBefore = false;
    int activeBefore = -1;
    qsizetype tabsBefore = 0;
    std::map<QString, Row> rows{
        {"file.newNote", {[&] { inLibrary(); idBefore = current()->id(); }, [&] { return current() && current()->id() != idBefore; }}},
        {"file.save",
         {[&] {
              ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(m_note.record.id)));
              type(QStringLiteral(" more"));
              // The note must be seen as changed before the key is pressed; otherwise the check
              // for a clean note would hold from the start and prove nothing.
              ASSERT_TRUE(test::waitUntil([&] { return m_page->state().currentNoteDirty(); }, 5s));
              inLibrary();
          },
          [&] { return !m_page->state().currentNoteDirty(); }}},
        {"file.export", {[&] { inLibrary(); }, [&] { return shown<QWidget>("exportPanel") != nullptr; }}},
        {"view.toggleToolbox",
         {[&] { inLibrary(); }, [&] { return m_page->editorPane() && m_page->editorPane()->toolbox().controller().isOpen(); }}},
        {"file.viewHistory", {[&] { inLibrary(); }, [&] { return shown<QWidget>("historyViewer") != nullptr; }}},
        {"list.rename", {[&] { inLibrary(); }, [&] { return list()->renameField() && list()->renameField()->isVisible(); }}},
        {"list.copyLink",
         {[&] {
              inLibrary();
              // Cleared so that the "[[" can only come from this key.
              QGuiApplication::clipboard()->clear();
          },
          [&] { return QGuiApplication::clipboard()->text().startsWith(QStringLiteral("[[")); }}},
        {"list.duplicate",
         {[&] {
              inLibrary();
              notesBefore = m_page->state().notes().size();
          },
          [&] { return m_page->state().notes().size() > notesBefore; }}},
        {"view.toggleSidebar",
         {[&] {
              inLibrary();
              collapsedBefore = m_page->state().sidebarCollapsed();
          },
          [&] { return m_page->state().sidebarCollapsed() != collapsedBefore; }}},
        {"help.commandPalette", {[&] { inLibrary(); }, [&] { return shown<CommandPaletteDialog>() != nullptr; }}},
        {"help.shortcuts", {[&] { inLibrary(); }, [&] { return shown<ShortcutCheatsheetDialog>() != nullptr; }}},
        {"app.settings", {[&] { inLibrary(); }, [&] { return shown<QWidget>("settingsDialog") != nullptr; }}},
        // By now the new note and the duplicate opened tabs of their own beside the first.
        {"tab.next",
         {[&] {
              inLibrary();
              // With a single tab the index could not change. This relies on the registry listing
              // the new note and duplicate commands before this one, as the loop follows its
              // order.
              ASSERT_GE(m_page->state().tabs().tabs().size(), 2);
              activeBefore = m_page->state().tabs().activeIndex();
          },
          [&] { return m_page->state().tabs().activeIndex() != activeBefore; }}},
        {"tab.previous",
         {[&] {
              inLibrary();
              activeBefore = m_page->state().tabs().activeIndex();
          },
          [&] { return m_page->state().tabs().activeIndex() != activeBefore; }}},
        {"tab.close",
         {[&] {
              inLibrary();
              // The check wants exactly one tab less, so a press that closed two would fail.
              tabsBefore = m_page->state().tabs().tabs().size();
          },
          [&] { return m_page->state().tabs().tabs().size() == tabsBefore - 1; }}},
    };

    int pressed = 0;
    for (const CommandDef &d : CommandRegistry::instance().allCommands()) {
        const std::optional<KeyCombination> keys = d.platformShortcut();
        if (d.scope != CommandScope::global || !keys)
            continue;
        SCOPED_TRACE(d.id.toStdString() + " " + keySequenceOf(*keys).toString().toStdString());
        if (notOfferedYet().contains(d.id)) {
            EXPECT_FALSE(CommandRegistry::instance().hasHandler(d.id));
            continue;
        }
        // Stricter than in the editor test: there is no set of exceptions, so a global combination
        // always needs a handler.
        EXPECT_TRUE(CommandRegistry::instance().hasHandler(d.id));
        const auto row = rows.find(d.id);
        ASSERT_NE(row, rows.end()) << "a listed combination has no row";
        ASSERT_NO_FATAL_FAILURE(row->second.before());
        // The focus is normally on the titles by now; the page is the fallback, because a key
        // click needs some widget to go to.
        press(QApplication::focusWidget() ? QApplication::focusWidget() : m_page, *keys);
        EXPECT_TRUE(test::waitUntil(row->second.after, 5s));
        // The wait above stops at the first change, so a second toggle right after it would go
        // unseen: open, collapsed, open again would pass. After a short pause the state must still
        // differ, and a second press must bring it back, which also restores the sidebar for the
        // rows that follow.
        if (d.id == "view.toggleSidebar") {
            QTest::qWait(50);
            EXPECT_NE(m_page->state().sidebarCollapsed(), collapsedBefore) << "one press toggled the sidebar twice";
            press(QApplication::focusWidget() ? QApplication::focusWidget() : m_page, *keys);
            EXPECT_EQ(m_page->state().sidebarCollapsed(), collapsedBefore);
        }
        closePopups();
        ++pressed;
    }
    EXPECT_EQ(pressed, int(rows.size())) << "a row has no listed combination any more";
}

// The fixed key sets serve what the registry does not bind here: the Meta forms, and Control+P
// and Control+F in the library.
TEST_F(CommandKeysTable, TheFixedKeySetsServeTheKeysTheRegistryLeaves) {
    ASSERT_NO_FATAL_FAILURE(openWithNote());
    QWidget *titles = list()->titlesView();
    auto inLibrary = [&] {
        closePopups();
        titles->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return titles->hasFocus(); }, 5s));
    };
    // The row's preparation leaves the focus on the titles, so finding it in the search field
    // means that the key moved it there.
    auto searchFocused = [&] {
        return m_page->searchBar() && QApplication::focusWidget() == m_page->searchBar()->field();
    };
    auto shownNamed = [](const QString &name) {
        // Looks through all widgets of the application, while shown() sees only children of the
        // main window; a dialog that is a window without that parent is found too.
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == name && w->isVisible())
                return true;
        return false;
    };
    struct Case {
        const char *name;
        // The cases fill this by position: key, control, shift, alt, meta. So {Qt::Key_R, true,
        // true, false, false} is Control+Shift+R.
        KeyCombination keys;
        std::function<void()> before;
        std::function<bool()> after;
    };
    bool collapsedBefore = false;
    // Run in this order on one window. Each preparation goes through inLibrary(), which closes
    // what the previous case opened, such as the palette or the reminder.
    const Case cases[] = {
        {"Control+P opens the search", {Qt::Key_P, true, false, false, false}, inLibrary, searchFocused},
        {"Meta+P opens the search", {Qt::Key_P, false, false, false, true}, inLibrary, searchFocused},
        {"Control+F in the library focuses its search", {Qt::Key_F, true, false, false, false}, inLibrary, searchFocused},
        {"Meta+Shift+P opens the palette", {Qt::Key_P, false, true, false, true}, inLibrary,
         [&] { return shown<CommandPaletteDialog>() != nullptr; }},
        {"Meta+Shift+B toggles the sidebar",
         {Qt::Key_B, false, true, false, true},
         [&] {
             inLibrary();
             collapsedBefore = m_page->state().sidebarCollapsed();
         },
         [&] { return m_page->state().sidebarCollapsed() != collapsedBefore; }},
        {"Control+Shift+R opens the quick reminder", {Qt::Key_R, true, true, false, false}, inLibrary,
         [&] { return shownNamed(QStringLiteral("quickReminderDialog")); }},
        {"Meta+Shift+R opens the quick reminder", {Qt::Key_R, false, true, false, true}, inLibrary,
         [&] { return shownNamed(QStringLiteral("quickReminderDialog")); }},
        {"Meta+S saves",
         {Qt::Key_S, false, false, false, true},
         [&] {
             ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(m_note.record.id)));
             type(QStringLiteral(" meta"));
             // As in the save row of the library test, the unsaved change has to be there first
             // for its disappearance to mean something.
             ASSERT_TRUE(test::waitUntil([&] { return m_page->state().currentNoteDirty(); }, 5s));
             inLibrary();
         },
         [&] { return !m_page->state().currentNoteDirty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.before());
        press(QApplication::focusWidget() ? QApplication::focusWidget() : m_page, c.keys);
        EXPECT_TRUE(test::waitUntil(c.after, 5s));
    }
    closePopups();
    // Control+Alt+S is no fixed key set: nothing saves.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(m_note.record.id)));
    type(QStringLiteral(" alt"));
    ASSERT_TRUE(test::waitUntil([&] { return m_page->state().currentNoteDirty(); }, 5s));
    inLibrary();
    press(titles, KeyCombination{Qt::Key_S, true, false, true, false});
    // That nothing happens cannot be waited for as a condition, so the test gives a save 200 ms to
    // show itself and then expects the note to be still unsaved.
    QTest::qWait(200);
    EXPECT_TRUE(m_page->state().currentNoteDirty());
}

} // namespace
} // namespace zd
