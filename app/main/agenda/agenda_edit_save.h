#pragma once
// The home page's side of the agenda's edit mode: the agenda's entries as editable rows,
// and the save that writes an edit session into the reminder store and the note index.
// Every deletion, creation and update is tried on its own; a failure is counted and the
// save goes on, so one refused write does not lose the others.
#include "main/agenda/agenda_edit_session.h"
#include "main/agenda/agenda_item_actions.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace zd {

class NoteEntry;

// One row per entry, in the agenda's order (type filter and search do not apply).
QList<EditableReminderRowPtr> agendaEditRows(const QList<CalReminderItem> &items,
                                             const QList<std::shared_ptr<NoteEntry>> &notes);

struct AgendaEditSaveResult {
    int saved = 0;
    int failed = 0;
};

// Writes the session: deletions, then created rows, then modified rows. When anything was
// saved the in-app scheduler resyncs and the system schedule is rebuilt; then, while the
// page is shown, `leaveMode` runs and a toast reports the counts.
QCoro::Task<AgendaEditSaveResult> saveAgendaEdits(std::shared_ptr<AgendaItemActions> actions,
                                                  std::shared_ptr<AgendaEditSession> session,
                                                  std::function<void()> leaveMode);

} // namespace zd
