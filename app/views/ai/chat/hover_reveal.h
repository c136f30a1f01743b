#pragma once
// A column of a content view and a revealed view (a reply's action row). The revealed view
// keeps its place in the layout; it is visible and clickable while the pointer is over the
// column (or always, on mobile), else transparent and not hit-testable. Changes fade over
// 120 ms.
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QVBoxLayout;

namespace zd {

class HoverReveal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 120;

    HoverReveal(QWidget *content, QWidget *revealed, bool alwaysShow, QWidget *parent = nullptr);

    bool hovering() const { return m_hovering; }
    bool alwaysShow() const { return m_alwaysShow; }
    // Whether the revealed view shows (and takes clicks) now.
    bool revealedShown() const { return m_alwaysShow || m_hovering; }
    QWidget *content() const { return m_content; }
    QWidget *revealed() const { return m_revealed; }
    // Replace the revealed view (nothing: an empty slot).
    void setRevealed(QWidget *revealed);
    // The opacity the fade heads for or holds.
    double targetOpacity() const { return revealedShown() ? 1.0 : 0.0; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyState(bool animate);

    QWidget *m_content;
    QPointer<QWidget> m_revealed;
    bool m_alwaysShow;
    bool m_hovering = false;
    QVBoxLayout *m_layout = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace zd
