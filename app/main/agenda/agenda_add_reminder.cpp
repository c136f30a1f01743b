/*
 * Runs the agenda's flows for adding a reminder as coroutines: a menu leads either to the quick
 * dialog or to a note picker followed by the note's own reminder dialog. The dialogs come in as
 * hooks, and an unset hook ends its flow quietly. The note flow checks after the menu and after
 * the picker that the page is still shown, while a standalone reminder is stored even if the page
 * has gone.
 */
#include "main/agenda/agenda_add_reminder.h"

#include "core/overlay/app_toast.h"
#include "main/agenda/agenda_texts.h"
#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_store.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "utils/detached_task.h"

namespace zd {

namespace {

constexpr char32_t kAddStandaloneIcon = 0xe855; // alarm
constexpr char32_t kAddNoteIcon = 0xe873;       // description

} // namespace

AgendaAddReminder::AgendaAddReminder(std::shared_ptr<AgendaItemActions> actions, AgendaAddHooks hooks)
    : m_actions(std::move(actions)), m_hooks(std::move(hooks)) {}

QCoro::Task<void> AgendaAddReminder::showQuickReminderDialog(std::optional<QDateTime> initialDate) {
    // Keeps this object alive while the coroutine is suspended in a dialog. It requires that the
    // object is already owned by a shared_ptr.
    auto self = shared_from_this();
    if (!m_hooks.quickReminder)
        co_return;
    // The lambda captures nothing and takes its data as parameters, because a coroutine copies
    // parameters into its frame, while captures stay in the lambda object.
    const auto run = [](std::shared_ptr<AgendaAddReminder> add, std::optional<QDateTime> date) -> QCoro::Task<void> {
        auto dialog = add->m_hooks.quickReminder(date);
        const std::optional<StandaloneReminder> reminder = co_await std::move(dialog);
        // Closing the dialog without a reminder is not a failure, so nothing is logged or shown.
        if (!reminder)
            co_return;
        // Both rebuilds wait until the store has finished; if creating throws, neither runs.
        auto create = ReminderStore::instance().create(*reminder);
        co_await std::move(create);
        add->m_actions->rebuildSchedule(QStringLiteral("standalone_created"));
        add->m_actions->rebuildPage();
    };
    auto attempt = failureOf(run(self, initialDate));
    const std::optional<QString> failure = co_await std::move(attempt);
    if (!failure)
        co_return;
    qWarning().noquote() << QStringLiteral("[QuickReminder] ERROR: ") + *failure;
    if (m_actions->pageShown()) {
        SnackBarDescription bar;
        bar.content = agendaL10n()->agenda_failed_to_create_reminder() + *failure;
        AppToast::instance().showLegacySnackBar(bar);
    }
}

QCoro::Task<void> AgendaAddReminder::showMenu(QWidget *anchor, std::optional<QDateTime> initialDate) {
    auto self = shared_from_this();
    const auto texts = agendaL10n();
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry standalone = FrostedMenuEntry::item(texts->agenda_standalone_reminder(), QStringLiteral("standalone"));
    standalone.icon = kAddStandaloneIcon;
    entries.push_back(std::move(standalone));
    FrostedMenuEntry forNote = FrostedMenuEntry::item(texts->agenda_reminder_for_a_note(), QStringLiteral("note"));
    forNote.icon = kAddNoteIcon;
    entries.push_back(std::move(forNote));
    const ColorScheme s = library_chrome::schemeFor(anchor);
    auto menu = showFrostedMenu(anchor, std::move(entries), s.onSurface, s.surface);
    const std::optional<QVariant> chosen = co_await std::move(menu);
    if (!chosen)
        co_return;
    if (chosen->toString() == QLatin1String("standalone")) {
        auto quick = showQuickReminderDialog(initialDate);
        co_await std::move(quick);
        co_return;
    }
    if (!m_actions->pageShown())
        co_return;
    const QList<std::shared_ptr<NoteEntry>> notes =
        m_actions->hooks().notes ? m_actions->hooks().notes() : QList<std::shared_ptr<NoteEntry>>{};
    // An unset notes hook counts as an empty library. With no note to pick, the choice "note"
    // opens the quick reminder dialog instead of an empty picker.
    if (notes.isEmpty()) {
        auto quick = showQuickReminderDialog(initialDate);
        co_await std::move(quick);
        co_return;
    }
    if (!m_hooks.pickNote)
        co_return;
    QList<std::pair<QString, QString>> choices;
    choices.reserve(notes.size());
    for (const auto &note : notes)
        choices.append({note->id(), note->meta().title});
    auto picking = m_hooks.pickNote(std::move(choices));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked || !m_actions->pageShown())
        co_return;
    // The picker returns only an id, so the note is looked up again here; one that can no longer
    // be found ends the flow.
    std::shared_ptr<NoteEntry> note = m_actions->libraryNote(*picked);
    if (!note || !m_hooks.setReminderForNote)
        co_return;
    auto setting = m_hooks.setReminderForNote(std::move(note));
    co_await std::move(setting);
}

} // namespace zd
