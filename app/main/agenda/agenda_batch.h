#pragma once
// The agenda's multi-select bar and what it does to the selected entries at once: dismiss
// them with one undo for all, snooze them to one time, delete the standalone reminders
// among them after a question. Only entries that are shown (after the type filter and the
// search) and selected are acted on; the count counts every selected key.
//
// An entry that fails does not stop the others: the bar reports how many were done and
// how many failed, with the first error, and stays in multi-select mode so the user can
// try again.
#include "main/agenda/agenda_item_actions.h"
#include "main/agenda/agenda_item_card.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

class QWidget;

namespace zd {

class AgendaBatch : public std::enable_shared_from_this<AgendaBatch> {
public:
    // `state` answers the view's card state, none once the view is gone; `rebuild` redraws it.
    AgendaBatch(std::shared_ptr<AgendaItemActions> actions, std::function<AgendaCardState *()> state,
                std::function<void()> rebuild, QWidget *context);

    // The bar over the shown entries.
    QWidget *buildBar(const QList<CalReminderItem> &shown, QWidget *parent);

    QCoro::Task<void> dismissSelected(QList<CalReminderItem> shown);
    QCoro::Task<void> snoozeSelected(QList<CalReminderItem> shown);
    QCoro::Task<void> deleteSelected(QList<CalReminderItem> shown);

    // The shown entries whose key is selected, in list order.
    QList<CalReminderItem> targets(const QList<CalReminderItem> &shown) const;

private:
    void leaveMode();
    void reportFailures(int done, int failed, const QString &firstError, AgendaUndo undo);

    std::shared_ptr<AgendaItemActions> m_actions;
    std::function<AgendaCardState *()> m_state;
    std::function<void()> m_rebuild;
    QPointer<QWidget> m_context;
};

} // namespace zd
