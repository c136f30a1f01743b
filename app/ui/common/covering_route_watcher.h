#pragma once
// Whether anything covers the main window's home page: a dialog, a modal bottom sheet or a
// full page opened over it. The layers report themselves as they open and close; popup
// menus do not cover. The process has one watcher; the application root names the window
// it watches, and the menu bar and the page's key layer read `covered()`.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace zd {

// The kinds of layer that go over a window's first screen.
enum class RouteKind { dialog, bottomSheet, page, popupMenu };

class CoveringRouteWatcher : public QObject {
    Q_OBJECT
public:
    static CoveringRouteWatcher &instance();

    // The window whose layers count; before one is named, layers of every window count.
    void watchWindow(QWidget *window);
    QWidget *watchedWindow() const { return m_window; }

    bool covered() const { return m_covered; }

    // Whether a layer of `kind` pushed over `previous` covers: never the first screen (no
    // previous layer), and only dialogs, bottom sheets and pages.
    static bool counts(RouteKind kind, bool hasPrevious);

    // The navigation reports. A layer that goes away without being removed (destroyed)
    // is removed then.
    void didPush(QWidget *route, RouteKind kind, bool hasPrevious = true);
    void didRemove(QObject *route);
    void didReplace(QWidget *newRoute, RouteKind kind, bool isFirst, QObject *oldRoute);

signals:
    // Only when the value changes.
    void coveredChanged(bool covered);

private:
    void add(QWidget *route);
    void sync();
    bool inWatchedWindow(const QWidget *route) const;

    QPointer<QWidget> m_window;
    QSet<QObject *> m_routes;
    bool m_covered = false;
};

// The process's watcher.
inline CoveringRouteWatcher &coveringRouteWatcher() { return CoveringRouteWatcher::instance(); }

} // namespace zd
