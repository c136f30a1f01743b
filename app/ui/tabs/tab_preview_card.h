#pragma once
// The card that shows a note's preview while the pointer rests on its tab: 280 pixels wide,
// 0.72 as wide as high, in the surface colour with rounded corners, a soft shadow and a thin
// border; the top of the preview shows, the rest is cut off by the card. It takes no input.
#include <QWidget>

namespace zd {

class TabPreviewCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr double kAspect = 0.72;
    static constexpr int kRadius = 12;
    // The shadow's room around the card: 18 pixels of blur, 6 more below.
    static constexpr int kShadowMargin = 18;

    // Takes `preview` (laid out at the card's width from its top).
    explicit TabPreviewCard(QWidget *preview, QWidget *parent = nullptr);
    QWidget *preview() const { return m_preview; }
    // The card itself, without the shadow's room.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_clip;
    QWidget *m_preview;
};

} // namespace zd
