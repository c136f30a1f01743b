#pragma once
// The reminder services follow the open vault: started when a vault opens (the notification
// service, the history, the standalone reminders, the delivery receipts, the settings, then
// a resync of the note reminders without waiting), stopped before another vault opens. A
// click on a desktop notification raises the main window and opens the note it names; the
// schedule is rebuilt when the application comes back to the foreground.
#include "main/vault/vault_reinit.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zd {

class InAppReminders;

class HomePageState;

PerVaultService reminderVaultService(HomePageState &page);

// Registers the in-app handler of due reminders, the click handler and the foreground
// probe, and requests a rebuild whenever the application becomes active again. `window` is
// the main window.
void connectReminderNotifications(QWidget *window, InAppReminders &reminders);

} // namespace zd
