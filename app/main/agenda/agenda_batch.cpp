/*
 * Builds the bar of the agenda's multi-select mode and runs its dismiss, snooze and delete
 * actions. The action buttons hand a coroutine to the shared item actions, which keep it running
 * and report an error that escapes it. An action narrows the shown entries to the selected ones,
 * awaits them one after another and collects failures instead of stopping. Without a failure it
 * clears the selection and leaves the mode; otherwise it redraws and keeps the selection. The view
 * can go away during an await, so its state is asked for anew and the page is checked first.
 */
#include "main/agenda/agenda_batch.h"

#include "core/overlay/app_toast.h"
#include "main/agenda/agenda_texts.h"
#include "main/library/library_chrome.h"
#include "services/reminders/reminder_store.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kBatchCloseIcon = 0xe5cd;  // close
constexpr char32_t kBatchDoneIcon = 0xe876;   // done
constexpr char32_t kBatchSnoozeIcon = 0xe7f7; // snooze
constexpr char32_t kBatchDeleteIcon = 0xe872; // delete

QLabel *batchLabel(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// Both parts are needed: the flag marks the kind, and the id is what deleteSelected dereferences
// for the store call.
bool batchIsStandalone(const CalReminderItem &item) { return item.isStandalone && item.reminderId.has_value(); }

} // namespace

AgendaBatch::AgendaBatch(std::shared_ptr<AgendaItemActions> actions, std::function<AgendaCardState *()> state,
                         std::function<void()> rebuild, QWidget *context)
    : m_actions(std::move(actions)), m_state(std::move(state)), m_rebuild(std::move(rebuild)), m_context(context) {}

QList<CalReminderItem> AgendaBatch::targets(const QList<CalReminderItem> &shown) const {
    QList<CalReminderItem> out;
    // The state is looked up on each call and not kept, since the view behind it may be gone; then
    // nothing counts as selected.
    AgendaCardState *state = m_state ? m_state() : nullptr;
    if (!state)
        return out;
    // Walking the shown list, not the key set, keeps list order and drops selected keys that are
    // hidden: with a, b and c selected and b and d shown, the result is just b.
    for (const CalReminderItem &item : shown)
        if (state->selectedKeys.contains(item.itemKey()))
            out.append(item);
    return out;
}

void AgendaBatch::leaveMode() {
    if (AgendaCardState *state = m_state ? m_state() : nullptr) {
        state->multiSelect = false;
        state->selectedKeys.clear();
    }
    if (m_rebuild && m_actions->pageShown())
        m_rebuild();
}

void AgendaBatch::reportFailures(int done, int failed, const QString &firstError, AgendaUndo undo) {
    // The error is joined on after both arg() calls, so a %1 inside its text is not taken for a
    // placeholder.
    qWarning().noquote() << QStringLiteral("[Agenda] batch action: %1 done, %2 failed: ").arg(done).arg(failed) +
                                firstError;
    if (!m_actions->pageShown())
        return;
    const QString text = agendaL10n()->agenda_batch_failed(done, failed, firstError);
    // Snooze and delete pass an empty undo and get a plain toast; a partly failed dismissal passes
    // one, so the entries that went through can still be restored.
    if (undo) {
        m_actions->toastWithUndo(text, 5'000, std::move(undo), agendaL10n()->agenda_undo_all());
        return;
    }
    SnackBarDescription bar;
    bar.content = text;
    AppToast::instance().showLegacySnackBar(bar, 5'000);
}

QWidget *AgendaBatch::buildBar(const QList<CalReminderItem> &shown, QWidget *parent) {
    const ColorScheme s = library_chrome::schemeFor(parent);
    const auto texts = agendaL10n();
    AgendaCardState *state = m_state ? m_state() : nullptr;
    // With 5 shown entries selected and 2 more hidden by a filter, n is 7 while targets() returns
    // 5. It is fixed when the bar is built, so a changed selection needs a rebuild to show.
    const int n = state ? int(state->selectedKeys.size()) : 0;
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("agendaBatchBar"));
    bar->setStyleSheet(QStringLiteral("#agendaBatchBar { background: %1; border-radius: 8px; }")
                           .arg(library_chrome::withAlpha(s.primary, 0.08).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    auto *top = new QHBoxLayout;
    auto *buttons = new QHBoxLayout;
    column->addLayout(top);
    column->addLayout(buttons);
    // The click handlers hold this shared pointer, so the batch object lives at least as long as
    // the bar's connections.
    auto self = shared_from_this();
    auto *close = agendaActionButton(bar, QStringLiteral("agendaBatchCancel"), library_chrome::withAlpha(s.onSurface, 0.7),
                                     kBatchCloseIcon, texts->agenda_cancel(), [self] { self->leaveMode(); });
    top->addWidget(close);
    top->addWidget(batchLabel(QString::number(n), bar, "agendaBatchCount"));
    auto *selectAll = new QPushButton(texts->agenda_select_all(), bar);
    selectAll->setObjectName(QStringLiteral("agendaBatchSelectAll"));
    selectAll->setFlat(true);
    // Adds the shown keys and removes none, so entries selected earlier and now hidden stay
    // selected.
    QObject::connect(selectAll, &QPushButton::clicked, bar, [self, shown] {
        AgendaCardState *st = self->m_state ? self->m_state() : nullptr;
        if (!st)
            return;
        for (const CalReminderItem &item : shown)
            st->selectedKeys.insert(item.itemKey());
        if (self->m_rebuild)
            self->m_rebuild();
    });
    top->addWidget(selectAll);
    top->addStretch(1);
    // The helper's reference captures are used only while buildBar runs; the click handler copies
    // self and run. launch() takes its own copy of run, so an action goes on even when a rebuild
    // destroys the bar and its buttons.
    const auto addButton = [&](const char *name, const QString &label, char32_t icon, const QColor &color,
                               std::function<QCoro::Task<void>()> run) {
        auto *b = new QPushButton(library_chrome::glyphIcon(icon, color, 16), label, bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setEnabled(n > 0);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(color.name()));
        QObject::connect(b, &QPushButton::clicked, bar, [self, run] { self->m_actions->launch(run); });
        buttons->addWidget(b);
    };
    addButton("agendaBatchComplete", texts->agenda_complete_count(n), kBatchDoneIcon, s.primary,
              [self, shown] { return self->dismissSelected(shown); });
    addButton("agendaBatchSnooze", texts->agenda_snooze_count(n), kBatchSnoozeIcon, s.onSurface,
              [self, shown] { return self->snoozeSelected(shown); });
    const QList<CalReminderItem> selected = targets(shown);
    if (std::any_of(selected.begin(), selected.end(), batchIsStandalone))
        addButton("agendaBatchDelete", texts->agenda_delete_count(n), kBatchDeleteIcon, s.error,
                  [self, shown] { return self->deleteSelected(shown); });
    buttons->addStretch(1);
    return bar;
}

// Dismisses the targets one at a time through dismissQuietly, which leaves schedule, scan and
// toast to its caller, so that these run once for the whole batch.
QCoro::Task<void> AgendaBatch::dismissSelected(QList<CalReminderItem> shown) {
    auto self = shared_from_this();
    const QList<CalReminderItem> items = targets(shown);
    if (items.isEmpty())
        co_return;
    QList<AgendaDismissal> entries;
    int failed = 0;
    QString firstError;
    for (const CalReminderItem &item : items) {
        // The lambda is a coroutine that gets its data as parameters, which are copied into its
        // frame; captures would sit in a temporary closure that is gone before the co_await below.
        // The pointer to entries holds because this frame waits for the task.
        auto dismissing = failureOf([](std::shared_ptr<AgendaItemActions> actions, CalReminderItem it,
                                       QList<AgendaDismissal> *into) -> QCoro::Task<void> {
            auto one = actions->dismissQuietly(it);
            const std::optional<AgendaDismissal> done = co_await std::move(one);
            // An entry with nothing left to dismiss is neither a success nor a failure: of five
            // targets, one throwing and one already gone gives 3 done and 1 failed.
            if (done)
                into->append(*done);
        }(m_actions, item, &entries));
        const std::optional<QString> failure = co_await std::move(dismissing);
        if (failure) {
            if (failed++ == 0)
                firstError = *failure;
        }
    }
    m_actions->rebuildSchedule(QStringLiteral("batch_dismissed"));
    if (m_actions->pageShown()) {
        auto scan = m_actions->rescan();
        co_await std::move(scan);
    }
    AgendaUndo undoAll;
    if (!entries.isEmpty()) {
        const std::shared_ptr<AgendaItemActions> actions = m_actions;
        // Runs the undo writes in the order of the dismissals and refreshes once at the end. The
        // captures live in the function object, which launch() keeps in its own frame until the
        // coroutine is done.
        undoAll = [actions, entries]() -> QCoro::Task<void> {
            for (const AgendaDismissal &entry : entries) {
                auto writes = entry.undoWrites();
                co_await std::move(writes);
            }
            actions->rebuildSchedule(QStringLiteral("batch_undo_dismiss"));
            auto scan = actions->rescan();
            co_await std::move(scan);
            actions->rebuildPage();
        };
    }
    if (failed > 0) {
        if (m_rebuild && m_actions->pageShown())
            m_rebuild();
        reportFailures(int(entries.size()), failed, firstError, undoAll);
        co_return;
    }
    leaveMode();
    if (m_actions->pageShown())
        m_actions->toastWithUndo(agendaL10n()->agenda_reminders_dismissed_count(int(entries.size())), 5'000, undoAll,
                                 agendaL10n()->agenda_undo_all());
}

QCoro::Task<void> AgendaBatch::snoozeSelected(QList<CalReminderItem> shown) {
    const auto texts = agendaL10n();
    const QDateTime opened = QDateTime::fromMSecsSinceEpoch(m_actions->nowMs());
    // Each duration, its label and its menu value share one index; a new choice must be added to
    // both arrays, the loop bound and the clamp below.
    const qint64 durations[] = {3'600'000, opened.msecsTo(agendaTomorrowNine(opened)),
                                opened.msecsTo(agendaNextMondayNine(opened))};
    const QString labels[] = {texts->agenda_snooze_1_hour(), texts->agenda_snooze_tomorrow_9am(),
                              texts->agenda_snooze_next_monday_9am()};
    std::vector<FrostedMenuEntry> entries;
    for (int i = 0; i < 3; ++i)
        entries.push_back(FrostedMenuEntry::item(labels[i], i));
    FrostedMenuOptions options;
    options.globalPosition = QPoint(100, 100);
    const ColorScheme s = library_chrome::schemeFor(m_context);
    auto menu = showFrostedMenu(m_context, std::move(entries), s.onSurface, s.surface, options);
    const std::optional<QVariant> chosen = co_await std::move(menu);
    if (!chosen || !m_actions->pageShown())
        co_return;
    // One target is computed before the loop so that all entries get the same time, however long
    // the writes take.
    const QDateTime target =
        QDateTime::fromMSecsSinceEpoch(m_actions->nowMs() + durations[std::clamp(chosen->toInt(), 0, 2)]);
    int done = 0;
    int failed = 0;
    QString firstError;
    // The targets are read after the menu closes and copied into a list, so the page redraw that
    // snoozeTo does for an entry cannot disturb the loop. snoozeTo also rebuilds the schedule,
    // hence no such call here.
    for (const CalReminderItem &item : targets(shown)) {
        auto snoozing = failureOf(m_actions->snoozeTo(item, target));
        const std::optional<QString> failure = co_await std::move(snoozing);
        if (!failure)
            ++done;
        else if (failed++ == 0)
            firstError = *failure;
    }
    if (failed > 0) {
        if (m_rebuild && m_actions->pageShown())
            m_rebuild();
        reportFailures(done, failed, firstError, {});
        co_return;
    }
    leaveMode();
}

QCoro::Task<void> AgendaBatch::deleteSelected(QList<CalReminderItem> shown) {
    // The list is fixed before the question, so the number asked about is the number of deletions
    // tried, even if the selection changes while the dialog is open.
    QList<CalReminderItem> items;
    for (const CalReminderItem &item : targets(shown))
        if (batchIsStandalone(item))
            items.append(item);
    if (items.isEmpty())
        co_return;
    const int count = int(items.size());
    const DialogBuilder builder = [count](QWidget *parent) -> QWidget * {
        const auto texts = agendaL10n();
        auto *box = new QFrame(parent);
        box->setObjectName(QStringLiteral("agendaBatchDeleteDialog"));
        box->setFrameShape(QFrame::StyledPanel);
        box->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(box);
        column->addWidget(batchLabel(texts->agenda_delete(), box, "dialogTitle"));
        column->addWidget(batchLabel(texts->agenda_delete_reminders_confirm(count), box, "dialogMessage"));
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(texts->agenda_cancel(), box);
        cancel->setObjectName(QStringLiteral("dialogCancel"));
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, false); });
        auto *confirm = new QPushButton(texts->agenda_delete(), box);
        confirm->setObjectName(QStringLiteral("dialogConfirm"));
        confirm->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(library_chrome::schemeFor(parent).error.name()));
        QObject::connect(confirm, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, true); });
        row->addWidget(cancel);
        row->addWidget(confirm);
        column->addLayout(row);
        return box;
    };
    auto dialog = showFixedDialog(m_context, builder, FixedDialogOptions{});
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer || !answer->toBool() || !m_actions->pageShown())
        co_return;
    int done = 0;
    int failed = 0;
    QString firstError;
    for (const CalReminderItem &item : items) {
        auto deleting = failureOf(ReminderStore::instance().deleteReminder(*item.reminderId));
        const std::optional<QString> failure = co_await std::move(deleting);
        if (!failure)
            ++done;
        else if (failed++ == 0)
            firstError = *failure;
    }
    // deleteReminder is called on the store directly, so the schedule is rebuilt here, once, and
    // also after a partial failure.
    m_actions->rebuildSchedule(QStringLiteral("batch_deleted"));
    if (failed > 0) {
        if (m_rebuild && m_actions->pageShown())
            m_rebuild();
        reportFailures(done, failed, firstError, {});
        co_return;
    }
    leaveMode();
}

} // namespace zd
