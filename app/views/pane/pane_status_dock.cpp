/*
 * Moves one status row between the pane's column layout and a floating reveal, switching when the
 * bottom inset changes between zero and a positive value. The hand-over happens in setBottomInset,
 * which then calls place() to work out the reveal's rectangle. While a reveal exists, layout
 * requests of the row lead back to place() through a queued call.
 */
#include "views/pane/pane_status_dock.h"

#include "folivane/layout/notifiers.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/transient_status_reveal.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>
#include <cmath>

namespace zd {

PaneStatusDock::PaneStatusDock(QWidget *pane, QBoxLayout *column, PaneStatusRow *row,
                               std::vector<std::shared_ptr<folivane::ChangeNotifier>> listenables, Clock *clock)
    : QObject(pane), m_pane(pane), m_column(column), m_row(row), m_listenables(std::move(listenables)), m_clock(clock) {
    m_row->installEventFilter(this);
}

bool PaneStatusDock::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_row && event->type() == QEvent::LayoutRequest && m_reveal && !m_placePending) {
        // After the row's layout has taken the change.
        m_placePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before placing, so a layout request that arrives from here on can queue
                // another pass.
                m_placePending = false;
                place();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

PaneStatusDock::~PaneStatusDock() = default;

void PaneStatusDock::setBottomInset(double inset) {
    // Read before m_inset changes, because floating() is derived from it.
    const bool wasFloating = floating();
    m_inset = std::max(0.0, inset);
    if (!m_row || !m_pane)
        return;
    if (floating() && !wasFloating) {
        m_column->removeWidget(m_row);
        m_row->setFloating(true);
        m_reveal = new TransientStatusReveal(m_row, statusPaperColor(m_paperHex), kHoldMs, m_clock, m_pane);
        m_reveal->setListenables(m_listenables);
        m_reveal->show();
    } else if (!floating() && wasFloating && m_reveal) {
        // The row is taken out first: a widget deletes its children along with itself.
        m_reveal->takeChild();
        delete m_reveal;
        m_row->setParent(m_pane);
        m_row->setFloating(false);
        m_column->addWidget(m_row);
        m_row->show();
    }
    place();
}

void PaneStatusDock::setPaperColorHex(const QString &hex) {
    m_paperHex = hex;
    if (m_row)
        m_row->setPaperColorHex(hex);
    if (m_reveal)
        m_reveal->setBackground(statusPaperColor(hex));
}

void PaneStatusDock::place() {
    if (!m_reveal || !m_pane || !m_row)
        return;
    const int height = m_row->sizeHint().height();
    // With a pane 600 high, an inset of 40 and a row 20 high, bottom is 556 and the row starts at
    // 536.
    const int bottom = m_pane->height() - int(std::lround(m_inset)) - kBottomGap;
    m_reveal->placeIn(QRect(0, bottom - height, m_pane->width(), height));
    m_reveal->raise();
}

} // namespace zd
