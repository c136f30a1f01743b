// The library's note menus in the real home page over a real vault: a secondary click on a
// note's row opens the menu, its entries are chosen with the mouse, and the list and the
// vault's index and stored documents show what they did.
#include "support/qcoro_wait.h"
#include "main/library/library_note_actions.h"
#include "services/notes/note_document_edits.h"
#include "services/notes/note_resolver.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "views/header/header_text_field.h"
#include "views/header/note_header_state.h"
#include "views/editor/rich_doc_editor.h"
#include "views/note_list_menu/note_context_menu.h"
#include "views/tags/tag_quick_popover.h"
#include "core/tags/tag_service.h"
#include "views/dialogs/created_date_dialog.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/header/header_meta_row.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/pane_toolbox_tabs.h"
#include "views/toolbox/properties/properties_tab.h"
#include "views/toolbox/toolbox_drawer.h"
#include "services/reminders/reminder_scheduler.h"

#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include "import/notes_package_reader.h"

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// ---- the pure parts

TEST(WikiLinkRename, TextLinksFollowTheNewTitle) {
    // The table fixes the matching rule: titles are compared without regard to case, the whole
    // title has to match, and a "#heading" or "|label" behind it is kept. Renaming Old to New
    // turns "[[Old#Goals|label]]" into "[[New#Goals|label]]", while "[[Older]]" and "[[Old ]]",
    // with its trailing blank, stay. A link whose label runs over a line break is left alone too.
    struct Case {
        const char *text, *expected;
        // Counts replaced links, so two links to the same title in one text, "[[Old|a]] and
        // [[old]]", give 2.
        int count;
    };
    const Case cases[] = {
        {"see [[Old#Goals|label]] here", "see [[New#Goals|label]] here", 1},
        {"[[Old|a]] and [[old]]", "[[New|a]] and [[New]]", 2},
        {"[[Older]] and [[Old ]]", "[[Older]] and [[Old ]]", 0},
        {"[[OLD]]\n[[Old|x\n]]", "[[New]]\n[[Old|x\n]]", 1},
    };
    for (const Case &c : cases) {
        // The rename edits its argument in place and returns only the count, so each case works on
        // its own string and checks both results.
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(renameWikiLinksInText(text, QStringLiteral("Old"), QStringLiteral("New")), c.count) << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.text;
    }
    // The old title has to be taken literally. If its dot acted as a pattern wildcard, "[[axb]]"
    // would be renamed as well and the count would be 2 instead of 1.
    QString dotted = QStringLiteral("[[a.b]] [[axb]]");
    EXPECT_EQ(renameWikiLinksInText(dotted, QStringLiteral("a.b"), QStringLiteral("c")), 1);
    EXPECT_EQ(dotted, QStringLiteral("[[c]] [[axb]]"));
}

TEST(WikiLinkRename, StoredSpansFollowTheNewTitleAndBadShapesRaise) {
    // Four kinds of span stand side by side: a wiki target that matches apart from its case, a
    // longer title, an ordinary link whose url happens to equal the old title, and a bare number
    // that is no object. Only the first may change, and the number has to be passed over without
    // raising.
    Json document = Json::parse(R"({"doc":{"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"x",
        "spans":[{"kind":"wiki","data":{"target":"old#Intro"},"start":0,"end":0},
                 {"kind":"wiki","data":{"target":"Older"},"start":0,"end":0},
                 {"kind":"link","data":{"url":"Old"},"start":0,"end":0}, 7]}}}}})");
    // The result says whether anything was changed. The same call is repeated below on the already
    // renamed document, where no target is left to match, and has to give false.
    EXPECT_TRUE(renameWikiTargetsInDocument(document, QStringLiteral("Old"), QStringLiteral("New")));
    const Json &spans = document["doc"]["blocks"]["p"]["content"]["spans"];
    EXPECT_EQ(spans[0]["data"]["target"], "New#Intro");
    EXPECT_EQ(spans[1]["data"]["target"], "Older");
    EXPECT_EQ(spans[2]["data"]["url"], "Old");
    EXPECT_FALSE(renameWikiTargetsInDocument(document, QStringLiteral("Old"), QStringLiteral("New")));
    // Here "spans" is an object where the document above has an array. That has to raise, because
    // a plain false would read as "no link to change".
    Json bad = Json::parse(R"({"doc":{"blocks":{"p":{"content":{"spans":{}}}}}})");
    EXPECT_THROW(renameWikiTargetsInDocument(bad, QStringLiteral("Old"), QStringLiteral("New")), FormatError);
}

TEST(PackageShareName, OneTitleMadeSafeElseVaultCountAndStamp) {
    // A fixed moment makes the stamp predictable: 14:05:33 on 9 March 2025 is written
    // "2025-03-09_14-05-33", padded with zeros and without colons.
    const QDateTime at(QDate(2025, 3, 9), QTime(14, 5, 33));
    struct Case {
        QStringList titles;
        int count;
        const char *expected;
    };
    // In a single title each of the slash, colon, question mark and double quote becomes an
    // underscore, so a/b:c?"d" gives a_b_c__d_. A title of blanks falls back to "notes", while an
    // absent title takes the form used for several notes: vault name, count and stamp.
    const Case cases[] = {
        {{QStringLiteral("a/b:c?\"d\"")}, 1, "a_b_c__d_"},
        {{QStringLiteral("   ")}, 1, "notes"},
        {{QStringLiteral("A"), QStringLiteral("B")}, 2, "Work_2notes_2025-03-09_14-05-33"},
        {{QString()}, 1, "Work_1notes_2025-03-09_14-05-33"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LibraryNoteActions::packageBaseName(c.titles, c.count, QStringLiteral("Work"), at), QString::fromUtf8(c.expected));
}

// Builds an entry in memory only, for the menu builders, which read its flags; no vault is needed.
// Entries made here share one name and path, so nothing but the flags tells them apart.
std::shared_ptr<NoteEntry> entryWith(bool pinned, bool hidden) {
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("n"));
    meta->pinned = pinned;
    meta->hidden = hidden;
    return std::make_shared<NoteEntry>(QStringLiteral("/v/notes/n.json"), meta, QString());
}

// Flattens a menu into strings that can be compared: "-" for a divider, the value for an entry
// that has one, and "#" with the label for the rest, such as group headers. The "#" keeps a header
// from being mistaken for an action.
QStringList idsOf(const std::vector<FrostedMenuEntry> &entries) {
    QStringList ids;
    for (const FrostedMenuEntry &e : entries)
        ids << (e.isDivider ? QStringLiteral("-") : e.value ? e.value->toString() : QStringLiteral("#") + e.label);
    return ids;
}

TEST(NoteMenuItems, MultiSelectionShowsThePinAndHideEntriesTheFlagsCallFor) {
    struct Case {
        QList<std::pair<bool, bool>> flags; // pinned, hidden
        // The ids expected before the first divider, in menu order.
        QStringList expectedHead;
    };
    // A batch entry shows when at least one selected note would be changed by it. Two pinned,
    // visible notes give only unpin and hide; one pinned and hidden note beside a plain one gives
    // all four; a single hidden, unpinned note gives pin and unhide.
    const Case cases[] = {
        {{{true, false}, {true, false}}, {QStringLiteral("batch_unpin_all"), QStringLiteral("batch_hide_all")}},
        {{{true, true}, {false, false}},
         {QStringLiteral("batch_pin_all"), QStringLiteral("batch_unpin_all"), QStringLiteral("batch_hide_all"),
          QStringLiteral("batch_unhide_all")}},
        {{{false, true}}, {QStringLiteral("batch_pin_all"), QStringLiteral("batch_unhide_all")}},
    };
    for (const Case &c : cases) {
        NoteList notes;
        for (const auto &[pinned, hidden] : c.flags)
            notes << entryWith(pinned, hidden);
        const QStringList ids = idsOf(NoteMenuItems::buildMultiSelect(notes, int(notes.size()), NoteMenuColors()));
        // Only the group before the first divider is compared, so later groups may grow freely.
        // Without a divider indexOf gives -1, mid then returns the whole list, and the comparison
        // fails on the additional ids.
        EXPECT_EQ(ids.mid(0, ids.indexOf(QStringLiteral("-"))), c.expectedHead);
        EXPECT_TRUE(ids.contains(QStringLiteral("cancel_selection")));
    }
    // By default the count follows a blank in ordinary parentheses. With the third argument true
    // it follows directly in the full-width ones, U+FF08 and U+FF09.
    EXPECT_EQ(NoteMenuItems::counted(QStringLiteral("Export..."), 3), QStringLiteral("Export... (3)"));
    EXPECT_EQ(NoteMenuItems::counted(QStringLiteral("x"), 3, true), QStringLiteral("x\uFF083\uFF09"));
}

TEST(NoteMenuItems, MoreSubmenuGroupsWithHeadersAndSeparatorsBetween) {
    auto note = entryWith(false, false);
    // The builder reads the entry's meta when it is called, so the flag is set first. "set_np"
    // depends on it: the same note is built again below with the flag off, and the entry has to be
    // gone.
    note->meta().enc = true;
    const QStringList ids = idsOf(NoteMenuItems::moreMenuEntries(NoteMenuItems::buildSingleSelectMore(*note, false, false)));
    EXPECT_EQ(ids.first(), QStringLiteral("#Export"));
    // Three headed groups need two dividers. Together with the checks on the first id and on the
    // ids just before "#Organize" and "#System", this rules out a divider at the start or the end
    // of the submenu.
    EXPECT_EQ(ids.count(QStringLiteral("-")), 2);
    EXPECT_EQ(ids.at(ids.indexOf(QStringLiteral("#Organize")) - 1), QStringLiteral("-"));
    EXPECT_EQ(ids.at(ids.indexOf(QStringLiteral("#System")) - 1), QStringLiteral("-"));
    EXPECT_TRUE(ids.contains(QStringLiteral("set_np")));
    EXPECT_FALSE(ids.contains(QStringLiteral("clear_np")));
    EXPECT_FALSE(ids.contains(QStringLiteral("pin_status_bar")));
    note->meta().enc = false;
    const QStringList plain = idsOf(NoteMenuItems::moreMenuEntries(NoteMenuItems::buildSingleSelectMore(*note, false, false)));
    EXPECT_FALSE(plain.contains(QStringLiteral("set_np")));
}

TEST(NoteMenuItems, EntriesWithoutACallbackAreLeftOutWithTheirSeparators) {
    // Only two callbacks are set, and entries whose action has none are dropped from the menu.
    // "more" stays although nothing is set for it here.
    NoteMenuCallbacks callbacks;
    // The co_return is what makes the lambda a coroutine. With an empty body it would be an
    // ordinary function that runs off its end without returning the promised task.
    callbacks.onTogglePin = [](std::shared_ptr<NoteEntry>) -> QCoro::Task<void> { co_return; };
    callbacks.onDelete = callbacks.onTogglePin;
    auto note = entryWith(false, false);
    const QStringList ids = idsOf(NoteContextMenu::available(NoteMenuItems::buildSingleSelect(*note, NoteMenuColors(), true), callbacks));
    EXPECT_EQ(ids, (QStringList{QStringLiteral("pin"), QStringLiteral("-"), QStringLiteral("more"), QStringLiteral("-"),
                                QStringLiteral("-"), QStringLiteral("delete")}));
}

TEST(NoteMenuItems, ShortcutChipsInTheMacFormOnlyForBoundCommands) {
    struct Case {
        QKeySequence key;
        const char *text;
    };
    // Qt's CTRL stands for the Command key on a Mac and META for Control. So CTRL+SHIFT+C is shown
    // as the Shift and Command signs followed by C, with no plus signs between, and Shift comes
    // before Command.
    const Case cases[] = {{QKeySequence(Qt::Key_F2), "F2"},
                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), "\u21E7\u2318C"},
                          {QKeySequence(Qt::META | Qt::ALT | Qt::Key_X), "\u2303\u2325X"}};
    for (const Case &c : cases)
        EXPECT_EQ(NoteMenuItems::macShortcutText(c.key), QString::fromUtf8(c.text));
    // The bindings are reached through static calls and so outlive a test. A command name of its
    // own is used, and the empty key sequence further down removes the binding again.
    NoteMenuItems::setCommandShortcut(QStringLiteral("test.command"), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(NoteMenuItems::shortcutHintFor(QStringLiteral("test.command")), std::optional<QString>(QStringLiteral("F2")));
    NoteMenuItems::setCommandShortcut(QStringLiteral("test.command"), QKeySequence());
    EXPECT_EQ(NoteMenuItems::shortcutHintFor(QStringLiteral("test.command")), std::nullopt);
    // A command that was never bound gives no value at all, the same as one whose binding was
    // taken away, so the caller can leave the chip out.
    EXPECT_EQ(NoteMenuItems::shortcutHintFor(QStringLiteral("list.unknown")), std::nullopt);
}

// ---- the menus in the home page

class LibraryNoteMenu : public VaultWindowTest {
protected:
    // The open menu and the chooser are static state that would reach into the next test. If the
    // share test stops early at an ASSERT, its chooser still refers to that test's locals, so it
    // has to be cleared here. The base class comes last because it takes down what the fixture set
    // up.
    void TearDown() override {
        dismissFrostedMenu();
        LibraryNoteActions::setShareTargetChooserForTesting({});
        VaultWindowTest::TearDown();
    }
    // Finds a note by its file path among the titles now listed. The result is -1 when it has no
    // row, which the tests also use to see that a trashed or hidden note is gone. Rows move with
    // pinning and rescans, so the number is not to be kept.
    int rowOf(const QString &file) const {
        for (int i = 0; i < list()->titles().size(); ++i)
            if (list()->titles().at(i)->file() == file)
                return i;
        return -1;
    }
    // Looks the entry up in the page's present notes. It is null when the page does not hold the
    // note, so tests that dereference it directly do so after a rescan has brought the note in.
    std::shared_ptr<NoteEntry> listed(const QString &id) const {
        for (const std::shared_ptr<NoteEntry> &n : m_page->state().notes())
            if (n->id() == id)
                return n;
        return nullptr;
    }
    // A secondary click on the note's row; true once a menu is open.
    bool openMenuOn(const QString &file) {
        // The row is looked up again on each poll, because the list can fill and reorder while the
        // wait lets events run. The click then uses the last row found.
        int row = -1;
        if (!waitUntil([&] { return (row = rowOf(file)) >= 0; }, 10s))
            return false;
        // An item view takes its mouse input through its viewport, and the row's rectangle is used
        // in the viewport's coordinates, so the click is sent there and not to the view.
        QWidget *viewport = list()->titlesView()->viewport();
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, list()->rowRect(row).center());
        return waitUntil([] { return openFrostedMenuPanel() && openFrostedMenuPanel()->isVisible(); });
    }
    // Null stands for three cases alike: no menu is open, the entry is not in it, or it is there
    // but not visible. Tests can therefore check with one call that something is not offered.
    QWidget *menuEntry(const QString &name) const {
        QWidget *panel = openFrostedMenuPanel();
        QWidget *w = panel ? panel->findChild<QWidget *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    bool choose(const QString &name) {
        // The wait lets a test choose an entry of the "more" submenu right after choosing "more"
        // itself. True only means that the click was sent; the action may still be running, so
        // callers wait for its effect afterwards.
        QWidget *w = nullptr;
        if (!waitUntil([&] { return (w = menuEntry(name)) != nullptr; }, 5s))
            return false;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        return true;
    }
    // Goes through the repository's list on each call, so a poll sees later changes. For an
    // unknown id it returns a default record, whose empty id inIndex relies on. A flag that reads
    // false therefore does not show by itself that the note is in the index.
    IndexRecord record(const QString &id) {
        for (const IndexRecord &r : ::zd::test::wait(FileService::instance().repo().list()))
            if (r.id == id)
                return r;
        return IndexRecord();
    }
    bool inIndex(const QString &id) { return !record(id).id.isEmpty(); }
    Json stored(const QString &id) {
        // A note without a document comes back as a null Json. Callers that index straight into
        // the result count on the note having been created before; where that is less certain,
        // they check with contains first.
        const std::optional<Json> doc = ::zd::test::wait(FileService::instance().repo().notes().readPrimaryJson(id));
        return doc ? *doc : Json();
    }
    // Gives the note a paragraph that links to `target` through a stored wiki span.
    void linkTo(const QString &id, const QString &target, const QString &text) {
        // Reads the whole document, adds one block and writes it back, so the blocks the note was
        // created with are kept.
        Json doc = stored(id);
        Json block = {{"id", "wl"}, {"type", "paragraph"},
                      {"content", {{"text", text.toStdString()},
                                   {"spans", Json::array({{{"kind", "wiki"}, {"data", {{"target", target.toStdString()}}},
                                                           {"start", 0}, {"end", 2}}})}}}};
        // A block has to be entered twice: its content under "blocks" by id, and its id in "root",
        // which gives the order. The id "wl" is fixed because targetOf looks for it. Call this
        // once per note, as a second call would list the same id twice in the root.
        doc["doc"]["blocks"]["wl"] = block;
        doc["doc"]["root"].push_back("wl");
        ::zd::test::wait(FileService::instance().repo().notes().writePrimaryJson(id, SharedJson(doc)));
        // The write went through the repository and past NoteService, so the copy the service may
        // hold is dropped. Otherwise a later read through it could return the document without the
        // link.
        NoteService::instance().clearPrimaryJsonCache(id);
    }
    // Meant only for notes prepared by linkTo: it follows the fixed path to the first span of
    // block "wl" and does not check that each step exists.
    std::string targetOf(const QString &id) {
        const Json doc = stored(id);
        return doc["doc"]["blocks"]["wl"]["content"]["spans"][0]["data"]["target"].get<std::string>();
    }
    // Returns only when the page's scan has ended, so the notes created and the documents written
    // directly are taken in before a test opens a menu or compares rows.
    void rescan() { ::zd::test::wait(m_page->state().scan()); }

    MasterPasswordDialog *notePasswordDialog() {
        MasterPasswordDialog *dialog = nullptr;
        // The same dialog class serves several modes, so only a visible one that is setting a note
        // password counts. The result of the wait is not passed on: a null pointer tells the
        // caller that time ran out, which is why the tests assert on it.
        waitUntil([&] {
            for (QWidget *w : m_window->findChildren<MasterPasswordDialog *>())
                if (auto *d = qobject_cast<MasterPasswordDialog *>(w); d && d->isVisible() && d->mode() == MasterPasswordMode::setNotePassword)
                    dialog = d;
            return dialog != nullptr;
        }, 10s);
        return dialog;
    }
    // Types the new note password twice and confirms.
    void enterNewNotePassword(MasterPasswordDialog *dialog, const QString &password) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("confirmField")), password);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    }
    CreatedDatePicker *datePicker() {
        CreatedDatePicker *picker = nullptr;
        waitUntil([&] {
            picker = m_window->findChild<CreatedDatePicker *>();
            return picker && picker->isVisible();
        }, 10s);
        return picker;
    }
    // The calendar's day one before the selected one, by key.
    void stepCalendarBack(CreatedDatePicker *picker) {
        // The calendar keeps its days in an inner item view, and that view handles the arrow keys,
        // so it gets both the focus and the key. The ASSERT leaves only this helper, hence the
        // ASSERT_NO_FATAL_FAILURE around its calls.
        QWidget *days = picker->calendar()->findChild<QAbstractItemView *>();
        ASSERT_TRUE(days);
        days->setFocus();
        QTest::keyClick(days, Qt::Key_Left);
    }
    NoteHeaderComponentState *noteHeader() {
        NoteHeaderComponentState *header = nullptr;
        waitUntil([&] {
            // There is no body until a note is open, so it is tested before its editor is asked.
            // The pointer is set anew on each poll and does not keep a header found earlier.
            header = body() ? body()->editor()->findChild<NoteHeaderComponentState *>() : nullptr;
            return header && header->isVisible();
        }, 10s);
        return header;
    }
    // The pointer over the header's actions: their quick buttons show.
    HeaderGlyphButton *quickAction(NoteHeaderComponentState *header, const QString &name) {
        HeaderGlyphButton *button = nullptr;
        waitUntil([&] {
            QWidget *area = header->actionsArea();
            if (!area)
                return false;
            // The quick buttons appear on hover, so a mouse move and a hand-made enter event are
            // both sent. The event wants the same centre point three times: in the area's own, its
            // window's and the screen's coordinates.
            QTest::mouseMove(area, area->rect().center());
            QEnterEvent enter(area->rect().center(), area->mapTo(area->window(), area->rect().center()),
                              area->mapToGlobal(area->rect().center()));
            QApplication::sendEvent(area, &enter);
            // sendEvent runs the handlers before it returns, so the header is asked for its area
            // again instead of relying on the pointer taken before the event.
            button = header->actionsArea()->button(name);
            return button && button->isVisible();
        }, 10s);
        return button;
    }
};

TEST_F(LibraryNoteMenu, TheSingleNoteMenuOffersWhatTheLibraryCanDoAndHidesTheRest) {
    // An ASSERT inside openWindow ends only that function. The wrapper ends the test as well;
    // without it the next lines would go on with a page that was never set up.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    // An entry's widget is named "noteMenu_" plus its id, so "pin" becomes "noteMenu_pin"; the
    // tags entry has a name of its own. Changing an id in the menu thus breaks these lookups.
    for (const char *shown : {"noteMenu_open_in_new_window", "noteMenu_merge_all_windows", "noteMenu_select", "noteMenu_pin",
                              "noteMenu_rename", "noteMenuTags", "noteMenu_set_reminder", "noteMenu_copy_link",
                              "noteMenu_send_to_device", "noteMenu_more", "noteMenu_delete"})
        EXPECT_NE(menuEntry(QString::fromLatin1(shown)), nullptr) << shown;
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    // The export entry serves as the sign that the submenu is up. The entries after it are then
    // looked up once each, without a wait.
    ASSERT_TRUE(waitUntil([&] { return menuEntry(QStringLiteral("noteMenuExport")) != nullptr; }));
    for (const char *shown : {"noteMenu_duplicate", "noteMenu_toggle_hidden", "noteMenu_import_documents", "noteMenu_history",
                              "noteMenu_move_to_vault", "noteMenu_copy_to_vault"})
        EXPECT_NE(menuEntry(QString::fromLatin1(shown)), nullptr) << shown;
    for (const char *shown : {"noteMenu_set_np", "noteMenu_set_created_at", "noteMenu_properties"})
        EXPECT_NE(menuEntry(QString::fromLatin1(shown)), nullptr) << shown;
}

TEST_F(LibraryNoteMenu, PropertiesOpensTheNoteWithItsToolboxOnTheProperties) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1100, 760)));
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    rescan();
    // Alpha is made the open note first, so that choosing Properties on Beta has to switch notes
    // before the toolbox can open. With Beta already open the first wait below would prove
    // nothing.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    ASSERT_TRUE(openMenuOn(listed(b.record.id)->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_properties")));
    EditorPane *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = m_page->editorPane();
        return pane && pane->entry() && pane->entry()->id() == b.record.id;
    }, 10s)) << "the note opens first";
    // The drawer slides in, so reaching 1.0 marks it as fully open. Its position and the tab's
    // visibility are checked too, since a drawer standing open on another tab would pass the first
    // condition alone.
    ASSERT_TRUE(waitUntil([&] {
        ToolboxDrawer *drawer = pane->toolbox().drawer();
        PropertiesTab *tab = pane->toolbox().tabs().propertiesTab();
        return drawer && drawer->slide() >= 1.0 && drawer->currentPosition() == drawer->positionOf(kToolboxProperties) &&
               tab && tab->isVisible();
    }, 10s));
    // The title has to begin with Beta's name, so a tab still filled from Alpha fails.
    EXPECT_TRUE(pane->toolbox().tabs().propertiesTab()->textOf(QStringLiteral("propertiesTitle")).startsWith(QStringLiteral("Beta ")));
}

// The words of a menu entry (its accessible name is its label).
static QString entryTexts(QWidget *entry) { return entry->accessibleName(); }

TEST_F(LibraryNoteMenu, RemindMeSetsTheNotesReminderAndThenTheMenuOffersToEditOrClearIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    QWidget *remind = menuEntry(QStringLiteral("noteMenu_set_reminder"));
    ASSERT_NE(remind, nullptr);
    EXPECT_TRUE(entryTexts(remind).contains(QStringLiteral("Remind me..."))) << entryTexts(remind).toStdString();
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_set_reminder")));
    NoteReminderDialogState *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_page->window()->findChild<NoteReminderDialogState *>()) && dialog->isVisible(); }));
    EXPECT_FALSE(dialog->isEditMode());
    QTest::mouseClick(dialog->picker()->pill(2), Qt::LeftButton);
    // The time is read back from the picker, not computed in the test, and before the confirm
    // click, as the dialog may be gone afterwards. It is compared with the index and with what the
    // second dialog shows.
    const QDateTime chosen = dialog->picker()->selectedDateTime();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).remindAt.has_value(); }));
    EXPECT_EQ(record(a.record.id).remindAt, chosen.toMSecsSinceEpoch());
    EXPECT_TRUE(ReminderScheduler::instance().hasTimer(a.record.id, QStringLiteral("note")));
    // The index has the reminder by now, but the menu is built from the listed entry. Without
    // waiting for the entry's own remindAtMs, the next menu could still say "Remind me...".
    ASSERT_TRUE(waitUntil([&] { const auto n = listed(a.record.id); return n && n->meta().remindAtMs.has_value(); }));

    ASSERT_TRUE(openMenuOn(a.entry->file()));
    remind = menuEntry(QStringLiteral("noteMenu_set_reminder"));
    ASSERT_NE(remind, nullptr);
    EXPECT_TRUE(entryTexts(remind).contains(QStringLiteral("Edit reminder"))) << entryTexts(remind).toStdString();
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_set_reminder")));
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_page->window()->findChild<NoteReminderDialogState *>()) && dialog->isVisible(); }));
    EXPECT_TRUE(dialog->isEditMode());
    // In edit mode the dialog has to open at the stored time, to the millisecond, and not at a
    // fresh suggestion.
    EXPECT_EQ(dialog->picker()->selectedDateTime(), chosen);
    QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !record(a.record.id).remindAt.has_value(); }));
    // Clearing has to take the timer away with the stored time; one left behind would go off for a
    // reminder the note no longer has.
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(a.record.id, QStringLiteral("note")));
}

TEST_F(LibraryNoteMenu, RenameInPlaceStoresTheTitleAndRewritesLinksInOtherNotes) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult target = createNote(QStringLiteral("Old"));
    const NoteCreationResult referrer = createNote(QStringLiteral("Referrer"));
    const NoteCreationResult bystander = createNote(QStringLiteral("Bystander"));
    // The referrer writes the title in lower case and with a heading, so the rename has to ignore
    // case and keep "#Goals". The bystander's "Older" merely begins with the old title and has to
    // stay.
    linkTo(referrer.record.id, QStringLiteral("old#Goals"), QStringLiteral("see"));
    linkTo(bystander.record.id, QStringLiteral("Older"), QStringLiteral("see"));
    rescan();
    ASSERT_TRUE(openMenuOn(target.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_rename")));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = list()->renameField()) && field->isVisible() && field->hasFocus(); }));
    EXPECT_EQ(field->text(), QStringLiteral("Old"));
    // The whole title has to be selected when the field opens. The keys typed next then replace
    // it; otherwise the new words would be added to "Old".
    EXPECT_EQ(field->selectedText(), QStringLiteral("Old"));
    // The blanks around the words are typed on purpose: "  New plan " has to be stored as "New
    // plan".
    QTest::keyClicks(field, QStringLiteral("  New plan "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return record(target.record.id).title == QStringLiteral("New plan"); }, 10s))
        << record(target.record.id).title.toStdString();
    EXPECT_FALSE(field->isVisible());
    const std::shared_ptr<NoteEntry> renamed = listed(target.record.id);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title(), QStringLiteral("New plan"));
    // The links are read right after this toast without another wait, so the rewriting in other
    // notes has to be finished before the toast is shown.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Renamed to \"New plan\""); }, 10s))
        << m_page->state().lastToast().toStdString();
    EXPECT_EQ(targetOf(referrer.record.id), "New plan#Goals");
    EXPECT_EQ(targetOf(bystander.record.id), "Older");
    // The former title is kept as an alias, so that text which still names "Old" can lead to the
    // note.
    EXPECT_TRUE(record(target.record.id).aliases.contains(QStringLiteral("Old")));
    EXPECT_TRUE(record(target.record.id).titleUpdated.has_value());
}

TEST_F(LibraryNoteMenu, ATitleCommittedInTheEditorHeaderRewritesLinksToIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult target = createNote(QStringLiteral("Draft"));
    const NoteCreationResult referrer = createNote(QStringLiteral("Referrer"));
    linkTo(referrer.record.id, QStringLiteral("Draft"), QStringLiteral("see"));
    rescan();
    // The header belongs to the open note's editor, so the note has to be current before its title
    // field can be found.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(target.record.id)));
    NoteHeaderComponentState *header = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        header = body() ? body()->editor()->findChild<NoteHeaderComponentState *>() : nullptr;
        return header && header->isVisible();
    }, 10s));
    HeaderTextField *title = header->titleField();
    QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    // Selecting everything makes the typed word replace "Draft"; the click before it only placed
    // the cursor near the start.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Final"));
    QTest::keyClick(title, Qt::Key_Return);
    // The wait looks at the other note's document, because the rewrite goes on after the Return
    // key has been handled. Unlike the rename in the list, no toast is used here as a sign of the
    // end.
    ASSERT_TRUE(waitUntil([&] { return targetOf(referrer.record.id) == "Final"; }, 10s)) << targetOf(referrer.record.id);
    // The old title still has to resolve to the same note, so a mention of "Draft" outside the
    // rewritten links keeps working.
    EXPECT_EQ(NoteResolver::instance().resolveToId(QStringLiteral("Draft")), std::optional<QString>(target.record.id));
}

TEST_F(LibraryNoteMenu, F2InTheLibraryRenamesTheCurrentNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Current"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    // Opening the note can leave the focus in the editor. F2 is meant as a command of the list
    // here, so the list takes the focus and the key.
    list()->titlesView()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return list()->titlesView()->hasFocus(); }));
    QTest::keyClick(list()->titlesView(), Qt::Key_F2);
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = list()->renameField()) && field->isVisible() && field->hasFocus(); }));
    EXPECT_EQ(field->text(), QStringLiteral("Current"));
    // The menu's chip and the key that works have to agree: the home page registers F2 for
    // "list.rename", and the hint is read from that registration.
    EXPECT_EQ(NoteMenuItems::shortcutHintFor(QStringLiteral("list.rename")), std::optional<QString>(QStringLiteral("F2")));
}

TEST_F(LibraryNoteMenu, EscapeClosesTheRenameFieldWithoutAWrite) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Keep"));
    rescan();
    // Taken as a baseline, because a write that stored the same title again would not show in the
    // title but could move this stamp.
    const qint64 updated = record(a.record.id).updated;
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_rename")));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = list()->renameField()) && field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("Other"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_FALSE(m_page->noteActions()->renamingNotePath().has_value());
    // Nothing announces that a write did not happen. The pause gives a stray one time to reach the
    // index before the record is compared.
    QTest::qWait(200);
    EXPECT_EQ(record(a.record.id).title, QStringLiteral("Keep"));
    EXPECT_EQ(record(a.record.id).updated, updated);
}

TEST_F(LibraryNoteMenu, MoveToTrashAsksThenTrashesAndOpensAnotherNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult keep = createNote(QStringLiteral("Keep"));
    const NoteCreationResult gone = createNote(QStringLiteral("Gone"));
    rescan();
    ASSERT_TRUE(openMenuOn(gone.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_delete")));
    QMessageBox *box = nullptr;
    // The question has to be shown without an event loop of its own. If it blocked, the test would
    // not get back control to press a button. It is found by its object name under the page.
    ASSERT_TRUE(waitUntil([&] {
        box = m_page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"));
        return box && box->isVisible();
    }));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // The index and the list are updated separately, so both are waited for. On a timeout the
    // message shows which of the two lagged, along with the last toast.
    ASSERT_TRUE(waitUntil([&] { return !inIndex(gone.record.id) && rowOf(gone.entry->file()) < 0; }, 10s))
        << inIndex(gone.record.id) << " " << rowOf(gone.entry->file()) << " " << m_page->state().lastToast().toStdString();
    bool trashed = false;
    // Absence from the index would also fit a note deleted for good; finding it in the trash list
    // shows that it was moved.
    for (const IndexRecord &r : ::zd::test::wait(FileService::instance().repo().listTrash()))
        trashed |= r.id == gone.record.id;
    EXPECT_TRUE(trashed);
    EXPECT_TRUE(inIndex(keep.record.id));
    // A current note has to be there again after the move. Keep is the only live note left, so it
    // has to be that one.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() != nullptr; }));
    EXPECT_EQ(m_page->state().currentNote()->id(), keep.record.id);
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Moved to trash"));
}

// A note typed into and trashed at once: its last words go to the trash with it, and nothing
// the editor still held writes the note back among the live notes afterwards (a sync round
// would take it for a note that was never deleted).
TEST_F(LibraryNoteMenu, ANoteTrashedWhileItsEditorHoldsEditsStaysInTheTrash) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult keep = createNote(QStringLiteral("Keep"));
    const NoteCreationResult gone = createNote(QStringLiteral("Gone"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(gone.entry));
    // No wait may come between the typing and the trashing. If the editor had time to save first,
    // it would hold no edits any more and the case under test would not arise.
    type(QStringLiteral("last words"));
    ASSERT_TRUE(openMenuOn(gone.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_delete")));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = m_page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"))) && box->isVisible(); }));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !inIndex(gone.record.id) && m_page->state().currentNote() != nullptr; }, 10s));
    QTest::qWait(2500); // longer than any save's pause
    ::zd::test::wait(NoteService::instance().flushAllPrimaryJsonBarrier());
    // The files themselves are checked, because a document written back among the notes would not
    // have to show in the index.
    const QString name = gone.record.id + QStringLiteral(".json.enc");
    EXPECT_FALSE(QFileInfo::exists(m_vault + QStringLiteral("/notes/") + name)) << "the trashed note is back among the notes";
    EXPECT_TRUE(QFileInfo::exists(m_vault + QStringLiteral("/.trash/") + name));
    // The cached documents are dropped so that the words come from what was stored. Since no file
    // is left among the notes, the read by id has to find the document in the trash.
    NoteService::instance().clearAllPrimaryJsonCache();
    EXPECT_TRUE(dumpJson(::zd::test::wait(FileService::instance().repo().notes().readPrimaryJson(gone.record.id)).value_or(Json())).contains("last words"));
    EXPECT_EQ(m_page->state().currentNote()->id(), keep.record.id);
}

TEST_F(LibraryNoteMenu, CancellingTheTrashQuestionKeepsTheNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Stay"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_delete")));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = m_page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"))) && box->isVisible(); }));
    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_TRUE(inIndex(a.record.id));
    EXPECT_GE(rowOf(a.entry->file()), 0);
}

TEST_F(LibraryNoteMenu, PinStoresTheFlagAndListsTheNoteFirst) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Older one"));
    // The pause sets the two notes' times more than a second apart, so their order is certain and
    // the newer one stands first.
    QTest::qWait(1100);
    const NoteCreationResult b = createNote(QStringLiteral("Newer one"));
    rescan();
    // The older note must not already be in the first row, or its rise to row 0 after pinning
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return rowOf(a.entry->file()) > 0; })) << rowOf(a.entry->file()) << " " << rowOf(b.entry->file());
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_pin")));
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).pinned; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return rowOf(a.entry->file()) == 0; }));
    // The menu now offers Unpin.
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    // Only the label changes with the state; the entry keeps its id and so its widget name,
    // whether it pins or unpins.
    QWidget *pin = menuEntry(QStringLiteral("noteMenu_pin"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin"));
}

TEST_F(LibraryNoteMenu, DuplicateMakesAnUnpinnedCopyWithTheSameBlocksUnderNewIds) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Source"));
    // Gives the source a block with recognisable words. The copy's blocks have other ids, so its
    // text is the only thing to know the block by.
    linkTo(a.record.id, QStringLiteral("Elsewhere"), QStringLiteral("body words"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_duplicate")));
    std::shared_ptr<NoteEntry> copy;
    // The copy's id is not known beforehand, so it is found by the title it has to get, the
    // source's title with " - Copy" added.
    ASSERT_TRUE(waitUntil([&] {
        for (const std::shared_ptr<NoteEntry> &n : m_page->state().notes())
            if (n->title() == QStringLiteral("Source - Copy"))
                copy = n;
        return copy != nullptr;
    }, 10s));
    EXPECT_NE(copy->id(), a.record.id);
    EXPECT_TRUE(inIndex(copy->id()));
    EXPECT_FALSE(record(copy->id()).pinned);
    // Waits for the closing toast before both documents are read, so that the copy is compared
    // only when it is complete.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Note duplicated"); }, 10s));
    const Json original = stored(a.record.id);
    const Json duplicate = stored(copy->id());
    // Id and title are stored inside the document as well as in the index. Taken over unchanged
    // from the source, they would make the copy's document claim to be the other note.
    EXPECT_EQ(duplicate["note_id"], copy->id().toStdString());
    EXPECT_EQ(duplicate["meta"]["title"], "Source - Copy");
    EXPECT_EQ(duplicate["doc"]["blocks"].size(), original["doc"]["blocks"].size());
    bool sameText = false;
    for (const auto &[key, block] : duplicate["doc"]["blocks"].items()) {
        // No block id may appear in both notes, while the number of blocks stays equal. Blocks
        // without text are allowed for by the empty default in the next line.
        EXPECT_FALSE(original["doc"]["blocks"].contains(key)) << key;
        sameText |= block["content"].value("text", std::string()) == "body words";
    }
    EXPECT_TRUE(sameText);
    EXPECT_EQ(m_page->state().currentNote()->id(), copy->id());
}

TEST_F(LibraryNoteMenu, SelectedNotesGetTheMultiSelectionMenuAndPinTogether) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("One"));
    const NoteCreationResult b = createNote(QStringLiteral("Two"));
    const NoteCreationResult c = createNote(QStringLiteral("Three"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    // The menu's Select has already selected the first note, so one toggle makes two. Toggling
    // that first note here would take it out again.
    m_page->state().toggleNoteSelection(*listed(b.record.id));
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    QWidget *exportEntry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (exportEntry = menuEntry(QStringLiteral("noteMenu_batch_export"))) != nullptr; }));
    EXPECT_EQ(exportEntry->accessibleName(), QStringLiteral("Export... (2)"));
    // Neither note is pinned yet, so unpinning has nothing to act on and is not offered. The
    // export entry seen just before shows that the menu is complete, so no wait is needed.
    EXPECT_EQ(menuEntry(QStringLiteral("noteMenu_batch_unpin_all")), nullptr);
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_pin_all")));
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).pinned && record(b.record.id).pinned; }, 10s))
        << record(a.record.id).pinned << record(b.record.id).pinned << " " << m_page->state().lastToast().toStdString();
    EXPECT_FALSE(record(c.record.id).pinned);
    // A finished batch action ends multi-selection by itself; the toast names the number of notes
    // it touched.
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().isMultiSelectMode(); }));
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Updated pinned status for 2 notes"));
    // A secondary click on an unselected note leaves multi-selection first.
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    // Only the first note is selected this time and the click goes to the third. The menu that
    // opens has to be the single-note one, known by its Select entry.
    ASSERT_TRUE(openMenuOn(c.entry->file()));
    EXPECT_FALSE(m_page->state().isMultiSelectMode());
    EXPECT_NE(menuEntry(QStringLiteral("noteMenu_select")), nullptr);
}

TEST_F(LibraryNoteMenu, TheSelectionGoesToTheTrashTogetherAndCancelSelectionKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("First"));
    const NoteCreationResult b = createNote(QStringLiteral("Second"));
    const NoteCreationResult c = createNote(QStringLiteral("Third"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    m_page->state().toggleNoteSelection(*listed(b.record.id));
    ASSERT_TRUE(openMenuOn(b.entry->file()));
    // Choosing this entry has to leave the mode on and both notes selected; the same two are
    // trashed below without being selected again.
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_cancel_selection")));
    QTest::qWait(100);
    EXPECT_TRUE(m_page->state().isMultiSelectMode());
    EXPECT_EQ(m_page->state().selectedCount(), 2);
    ASSERT_TRUE(openMenuOn(b.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_delete")));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = m_page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"))) && box->isVisible(); }));
    // The question gives the number of selected notes, not the title of the one clicked.
    EXPECT_EQ(box->text(), QStringLiteral("Move 2 notes to trash?"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !inIndex(a.record.id) && !inIndex(b.record.id); }, 10s));
    EXPECT_TRUE(inIndex(c.record.id));
    ASSERT_TRUE(waitUntil([&] { return rowOf(a.entry->file()) < 0 && rowOf(b.entry->file()) < 0; }));
    EXPECT_GE(rowOf(c.entry->file()), 0);
    // With its notes gone the selection is over, so the page has to leave multi-selection as well.
    EXPECT_FALSE(m_page->state().isMultiSelectMode());
}

TEST_F(LibraryNoteMenu, HideFromTheMoreMenuStoresTheFlag) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Private"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_toggle_hidden")));
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).hidden; }, 10s));
    // The row is read once after this toast, so the list has to have dropped the note by the time
    // the toast appears. The hidden note then has no row, and rowOf gives -1.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Note hidden"); }));
    EXPECT_LT(rowOf(a.entry->file()), 0);
}

TEST_F(LibraryNoteMenu, CopyLinkPutsTheWikiLinkOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Linked page"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_copy_link")));
    // The copied form, the title in double square brackets, is the same one the rename in other
    // notes recognises, so a pasted link can follow a later rename.
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == QStringLiteral("[[Linked page]]"); }))
        << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Copied to clipboard"));
}

TEST_F(LibraryNoteMenu, SendToDeviceOpensTheNearbySendDialogForTheNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Packing list"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_send_to_device")));
    QLabel *subtitle = nullptr;
    // The dialog is searched from the top-level window, not from the page, and its subtitle has to
    // name the note that was clicked.
    ASSERT_TRUE(waitUntil([&] {
        subtitle = m_page->window()->findChild<QLabel *>(QStringLiteral("nearbySendSubtitle"));
        return subtitle && subtitle->isVisible();
    }, 10s)) << "the nearby send dialog opens";
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral("Packing list"))) << subtitle->text().toStdString();
    auto *close = m_page->window()->findChild<QAbstractButton *>(QStringLiteral("nearbySendClose"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Closing may hide the dialog or destroy it, so a missing label counts the same as one that is
    // no longer visible.
    EXPECT_TRUE(waitUntil([&] {
        auto *open = m_page->window()->findChild<QLabel *>(QStringLiteral("nearbySendSubtitle"));
        return !open || !open->isVisible();
    }, 10s));
}

TEST_F(LibraryNoteMenu, ShareWritesTheNotesPackageWhereTheSaveSeamChose) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The colon and the slash may not go into a file name. The suggested name has to come out as
    // "Trip_ plan_2025.qxn", with its blank kept, while the record inside the package keeps the
    // title as written.
    const NoteCreationResult a = createNote(QStringLiteral("Trip: plan/2025"));
    linkTo(a.record.id, QStringLiteral("Elsewhere"), QStringLiteral("pack these words"));
    rescan();
    const QString target = m_root.filePath(QStringLiteral("shared.qxn"));
    QString suggested;
    // Takes the place of the save dialog. The lambda refers to two locals, which have to live
    // until the sharing below has been waited for. The name is taken by value, so the coroutine
    // owns its copy.
    LibraryNoteActions::setShareTargetChooserForTesting([&](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested = name;
        co_return target;
    });
    ::zd::test::wait(m_page->noteActions()->shareNotesAsPackageFile({a.record.id}, {QStringLiteral("Trip: plan/2025")}));
    EXPECT_EQ(suggested, QStringLiteral("Trip_ plan_2025.qxn"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the written file back with the importer's own parser, so the check covers the format
    // and not just the file's existence.
    const ParsedNotesPackage package = parseNotesPackage(file.readAll(), QStringLiteral("99.0.0"));
    ASSERT_EQ(package.notes.size(), 1);
    EXPECT_EQ(package.notes.first().record.title, QStringLiteral("Trip: plan/2025"));
    ASSERT_TRUE(package.notes.first().primaryJson.has_value());
    // The words come from the note's document, not from its index record, so finding them shows
    // that the content travels in the package too.
    EXPECT_NE(package.notes.first().primaryJson->get().dump().find("pack these words"), std::string::npos);
    // Closed before the removal that follows, since Windows does not delete a file that is still
    // open.
    file.close();
    // Cancelled: nothing is written.
    QFile::remove(target);
    // An empty optional stands for a cancelled save. The file of the first run is already removed,
    // so anything at that path afterwards would come from this call.
    LibraryNoteActions::setShareTargetChooserForTesting([](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    ::zd::test::wait(m_page->noteActions()->shareNotesAsPackageFile({a.record.id}, {QStringLiteral("x")}));
    EXPECT_FALSE(QFileInfo::exists(target));
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

// Shared by both lock tests, which type it into the dialog's two fields. If the dialog did not
// accept it, their waits for hasNp would run out.
const QString kNewNotePassword = QStringLiteral("Harbor-Tulip-4827!");

TEST_F(LibraryNoteMenu, LockNoteGivesTheNoteItsOwnPasswordAndCancelChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult kept = createNote(QStringLiteral("Open"));
    const NoteCreationResult diary = createNote(QStringLiteral("Diary"));
    rescan();

    ASSERT_TRUE(openMenuOn(kept.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_set_np")));
    MasterPasswordDialog *dialog = notePasswordDialog();
    ASSERT_TRUE(dialog);
    const QString toastBefore = m_page->state().lastToast();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // Waits until the first dialog no longer exists, not merely until it is hidden, so the search
    // for the second one cannot come upon it.
    ASSERT_TRUE(waitUntil([&] { return m_window->findChildren<MasterPasswordDialog *>().isEmpty(); }, 10s));
    QTest::qWait(100);
    EXPECT_FALSE(record(kept.record.id).hasNp);
    EXPECT_FALSE(record(kept.record.id).np.has_value());
    EXPECT_EQ(m_page->state().lastToast(), toastBefore) << "a cancelled lock tells nothing";

    ASSERT_TRUE(openMenuOn(diary.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_set_np")));
    dialog = notePasswordDialog();
    ASSERT_TRUE(dialog);
    enterNewNotePassword(dialog, kNewNotePassword);
    ASSERT_TRUE(waitUntil([&] { return record(diary.record.id).hasNp; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Note locked successfully"); }, 10s))
        << m_page->state().lastToast().toStdString();
    EXPECT_TRUE(record(diary.record.id).np.has_value());
    EXPECT_TRUE(record(diary.record.id).mkWrap.has_value()) << "the vault's own wrap stays";
    EXPECT_EQ(FileService::instance().getCachedNpPassword(diary.record.id), std::optional<QString>(kNewNotePassword))
        << "known for this run: the note opens without asking again";
    // The store now demands the note password for the note's document.
    NoteService::instance().clearPrimaryJsonCache(diary.record.id);
    // A wrong password gives an empty result and not an exception. The cache is cleared
    // beforehand, because a document held there could be returned without the password being
    // tried.
    EXPECT_FALSE(::zd::test::wait(NoteService::instance().tryReadPrimaryJson(diary.record.id, QStringLiteral("wrong"))).has_value());
    // Cleared once more, so that the read with the right password starts from the same state as
    // the one before it.
    NoteService::instance().clearPrimaryJsonCache(diary.record.id);
    EXPECT_TRUE(::zd::test::wait(NoteService::instance().tryReadPrimaryJson(diary.record.id, kNewNotePassword)).has_value());
}

TEST_F(LibraryNoteMenu, SetCreatedTimeMovesTheDayAndKeepsTheTimeOfDay) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Journal"));
    // Odd seconds and 250 milliseconds are chosen so that rounding anywhere on the way would show.
    // Local time is used because the calendar works in local days.
    const QDateTime created(QDate(2020, 5, 10), QTime(14, 25, 7, 250), Qt::LocalTime);
    NoteDocumentEdits edits(NoteService::instance(), FileService::instance().repo());
    ASSERT_TRUE(::zd::test::wait(edits.updateCreatedAtInPrimaryJson(created.toMSecsSinceEpoch(), a.record.id, std::nullopt)));
    rescan();
    // Checks the starting point: the time set in the document has to be in the index, or the
    // picker would open on another day.
    ASSERT_EQ(record(a.record.id).created, created.toMSecsSinceEpoch());

    ASSERT_TRUE(openMenuOn(listed(a.record.id)->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_set_created_at")));
    CreatedDatePicker *picker = datePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->calendar()->selectedDate(), created.date()) << "opens at the note's creation day";
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(1970, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    ASSERT_NO_FATAL_FAILURE(stepCalendarBack(picker));
    ASSERT_EQ(picker->calendar()->selectedDate(), QDate(2020, 5, 9));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);

    // One day earlier with the same 14:25:07.250, so a change that fell back to midnight or to the
    // present time fails.
    const QDateTime expected(QDate(2020, 5, 9), QTime(14, 25, 7, 250), Qt::LocalTime);
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).created == expected.toMSecsSinceEpoch(); }, 10s))
        << QDateTime::fromMSecsSinceEpoch(record(a.record.id).created).toString(Qt::ISODateWithMs).toStdString();
    ASSERT_TRUE(waitUntil([&] { return listed(a.record.id)->meta().createdMs == expected.toMSecsSinceEpoch(); }, 10s));
    // The open note's editor writes the new time into the stored document.
    ASSERT_TRUE(waitUntil([&] {
        // The editor saves some time later. The cached copy is dropped on each poll, since it
        // could otherwise repeat the old value until the time runs out. The test for "meta" covers
        // a read that returned no document.
        NoteService::instance().clearPrimaryJsonCache(a.record.id);
        const Json doc = stored(a.record.id);
        return doc.contains("meta") && doc["meta"].value("created_at", qint64(0)) == expected.toMSecsSinceEpoch();
    }, 15s));
}

TEST_F(LibraryNoteMenu, TheEditorHeadersLockAndDateActOnTheOpenNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760)));
    const NoteCreationResult a = createNote(QStringLiteral("Plans"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    NoteHeaderComponentState *header = noteHeader();
    ASSERT_TRUE(header);

    HeaderGlyphButton *lock = quickAction(header, QStringLiteral("headerQuickLock"));
    ASSERT_TRUE(lock) << "the header offers the lock";
    QTest::mouseClick(lock, Qt::LeftButton);
    MasterPasswordDialog *dialog = notePasswordDialog();
    ASSERT_TRUE(dialog);
    enterNewNotePassword(dialog, kNewNotePassword);
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).hasNp; }, 20s));
    // The header's lock reports with a shorter text than the menu's, which says "Note locked
    // successfully"; the two are told apart here.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Note locked"); }, 10s))
        << m_page->state().lastToast().toStdString();
    // The open pane holds an entry of its own to look at, and that has to know of the lock as well
    // as the index.
    EXPECT_TRUE(pane()->entry()->meta().hasNp);

    // The header is looked up again after the lock instead of using the earlier pointer, which may
    // belong to one that has since been replaced.
    header = noteHeader();
    ASSERT_TRUE(header);
    const QDate before = QDateTime::fromMSecsSinceEpoch(record(a.record.id).created).date();
    HeaderGlyphButton *date = quickAction(header, QStringLiteral("headerDate"));
    ASSERT_TRUE(date) << "the header offers the creation date";
    QTest::mouseClick(date, Qt::LeftButton);
    CreatedDatePicker *picker = datePicker();
    ASSERT_TRUE(picker);
    ASSERT_NO_FATAL_FAILURE(stepCalendarBack(picker));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    // Only the day is compared, relative to the note's own creation date; that the time of day is
    // kept is checked in the menu's test.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::fromMSecsSinceEpoch(record(a.record.id).created).date() == before.addDays(-1); }, 10s));
    EXPECT_EQ(pane()->entry()->meta().created()->date(), before.addDays(-1));
}


// A note not opened since the start is masked in the list: its tags are still edited from the
// note menu, into its index record, and its document is left as it was.
TEST_F(LibraryNoteMenu, EditTagsWorksOnANoteNotOpenedSinceTheStart) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult opened = createNote(QStringLiteral("First"));
    const NoteCreationResult a = createNote(QStringLiteral("Team Meeting"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(opened.record.id)));
    // Closing and opening the window again stands for a new start: the second note has not been
    // opened in it, which is what leaves its entry masked.
    closeWindow();
    const QByteArray before = QFile(FileService::instance().repo().notes().primaryJsonPath(a.record.id)).exists()
                                  ? [&] {
                                        QFile f(FileService::instance().repo().notes().primaryJsonPath(a.record.id));
                                        f.open(QIODevice::ReadOnly);
                                        return f.readAll();
                                    }()
                                  : QByteArray();
    // An empty baseline means the file was missing or unreadable, and the byte comparison at the
    // end would have nothing to stand on.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(waitUntil([&] { return listed(a.record.id) != nullptr; }, 10s));
    rescan();
    ASSERT_TRUE(listed(a.record.id)->masked()) << "the case this test is about: a scanned, unopened entry";
    // The tags load in the background, so the popover is opened only once they are there.
    ASSERT_TRUE(waitUntil([] { return TagService::instance().isLoaded(); }, 20s));

    ASSERT_TRUE(openMenuOn(listed(a.record.id)->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenuTags")));
    TagQuickPopover *popover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popover = TagQuickPopover::current();
        return popover && popover->isVisible();
    }, 10s)) << "the popover opens";
    // The typed word is not confirmed with Return; the confirm button alone has to take it up as a
    // tag.
    QTest::keyClicks(popover->searchField(), QStringLiteral("work"));
    QTest::mouseClick(popover->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return record(a.record.id).tags.contains(QStringLiteral("work")); }, 10s))
        << record(a.record.id).tags.join(QLatin1Char(',')).toStdString();
    // Comparing the raw bytes is stricter than comparing the content: it also catches a rewrite
    // that stored the same words in another form.
    QFile after(FileService::instance().repo().notes().primaryJsonPath(a.record.id));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before) << "the note's document is not rewritten";
}

} // namespace
} // namespace zd::test
