/*
 * Turns the remembered navigation state into JSON and back, and passes it through the settings
 * service. Reading goes from load through fromUiSection to fromJson, which starts from the
 * defaults and replaces what it can use; save wraps the result of toJson under the same "navPrefs"
 * key. The name functions serve both directions, since fromJson finds a dimension or mode by
 * comparing the stored text with the names they give. Changing such a name therefore makes stored
 * values unrecognised.
 */
#include "main/library/nav_prefs.h"

#include "core/settings/settings_service.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const NavDimension kDimensions[] = {NavDimension::all, NavDimension::time, NavDimension::tags};
// fromJson recognises only the modes listed here, so a new ListMode needs an entry here as well as
// a name in listModeName.
const ListMode kModes[] = {ListMode::flat, ListMode::dateTree, ListMode::tagTree, ListMode::calendar,
                           ListMode::titles, ListMode::agenda, ListMode::cardGrid};

// A value of the wrong type counts as absent, so the callers need no type check and get() is not
// reached for it.
std::optional<QString> text(const Json &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

std::optional<bool> flag(const Json &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

} // namespace

QString navDimensionName(NavDimension d) {
    switch (d) {
    case NavDimension::all:
        return QStringLiteral("all");
    case NavDimension::time:
        return QStringLiteral("time");
    case NavDimension::tags:
        return QStringLiteral("tags");
    }
    // Reached only by a value outside the enumerators; the switch has no default label, which lets
    // compilers warn about an enumerator without a case.
    return QStringLiteral("all");
}

QString listModeName(ListMode m) {
    // Indexed by the enumerator's number, so order and length must follow ListMode: flat is 0,
    // cardGrid is 6. A mode missing here would read past the array.
    static const char *names[] = {"flat", "dateTree", "tagTree", "calendar", "titles", "agenda", "cardGrid"};
    return QString::fromLatin1(names[int(m)]);
}

QString activityName(ActivityItem a) {
    switch (a) {
    case ActivityItem::library:
        return QStringLiteral("library");
    case ActivityItem::calendar:
        return QStringLiteral("calendar");
    case ActivityItem::tags:
        return QStringLiteral("tags");
    // These two have no stored name of their own, so leaving from either is restored as the
    // library.
    case ActivityItem::graph:
    case ActivityItem::more:
        break;
    }
    return QStringLiteral("library");
}

ListMode defaultListMode(NavDimension d) {
    switch (d) {
    case NavDimension::all:
        return ListMode::titles;
    case NavDimension::time:
        return ListMode::calendar;
    case NavDimension::tags:
        return ListMode::tagTree;
    }
    return ListMode::titles;
}

NavDimension dimensionOf(ActivityItem a) {
    // Activities other than calendar and tags share the dimension "all", and with it one
    // remembered list mode.
    return a == ActivityItem::calendar ? NavDimension::time : a == ActivityItem::tags ? NavDimension::tags : NavDimension::all;
}

NavPrefs NavPrefs::fromJson(const Json &j) {
    NavPrefs p;
    if (!j.is_object())
        return p;
    try {
        // A text in lastActivity decides alone: an unknown one gives the library, without a look
        // at lastDimension.
        if (const auto last = text(j, "lastActivity")) {
            p.activity = *last == QLatin1String("calendar") ? ActivityItem::calendar
                         : *last == QLatin1String("tags")   ? ActivityItem::tags
                                                            : ActivityItem::library;
        } else {
            // Without a lastActivity text the activity is derived from the dimension, the reverse
            // of dimensionOf: "time" gives calendar, "tags" gives tags. An absent dimension
            // compares unequal to both and gives the library.
            const auto dim = text(j, "lastDimension");
            p.activity = dim == QStringLiteral("time")   ? ActivityItem::calendar
                         : dim == QStringLiteral("tags") ? ActivityItem::tags
                                                         : ActivityItem::library;
        }
        if (const auto it = j.find("viewPrefs"); it != j.end() && it->is_object()) {
            for (auto e = it->begin(); e != it->end(); ++e) {
                NavDimension dim = NavDimension::all;
                for (NavDimension d : kDimensions)
                    if (navDimensionName(d) == fromStd(e.key()))
                        dim = d;
                // The dimension's own default stands when the mode is no text or has an unknown
                // name: "tags" with "grid" gives tagTree.
                ListMode mode = defaultListMode(dim);
                if (e->is_string())
                    for (ListMode m : kModes)
                        if (listModeName(m) == fromStd(e->get<std::string>()))
                            mode = m;
                p.viewPrefs.insert(dim, mode);
            }
        }
        // Stays unset when the key is absent, which is not the same as false: welcomePanelDue asks
        // whether there is a value at all.
        if (const auto v = flag(j, "focusStackCollapsed"))
            p.focusStackCollapsed = *v;
        if (const auto v = flag(j, "quickFilterExpanded"))
            p.quickFilterExpanded = *v;
        p.lastWelcomePanelDate = text(j, "lastWelcomePanelDate");
        if (const auto v = flag(j, "searchBarHidden"))
            p.searchBarHidden = *v;
        // Out of range widths are pulled to the nearest limit: 100 becomes 240 and 1200 becomes
        // 800.
        if (const auto it = j.find("sidebarWidth"); it != j.end() && it->is_number())
            p.sidebarWidth = std::clamp(it->get<double>(), kMinSidebarWidth, kMaxSidebarWidth);
        if (const auto v = flag(j, "sidebarCollapsed")) {
            p.sidebarCollapsed = *v;
            // Set only when a boolean was really stored, so a stored false can be told from the
            // default false.
            p.sidebarRestored = true;
        }
        // Fractions are cut off before the range applies: 2.9 gives tab 2, and 7 gives tab 4.
        if (const auto it = j.find("toolboxTab"); it != j.end() && it->is_number())
            p.toolboxTab = std::clamp(int(std::trunc(it->get<double>())), 0, 4);
        p.toolboxOpen = flag(j, "toolboxOpen").value_or(false);
        p.toolboxSwipeHintShown = flag(j, "toolboxSwipeHintShown").value_or(false);
    } catch (const std::exception &e) {
        // The fields read before the exception keep their restored values, the later ones their
        // defaults.
        qWarning().noquote() << QStringLiteral("[NavPrefs] restored in part: ") + errorMessage(e);
    }
    return p;
}

Json NavPrefs::toJson() const {
    Json j = Json::object();
    // Derived from the activity, so the two keys agree: calendar is written with "time", and graph
    // with "library" and "all".
    j["lastDimension"] = toStd(navDimensionName(dimension()));
    j["lastActivity"] = toStd(activityName(activity));
    Json views = Json::object();
    // Walking the fixed array instead of the hash gives the keys a stable order, which
    // ordered_json keeps.
    for (NavDimension d : kDimensions)
        if (viewPrefs.contains(d))
            views[toStd(navDimensionName(d))] = toStd(listModeName(viewPrefs.value(d)));
    j["viewPrefs"] = views;
    if (focusStackCollapsed)
        j["focusStackCollapsed"] = *focusStackCollapsed;
    j["quickFilterExpanded"] = quickFilterExpanded;
    if (lastWelcomePanelDate)
        j["lastWelcomePanelDate"] = toStd(*lastWelcomePanelDate);
    j["searchBarHidden"] = searchBarHidden;
    j["sidebarCollapsed"] = sidebarCollapsed;
    j["sidebarWidth"] = sidebarWidth;
    j["toolboxOpen"] = toolboxOpen;
    j["toolboxTab"] = toolboxTab;
    // Written only when true, as a missing key is read back as false.
    if (toolboxSwipeHintShown)
        j["toolboxSwipeHintShown"] = true;
    return j;
}

bool NavPrefs::welcomePanelDue(const QString &today, bool enableWelcomePanel) const {
    // An unset date differs from any day, so the panel is due at a first start. A focus stack
    // state that is set, even to false, holds it back.
    return enableWelcomePanel && lastWelcomePanelDate != today && !focusStackCollapsed.has_value();
}

QCoro::Task<std::optional<NavPrefs>> NavPrefs::load() {
    try {
        const Json section = co_await SettingsService::instance().loadUiAndEditor();
        co_return fromUiSection(section);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NavPrefs] load failed: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

std::optional<NavPrefs> NavPrefs::fromUiSection(const Json &uiEditor) {
    try {
        const auto it = uiEditor.is_object() ? uiEditor.find("navPrefs") : uiEditor.end();
        // For a value that is not an object, both sides are end(), so this returns before the
        // iterator is dereferenced.
        if (it == uiEditor.end() || !it->is_object())
            return std::nullopt;
        return fromJson(*it);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NavPrefs] reading the section failed: ") + errorMessage(e);
    }
    return std::nullopt;
}

// Taken by value: the coroutine's frame then owns the preferences, and the caller's object may
// change or go while the write is pending.
QCoro::Task<void> NavPrefs::save(NavPrefs prefs) {
    try {
        Json values = Json::object();
        values["navPrefs"] = prefs.toJson();
        co_await SettingsService::instance().saveUiAndEditor(values);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NavPrefs] save failed: ") + errorMessage(e);
    }
}

} // namespace zd
