/*
 * Binds the home page's fixed key intents to actions on its state, library controls, agenda and
 * vault switch. A key layer owned by the page and installed as its event filter runs them, and it
 * also gets a test for whether something covers the page. Each action holds a weak pointer to the
 * page and does nothing once the page is gone; the ones that have to wait run as detached tasks.
 */
#include "main/home/home_shortcut_keys.h"

#include "core/commands/fixed_key_sets.h"
#include "main/agenda/agenda_add_reminder.h"
#include "main/agenda/agenda_view.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_search_bar.h"
#include "main/vault/vault_switch.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/covering_route_watcher.h"
#include "utils/detached_task.h"
#include "views/commands/command_palette_dialog.h"

#include <QLineEdit>
#include <QTimer>

namespace zd {

// A page already destroyed counts as covered, so callers need no null check of their own.
bool homePageCovered(const QPointer<HomePage> &page) { return !page || coveringRouteWatcher().covered(); }

QObject *installHomeShortcutKeys(HomePage &page) {
    using I = ShortcutIntent;
    QPointer<HomePage> guard(&page);
    FixedKeyLayer::Actions actions;
    actions[I::saveNote] = [guard] {
        if (!guard)
            return;
        // Flushed before the save starts, so the text still in the editor is part of what gets
        // saved.
        guard->state().flushCurrentEditorIfDirty();
        runDetachedTask([](QPointer<HomePage> page) -> QCoro::Task<void> {
            if (page)
                (void)co_await page->state().save(false);
        }(guard), QStringLiteral("[keys] save"));
    };
    actions[I::openSearchActivity] = [guard] {
        if (guard)
            guard->libraryControls().openSearchActivity();
    };
    // Shows the library's search field when it is hidden (remembered), then gives it the keyboard.
    actions[I::focusSearch] = [guard] {
        if (!guard)
            return;
        if (guard->state().searchBarHidden()) {
            guard->state().setSearchBarHidden(false);
            guard->saveNavPrefs();
        }
        // Runs on the next pass of the event loop, after a field that was just unhidden had its
        // chance to appear; the page is checked again since it may go in between.
        QTimer::singleShot(0, guard, [guard] {
            if (guard && guard->searchBar() && guard->searchBar()->field())
                guard->searchBar()->field()->setFocus(Qt::ShortcutFocusReason);
        });
    };
    actions[I::openVault] = [guard] {
        if (guard)
            guard->state().vaultSwitch().runSwitchOrCreateVault();
    };
    actions[I::toggleSidebar] = [guard] {
        if (guard)
            guard->libraryControls().setSidebarCollapsed(!guard->state().sidebarCollapsed());
    };
    actions[I::openCommandPalette] = [guard] {
        if (guard)
            runDetachedTask(showCommandPalette(guard), QStringLiteral("[keys] palette"));
    };
    actions[I::quickReminder] = [guard] {
        if (!guard || !guard->agendaView() || !guard->agendaView()->adding())
            return;
        // The shared pointer keeps the reminder object alive while its dialog is open, even if the
        // agenda view goes away.
        std::shared_ptr<AgendaAddReminder> adding = guard->agendaView()->adding();
        runDetachedTask([](std::shared_ptr<AgendaAddReminder> add) -> QCoro::Task<void> {
            co_await add->showQuickReminderDialog();
        }(std::move(adding)), QStringLiteral("[keys] quick reminder"));
    };
    // Focus mode and the tag palette have no screen on this page yet: their keys stay free.
    auto *layer = new FixedKeyLayer(std::move(actions), [guard] { return homePageCovered(guard); }, &page);
    page.installEventFilter(layer);
    return layer;
}

} // namespace zd
