// The editor pane's notice of a version moved into a conflict copy: it floats at the top
// centre of the pane, at most 460 wide, until the user dismisses it or the conflict is gone.
#include "views/pane/displaced_notice_bar.h"
#include "views/pane/editor_pane.h"

#include <QPushButton>

namespace zd {

void EditorPane::showDisplacedByConflictNotice(const QString &copyRef) {
    if (!shown() || copyRef.isEmpty())
        return;
    m_displacedNoticeRef = copyRef;
    rebuildDisplacedNotice();
}

void EditorPane::syncDisplacedNoticeWithConflictState(bool hasConflict) {
    if (!shown() || hasConflict || !m_displacedNoticeRef)
        return;
    m_displacedNoticeRef.reset();
    rebuildDisplacedNotice();
}

void EditorPane::rebuildDisplacedNotice() {
    if (m_displacedNotice) {
        m_displacedNotice->hide();
        m_displacedNotice->deleteLater();
        m_displacedNotice = nullptr;
    }
    if (!m_displacedNoticeRef)
        return;
    std::function<void()> viewMine;
    if (noticeOpenConflicts)
        viewMine = [this] {
            if (noticeOpenConflicts)
                noticeOpenConflicts(m_displacedNoticeRef.value_or(QString()));
        };
    m_displacedNotice = new DisplacedNoticeBar(paperColor(), std::move(viewMine), [this] {
        m_displacedNoticeRef.reset();
        rebuildDisplacedNotice();
    }, this);
    placeDisplacedNotice();
    m_displacedNotice->show();
    m_displacedNotice->raise();
}

void EditorPane::placeDisplacedNotice() {
    if (!m_displacedNotice)
        return;
    const int width = std::max(0, std::min(460, this->width() - 24));
    const int height = m_displacedNotice->heightForWidth(width) > 0 ? m_displacedNotice->heightForWidth(width)
                                                                     : m_displacedNotice->sizeHint().height();
    m_displacedNotice->setGeometry((this->width() - width) / 2, 12, width, height);
}

} // namespace zd
