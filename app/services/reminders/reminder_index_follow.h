#pragma once
// Keeps the note reminders' timers in step with the note index, whoever writes it (a note's
// save, the agenda, the agent interface, a sync): once an index write that changed a
// note's reminder fields has completed, the note's in-app timers are armed or cancelled to
// match and the desktop schedule is rebuilt ("upsert:" or "cancel:" and the note id).
// Only writes of the store the reminders are bound to count.
#include "services/vault/index_reminder_fields.h"

#include <QList>

namespace zd {

class EncryptedRepo;

// Starts following index writes; calling it again changes nothing.
void followReminderIndexWrites();
// What one completed write of `store` asks of the timers.
void applyReminderIndexChanges(EncryptedRepo &store, const QList<IndexReminderChange> &changes);

} // namespace zd
