#pragma once
// Hosting of native platform surfaces (views drawn by the operating system inside the
// window). The host sits once at the root of the main window and keeps the registry of
// markers below it; while any marker is mounted, backdrop blur is unavailable for every
// frosted surface below the host. On Linux no view of the app embeds such a surface yet
// (the native pen canvas is a macOS view), so the registry stays empty unless a screen
// that embeds a foreign native window wraps it in a marker.
#include "core/overlay/native_surface_registry.h"

#include <QPointer>
#include <QWidget>

namespace zd {

class NativeSurfaceHost : public QWidget {
    Q_OBJECT
public:
    explicit NativeSurfaceHost(QWidget *child, QWidget *parent = nullptr);
    ~NativeSurfaceHost() override;

    QWidget *child() const { return m_child; }
    NativeSurfaceRegistry &registry() { return *m_registry; }
    bool backdropAvailable() const { return m_available; }

signals:
    // Emitted only when availability flips.
    void backdropAvailabilityChanged(bool available);

private:
    QWidget *m_child;
    NativeSurfaceRegistry *m_registry;
    bool m_available = true;
};

// Wraps one native surface's view; registers with the nearest host's registry after the
// current event-loop turn, and again whenever it moves under another host.
class NativeSurfaceMarker : public QWidget {
    Q_OBJECT
public:
    explicit NativeSurfaceMarker(QWidget *child, QWidget *parent = nullptr);
    ~NativeSurfaceMarker() override;

    QWidget *child() const { return m_child; }
    NativeSurfaceRegistry *registeredWith() const { return m_registry; }

protected:
    bool event(QEvent *event) override;

private:
    void syncRegistry();

    QWidget *m_child;
    QPointer<NativeSurfaceRegistry> m_registry;
};

namespace BackdropAvailabilityScope {
// The nearest host at or above `widget`; null without one.
NativeSurfaceHost *hostOf(const QWidget *widget);
// Whether backdrop blur may be drawn for `widget`: true without an enclosing host.
bool of(const QWidget *widget);
} // namespace BackdropAvailabilityScope

} // namespace zd
