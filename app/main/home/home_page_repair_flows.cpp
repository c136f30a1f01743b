/*
 * Runs two repair jobs on the open vault: resetting its sync state, and finding and removing
 * foreign entries in its index. Each flow asks or informs through the replaceable callbacks in
 * `prompts`, which the constructor fills with real dialogs and toasts. The flows are coroutines,
 * so after a wait they test again that this object lives and the page is shown, and the reset also
 * that the same vault is open. The reset stops sync, works under the session guard and configures
 * sync again; the index repair scans, asks twice, purges and rescans the library.
 */
#include "main/home/home_page_repair_flows.h"

#include "core/overlay/app_toast.h"
#include "core/settings/vault_paths.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_scheduler.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/vault/vault_session.h"
#include "services/vault/encrypted_repo.h"
#include "theme/color_scheme.h"
#include "theme/status_color.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace zd {

namespace repair_flows_detail {

// 24 × 60 × 60 × 1000 = 86,400,000 ms, so a persistent message stays for up to a day rather than
// without limit.
constexpr qint64 kPersistentSnackMs = 24LL * 60 * 60 * 1000;

// A small dialog: a title, a text, lines in a scrolling list and a row of buttons; answers
// the index of the button pressed.
QCoro::Task<std::optional<int>> showNotice(QWidget *context, QString title, QString text, QStringList lines,
                                           QStringList buttons) {
    // Without a window the text goes to the log and the answer is the same as for a dismissed
    // dialog, so callers take it as no choice made.
    if (!context) {
        qWarning().noquote() << QStringLiteral("[Repair] notice without a window: ") + title + QStringLiteral(": ") + text;
        co_return std::nullopt;
    }
    // The texts are captured by copy, because the dialog calls the builder with its own parent and
    // may do so after the arguments here are gone.
    DialogBuilder builder = [title, text, lines, buttons](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("repairNotice"));
        box->setAutoFillBackground(true);
        box->setMinimumWidth(300);
        box->setMaximumWidth(420);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(20, 18, 20, 16);
        auto *heading = new QLabel(title, box);
        heading->setObjectName(QStringLiteral("repairNoticeTitle"));
        QFont f = heading->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        v->addWidget(heading);
        auto *body = new QLabel(text, box);
        body->setObjectName(QStringLiteral("repairNoticeText"));
        body->setWordWrap(true);
        v->addWidget(body);
        // The scrolling list exists only when there are lines; its height is capped so that a long
        // list scrolls instead of pushing the buttons off the screen.
        if (!lines.isEmpty()) {
            auto *scroll = new QScrollArea(box);
            scroll->setObjectName(QStringLiteral("repairNoticeLines"));
            scroll->setWidgetResizable(true);
            scroll->setMaximumHeight(240);
            auto *list = new QLabel(lines.join(QLatin1Char('\n')), scroll);
            list->setObjectName(QStringLiteral("repairNoticeList"));
            list->setWordWrap(true);
            QFont small = list->font();
            small.setPixelSize(12);
            list->setFont(small);
            scroll->setWidget(list);
            v->addWidget(scroll);
        }
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (int i = 0; i < buttons.size(); ++i) {
            auto *b = new QPushButton(buttons[i], box);
            b->setObjectName(QStringLiteral("repairNoticeButton%1").arg(i));
            // The button's position is the dialog's answer, so the order of `buttons` is part of
            // the contract with the caller. With box as context, the connection ends with the
            // dialog.
            QObject::connect(b, &QPushButton::clicked, box, [box, i] { DialogRoute::pop(box, QVariant(i)); });
            row->addWidget(b);
        }
        v->addLayout(row);
        return box;
    };
    FixedDialogOptions options;
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, std::move(builder), options);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // An invalid variant has to be caught here: toInt() would turn it into 0, which is the index
    // of the first button, and a dismissed dialog would count as pressing it.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toInt();
}

} // namespace repair_flows_detail

using namespace repair_flows_detail;

// Failures are tested first, so a mixed result is not reported as done: 3 removed and 1 failed
// gives the partial text with 3 and 1, 3 removed and none failed gives the done text, and nothing
// in either list gives the clean text.
QString syncResetResultText(const sync::SyncStateResetResult &result) {
    if (!result.failed.isEmpty())
        return S::current().repair_sync_reset_partial(int(result.removed.size()), int(result.failed.size()));
    if (!result.removed.isEmpty())
        return S::current().repair_sync_reset_done(int(result.removed.size()));
    return S::current().repair_sync_reset_clean();
}

// The callbacks that open dialogs capture this object and look up the window at each call, so they
// must not be called once it is destroyed.
HomePageRepairFlows::HomePageRepairFlows(HomePageState &state) : m_state(state) {
    prompts.confirmSyncReset = [this]() -> QCoro::Task<bool> {
        FixedConfirmTexts ask;
        ask.title = S::current().repair_sync_reset_title();
        ask.text = S::current().repair_sync_reset_message();
        ask.no = S::current().repair_cancel();
        ask.yes = S::current().repair_sync_reset_rebuild();
        ask.objectName = QStringLiteral("syncResetConfirm");
        ask.maxWidth = 560;
        QCoro::Task<bool> asking = askFixedConfirm(dialogContext(), ask);
        co_return co_await std::move(asking);
    };
    prompts.notice = [this](QString title, QString text, QStringList lines, QStringList buttons) {
        return showNotice(dialogContext(), std::move(title), std::move(text), std::move(lines), std::move(buttons));
    };
    // The count is only shown in the question; it does not limit what the purge removes.
    prompts.confirmPurge = [this](int count) -> QCoro::Task<bool> {
        QWidget *context = dialogContext();
        FixedConfirmTexts ask;
        ask.title = S::current().repair_foreign_confirm_title();
        ask.text = S::current().repair_foreign_confirm_text(count) + QStringLiteral("\n\n") +
                   S::current().repair_foreign_confirm_warning();
        ask.no = S::current().repair_cancel();
        ask.yes = S::current().repair_foreign_remove_entries();
        ask.objectName = QStringLiteral("foreignPurgeConfirm");
        ask.maxWidth = 560;
        const ColorScheme scheme = brandScheme(context);
        ask.yesColor = StatusColor::danger(scheme, scheme.surface, 3.0);
        QCoro::Task<bool> asking = askFixedConfirm(context, ask);
        co_return co_await std::move(asking);
    };
    prompts.snack = [](QString text, bool persistent, std::optional<QString> action, std::function<void()> onAction) {
        ToastOptions options;
        // A message that is not persistent keeps the default duration of ToastOptions.
        if (persistent)
            options.durationMs = kPersistentSnackMs;
        options.actionLabel = std::move(action);
        options.onAction = std::move(onAction);
        AppToast::instance().show(text, std::move(options));
    };
}

// Running flows hold their own reference to this flag, so they can still read it after the object
// is gone and stop before touching a member.
HomePageRepairFlows::~HomePageRepairFlows() { *m_alive = false; }

// The page's parent may be missing or not a widget; the active window is then used, which can be
// null when no window of the application is active.
QWidget *HomePageRepairFlows::dialogContext() const {
    if (auto *widget = qobject_cast<QWidget *>(m_state.parent()))
        return widget->window();
    return QApplication::activeWindow();
}

// Both paths are brought to their canonical form, so two spellings of one folder count as the same
// vault. With no vault open the answer is false.
bool HomePageRepairFlows::stillTarget(const QString &target) const {
    const std::optional<QString> &open = m_state.vaultFolder();
    return open && canonVaultPath(*open) == canonVaultPath(target);
}

// An empty callback drops the message silently instead of raising a bad function call.
void HomePageRepairFlows::snack(const QString &text, bool persistent, std::optional<QString> action,
                                std::function<void()> onAction) {
    if (prompts.snack)
        prompts.snack(text, persistent, std::move(action), std::move(onAction));
}

// Refuses while listed conflicts must be kept, asks, lets a running sync finish, stops sync,
// resets under the guard and configures sync again. The order matters: the state files are to be
// removed only when no round is still writing them. An exception from the reset itself is logged
// and raised to the caller.
QCoro::Task<void> HomePageRepairFlows::resetSyncStateForCurrentVault() {
    const std::shared_ptr<bool> alive = m_alive;
    // The flag is tested first and short-circuits, because m_state is reached through `this`,
    // which is invalid once the object is destroyed.
    const auto shown = [this, alive] { return *alive && m_state.shown(); };
    if (!shown() || !m_state.vaultFolder())
        co_return;
    // A copy, not a reference: the page can switch vaults during a wait, and the later comparisons
    // need the folder the user was asked about.
    const QString target = *m_state.vaultFolder();
    // Checked before the question, so the user is not asked to confirm a reset that would be
    // refused anyway.
    if (const std::optional<QString> refusal = resetRefusal(target)) {
        snack(*refusal, true);
        co_return;
    }
    QCoro::Task<bool> asking = prompts.confirmSyncReset();
    const bool yes = co_await std::move(asking);
    if (!yes || !shown())
        co_return;
    // The user has just confirmed, so a vault changed meanwhile is told here; the later checks for
    // the same case end the flow without a message.
    if (!stillTarget(target)) {
        snack(S::current().repair_sync_reset_vault_changed());
        co_return;
    }
    // Waiting first lets a running round end by itself instead of being cut off by the stop below.
    if (sync::SyncController *controller = m_state.vaultSync().syncController()) {
        QCoro::Task<void> waiting = controller->waitForActiveSyncToFinish();
        co_await std::move(waiting);
    }
    if (!shown() || !stillTarget(target))
        co_return;
    // The controller is fetched again rather than kept, since the wait may have let the page
    // replace or drop it.
    if (sync::SyncController *controller = m_state.vaultSync().syncController()) {
        QCoro::Task<void> stopping = controller->stopAllSyncsImmediate();
        co_await std::move(stopping);
    }
    if (!shown() || !stillTarget(target))
        co_return;

    sync::SyncSessionGuard &guard = sync::SyncSessionGuard::instance();
    guard.release(target);
    // The guard is held from here until release(target) below, so a return added in between would
    // leave this vault's sync locked out.
    QCoro::Task<void> locking = guard.acquire(target);
    co_await std::move(locking);
    sync::SyncStateResetResult result;
    std::exception_ptr failure;
    // Checked again under the lock: a round before the stop may have listed a conflict.
    const std::optional<QString> refusal = resetRefusal(target);
    // A refusal found under the lock skips only the reset. The flow goes on, because sync has
    // already been stopped and still has to be configured again.
    if (!refusal) {
        try {
            QCoro::Task<sync::SyncStateResetResult> resetting = sync::resetSyncState(target);
            result = co_await std::move(resetting);
        } catch (...) {
            // The exception is kept and raised later, so that the guard is released first.
            failure = std::current_exception();
        }
    }
    guard.release(target);
    if (failure) {
        qWarning().noquote() << QStringLiteral("[SyncReset] reset of ") + target + QStringLiteral(" failed: ") +
                                    errorMessage(failure);
        std::rethrow_exception(failure);
    }
    // Items that could not be removed come back in the result and not as an exception, so the flow
    // continues and tells them to the user below.
    if (!result.failed.isEmpty())
        qWarning().noquote() << QStringLiteral("[SyncReset] not removed: ") + result.failed.join(QStringLiteral("; "));

    if (!shown())
        co_return;
    bool restartFailed = false;
    // Sync is started again only if the same vault is still open; for another vault, this
    // configuring is not this flow's business. A failure is just remembered, so that the outcome
    // of the reset is told first.
    if (stillTarget(target)) {
        try {
            QCoro::Task<void> configuring = m_state.vaultSync().configureSyncForCurrentVault();
            co_await std::move(configuring);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[SyncReset] reconfigure sync after reset failed: ") + errorMessage(e);
            restartFailed = true;
        }
    }
    if (!shown())
        co_return;
    // A refusal goes first, because the result is then still empty and would otherwise read as
    // "nothing to clean".
    if (refusal) {
        snack(*refusal, true);
    } else if (!result.failed.isEmpty()) {
        const QStringList lines = result.failed;
        // The toast can stay long after this coroutine has ended, so the action owns a copy of the
        // lines and tests the flag before using this object.
        std::function<void()> details = [this, alive, lines] {
            if (*alive)
                runDetachedTask(showResetErrors(lines), QStringLiteral("[SyncReset] details"));
        };
        snack(syncResetResultText(result), true, S::current().repair_view_details(), std::move(details));
    } else {
        snack(syncResetResultText(result));
    }
    if (restartFailed && shown())
        snack(S::current().repair_sync_reset_restart_failed());
}

// No value means the reset may go ahead. A conflict list that cannot be read refuses as well,
// since nobody can tell then whether it holds conflicts to keep. Called both before the question
// and again under the guard.
std::optional<QString> HomePageRepairFlows::resetRefusal(const QString &target) const {
    const sync::ConflictListAtReset conflicts = sync::conflictListAtReset(target);
    if (!conflicts.readable) {
        qWarning().noquote() << QStringLiteral("[SyncReset] refused for ") + target +
                                    QStringLiteral(": the conflict list cannot be read");
        return S::current().repair_sync_reset_conflicts_unreadable();
    }
    if (!conflicts.mustKeep())
        return std::nullopt;
    qWarning().noquote() << QStringLiteral("[SyncReset] refused for ") + target + QStringLiteral(": ") +
                                QString::number(conflicts.unresolved) + QStringLiteral(" unresolved conflicts listed");
    return S::current().repair_sync_reset_conflicts_listed(conflicts.unresolved);
}

QCoro::Task<void> HomePageRepairFlows::showResetErrors(QStringList lines) {
    QCoro::Task<std::optional<int>> showing =
        prompts.notice(S::current().repair_sync_reset_errors_title(), QString(), lines, {S::current().repair_ok()});
    co_await std::move(showing);
}

// Scans the index and shows the outcome; entries are removed only after the button here and a
// second confirmation. Errors from the scan are logged and shown in a dialog instead of being
// raised.
QCoro::Task<void> HomePageRepairFlows::diagnoseForeignIndexEntries() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto shown = [this, alive] { return *alive && m_state.shown(); };
    if (!shown())
        co_return;
    ForeignIndexDiagnosis diagnosis;
    // The error is carried out of the handler as text, because C++ does not allow co_await inside
    // a catch block and the notice has to be awaited.
    std::optional<QString> failure;
    try {
        EncryptedRepo &store = requireSession(m_state.session()).store();
        QCoro::Task<ForeignIndexDiagnosis> diagnosing = store.index().diagnoseForeignIndexEntries();
        diagnosis = co_await std::move(diagnosing);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[Repair] foreign entry scan failed: ") + *failure;
        if (shown()) {
            QCoro::Task<std::optional<int>> showing = prompts.notice(
                S::current().repair_foreign_title(), S::current().repair_foreign_failed(*failure), {}, {S::current().repair_ok()});
            co_await std::move(showing);
        }
        co_return;
    }
    if (!shown())
        co_return;
    const int scanned = int(diagnosis.totalRecords);
    const int foreign = int(diagnosis.entries.size());
    // With 120 records scanned and no foreign entry, the notice names the 120 and offers only OK,
    // so the purge cannot be reached from it.
    if (foreign == 0) {
        QCoro::Task<std::optional<int>> showing = prompts.notice(
            S::current().repair_foreign_title(), S::current().repair_foreign_none(scanned), {}, {S::current().repair_ok()});
        co_await std::move(showing);
        co_return;
    }
    QStringList lines;
    // An entry without a title is listed by its id, so no line is left blank.
    for (const ForeignIndexEntry &e : diagnosis.entries)
        lines.append(QStringLiteral("• ") + (e.title.isEmpty() ? e.id : e.title));
    QCoro::Task<std::optional<int>> showing =
        prompts.notice(S::current().repair_foreign_title(), S::current().repair_foreign_found(scanned, foreign), lines,
                       {S::current().repair_foreign_remove_button(foreign), S::current().repair_ok()});
    const std::optional<int> pressed = co_await std::move(showing);
    // Button 0 is the remove button and 1 is OK. A dismissed dialog gives no value, which also
    // compares unequal to 0, so only a press on remove goes on.
    if (pressed != 0 || !shown())
        co_return;
    QCoro::Task<void> purging = confirmAndPurgeForeignIndexEntries(foreign);
    co_await std::move(purging);
}

// Asks once more with the diagnosed count, then purges, rescans and reports. The purge gets no
// list from the diagnosis, so the number told at the end is the one it returns and may differ from
// the number in the question.
QCoro::Task<void> HomePageRepairFlows::confirmAndPurgeForeignIndexEntries(int diagnosedCount) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto shown = [this, alive] { return *alive && m_state.shown(); };
    if (!shown())
        co_return;
    QCoro::Task<bool> asking = prompts.confirmPurge(diagnosedCount);
    const bool yes = co_await std::move(asking);
    if (!yes || !shown())
        co_return;
    qint64 removed = 0;
    std::optional<QString> failure;
    try {
        // The session is looked up after the dialog instead of being carried across it. If the
        // vault was closed meanwhile, requireSession raises and this ends as a shown failure.
        EncryptedRepo &store = requireSession(m_state.session()).store();
        QCoro::Task<qint64> purging = store.index().purgeForeignIndexEntries();
        removed = co_await std::move(purging);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Logged even when the page is no longer shown; only the dialog depends on the page.
    if (failure) {
        qWarning().noquote() << QStringLiteral("[Repair] removing foreign entries failed: ") + *failure;
        if (shown()) {
            QCoro::Task<std::optional<int>> showing = prompts.notice(
                S::current().repair_foreign_title(), S::current().repair_foreign_failed(*failure), {}, {S::current().repair_ok()});
            co_await std::move(showing);
        }
        co_return;
    }
    if (!shown())
        co_return;
    // The rescan brings the page's list in line with the changed index. Its failure is only
    // logged, because the entries are already removed and the user should still learn how many.
    try {
        QCoro::Task<void> scanning = m_state.scan();
        co_await std::move(scanning);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Repair] rescan after removing foreign entries failed: ") + errorMessage(e);
    }
    if (!shown())
        co_return;
    // Shown also when the purge removed nothing, so the confirmed action ends with an answer while
    // the page is shown.
    QCoro::Task<std::optional<int>> showing = prompts.notice(
        S::current().repair_foreign_title(), S::current().repair_foreign_removed(int(removed)), {}, {S::current().repair_ok()});
    co_await std::move(showing);
}

} // namespace zd
