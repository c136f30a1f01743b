/*
 * Connects the global commands to one home page and carries each of them out through the parts of
 * that page. bindTo fills the command registry if needed, binds a handler object, installs the key
 * filters and then gives the note menus their key labels, in that order, because the labels ask
 * the registry which commands have a handler. A handler first checks that the page still exists
 * and does nothing if not. Work that takes time is a coroutine handed to runDetachedTask with a
 * label, so the handler returns without waiting for its end.
 */
#include "main/home/home_global_commands.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/editor_pane.h"

#include "main/vault/example_vault_open.h"

#include "core/commands/command_catalogue.h"
#include "core/commands/command_keys.h"
#include "core/commands/fixed_key_sets.h"
#include "core/sync/sync_controller.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "core/nearby/nearby_transfer_service.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_nearby.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_state.h"
#include "main/home/home_shortcut_keys.h"
#include "main/home/home_page_sync.h"
#include "main/home/note_tabs.h"
#include "main/library/library_controls.h"
#include "main/library/library_note_actions.h"
#include "main/pages/about_entry.h"
#include "main/pages/graph_page_entry.h"
#include "main/pages/settings_center_entry.h"
#include "main/pages/tag_center_entry.h"
#include "main/pages/user_guide_entry.h"
#include "main/vault/vault_switch.h"
#include "main/vault/vault_switcher_sheet.h"
#include "main/wiring/backup_wiring.h"
#include "services/notes/signal_service.h"
#include "ui/common/covering_route_watcher.h"
#include "utils/detached_task.h"
#include "views/commands/command_palette_dialog.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/note_list_menu/note_context_menu.h"


namespace zd {

namespace {

// Runs one of the current note's menu actions, when there is a current note.
void onCurrentNote(HomePage *page, NoteMenuCallbacks::NoteAction NoteMenuCallbacks::*action, const char *what) {
    // The action is a pointer to a member of the menu callbacks, which lets export, send and
    // history share these checks. A command therefore does the same as the menu entry, and nothing
    // happens without a current note or when that callback is not set.
    if (!page)
        return;
    const std::shared_ptr<NoteEntry> note = page->state().currentNote();
    LibraryNoteActions *actions = page->noteActions();
    if (!note || !actions || !(actions->callbacks().*action))
        return;
    runDetachedTask((actions->callbacks().*action)(note), QString::fromLatin1(what));
}

// The page comes as a QPointer by value, so the coroutine's frame holds its own copy. The page is
// used only before the await, as it may be gone once the backup ends.
QCoro::Task<void> backupNow(QPointer<HomePage> page) {
    if (!page)
        co_return;
    std::optional<BackupService> service = openVaultBackupService(page->state());
    if (!service)
        co_return;
    // The service lives in the coroutine's frame and so lasts through the wait. An exception
    // leaves here, and the completed signal below is then not sent.
    co_await service->createBackup();
    SignalService::instance().emitSignal(SignalType::Saved, S::current().commands_backup_completed());
}

QCoro::Task<void> syncNow(QPointer<HomePage> page) {
    if (!page)
        co_return;
    // Must come before the controller is asked for, which may not exist yet; if there is still
    // none, the command ends without a sync.
    page->state().vaultSync().ensureSyncController();
    if (sync::SyncController *controller = page->state().vaultSync().syncController())
        (void)co_await controller->runSyncCycle();
}

} // namespace

// The handlers of these ids have empty bodies. Whoever fills one in must also take its id out of
// this set, or offers() keeps refusing it. The set is built on the first call and lives to the end
// of the program, so the reference stays valid.
const QSet<QString> &HomeGlobalCommands::notYetOffered() {
    static const QSet<QString> ids{
        QStringLiteral("view.toggleFocusMode"),
        QStringLiteral("vault.knowledgeOrganizer"), QStringLiteral("tag.addToNote"),
    };
    return ids;
}

// The example library depends on whether it is available at the moment of asking. Any other id is
// offered unless it is listed above, even one this class does not know.
bool HomeGlobalCommands::offers(const QString &id) const {
    if (id == QLatin1String("help.openExampleLibrary"))
        return exampleVaultAvailable();
    return !notYetOffered().contains(id);
}

std::shared_ptr<HomeGlobalCommands> HomeGlobalCommands::bindTo(HomePage &page) {
    // The registry is shared by the process, so a second page finds it filled and leaves it alone.
    if (CommandRegistry::instance().allCommands().isEmpty())
        initializeCommands();
    auto handlers = std::make_shared<HomeGlobalCommands>(page);
    CommandBindingContext::instance().bindGlobalCommands(handlers);
    // The window-wide combinations for key presses the page's widgets leave unused, while
    // nothing covers the page (the process's covering watcher); a failing handler is told,
    // not fatal. The page's fixed key sets follow the registry's combinations, also for the
    // presses that reach the window (nothing in the page had the keyboard).
    QPointer<HomePage> guard(&page);
    // The QPointer keeps the check from reaching into a page that has been destroyed.
    auto covered = [guard] { return homePageCovered(guard); };
    // Looks among the page's direct children only, so a layer of the same name deeper in the page
    // is not taken by mistake. If there is none, the window simply gets no fixed keys.
    QObject *fixedKeys = page.findChild<QObject *>(FixedKeyLayer::kObjectName, Qt::FindDirectChildrenOnly);
    if (fixedKeys && page.window() != &page)
        page.window()->installEventFilter(fixedKeys);
    // A child of the page, so it is destroyed with the page, and Qt then drops it as an event
    // filter. On the window it is installed after the fixed keys, and Qt asks the filter installed
    // last first.
    auto *layer = new CommandKeyLayer(CommandScope::global, covered, &page);
    page.installEventFilter(layer);
    // Needed only when the page is embedded in another window; if it is the window itself, the
    // filter above already covers it.
    if (page.window() != &page)
        page.window()->installEventFilter(layer);
    // The note list's menus show the keys of the commands they offer.
    for (const CommandDef &d : CommandRegistry::instance().allCommands()) {
        // Works only after bindGlobalCommands, since a command without a handler is passed over.
        // One without a combination on this platform gets no key in the menus either.
        if (d.scope == CommandScope::global && CommandRegistry::instance().hasHandler(d.id))
            if (const std::optional<KeyCombination> combination = d.platformShortcut())
                NoteMenuItems::setCommandShortcut(d.id, keySequenceOf(*combination));
    }
    return handlers;
}

void HomeGlobalCommands::newNote() {
    if (m_page)
        m_page->state().noteCreation().runNewNoteFlow();
}

void HomeGlobalCommands::saveNote() {
    if (!m_page)
        return;
    // The lambda captures nothing and takes the page as a parameter: parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda once the save
    // first waits.
    runDetachedTask([](QPointer<HomePage> page) -> QCoro::Task<void> {
        if (page)
            (void)co_await page->state().save(false);
    }(m_page), QStringLiteral("[commands] save"));
}

void HomeGlobalCommands::exportNote() { onCurrentNote(m_page, &NoteMenuCallbacks::onExport, "[commands] export"); }

// Printing goes through the export action, so it has the same conditions and its task carries the
// export label.
void HomeGlobalCommands::printNote() { exportNote(); }

void HomeGlobalCommands::sendToDevice() {
    onCurrentNote(m_page, &NoteMenuCallbacks::onSendToDevice, "[commands] send to device");
}

void HomeGlobalCommands::receiveFromDevice() {
    if (m_page)
        runDetachedTask(openHomeNearbyReceivePanel(m_page->state(), NearbyTransferService::instance()),
                        QStringLiteral("[commands] receive"));
}

void HomeGlobalCommands::viewHistory() { onCurrentNote(m_page, &NoteMenuCallbacks::onHistory, "[commands] history"); }

void HomeGlobalCommands::openSettings() {
    if (m_page)
        runDetachedTask(openSettingsCenter(*m_page), QStringLiteral("[commands] settings"));
}

// Tab keys act only while tabs are in use and a tab is open.
void HomeGlobalCommands::nextTab() {
    if (m_page)
        m_page->state().tabs().switchToNextTab();
}

void HomeGlobalCommands::previousTab() {
    if (m_page)
        m_page->state().tabs().switchToPreviousTab();
}

void HomeGlobalCommands::closeTab() {
    if (!m_page)
        return;
    NoteTabs &tabs = m_page->state().tabs();
    // With tabs turned off, or a negative index for no active tab, there is nothing to close. The
    // index is read now and passed by value, before the detached task goes on.
    if (tabs.enabled() && tabs.activeIndex() >= 0)
        runDetachedTask(tabs.closeTab(tabs.activeIndex()), QStringLiteral("[commands] close tab"));
}

// Needs both the note actions and a current note; the link and duplicate commands below keep to
// the same rule.
void HomeGlobalCommands::renameNote() {
    if (!m_page || !m_page->noteActions())
        return;
    if (const std::shared_ptr<NoteEntry> note = m_page->state().currentNote())
        m_page->noteActions()->startInlineRename(note);
}

void HomeGlobalCommands::copyNoteLink() {
    if (!m_page || !m_page->noteActions())
        return;
    if (const std::shared_ptr<NoteEntry> note = m_page->state().currentNote())
        runDetachedTask(m_page->noteActions()->copyNoteWikiLink(note), QStringLiteral("[commands] copy link"));
}

void HomeGlobalCommands::duplicateNote() {
    if (!m_page || !m_page->noteActions())
        return;
    if (const std::shared_ptr<NoteEntry> note = m_page->state().currentNote())
        runDetachedTask(m_page->noteActions()->duplicateNote(note), QStringLiteral("[commands] duplicate"));
}

void HomeGlobalCommands::toggleSidebar() {
    if (m_page)
        m_page->libraryControls().setSidebarCollapsed(!m_page->state().sidebarCollapsed());
}

// The commands of notYetOffered() are never bound, so these are not reached.
void HomeGlobalCommands::toggleFocusMode() {}

// The open note's toolbox (only the rich editor has one).
void HomeGlobalCommands::toggleToolbox() {
    // The order matters: the pane may be null, and it must be known to be the rich editor before
    // its toolbox is asked for.
    if (m_page && m_page->editorPane() && m_page->editorPane()->isWysiwyg())
        m_page->editorPane()->toolbox().toggle();
}

void HomeGlobalCommands::toggleFilterPanel() {
    if (!m_page)
        return;
    HomePageState &state = m_page->state();
    // Leaving the filter view leads to the main view, not to the one shown before: from a third
    // view, two toggles end in main.
    state.setExplorerSubView(state.explorerSubView() == ExplorerSubView::filter ? ExplorerSubView::main
                                                                                : ExplorerSubView::filter);
}

void HomeGlobalCommands::quickOpen() {
    if (m_page)
        m_page->libraryControls().openSearchActivity();
}

void HomeGlobalCommands::showGraphView() {
    if (m_page)
        openGraphView(m_page->state(), m_page);
}

void HomeGlobalCommands::switchVault() {
    if (m_page)
        runDetachedTask(showExplorerVaultSwitcherSheet(m_page), QStringLiteral("[commands] vault switcher"));
}

void HomeGlobalCommands::createVault() {
    if (m_page)
        m_page->state().vaultSwitch().runSwitchOrCreateVault(true);
}

// No check here: syncNow, like backupNow below, accepts a null page and ends at once.
void HomeGlobalCommands::syncVault() { runDetachedTask(syncNow(m_page), QStringLiteral("[commands] sync")); }

void HomeGlobalCommands::backupVault() { runDetachedTask(backupNow(m_page), QStringLiteral("[commands] backup")); }

void HomeGlobalCommands::openKnowledgeOrganizer() {}

void HomeGlobalCommands::lockAllNotes() {
    if (m_page)
        m_page->state().locks().lockAllNotes();
}

void HomeGlobalCommands::manageTags() {
    // Passes the page twice, as a guarded widget and as its state; the state pointer is formed
    // only after the check above.
    if (m_page)
        runDetachedTask(openTagCenter(QPointer<QWidget>(m_page.data()), &m_page->state()), QStringLiteral("[commands] tags"));
}

void HomeGlobalCommands::addTagToNote() {}

void HomeGlobalCommands::showCommandPalette() {
    // The qualifier is needed: inside this member the plain name finds the member itself, which
    // takes no argument, and hides the free function.
    if (m_page)
        runDetachedTask(zd::showCommandPalette(m_page), QStringLiteral("[commands] palette"));
}

void HomeGlobalCommands::showShortcuts() {
    if (m_page)
        runDetachedTask(showShortcutCheatsheet(m_page), QStringLiteral("[commands] shortcuts"));
}

void HomeGlobalCommands::openUserGuide() {
    if (m_page)
        openHelpPage(*m_page);
}
void HomeGlobalCommands::showAbout() {
    if (m_page)
        runDetachedTask(showAboutDialogFromSettings(*m_page), QStringLiteral("[commands] about"));
}
void HomeGlobalCommands::openExampleLibrary() {
    if (m_page)
        runOpenExampleVault(m_page->state());
}

void HomeGlobalCommands::openAiSettings() {
    // The same settings centre as openSettings, with the id of a section passed along.
    if (m_page)
        runDetachedTask(openSettingsCenter(*m_page, QStringLiteral("aiSettings")), QStringLiteral("[commands] AI settings"));
}

} // namespace zd
