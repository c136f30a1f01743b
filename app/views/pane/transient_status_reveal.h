#pragma once
// The overlay that shows the floating status row for a moment: every change of any watched
// source shows it, and it hides again its hold time after the last one. Hidden, it takes no
// pointer input.
#include "utils/clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace folivane {
class ChangeNotifier;
}

namespace zd {

class TransientStatusReveal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 180;
    static constexpr int kEndInset = 6;
    static constexpr int kPillMaxHeight = 22;

    // `child` is taken over; the hold time runs on `clock` (the system clock when none).
    TransientStatusReveal(QWidget *child, QColor background, int holdDurationMs, Clock *clock = nullptr,
                          QWidget *parent = nullptr);
    ~TransientStatusReveal() override;

    // Stops listening to the old sources and listens to these.
    void setListenables(std::vector<std::shared_ptr<folivane::ChangeNotifier>> listenables);
    void setBackground(const QColor &background);
    QColor background() const { return m_background; }
    // Places the overlay in `area` (parent coordinates): end-aligned with the end inset, the
    // child at its preferred size, vertically centred.
    void placeIn(const QRect &area);

    // A change of a watched source: shows the overlay and restarts the hold time.
    void poke();
    bool revealed() const { return m_visible; }
    // The content's current opacity (0..1) while fading.
    double contentOpacity() const { return m_opacity; }
    // The pill behind the child, in this widget's coordinates.
    QRectF pillRect() const;
    QWidget *child() const { return m_child; }
    // Gives the child back: its fading is removed and it no longer belongs to the overlay.
    QWidget *takeChild();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void unsubscribe();
    void setRevealed(bool visible);
    void applyOpacity(double opacity);
    bool stillShown() const { return !isHidden(); }

    QPointer<QWidget> m_child;
    QColor m_background;
    int m_holdMs;
    Clock &m_clock;
    std::optional<Clock::TimerId> m_hideTimer;
    bool m_visible = false;
    double m_opacity = 0;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QVariantAnimation *m_fade = nullptr;
    std::vector<std::pair<std::shared_ptr<folivane::ChangeNotifier>, int>> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
