#include "ui/common/tap_frame.h"

#include <QMouseEvent>

namespace zd {

TapFrame::TapFrame(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
}

void TapFrame::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept(); // the release comes here
        return;
    }
    QFrame::mousePressEvent(event);
}

void TapFrame::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        const auto tap = m_onTap; // the tap may rebuild the view holding this frame
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace zd
