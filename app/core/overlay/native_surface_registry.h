#pragma once
// The set of native platform surfaces shown below one host. Frosted surfaces below the
// host draw their opaque form while the set is not empty.
#include <QList>
#include <QObject>

namespace zd {

class NativeSurfaceRegistry : public QObject {
    Q_OBJECT
public:
    using Marker = const void *;

    explicit NativeSurfaceRegistry(QObject *parent = nullptr) : QObject(parent) {}

    // Adds the marker; tells listeners only when the set changed. Ignored once disposed.
    void registerMarker(Marker marker);
    // Removes the marker; tells listeners only when it was there. Ignored once disposed.
    void unregisterMarker(Marker marker);
    bool isEmpty() const { return m_markers.isEmpty(); }
    int size() const { return static_cast<int>(m_markers.size()); }
    bool contains(Marker marker) const { return m_markers.contains(marker); }
    // Drops every listener; later registrations and removals do nothing.
    void dispose();
    bool disposed() const { return m_disposed; }

signals:
    void changed();

private:
    QList<Marker> m_markers; // insertion order
    bool m_disposed = false;
};

} // namespace zd
