#pragma once
// How the user left the library and its surroundings (sidebar activity, list mode per
// navigation dimension, sidebar, search bar, quick filter, focus stack, toolbox), kept in
// the settings section "ui_editor" under "navPrefs" and restored at the next start.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;

enum class NavDimension { all, time, tags };
enum class ListMode { flat, dateTree, tagTree, calendar, titles, agenda, cardGrid };
// `graph` is a main view and `more` the narrow layout's more panel; neither is ever saved.
enum class ActivityItem { library, calendar, tags, graph, more };

QString navDimensionName(NavDimension d);
QString listModeName(ListMode m);
QString activityName(ActivityItem a);
ListMode defaultListMode(NavDimension d);
NavDimension dimensionOf(ActivityItem a);

struct NavPrefs {
    static constexpr double kDefaultSidebarWidth = 380;
    static constexpr double kMinSidebarWidth = 240;
    static constexpr double kMaxSidebarWidth = 800;

    ActivityItem activity = ActivityItem::library;
    QHash<NavDimension, ListMode> viewPrefs;
    std::optional<bool> focusStackCollapsed; // set only when the user (or a load) set it
    bool quickFilterExpanded = true;
    std::optional<QString> lastWelcomePanelDate;
    bool searchBarHidden = false;
    bool sidebarCollapsed = false;
    bool sidebarRestored = false; // the collapse state came from the preferences
    double sidebarWidth = kDefaultSidebarWidth;
    bool toolboxOpen = false;
    int toolboxTab = 0;
    bool toolboxSwipeHintShown = false;

    NavDimension dimension() const { return dimensionOf(activity); }
    ListMode currentListMode() const { return viewPrefs.value(dimension(), defaultListMode(dimension())); }

    // Restores what the object holds; a malformed value keeps what came before it.
    static NavPrefs fromJson(const Json &navPrefs);
    Json toJson() const;

    // Whether the welcome panel shows at a start on `today` ("YYYY-MM-DD").
    bool welcomePanelDue(const QString &today, bool enableWelcomePanel) const;

    // Reads "navPrefs" of the settings; none when absent or not an object. Never raises.
    static QCoro::Task<std::optional<NavPrefs>> load();
    // The same from the settings' "ui_editor" section already read (`uiEditor`). Never raises.
    static std::optional<NavPrefs> fromUiSection(const Json &uiEditor);
    // Merges "navPrefs" into the settings section; failures are logged.
    static QCoro::Task<void> save(NavPrefs prefs);
};

} // namespace zd
