#pragma once
// The editor pane's floating chrome and live text: the format painter, suppressing and closing
// the floating overlays, the page ink's recognised words counted with the note's, and the
// live plain text. The controller owns it.
#include <QString>

namespace zd {

class WysController;

class WysChrome {
public:
    explicit WysChrome(WysController &controller) : m_controller(controller) {}
    WysChrome(const WysChrome &) = delete;
    WysChrome &operator=(const WysChrome &) = delete;

    bool toggleFormatPainter(bool locked);
    bool isFormatPainterLocked() const;
    void setFloatingChromeSuppressed(bool value);
    bool floatingChromeSuppressed() const { return m_floatingChromeSuppressed; }
    void dismissFloatingOverlays();
    void setInkCountText(const QString &text, const QString &handwriting = {});
    const QString &inkCountText() const { return m_inkCountText; }
    QString getLivePlainText() const;

private:
    WysController &m_controller;
    bool m_floatingChromeSuppressed = false;
    QString m_inkCountText;
    QString m_handwriting;
};

} // namespace zd
