#include "main/home/home_page_calendar.h"

#include "core/settings/settings_service.h"
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"

#include <QPointer>
#include <QVBoxLayout>

namespace zd {

CalendarViews attachCalendarViews(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock,
                                  std::function<void(std::shared_ptr<NoteEntry>)> openNote,
                                  std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu) {
    QPointer<HomePageState> page(&state);
    CalendarMonthViewHooks hooks;
    hooks.openNote = openNote;
    hooks.noteMenu = noteMenu;
    hooks.saveSettings = [page](const AppSettings &settings) {
        if (page)
            page->host().onSettingsChanged(settings);
    };
    CalendarViews views;
    views.month = new CalendarMonthView(state, std::move(hooks), clock, sidebar.libraryPane());
    views.month->hide();
    sidebar.listBodySlot()->addWidget(views.month, 1);
    DateTreeViewHooks treeHooks;
    treeHooks.openNote = std::move(openNote);
    treeHooks.noteMenu = std::move(noteMenu);
    treeHooks.store = std::make_shared<DateTreeOpenGroups>(SettingsService::instance());
    views.dateTree = new DateTreeView(state, std::move(treeHooks), sidebar.libraryPane());
    views.dateTree->hide();
    sidebar.listBodySlot()->addWidget(views.dateTree, 1);

    QPointer<QWidget> list(libraryList);
    QPointer<LibrarySidebar> side(&sidebar);
    QPointer<CalendarMonthView> month(views.month);
    QPointer<DateTreeView> tree(views.dateTree);
    const auto place = [month, tree, list, side, page] {
        if (!side || !page || !month || !tree)
            return;
        const bool vault = page->vaultFolder().has_value();
        const bool monthOn = vault && side->activeActivity() == ActivityItem::calendar && listMode == ListMode::calendar;
        const bool treeOn = vault && side->activeActivity() == ActivityItem::library && listMode == ListMode::dateTree;
        // The agenda places the list in its own mode.
        if (list && listMode != ListMode::agenda)
            list->setVisible(!monthOn && !treeOn);
        month->setVisible(monthOn);
        tree->setVisible(treeOn);
        if (monthOn)
            month->rebuild();
        if (treeOn)
            tree->rebuild();
    };
    QObject::connect(&state, &HomePageState::rebuilt, views.month, place);
    QObject::connect(&sidebar, &LibrarySidebar::listModeChanged, views.month, place);
    place();
    return views;
}

} // namespace zd
