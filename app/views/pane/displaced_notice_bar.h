#pragma once
// The notice an editor shows above a note whose content a sync round replaced with the
// version saved on another device, after the text written here went into a conflict copy.
#include "ui/common/notice_bar.h"

#include <functional>

namespace zd {

class DisplacedNoticeBar : public NoticeBar {
    Q_OBJECT
public:
    // Without `onViewMine` the bar has only its "Got it" button.
    DisplacedNoticeBar(const QColor &paperColor, std::function<void()> onViewMine, std::function<void()> onDismiss,
                       QWidget *parent = nullptr);

    QPushButton *viewMineButton() const { return m_viewMine; }
    QPushButton *dismissButton() const { return m_dismiss; }

private:
    QPushButton *m_viewMine = nullptr;
    QPushButton *m_dismiss = nullptr;
};

} // namespace zd
