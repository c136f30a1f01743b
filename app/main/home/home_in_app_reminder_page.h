#pragma once
// The in-app reminder list's home page: the library, the editor and the main window of
// the HomePageState. Done, its undo and snooze are the agenda's item actions on the open
// vault, so a reminder changes the same way from the panel as from the agenda.
#include "main/home/home_in_app_reminders.h"

#include <QPointer>
#include <memory>

class QWidget;

namespace zd {

class AgendaItemActions;
class Clock;
class HomePageState;

class HomeInAppReminderPage : public InAppReminderPage {
public:
    // `window` is a widget of the main window (the page's own); it may be none. `clock`:
    // the page's clock (none: the system clock).
    HomeInAppReminderPage(HomePageState &state, QWidget *window, Clock *clock = nullptr);
    ~HomeInAppReminderPage() override;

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
    std::shared_ptr<AgendaItemActions> m_actions;
};

} // namespace zd
