#pragma once
// The editor pane's floating chrome and live text: the format painter, suppressing and closing
// the floating overlays, the page ink's recognised words counted with the note's, and the
// live plain text. The controller owns it.
#include <QString>

#include <functional>

namespace zd {

class WysController;

class WysChrome {
public:
    explicit WysChrome(WysController &controller) : m_controller(controller) {}
    WysChrome(const WysChrome &) = delete;
    WysChrome &operator=(const WysChrome &) = delete;

    // The rich painter's toggle (false while no editor is attached) and its lock.
    bool toggleFormatPainter(bool locked);
    bool isFormatPainterLocked() const;
    bool isFormatPainterArmed() const;
    // Told whenever the attached editor's painter turns off (painted once, Escape, a tap).
    std::function<void()> onFormatPainterDisarmed;
    void setFloatingChromeSuppressed(bool value);
    bool floatingChromeSuppressed() const { return m_floatingChromeSuppressed; }
    void dismissFloatingOverlays();
    void setInkCountText(const QString &text, const QString &handwriting = {});
    const QString &inkCountText() const { return m_inkCountText; }
    // The handwriting recognised on the note's page ink.
    const QString &handwritingText() const { return m_handwriting; }
    QString getLivePlainText() const;

private:
    WysController &m_controller;
    bool m_floatingChromeSuppressed = false;
    QString m_inkCountText;
    QString m_handwriting;
};

} // namespace zd
