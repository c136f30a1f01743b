#pragma once
// The pulsing block below a reply that is still arriving: its opacity swings between 0.85
// and 0.25, 900 ms each way, for as long as it exists.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace zd {

class StreamingCaret : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHalfPeriodMs = 900;

    explicit StreamingCaret(const QColor &color, QWidget *parent = nullptr);
    // The opacity drawn now.
    double opacity() const;
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override { return {8, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation m_animation;
};

} // namespace zd
