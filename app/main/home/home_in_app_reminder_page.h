#pragma once
// The in-app reminder list's home page: the library, the editor and the main window of
// the HomePageState, and the reminder services of the open vault for Done and snooze.
#include "main/home/home_in_app_reminders.h"

#include <QPointer>

class QWidget;

namespace zd {

class HomePageState;

class HomeInAppReminderPage : public InAppReminderPage {
public:
    // `window` is a widget of the main window (the page's own); it may be none.
    HomeInAppReminderPage(HomePageState &state, QWidget *window);

    bool isCurrentScreen() const override;
    bool hasNote(const QString &noteId) const override;
    QCoro::Task<void> showNote(QString noteId) override;
    QCoro::Task<void> refreshLibrary() override;
    void bringWindowForward() override;
    QCoro::Task<std::optional<InAppUndoAction>> dismiss(CalReminderItem item) override;
    QCoro::Task<void> snoozeStandaloneTo(CalReminderItem item, QDateTime target) override;
    QCoro::Task<void> snoozeNote(QString noteId, QString title, qint64 durationMs) override;
    void showError(const QString &message) override;

private:
    QPointer<HomePageState> m_state;
    QPointer<QWidget> m_window;
};

} // namespace zd
