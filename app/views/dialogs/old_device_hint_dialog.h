#pragma once
// The one-time warning after the first section edit: notes with handwriting on blocks or
// spatial layouts need an up-to-date app on the user's other devices, since older versions
// drop that content when they save the note.
#include "core/settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace zd {

// The alert itself; its one button runs `onClose`.
class MleOldDeviceHintDialog : public QWidget {
    Q_OBJECT

public:
    MleOldDeviceHintDialog(std::function<void()> onClose, QWidget *parent = nullptr);
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

private:
    std::function<void()> m_onClose;
};

// Shows the hint unless `settings` says it was shown already or `context` is gone or hidden;
// a click outside closes it like its button. Once it has closed, `onShown` runs (the caller
// turns the shown flag on and saves) and the answer is true; false when nothing was shown.
QCoro::Task<bool> showMleOldDeviceHintOnce(QWidget *context, AppSettings settings, std::function<void()> onShown);

} // namespace zd
