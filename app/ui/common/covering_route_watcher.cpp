/*
 * Keeps the set of open layers that count as covering and derives one flag from it. Each report
 * changes the set first and then calls sync(), which recomputes the flag and signals only a real
 * change. Routes are held as plain pointers, so their destroyed signal is what keeps the set free
 * of dangling entries.
 */
#include "ui/common/covering_route_watcher.h"

namespace zd {

CoveringRouteWatcher &CoveringRouteWatcher::instance() {
    // Allocated once and never deleted, so it stays usable while other objects are torn down at
    // exit.
    static CoveringRouteWatcher *watcher = new CoveringRouteWatcher;
    return *watcher;
}

void CoveringRouteWatcher::watchWindow(QWidget *window) {
    m_window = window;
    sync();
}

bool CoveringRouteWatcher::counts(RouteKind kind, bool hasPrevious) {
    if (!hasPrevious)
        return false;
    switch (kind) {
    case RouteKind::dialog:
    case RouteKind::bottomSheet:
    case RouteKind::page:
        return true;
    case RouteKind::popupMenu:
        return false;
    }
    return false;
}

void CoveringRouteWatcher::add(QWidget *route) {
    if (!route || m_routes.contains(route))
        return;
    m_routes.insert(route);
    // A route destroyed without a report takes the same path as a reported removal.
    connect(route, &QObject::destroyed, this, [this](QObject *gone) { didRemove(gone); });
}

void CoveringRouteWatcher::didPush(QWidget *route, RouteKind kind, bool hasPrevious) {
    if (counts(kind, hasPrevious))
        add(route);
    sync();
}

// The route leaves the set before sync() runs, so a route being destroyed is never cast to a
// widget or asked for its window.
void CoveringRouteWatcher::didRemove(QObject *route) {
    if (m_routes.remove(route))
        disconnect(route, &QObject::destroyed, this, nullptr);
    sync();
}

void CoveringRouteWatcher::didReplace(QWidget *newRoute, RouteKind kind, bool isFirst, QObject *oldRoute) {
    // Both changes before one sync: a dialog replaced by another stays covered throughout.
    if (oldRoute && m_routes.remove(oldRoute))
        disconnect(oldRoute, &QObject::destroyed, this, nullptr);
    if (newRoute && counts(kind, !isFirst))
        add(newRoute);
    sync();
}

bool CoveringRouteWatcher::inWatchedWindow(const QWidget *route) const {
    if (!m_window)
        return true;
    return route->window() == m_window->window();
}

void CoveringRouteWatcher::sync() {
    bool now = false;
    for (QObject *route : std::as_const(m_routes))
        if (inWatchedWindow(static_cast<QWidget *>(route))) {
            now = true;
            break;
        }
    if (now == m_covered)
        return;
    m_covered = now;
    emit coveredChanged(now);
}

} // namespace zd
