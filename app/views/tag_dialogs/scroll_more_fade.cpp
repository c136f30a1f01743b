/*
 * Lays a gradient mask over a scroll area's viewport while content remains below the visible part.
 * Scroll bar changes and viewport resizes lead to onMetrics, which compares the new situation with
 * the stored flag and schedules applyFlag for the next event loop pass. applyFlag measures again,
 * stores the flag, shows or hides the mask and emits the signal. The mask reads flag, fade height
 * and view from its owner whenever it paints.
 */
#include "views/tag_dialogs/scroll_more_fade.h"

#include <QAbstractScrollArea>
#include <algorithm>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

// Painted over the view's viewport: the background colour rising from transparent at the
// fade's start to opaque at the bottom, which reads as the content fading out.
class ScrollMoreFade::Mask : public QWidget {
public:
    // As a child of the viewport the mask lies above the content, so it must let mouse events
    // through and paint no background of its own.
    explicit Mask(ScrollMoreFade *owner, QWidget *parent) : QWidget(parent), m_owner(owner) {
        setObjectName(QStringLiteral("scroll_more_fade_mask"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_owner->moreBelow())
            return;
        const double stop = ScrollMoreFade::fadeStop(m_owner->fadeHeight(), height());
        QColor paper = m_owner->view()->viewport()->palette().color(QPalette::Base);
        // The clear colour keeps the paper's red, green and blue, so only the opacity changes
        // along the gradient.
        QColor clear = paper;
        clear.setAlpha(0);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, clear);
        g.setColorAt(stop, clear);
        g.setColorAt(1, paper);
        QPainter p(this);
        p.fillRect(rect(), g);
    }

private:
    ScrollMoreFade *m_owner;
};

ScrollMoreFade::ScrollMoreFade(QAbstractScrollArea *view, double fadeHeight, QWidget *parent)
    : QWidget(parent), m_view(view), m_fadeHeight(fadeHeight) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    m_mask = new Mask(this, view->viewport());
    m_mask->hide();
    // The filter is installed after the mask exists, because eventFilter uses m_mask.
    view->viewport()->installEventFilter(this);
    QScrollBar *bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] { onMetrics(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] { onMetrics(); });
}

// A fade of 40 in a view of 200 starts at 0.8. A fade taller than the view is clamped to 0 and
// covers the whole height.
double ScrollMoreFade::fadeStop(double fadeHeight, double viewHeight) {
    if (viewHeight <= 0)
        return 1;
    return std::clamp(1.0 - fadeHeight / viewHeight, 0.0, 1.0);
}

bool ScrollMoreFade::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        m_mask->setGeometry(m_view->viewport()->rect());
        onMetrics();
    }
    return QWidget::eventFilter(watched, event);
}

// While a check is pending, further changes are ignored; nothing is lost, since applyFlag reads
// the scroll bar anew.
void ScrollMoreFade::onMetrics() {
    const QScrollBar *bar = m_view->verticalScrollBar();
    const bool more = bar->maximum() - bar->value() > 0.5;
    if (more == m_moreBelow || m_scheduled)
        return;
    // Applied after the current frame, when the flag still differs then.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { applyFlag(); });
}

void ScrollMoreFade::applyFlag() {
    m_scheduled = false;
    const QScrollBar *bar = m_view->verticalScrollBar();
    const bool more = bar->maximum() - bar->value() > 0.5;
    if (more == m_moreBelow)
        return;
    m_moreBelow = more;
    m_mask->setGeometry(m_view->viewport()->rect());
    m_mask->setVisible(more);
    m_mask->raise();
    m_mask->update();
    emit moreBelowChanged(more);
}

} // namespace zd
