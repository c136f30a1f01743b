#pragma once
// The layer over the whole home page while files are dragged over the window: the page
// dimmed in its surface colour and, in the middle, a card that invites the drop. It lets
// every pointer event through.
#include <QWidget>

namespace zd {

class FileDragOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDarkOpacity = 0.92;
    static constexpr double kLightOpacity = 0.88;
    static constexpr int kCardRadius = 20;

    explicit FileDragOverlay(QWidget *page);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zd
