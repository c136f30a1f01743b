// The agenda's cards, groups and item actions against a real vault: notes with reminder
// fields in the index, standalone reminders in the store, the in-app scheduler on a manual
// clock. Driven by clicks on the cards and their menus.
#include "main/agenda/agenda_edit_save.h"
#include "main/agenda/agenda_item_actions.h"
#include "main/agenda/agenda_item_card.h"
#include "main/agenda/agenda_texts.h"
#include "main/agenda/agenda_view.h"
#include "views/reminders/repeat_chip_popover.h"
#include "main/library/library_chrome.h"
#include "main/vault/vault_session.h"
#include "theme/color_scheme.h"

#include "../../services/vault/vault_fixture.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/notes/note_meta_from_index.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/index_record.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QCoro/QCoroTimer>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVBoxLayout>

using namespace zd;
using namespace zd::test;

namespace {

// Times in these tests are epoch milliseconds, and expected values are built by adding these
// constants to the clock's now. kDayA is a fixed 24 hours, so now + kDayA means the same wall time
// tomorrow only as long as no daylight-saving change lies between. That holds for the June dates
// used with it here.
constexpr qint64 kMinA = 60'000;
constexpr qint64 kHourA = 3'600'000;
constexpr qint64 kDayA = 86'400'000;

// Fixture that joins a real repo, the reminder services and an AgendaView whose hooks record what
// the page is asked to do. A test first fills the vault with note() and standalone(), then calls
// show(), then clicks. Data added after show() needs a view->rebuild() before it is on the page.
// The hooks capture the fixture, so its fields can be changed between clicks to give the next
// dialog another answer.
class AgendaActionsTest : public VaultTest {
protected:
    // The repo is opened first because the session and both reminder services take it from here.
    // The manual clock is handed over before the services are initialised, so they start on the
    // test's time and not the machine's. The language is pinned to English since the tests compare
    // visible texts.
    void SetUp() override {
        VaultTest::SetUp();
        setDisplayLocale(QStringLiteral("en_US"));
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        reminderVaultStore().bind(*repo);
        session = std::make_unique<VaultSession>(*repo, vault, TagService::instance());
        ReminderScheduler::instance().resetForTesting();
        ReminderScheduler::instance().setClock(&clock);
        ReminderHistoryService::instance().dispose();
        ReminderHistoryService::instance().setClockForTesting(&clock);
        // The lambda reads the repo member at each call instead of keeping a pointer, so the
        // service asks for the repo as it is at that moment. wait() runs the coroutine to its end,
        // which means the service is loaded before a test body starts.
        wait(ReminderHistoryService::instance().init(vault, true, [this] { return repo.get(); }));
        ReminderStore::instance().dispose();
        wait(ReminderStore::instance().init(vault, true, [this] { return repo.get(); }));
        AppToast::instance().dismiss();
    }
    // Menus and toasts go first, then the window with the view in it, then the services, and the
    // session and repo last. The view's hooks read the session and the notes, so the window must
    // be gone before those are. The services outlive the test, so their clock pointers are cleared
    // before the clock, a member of this fixture, is destroyed.
    void TearDown() override {
        dismissFrostedMenu();
        AppToast::instance().dismiss();
        // Deleting a null window does nothing, which covers tests that never call show(). A test
        // that deletes the window itself must set the pointer back to null, or it would be deleted
        // here a second time.
        delete window;
        ReminderScheduler::instance().resetForTesting();
        ReminderScheduler::instance().setClock(nullptr);
        ReminderHistoryService::instance().dispose();
        ReminderHistoryService::instance().setClockForTesting(nullptr);
        ReminderStore::instance().dispose();
        EncryptedRepo::setCurrent(nullptr);
        session.reset();
        repo.reset();
        VaultTest::TearDown();
    }

    // Adds a note in two steps: it creates the note with its title, then runs the callback on its
    // index record through a batch update and reloads the note list. The returned id is the
    // record's id. Because the update is waited for, the callback may capture locals of the test
    // by reference.
    QString note(const QString &title, std::function<void(IndexRecord &)> fields) {
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {}, title));
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(rec.id, std::move(fields));
        wait(repo->batchUpdateMeta(edits));
        reloadNotes();
        return rec.id;
    }
    // Reads the index straight from the fixture's repo, not through the session. Tests that drop
    // the session to provoke a failure can therefore still check what is stored.
    IndexRecord record(const QString &id) { return wait(repo->index().getRecord(id)); }
    // Builds a fresh NoteEntry for each index record, so entries handed out earlier keep their old
    // metadata. The view sees the new list only when it next asks its notes hook.
    void reloadNotes() {
        notes.clear();
        for (const IndexRecord &r : wait(repo->list()))
            notes << std::make_shared<NoteEntry>(r.id + QStringLiteral(".md.enc"), noteMetaFromIndexRecord(r), QString());
    }
    // Stores a reminder whose created and updated stamps lie one day before the test's now. The
    // edit callback runs last, so it can override the defaults set here. The result is what the
    // store returned from create.
    StandaloneReminder standalone(const QString &id, const QString &title, qint64 start,
                                  std::function<void(StandaloneReminder &)> edit = {}) {
        StandaloneReminder r;
        r.id = id;
        r.title = title;
        r.startAtMs = start;
        r.createdMs = clock.nowMs() - kDayA;
        r.updatedMs = clock.nowMs() - kDayA;
        if (edit)
            edit(r);
        return wait(ReminderStore::instance().create(r));
    }
    // Builds the window, wires the hooks and waits until the window is exposed. The window owns
    // the view, so deleting the window deletes the view too. A failed assertion in here leaves
    // only this method; the calling test would go on.
    void show(int width = 700) {
        AgendaViewHooks hooks;
        // Returns the list as it stands at the time of the call. This is how a note reloaded by a
        // rescan reaches the next rebuild without the view being told about it.
        hooks.notes = [this] { return notes; };
        hooks.session = [this] { return session.get(); };
        hooks.rebuildSchedule = [this](QString reason) { reasons << reason; };
        // Stands in for the page's library scan: it counts the calls and, with rescanWaits set,
        // suspends for 20 ms before it reloads. The pause makes the calling coroutine really
        // suspend, which the test of the dropped undo depends on.
        hooks.rescanLibrary = [this]() -> QCoro::Task<void> {
            ++rescans;
            // A scan of the real page waits for the store; the test's may too.
            if (rescanWaits)
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            reloadNotes();
        };
        hooks.openNote = [this](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
        // The count tells a test that a rebuild was asked for. The view is checked because the
        // pointer stays null until its constructor has returned, and the hooks are already in
        // place by then.
        hooks.rebuildPage = [this] {
            ++rebuilds;
            if (view)
                view->rebuild();
        };
        hooks.editStandaloneReminder = [this](QString id) -> QCoro::Task<void> {
            edited << id;
            co_return;
        };
        // Keeps the values the dialog would open with and answers at once with dialogAnswer. An
        // empty answer means the dialog was closed without a choice; an answer with cleared set
        // means the reminder is to be removed.
        hooks.noteReminderDialog = [this](AgendaNoteReminderInitial initial)
            -> QCoro::Task<std::optional<AgendaNoteReminderChoice>> {
            dialogInitial = initial;
            co_return dialogAnswer;
        };
        hooks.narrow = [this] { return narrow; };
        hooks.sidebarWidth = [this] { return sidebarWidth; };
        hooks.setSidebarWidth = [this](double w) { sidebarWidth = w; };
        // Without these three hooks the view has no way to ask for a new reminder, which is the
        // state in which the New Reminder buttons must not be offered. The flag is read once per
        // show(), so it has to be set before that call.
        if (withAdding) {
            hooks.add.quickReminder = [this](std::optional<QDateTime> date)
                -> QCoro::Task<std::optional<StandaloneReminder>> {
                quickCalls << date;
                co_return quickAnswer;
            };
            hooks.add.pickNote = [this](QList<std::pair<QString, QString>> choices) -> QCoro::Task<std::optional<QString>> {
                pickChoices = choices;
                co_return pickAnswer;
            };
            hooks.add.setReminderForNote = [this](std::shared_ptr<NoteEntry> n) -> QCoro::Task<void> {
                reminderSetFor << n->id();
                co_return;
            };
        }
        window = new QWidget;
        window->resize(width, 900);
        auto *layout = new QVBoxLayout(window);
        view = new AgendaView(std::move(hooks), &clock, window);
        layout->addWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Finds the first shown card with this title, so titles should be unique within a test. Cards
    // from an earlier redraw can linger hidden until they are deleted, hence the visibility check.
    // The pointer is good only until the next redraw; look the card up again after an action.
    AgendaItemCard *card(const QString &title) const {
        for (auto *c : view->findChildren<AgendaItemCard *>(QStringLiteral("agendaRow")))
            if (c->isVisibleTo(window) && c->item().title == title)
                return c;
        return nullptr;
    }
    // Gives the titles of one group in child order, so comparing the whole list checks the sorting
    // as well as the grouping. A group that is not shown gives an empty list, the same as one
    // without cards.
    QStringList groupTitles(const QString &group) const {
        QStringList out;
        for (QWidget *g : view->findChildren<QWidget *>(QStringLiteral("agendaGroup")))
            if (g->isVisibleTo(window) && g->property("groupKey").toString() == group)
                for (auto *c : g->findChildren<AgendaItemCard *>())
                    out << c->item().title;
        return out;
    }
    // Sends a made-up enter event, so the result does not depend on where the real pointer is. No
    // leave event follows on its own; a test that moves from one card to the next has to send it.
    void hover(QWidget *w) {
        QEnterEvent enter(QPointF(5, 5), w->mapTo(window, QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(w, &enter);
    }
    // Null covers three cases: no such card, no such button on it, and a button that exists but is
    // hidden. A check that an action is not offered can therefore use a plain false, while a click
    // needs the pointer to be there.
    QToolButton *action(const QString &title, const char *name) {
        AgendaItemCard *c = card(title);
        if (!c)
            return nullptr;
        auto *b = c->findChild<QToolButton *>(QString::fromLatin1(name));
        return b && b->isVisibleTo(window) ? b : nullptr;
    }
    // Opens the card's context menu with a real secondary click.
    QStringList openMenu(const QString &title) {
        AgendaItemCard *c = card(title);
        if (!c)
            return {};
        // The event goes directly to the card with matching local and global positions. The menu
        // may open later than the event returns, so the panel is waited for, and an empty list
        // means that it did not appear.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), c->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(c, &event);
        if (!waitUntil([] { return openFrostedMenuPanel() != nullptr; }))
            return {};
        QStringList labels;
        // Entries are recognised by their accessible names. Widgets without a name and hidden ones
        // are passed over, and a name is taken once even if several nested widgets carry it. The
        // order is the widget order, which the menu tests compare.
        for (QWidget *w : openFrostedMenuPanel()->findChildren<QWidget *>())
            if (!w->accessibleName().isEmpty() && w->isVisible() && !labels.contains(w->accessibleName()))
                labels << w->accessibleName();
        return labels;
    }
    // Clicks the first visible widget with this accessible name in the open menu. A menu has to be
    // open already. A missing entry fails the test but ends only this method, so later steps of
    // the test still run.
    void choose(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        ASSERT_TRUE(panel);
        for (QWidget *w : panel->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible()) {
                // The loop ends right after the click. Choosing an entry may close the panel, and
                // the remaining pointers in the list belong to that panel.
                QTest::mouseClick(w, Qt::LeftButton);
                return;
            }
        FAIL() << "no entry " << label.toStdString();
    }
    // An empty text stands for no toast at all, so comparing with an empty string is how the tests
    // state that nothing was shown.
    QString toastText() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
    // Runs the toast's action directly instead of clicking it. The callback is copied first
    // because the message is only a reference into the toast service: the action may replace or
    // drop that message, which would destroy the function while it runs.
    void pressToastAction() {
        const auto &m = AppToast::instance().message();
        ASSERT_TRUE(m && m->onAction);
        auto run = m->onAction;
        run();
    }

    // 2026-06-10 10:00 in Berlin, a Wednesday.
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(10, 0)).toMSecsSinceEpoch()};
    std::unique_ptr<EncryptedRepo> repo;
    std::unique_ptr<VaultSession> session;
    // The library as the page sees it, refreshed by note() and by the rescan hook. It is a
    // snapshot; changes made through the repo alone do not show up in it.
    QList<std::shared_ptr<NoteEntry>> notes;
    // Reasons passed to the schedule rebuild hook, in order. Tests use them as a sign that an
    // action got past its writes, since no real schedule is rebuilt here.
    QStringList reasons;
    int rescans = 0;
    bool rescanWaits = false;
    int rebuilds = 0;
    QStringList opened;
    QStringList edited;
    // What the note reminder dialog was opened with. It stays empty until the dialog is asked for,
    // so it also serves as the signal to wait for.
    std::optional<AgendaNoteReminderInitial> dialogInitial;
    std::optional<AgendaNoteReminderChoice> dialogAnswer;
    bool narrow = false;
    double sidebarWidth = 300;
    bool withAdding = true;
    // One entry per call of the quick reminder dialog, holding the date it was given. An entry
    // that is itself empty means the dialog was opened without a preset date.
    QList<std::optional<QDateTime>> quickCalls;
    std::optional<StandaloneReminder> quickAnswer;
    // Empty means the note picker was never asked, which is different from a picker that was given
    // an empty list.
    std::optional<QList<std::pair<QString, QString>>> pickChoices;
    std::optional<QString> pickAnswer;
    QStringList reminderSetFor;
    // Held as a raw pointer and deleted in TearDown, or by a test that wants a second window. The
    // view below is its child and must not be deleted on its own.
    QWidget *window = nullptr;
    AgendaView *view = nullptr;
};

} // namespace

// Both snooze targets drop the present time of day and land on 9:00. Next Monday is strictly after
// today: from Monday 8 June it is 15 June, not the same day. On a Sunday the two targets coincide,
// because tomorrow is the Monday.
TEST(AgendaSnoozeTargets, TomorrowAndNextMondayAtNine) {
    struct Case {
        QDate today;
        QDate tomorrow;
        QDate monday;
    };
    const Case cases[] = {
        {QDate(2026, 6, 8), QDate(2026, 6, 9), QDate(2026, 6, 15)},    // a Monday: a week later
        {QDate(2026, 6, 14), QDate(2026, 6, 15), QDate(2026, 6, 15)},  // a Sunday: the next day
        {QDate(2026, 6, 10), QDate(2026, 6, 11), QDate(2026, 6, 15)},  // a Wednesday
        {QDate(2026, 1, 31), QDate(2026, 2, 1), QDate(2026, 2, 2)},    // a month's last day
        {QDate(2026, 12, 31), QDate(2027, 1, 1), QDate(2027, 1, 4)},   // a year's last day
    };
    for (const Case &c : cases) {
        // The hour is late on purpose. At 22:30 today's nine o'clock has long passed, and a target
        // counted in hours from now would miss 9:00, so only date arithmetic gives the expected
        // values.
        const QDateTime now(c.today, QTime(22, 30));
        EXPECT_EQ(agendaTomorrowNine(now), QDateTime(c.tomorrow, QTime(9, 0))) << c.today.toString().toStdString();
        EXPECT_EQ(agendaNextMondayNine(now), QDateTime(c.monday, QTime(9, 0))) << c.today.toString().toStdString();
    }
}

// A colour must start with # and have hex digits after it. With eight digits the first two are
// dropped, so #80FF9800 gives the same opaque orange as #FF9800. A name such as red gives nothing,
// although QColor would know it, and an overlong run of F still gives white.
TEST(AgendaEntryColor, HexTextsGiveTheirColourAnythingElseNone) {
    struct Case {
        const char *text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"#FF9800", QColor(0xff, 0x98, 0x00)}, {"#80FF9800", QColor(0xff, 0x98, 0x00)},
        {"#00ff00", QColor(0, 0xff, 0)},       {"red", std::nullopt},
        {"#zzz", std::nullopt},                {"#", std::nullopt},
        {"", std::nullopt},                    {"#12 34", std::nullopt},
        {"#FFFFFFFFFFFFFFFFFFFFFF", QColor(0xff, 0xff, 0xff)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(agendaEntryColor(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Groups on Wednesday 10 June, 10:00. Notes and standalone reminders are judged differently: a
// standalone reminder needs action once its time has passed, a note reminder once it is stamped as
// fired, even if its time is still ahead. A passed due date needs action as well. The expected
// lists also pin the order by time inside each group.
TEST_F(AgendaActionsTest, EntriesFallIntoTheirGroupsOnAWednesday) {
    const qint64 now = clock.nowMs();
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(now);
    // Turns a day offset and an hour into a local time by calendar date. With today the 10th,
    // at(-1, 9) is the 9th at 9:00 and at(5, 8) is Monday the 15th at 8:00.
    const auto at = [&](int days, int hour) { return QDateTime(today.date().addDays(days), QTime(hour, 0)).toMSecsSinceEpoch(); };
    note("Fired later today", [&](IndexRecord &r) { r.remindAt = now + 3 * kHourA; r.remindFiredMs = now; });
    note("Unfired yesterday", [&](IndexRecord &r) { r.remindAt = at(-1, 9); });
    note("Unfired an hour ago", [&](IndexRecord &r) { r.remindAt = now - kHourA; });
    note("Due an hour ago", [&](IndexRecord &r) { r.dueDate = now - kHourA; });
    standalone("s1", "Standalone in ten minutes", now + 10 * kMinA);
    standalone("s2", "Standalone passed", now - kMinA);
    standalone("s3", "All day today", at(0, 0), [](StandaloneReminder &r) { r.isAllDay = true; });
    standalone("s4", "Tomorrow morning", at(1, 8));
    standalone("s5", "Friday", at(2, 12));
    standalone("s6", "Next Monday", at(5, 8));
    show();
    // Sorted by time: the due date at 9:00, the standalone reminder at 9:59, then the fired note
    // at 13:00. That last one is here only because of its fired stamp.
    EXPECT_EQ(groupTitles("needsAction"), (QStringList{"Due an hour ago", "Standalone passed", "Fired later today"}));
    // The all-day entry starts at midnight and yet is not overdue at 10:00, since it counts for
    // the whole day. The unfired note reminder of 9:00 stays under Today as well.
    EXPECT_EQ(groupTitles("today"), (QStringList{"All day today", "Unfired an hour ago", "Standalone in ten minutes"}));
    EXPECT_EQ(groupTitles("tomorrow"), (QStringList{"Tomorrow morning"}));
    EXPECT_EQ(groupTitles("thisWeek"), (QStringList{"Friday"}));
    // An unfired note reminder from before today falls through to Later, where its early time puts
    // it first. Monday the 15th is here too because it lies beyond the current week, which ends on
    // Sunday the 14th.
    EXPECT_EQ(groupTitles("later"), (QStringList{"Unfired yesterday", "Next Monday"}));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("agendaTodayHeader"))->text(), QStringLiteral("Wed, 6/10"));
    // The overdue note reminder under Today is drawn as overdue.
    EXPECT_TRUE(card("Unfired an hour ago")->findChild<QLabel *>(QStringLiteral("agendaRowTime"))->property("overdue").toBool());
    EXPECT_EQ(card("Unfired an hour ago")->findChild<QLabel *>(QStringLiteral("agendaRowTime"))->text(),
              QStringLiteral("1h overdue"));

    // Ten minutes on, the standalone reminder needs action; the all-day one after midnight.
    clock.advance(11 * kMinA);
    // The view groups by the clock at the time of the rebuild. It is now 10:11, one minute past
    // the reminder set for 10:10, so that one has changed groups.
    view->rebuild();
    EXPECT_TRUE(groupTitles("needsAction").contains(QStringLiteral("Standalone in ten minutes")));
    EXPECT_TRUE(groupTitles("today").contains(QStringLiteral("All day today")));
    // One minute past midnight on Thursday. Only now is the all-day entry of Wednesday over and in
    // need of action.
    clock.setNow(at(1, 0) + kMinA);
    view->rebuild();
    EXPECT_TRUE(groupTitles("needsAction").contains(QStringLiteral("All day today")));
}

// This week ends with Sunday, so on Saturday 13 June a reminder for Monday the 15th is Later
// although it is only two days away. The heading has its own date pattern for German and Chinese;
// French gets the English one.
TEST_F(AgendaActionsTest, OnASaturdayMondayIsLaterAndTheHeadingFollowsTheLanguage) {
    clock.setNow(QDateTime(QDate(2026, 6, 13), QTime(10, 0)).toMSecsSinceEpoch());
    standalone("s1", "Monday", QDateTime(QDate(2026, 6, 15), QTime(9, 0)).toMSecsSinceEpoch());
    show();
    EXPECT_EQ(groupTitles("later"), (QStringList{"Monday"}));
    EXPECT_TRUE(groupTitles("thisWeek").isEmpty());
    struct Case {
        const char *locale;
        QString heading;
    };
    for (const Case &c : {Case{"de_DE", QStringLiteral("Sa, 13.6.")}, Case{"zh_CN", QStringLiteral("周六，6月13日")},
                          Case{"fr_FR", QStringLiteral("Sat, 6/13")}}) {
        // The display language is process-wide, so the loop changes it for later code too. It is
        // set back to English after the loop, which matters to tests that compare texts without
        // setting a language of their own.
        setDisplayLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(formatAgendaTodayHeader(clock.nowMs()), c.heading) << c.locale;
    }
    setDisplayLocale(QStringLiteral("en_US"));
}

// Groups are cut to a number of cards, 20 under Today and 40 under Later, while the badge goes on
// counting the whole group. With 25 and 45 entries both buttons offer the 5 that are hidden.
// Opening one group leaves the other cut.
TEST_F(AgendaActionsTest, AGroupShowsItsLimitAndMoreOnRequest) {
    const qint64 later = clock.nowMs() + 20 * kDayA;
    // One reminder a minute from 10:01 to 10:25, so none has passed yet and none leaves today.
    for (int i = 0; i < 25; ++i)
        standalone(QStringLiteral("t%1").arg(i), QStringLiteral("Today %1").arg(i, 2, 10, QLatin1Char('0')),
                   clock.nowMs() + kMinA * (i + 1));
    for (int i = 0; i < 45; ++i)
        standalone(QStringLiteral("l%1").arg(i), QStringLiteral("Later %1").arg(i), later + kMinA * i);
    show();
    // Looks the button up anew on each call because a click redraws the list. Null means that the
    // group is not shown or has nothing left to reveal.
    const auto showAll = [&](const QString &group) -> QPushButton * {
        for (QWidget *g : view->findChildren<QWidget *>(QStringLiteral("agendaGroup")))
            if (g->isVisibleTo(window) && g->property("groupKey").toString() == group)
                return g->findChild<QPushButton *>(QStringLiteral("agendaGroupShowAll"));
        return nullptr;
    };
    const auto badge = [&](const QString &group) {
        for (QWidget *g : view->findChildren<QWidget *>(QStringLiteral("agendaGroup")))
            if (g->isVisibleTo(window) && g->property("groupKey").toString() == group)
                return g->findChild<QLabel *>(QStringLiteral("agendaGroupCount"))->text();
        return QString();
    };
    EXPECT_EQ(groupTitles("today").size(), 20);
    EXPECT_EQ(badge("today"), QStringLiteral("25"));
    ASSERT_TRUE(showAll("today"));
    EXPECT_EQ(showAll("today")->text(), QStringLiteral("Show all (5)"));
    // One click reveals the rest of the group at once, and the button goes away with it.
    QTest::mouseClick(showAll("today"), Qt::LeftButton);
    EXPECT_EQ(groupTitles("today").size(), 25);
    EXPECT_FALSE(showAll("today"));
    EXPECT_EQ(groupTitles("later").size(), 40);
    ASSERT_TRUE(showAll("later"));
    EXPECT_EQ(showAll("later")->text(), QStringLiteral("Show all (5)"));
}

// A card has two colours. The bar shows the reminder's own colour, also when it is overdue, and
// falls back to the scheme if that text is not a hex colour. The accent ignores the reminder's
// colour and follows its state: error when overdue, tertiary when it repeats, otherwise secondary.
TEST_F(AgendaActionsTest, CardsShowKindColourAndLink) {
    const qint64 now = clock.nowMs();
    const QString linked = note("Linked note", [](IndexRecord &) {});
    standalone("orange", "Orange", now + kHourA, [](StandaloneReminder &r) { r.color = QStringLiteral("#FF9800"); });
    standalone("late", "Orange overdue", now - kHourA, [](StandaloneReminder &r) { r.color = QStringLiteral("#FF9800"); });
    // Two fallbacks share this entry: a colour name that is not accepted, and a link to a note
    // that exists, whose title the card has to show.
    standalone("bad", "Red by name", now + 2 * kHourA, [&](StandaloneReminder &r) {
        r.color = QStringLiteral("red");
        r.linkedNoteId = linked;
    });
    standalone("gone", "Linked to a gone note", now + 3 * kHourA,
               [](StandaloneReminder &r) { r.linkedNoteId = QStringLiteral("missing-note"); });
    note("Weekly", [&](IndexRecord &r) {
        r.remindAt = now + 4 * kHourA;
        r.recurringPattern = QStringLiteral("weekly");
    });
    show();
    const ColorScheme s = library_chrome::schemeFor(view);
    EXPECT_EQ(card("Orange")->barColor(), QColor(0xff, 0x98, 0x00));
    EXPECT_EQ(card("Orange")->accent(), s.secondary);
    EXPECT_EQ(card("Orange overdue")->barColor(), QColor(0xff, 0x98, 0x00)) << "its own colour stays when overdue";
    EXPECT_EQ(card("Orange overdue")->accent(), s.error);
    EXPECT_EQ(card("Red by name")->barColor(), s.secondary) << "a colour that is no hex falls back";
    // A scheme need not define a tertiary colour. The check follows the same fallback to the
    // secondary one, so it holds for either kind of scheme.
    EXPECT_EQ(card("Weekly")->accent(), s.tertiary.isValid() ? s.tertiary : s.secondary);
    EXPECT_TRUE(card("Weekly")->findChild<QLabel *>(QStringLiteral("agendaCardRepeat")));
    EXPECT_FALSE(card("Orange")->findChild<QLabel *>(QStringLiteral("agendaCardRepeat")));
    auto *link = card("Red by name")->findChild<QToolButton *>(QStringLiteral("agendaCardLink"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("Linked note"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{linked}));
    auto *goneLink = card("Linked to a gone note")->findChild<QToolButton *>(QStringLiteral("agendaCardLink"));
    ASSERT_TRUE(goneLink);
    // The link button is still there when the note is missing, but without a text, as there is no
    // title to show.
    EXPECT_EQ(goneLink->text(), QString());
    // A tap on it still opens the reminder's editor; no note opens.
    QTest::mouseClick(card("Linked to a gone note"), Qt::LeftButton, {}, QPoint(60, 10));
    // The editor is opened by a coroutine, so its call is waited for. The list of opened notes
    // still has its one entry from the link click before, which shows that the missing note was
    // not opened.
    ASSERT_TRUE(waitUntil([&] { return edited == QStringList{QStringLiteral("gone")}; }));
    EXPECT_EQ(opened.size(), 1);
}

// The actions appear only on the hovered card and depend on the entry: Skip is offered for a
// repeating reminder, not for a single one.
TEST_F(AgendaActionsTest, HoverOffersTheActionsOfTheEntry) {
    const qint64 now = clock.nowMs();
    note("One time", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    standalone("rec", "Recurring", now + 2 * kHourA, [](StandaloneReminder &r) { r.recurringPattern = QStringLiteral("daily"); });
    show();
    EXPECT_FALSE(action("One time", "agendaActionDismiss")) << "nothing until hovered";
    hover(card("One time"));
    EXPECT_TRUE(action("One time", "agendaActionDismiss"));
    EXPECT_TRUE(action("One time", "agendaActionSnooze"));
    EXPECT_TRUE(action("One time", "agendaActionReschedule"));
    EXPECT_FALSE(action("One time", "agendaActionSkip"));
    // Moving straight onto the next card leaves that one hovered.
    hover(card("Recurring"));
    // The leave event of the first card arrives after the enter event of the second. A card may
    // therefore clear the hovered key only if it is still its own; clearing it blindly would wipe
    // out the new card's hover and hide its actions.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card("One time"), &leave);
    EXPECT_EQ(view->state().cards.hoveredKey, QStringLiteral("rec"));
    EXPECT_TRUE(action("Recurring", "agendaActionSkip"));
    EXPECT_FALSE(action("One time", "agendaActionDismiss"));
}

// In the narrow layout a card shows a More button in place of hover actions. The open row is held
// as one key in the view's state, so opening the row of Card B closes that of Card A, and running
// an action clears the key.
TEST_F(AgendaActionsTest, NarrowLayoutOpensOneActionRowAtATime) {
    narrow = true;
    const qint64 now = clock.nowMs();
    standalone("a", "Card A", now + kHourA);
    standalone("b", "Card B", now + 2 * kHourA);
    show(400);
    QTest::mouseClick(action("Card A", "agendaActionMore"), Qt::LeftButton);
    ASSERT_TRUE(action("Card A", "agendaActionClose"));
    EXPECT_TRUE(action("Card B", "agendaActionMore"));
    QTest::mouseClick(action("Card B", "agendaActionMore"), Qt::LeftButton);
    EXPECT_FALSE(action("Card A", "agendaActionClose"));
    EXPECT_TRUE(action("Card A", "agendaActionMore"));
    ASSERT_TRUE(action("Card B", "agendaActionDismiss"));
    // Running an action closes the row.
    QTest::mouseClick(action("Card B", "agendaActionDismiss"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("b")->status == ReminderStatus::dismissed; }));
    EXPECT_FALSE(view->state().cards.actionsOpenKey.has_value());
}

// A long press starts multi-select with the pressed card as its first entry. From then on a tap
// toggles a card instead of opening its editor, and deselecting the last one leaves the mode, so
// the mode does not go on with an empty selection.
TEST_F(AgendaActionsTest, LongPressStartsMultiSelectAndTheLastDeselectEndsIt) {
    const qint64 now = clock.nowMs();
    standalone("a", "Card A", now + kHourA);
    standalone("b", "Card B", now + 2 * kHourA);
    show();
    QTest::mousePress(card("Card A"), Qt::LeftButton, {}, QPoint(60, 10));
    // Waits past the long-press limit with some spare time, so a slow machine still gets the
    // timer. The release then goes to a card looked up again, because entering the mode redraws
    // the list.
    QTest::qWait(AgendaItemCard::kLongPressMs + 200);
    QTest::mouseRelease(card("Card A"), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_TRUE(view->state().cards.multiSelect);
    EXPECT_EQ(view->state().cards.selectedKeys, (QSet<QString>{"a"}));
    EXPECT_TRUE(card("Card A")->isSelected());
    EXPECT_TRUE(edited.isEmpty()) << "a long press opens no editor";
    QTest::mouseClick(card("Card B"), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(view->state().cards.selectedKeys, (QSet<QString>{"a", "b"}));
    QTest::mouseClick(card("Card A"), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseClick(card("Card B"), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_FALSE(view->state().cards.multiSelect);
    EXPECT_TRUE(view->state().cards.selectedKeys.isEmpty());
    // Gives an editor that was wrongly started the chance to run before the list is checked.
    // Without the pause the check could pass just because nothing had happened yet.
    QTest::qWait(10);
    EXPECT_TRUE(edited.isEmpty()) << "taps in multi-select mode only select";
}

// The menu is put together from what the entry is. Entries tied to a note get Open note, repeating
// ones get Skip this time, and only a standalone reminder gets Delete. The due date here has
// neither of the last two.
TEST_F(AgendaActionsTest, ContextMenuOffersWhatTheEntryAllows) {
    const qint64 now = clock.nowMs();
    const QString linked = note("Plain note", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    note("Task due", [&](IndexRecord &r) { r.dueDate = now - kHourA; });
    note("Weekly note", [&](IndexRecord &r) {
        r.remindAt = now + 2 * kHourA;
        r.recurringPattern = QStringLiteral("weekly");
    });
    standalone("s1", "Linked standalone", now + 3 * kHourA, [&](StandaloneReminder &r) {
        r.linkedNoteId = linked;
        r.recurringPattern = QStringLiteral("daily");
    });
    show();
    const QStringList common{"Dismiss reminder", "Snooze 1 hour", "Snooze to tomorrow 9 AM", "Snooze to next Monday 9 AM"};
    const QStringList head{"Edit reminder", "Open note"};
    EXPECT_EQ(openMenu("Task due"), head + common + QStringList{"Reschedule"});
    dismissFrostedMenu();
    const QStringList skipTail{"Skip this time", "Reschedule"};
    EXPECT_EQ(openMenu("Weekly note"), head + common + skipTail);
    dismissFrostedMenu();
    const QStringList deleteTail{"Skip this time", "Reschedule", "Delete"};
    EXPECT_EQ(openMenu("Linked standalone"), head + common + deleteTail);
    // Edit of a linked standalone reminder opens the note, then the reminder's editor.
    choose(QStringLiteral("Edit reminder"));
    // The editor call is waited for, and by then the linked note must have been opened as well,
    // since opening it is the earlier of the two steps.
    ASSERT_TRUE(waitUntil([&] { return !edited.isEmpty(); }));
    EXPECT_EQ(opened, (QStringList{linked}));
    EXPECT_EQ(edited, (QStringList{"s1"}));
    // Delete removes it at once, without a question or an undo.
    openMenu("Linked standalone");
    choose(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([] { return !ReminderStore::instance().get("s1"); }));
    EXPECT_TRUE(reasons.contains(QStringLiteral("standalone_deleted")));
    // Checks the disk as well as the store's memory: a file left behind would bring the reminder
    // back at the next load.
    EXPECT_FALSE(QFileInfo::exists(ReminderStore::instance().fileFor("s1")));
    ASSERT_TRUE(waitUntil([&] { return !card("Linked standalone"); }));
    EXPECT_EQ(toastText(), QString());
}

// One menu entry leads to three kinds of write. A single standalone reminder gets a new start. A
// series keeps its start and gets an exception for the one occurrence. A due date is left alone
// and the note's reminder is set instead. The final count of three reasons shows that each of them
// asked for a new schedule.
TEST_F(AgendaActionsTest, SnoozeFromTheMenuMovesASingleReminderAndExceptsAnOccurrence) {
    const qint64 now = clock.nowMs();
    standalone("single", "Single", now + kHourA, [&](StandaloneReminder &r) { r.endAtMs = now + 2 * kHourA; });
    standalone("series", "Series", now - kHourA, [](StandaloneReminder &r) { r.recurringPattern = QStringLiteral("daily"); });
    const QString noteId = note("Due task", [&](IndexRecord &r) {
        r.dueDate = now - kHourA;
        r.reminderMinutes = 15;
    });
    show();
    openMenu("Single");
    choose(QStringLiteral("Snooze to tomorrow 9 AM"));
    const qint64 tomorrowNine = QDateTime(QDate(2026, 6, 11), QTime(9, 0)).toMSecsSinceEpoch();
    ASSERT_TRUE(waitUntil([&] { return ReminderStore::instance().get("single")->startAtMs == tomorrowNine; }));
    EXPECT_EQ(ReminderStore::instance().get("single")->endAtMs, now + 2 * kHourA) << "the end stays";
    EXPECT_TRUE(ReminderStore::instance().get("single")->exceptions.isEmpty());

    openMenu("Series");
    choose(QStringLiteral("Snooze 1 hour"));
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("series")->exceptions.size() == 1; }));
    const StandaloneReminder series = *ReminderStore::instance().get("series");
    EXPECT_EQ(series.startAtMs, now - kHourA) << "the series keeps its start";
    // The exception is keyed by the start of the occurrence it replaces, here 9:00. The snooze
    // itself ends one hour after now, at 11:00, not one hour after the occurrence, which would be
    // 10:00.
    EXPECT_EQ(series.exceptions[0].occurrenceStartMs, now - kHourA);
    EXPECT_EQ(series.exceptions[0].action, QStringLiteral("snoozed"));
    EXPECT_EQ(series.exceptions[0].snoozedUntilMs, now + kHourA);

    // A due date snoozes through the note's reminder; the due date itself stays.
    openMenu("Due task");
    choose(QStringLiteral("Snooze to next Monday 9 AM"));
    const qint64 mondayNine = QDateTime(QDate(2026, 6, 15), QTime(9, 0)).toMSecsSinceEpoch();
    // The write runs in a coroutine started by the menu, so the record is read again until the new
    // time is there. From Wednesday 10 June, next Monday is the 15th.
    ASSERT_TRUE(waitUntil([&] { return record(noteId).remindAt == mondayNine; }));
    EXPECT_FALSE(record(noteId).remindFiredMs);
    EXPECT_EQ(record(noteId).dueDate, now - kHourA);
    EXPECT_EQ(reasons.count(QStringLiteral("snoozed_from_menu")), 3);
}

// The hour counts from now and not from the reminder: at 10:00 a reminder set for 11:00 stays at
// 11:00, where adding to its own time would give 12:00. The in-app scheduler must hold a timer for
// exactly that time, and the library is scanned again.
TEST_F(AgendaActionsTest, SnoozeButtonMenuSnoozesAndSaysSo) {
    const qint64 now = clock.nowMs();
    const QString noteId = note("Note reminder", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    show();
    hover(card("Note reminder"));
    QTest::mouseClick(action("Note reminder", "agendaActionSnooze"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("In 1 hour"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Reminder snoozed"); }));
    EXPECT_EQ(record(noteId).remindAt, now + kHourA);
    EXPECT_TRUE(ReminderScheduler::instance().holdsTimer(noteId, QStringLiteral("note"), now + kHourA));
    EXPECT_GE(rescans, 1);
}

// Dismissing means something different for each kind, and the undo must reverse just that. A fired
// note reminder is removed, a series moves to its next date, a due date is cleared together with
// its minutes, and a standalone reminder changes its status.
TEST_F(AgendaActionsTest, DismissAndUndoRestoreEachKind) {
    const qint64 now = clock.nowMs();
    const QString fired = note("Fired", [&](IndexRecord &r) {
        r.remindAt = now - kHourA;
        r.remindFiredMs = now - kHourA;
    });
    const QString future = note("Future", [&](IndexRecord &r) {
        r.remindAt = now + kHourA;
        r.recurringPattern = QStringLiteral("custom");
        r.recurringDays = QStringLiteral("1,3");
    });
    const QString due = note("Due", [&](IndexRecord &r) {
        r.dueDate = now - kHourA;
        r.reminderMinutes = 30;
        r.remindAt = now + 5 * kHourA;
    });
    standalone("single", "Single", now + 2 * kHourA);
    show();
    // Runs one round: dismiss through the hover button, wait for the toast, wait for the stored
    // change, then undo. The toast is dismissed at the end so that the next round cannot take the
    // old text for its own. A failed assertion leaves only this lambda.
    const auto dismissAndUndo = [&](const QString &title, auto done) {
        hover(card(title));
        QToolButton *button = action(title, "agendaActionDismiss");
        ASSERT_TRUE(button) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Reminder dismissed"); })) << title.toStdString();
        ASSERT_TRUE(waitUntil(done)) << title.toStdString();
        pressToastAction();
        AppToast::instance().dismiss();
    };
    // The fired reminder comes back fired at the moment of the dismissal, without a timer.
    clock.advance(kMinA);
    // The clock has moved on by a minute. That separates the time of the dismissal, 10:01, from
    // the original fired stamp of 9:00, so the checks can tell which of the two the undo writes.
    dismissAndUndo(QStringLiteral("Fired"), [&] { return !record(fired).remindAt; });
    ASSERT_TRUE(waitUntil([&] { return record(fired).remindAt == now - kHourA; }));
    EXPECT_EQ(record(fired).remindFiredMs, now + kMinA);
    // A reminder restored as fired must not get a timer, as it would then go off a second time.
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(fired, QStringLiteral("note")));
    // The custom series moved on; undo puts it back and re-arms it.
    dismissAndUndo(QStringLiteral("Future"), [&] { return record(future).remindAt != now + kHourA; });
    // The days of the custom pattern have to come back unchanged along with the time, and the
    // scheduler must be armed for 11:00 again, not for the date the series had moved to.
    ASSERT_TRUE(waitUntil([&] { return record(future).remindAt == now + kHourA; }));
    EXPECT_EQ(record(future).recurringDays, QStringLiteral("1,3"));
    EXPECT_TRUE(ReminderScheduler::instance().holdsTimer(future, QStringLiteral("note"), now + kHourA));
    // The due date: only due date and minutes come back.
    dismissAndUndo(QStringLiteral("Due"), [&] { return !record(due).dueDate; });
    ASSERT_TRUE(waitUntil([&] { return record(due).dueDate == now - kHourA; }));
    EXPECT_EQ(record(due).reminderMinutes, 30);
    // The note also has a reminder of its own at 15:00. Neither the dismissal of the due date nor
    // its undo may touch it.
    EXPECT_EQ(record(due).remindAt, now + 5 * kHourA);
    EXPECT_TRUE(reasons.contains(QStringLiteral("undo_dismiss_due")));
    // The standalone one from its copy; no archived copies are left behind.
    dismissAndUndo(QStringLiteral("Single"),
                   [] { return ReminderStore::instance().get("single")->status == ReminderStatus::dismissed; });
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("single")->status == ReminderStatus::active; }));
    EXPECT_FALSE(ReminderStore::instance().get("single")->dismissedMs);
    // A dismissal leaves an archived copy in the store next to the reminder. The undo is complete
    // only when that copy is gone too and the count is back at one.
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().count() == 1; }));
    EXPECT_TRUE(reasons.contains(QStringLiteral("standalone_undo_dismiss")));
}

// With the toast switched off the undo is handed to the caller, who becomes the one to offer it.
// The result is empty if there was nothing to dismiss, so a caller must check it before running
// it.
TEST_F(AgendaActionsTest, DismissWithoutToastStillReturnsTheUndo) {
    const qint64 now = clock.nowMs();
    standalone("single", "Single", now + 2 * kHourA);
    show();
    // Copied by value on purpose. The dismissal rebuilds the page and its list of items, and the
    // copy is used once more after the reminder has been deleted.
    CalReminderItem item = view->allItems().front();
    const std::optional<AgendaUndo> undo = wait(view->actions()->dismiss(item, false));
    ASSERT_TRUE(undo.has_value());
    EXPECT_EQ(toastText(), QString());
    EXPECT_EQ(ReminderStore::instance().get("single")->status, ReminderStatus::dismissed);
    wait((*undo)());
    EXPECT_EQ(ReminderStore::instance().get("single")->status, ReminderStatus::active);
    wait(ReminderStore::instance().deleteReminder("single"));
    EXPECT_FALSE(wait(view->actions()->dismiss(item, false)).has_value()) << "a reminder that is gone gives none";
}

// A caller may drop the undo as soon as it started it (the in-app panel does): the undo
// still writes everything back, for a fired note reminder and for a standalone one.
TEST_F(AgendaActionsTest, AnUndoDroppedRightAfterItStartedStillPutsTheReminderBack) {
    // The undo is a function that starts a coroutine. Whatever a lambda captures belongs to the
    // function object and not to the coroutine, so destroying the object while the coroutine is
    // suspended would take the captures away. The undo has to keep its own copy of what it needs;
    // this test fails if it does not.
    const qint64 now = clock.nowMs();
    const QString fired = note("Fired", [&](IndexRecord &r) {
        r.remindAt = now - kHourA;
        r.remindFiredMs = now - kHourA;
    });
    standalone("single", "Single", now + 2 * kHourA);
    show();
    clock.advance(kMinA);
    // Makes the scan inside the undo suspend for 20 ms. If the undo ran straight through, it could
    // be finished before the function is dropped, and the test would prove nothing.
    rescanWaits = true;
    struct Case {
        QString title;
        std::function<bool()> dismissed;
        std::function<bool()> restored;
        QString undoReason; // asked for once the writes are done
    };
    const Case cases[] = {
        {QStringLiteral("Fired"), [&] { return !record(fired).remindAt; },
         [&] { return record(fired).remindAt == now - kHourA && record(fired).remindFiredMs == now + kMinA; },
         QStringLiteral("undo_dismiss")},
        {QStringLiteral("Single"),
         [] { return ReminderStore::instance().get("single")->status == ReminderStatus::dismissed; },
         [] { return ReminderStore::instance().get("single")->status == ReminderStatus::active; },
         QStringLiteral("standalone_undo_dismiss")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        std::optional<CalReminderItem> item;
        // Searches the items of the view and not the cards, so the result does not depend on what
        // is shown. The item is copied, as the list is replaced by the dismissal.
        for (const CalReminderItem &i : view->allItems())
            if (i.title == c.title)
                item = i;
        ASSERT_TRUE(item);
        std::optional<AgendaUndo> undo = wait(view->actions()->dismiss(*item, false));
        ASSERT_TRUE(undo.has_value());
        EXPECT_TRUE(c.dismissed());
        // Forgets the reasons given by the dismissal, so the check below can demand exactly one
        // entry, that of the undo.
        reasons.clear();
        const int rebuildsBefore = rebuilds;
        // The order of these three lines is the point of the test: start the undo, destroy the
        // function that started it, and only then let the coroutine run to its end.
        QCoro::Task<void> undoing = (*undo)();
        undo.reset();
        wait(std::move(undoing));
        EXPECT_TRUE(c.restored());
        EXPECT_EQ(reasons, QStringList{c.undoReason}) << "the steps after the writes ran too";
        // The rebuild comes after the scan and may still be on its way when the undo itself has
        // finished, so it is waited for and compared with the count from before.
        EXPECT_TRUE(waitUntil([&] { return rebuilds > rebuildsBefore; })) << "and the page's rebuild after the scan";
    }
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(fired, QStringLiteral("note")));
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().count() == 1; })) << "no archived copy is left";
}

// Skipping moves a note's series on by one step and clears its fired stamp, while a standalone
// series keeps its record and gets a skipped exception. The undo returns both to where they were.
TEST_F(AgendaActionsTest, SkipMovesASeriesOnAndUndoPutsItBack) {
    const qint64 now = clock.nowMs();
    const QString daily = note("Daily note", [&](IndexRecord &r) {
        r.remindAt = now - kHourA;
        r.remindFiredMs = now - kHourA;
        r.recurringPattern = QStringLiteral("daily");
    });
    standalone("series", "Daily standalone", now - 2 * kHourA,
               [](StandaloneReminder &r) { r.recurringPattern = QStringLiteral("daily"); });
    show();
    hover(card("Daily note"));
    QTest::mouseClick(action("Daily note", "agendaActionSkip"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Occurrence skipped"); }));
    // The next date is counted from the reminder's own time: 9:00 today becomes 9:00 tomorrow,
    // whatever the time of the click. The timer is armed for that date.
    EXPECT_EQ(record(daily).remindAt, now - kHourA + kDayA);
    EXPECT_FALSE(record(daily).remindFiredMs);
    EXPECT_TRUE(ReminderScheduler::instance().holdsTimer(daily, QStringLiteral("note"), now - kHourA + kDayA));
    pressToastAction();
    ASSERT_TRUE(waitUntil([&] { return record(daily).remindAt == now - kHourA; }));
    // Undoing a skip brings back the original fired stamp of 9:00. This differs from undoing a
    // dismissal, which stamps the moment of the dismissal.
    EXPECT_EQ(record(daily).remindFiredMs, now - kHourA);
    // Clears the first toast, so that the action pressed further down can only be the one of the
    // second skip.
    AppToast::instance().dismiss();

    hover(card("Daily standalone"));
    QTest::mouseClick(action("Daily standalone", "agendaActionSkip"), Qt::LeftButton);
    // The exception is the sign that the skip was stored, and the toast's action is pressed only
    // afterwards. The reminder stays in the store during a skip, so reading it without a check is
    // fine here.
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("series")->startAtMs != 0 &&
                                      !ReminderStore::instance().get("series")->exceptions.isEmpty(); }));
    EXPECT_EQ(ReminderStore::instance().get("series")->exceptions.back().action, QStringLiteral("skipped"));
    EXPECT_TRUE(reasons.contains(QStringLiteral("standalone_skipped")));
    pressToastAction();
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("series")->exceptions.isEmpty(); }));
    EXPECT_EQ(ReminderStore::instance().get("series")->startAtMs, now - 2 * kHourA);
}

// Tapping the card, Reschedule and the menu's Edit reminder all lead to the same dialog hook. Its
// three possible answers are tried in turn: closed, a new time with a pattern, and cleared.
TEST_F(AgendaActionsTest, EditingANoteReminderWritesTheDialogsChoice) {
    const qint64 now = clock.nowMs();
    const QString id = note("Edit me", [&](IndexRecord &r) {
        r.remindAt = now + kHourA;
        r.remindFiredMs = now;
        r.recurringPattern = QStringLiteral("custom");
        r.recurringDays = QStringLiteral("2,4");
        r.dueDate = now + kDayA;
    });
    show();
    // A closed dialog changes nothing.
    QTest::mouseClick(card("Edit me"), Qt::LeftButton, {}, QPoint(60, 10));
    ASSERT_TRUE(waitUntil([&] { return dialogInitial.has_value(); }));
    EXPECT_EQ(opened, (QStringList{id})) << "a tap opens the note first";
    EXPECT_EQ(dialogInitial->dateTime, QDateTime::fromMSecsSinceEpoch(now + kHourA));
    EXPECT_EQ(dialogInitial->recurringPattern, QStringLiteral("custom"));
    EXPECT_EQ(dialogInitial->recurringDays, QStringLiteral("2,4"));
    // Nothing can be waited for when nothing is to happen, so a short pause gives a mistaken write
    // the time to show up. The fired stamp is a good witness, because a new time would clear it.
    QTest::qWait(20);
    EXPECT_EQ(record(id).remindFiredMs, now);
    EXPECT_FALSE(reasons.contains(QStringLiteral("note_reminder_edited")));

    // A new time with a pattern.
    AgendaNoteReminderChoice choice;
    choice.dateTime = QDateTime::fromMSecsSinceEpoch(now + 3 * kHourA);
    choice.recurringPattern = QStringLiteral("daily");
    dialogAnswer = choice;
    hover(card("Edit me"));
    QTest::mouseClick(action("Edit me", "agendaActionReschedule"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return record(id).remindAt == now + 3 * kHourA; }));
    // A new time makes the reminder unfired again. The days belonged to the custom pattern and
    // must go with it, or the daily pattern would carry leftovers.
    EXPECT_FALSE(record(id).remindFiredMs);
    EXPECT_EQ(record(id).recurringPattern, QStringLiteral("daily"));
    EXPECT_EQ(record(id).recurringDays, QString());
    EXPECT_TRUE(ReminderScheduler::instance().holdsTimer(id, QStringLiteral("note"), now + 3 * kHourA));
    ASSERT_TRUE(waitUntil([&] { return reasons.contains(QStringLiteral("note_reminder_edited")); }));

    // Cleared: the reminder goes, the due date stays.
    AgendaNoteReminderChoice cleared;
    cleared.cleared = true;
    dialogAnswer = cleared;
    // The save before this has redrawn the list. The card is waited for so that the menu opens on
    // the new one.
    ASSERT_TRUE(waitUntil([&] { return card("Edit me") != nullptr; }));
    openMenu("Edit me");
    choose(QStringLiteral("Edit reminder"));
    ASSERT_TRUE(waitUntil([&] { return !record(id).remindAt; }));
    // Clearing removes the repeat together with the time and its timer, so no pattern is left on a
    // note without a reminder. The due date is a separate field and stays.
    EXPECT_EQ(record(id).recurringPattern, QString());
    EXPECT_EQ(record(id).dueDate, now + kDayA);
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(id, QStringLiteral("note")));
}

// Once the session is gone, the hook returns null and the action cannot write. The error must
// reach the user as a toast with its cause. The reminder is then read through the fixture's own
// repo, which is still open, to show that it is unchanged.
TEST_F(AgendaActionsTest, AFailingActionIsLoggedAndShownNotSwallowed) {
    const qint64 now = clock.nowMs();
    const QString id = note("Note on a closed vault", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    show();
    session.reset(); // the vault store is gone behind the page
    reminderVaultStore().bind(*repo);
    hover(card("Note on a closed vault"));
    QTest::mouseClick(action("Note on a closed vault", "agendaActionDismiss"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("The reminder could not be changed: ")); }));
    EXPECT_TRUE(toastText().contains(QStringLiteral("EncryptedRepo not initialized"))) << toastText().toStdString();
    EXPECT_EQ(record(id).remindAt, now + kHourA) << "nothing changed";
}

namespace {

// Adds the gestures of multi-select and a way to find the widgets of the batch bar. The tests
// follow one path: a long press starts the mode, taps add entries, and a button of the bar acts on
// them.
class AgendaBatchTest : public AgendaActionsTest {
protected:
    void longPress(const QString &title) {
        AgendaItemCard *c = card(title);
        ASSERT_TRUE(c) << title.toStdString();
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(60, 10));
        QTest::qWait(AgendaItemCard::kLongPressMs + 150);
        // The list is drawn anew once the mode starts: the button comes up over the new card.
        AgendaItemCard *now = card(title);
        ASSERT_TRUE(now);
        QTest::mouseRelease(now, Qt::LeftButton, {}, QPoint(60, 10));
    }
    void tap(const QString &title) {
        AgendaItemCard *c = card(title);
        ASSERT_TRUE(c) << title.toStdString();
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(60, 10));
    }
    // Finds a named widget inside the shown batch bar. The type parameter narrows the search and
    // gives the caller the right class. Null means that there is no bar or that the button is not
    // offered for this selection.
    template <typename W = QWidget> W *bar(const char *name) const {
        // Bars of former redraws linger hidden until deleted.
        for (QWidget *b : view->findChildren<QWidget *>(QStringLiteral("agendaBatchBar"))) {
            if (!b->isVisibleTo(window))
                continue;
            for (W *w : b->findChildren<W *>(QString::fromLatin1(name)))
                if (w->isVisibleTo(window))
                    return w;
        }
        return nullptr;
    }
};

} // namespace

// The selection is a set of keys and survives a search that hides some of its cards. The bar's
// numbers count the keys, but an action touches only selected entries that are also shown. So the
// button says Complete (2) and the toast then reports 1.
TEST_F(AgendaBatchTest, TheBarCountsEverySelectedKeyButActsOnShownEntriesOnly) {
    const qint64 now = clock.nowMs();
    standalone("a", "Alpha", now + kHourA);
    standalone("b", "Beta", now + 2 * kHourA);
    standalone("c", "Gamma", now + 3 * kHourA);
    show();
    EXPECT_FALSE(bar("agendaBatchCount"));
    longPress(QStringLiteral("Alpha"));
    tap(QStringLiteral("Beta"));
    ASSERT_TRUE(bar<QLabel>("agendaBatchCount"));
    EXPECT_EQ(bar<QLabel>("agendaBatchCount")->text(), QStringLiteral("2"));
    // The search hides Beta: still counted, not acted on.
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaSearchButton")), Qt::LeftButton);
    // The keys typed come to the text lph in the end: the a is removed again by the backspace. It
    // occurs only in Alpha, whereas a alone would match all three titles. The field is found anew
    // for each step, so a redraw in between does no harm.
    QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), QStringLiteral("a"));
    QTest::keyClick(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), Qt::Key_Backspace);
    QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), QStringLiteral("lph"));
    ASSERT_EQ(view->shownItems().size(), 1);
    EXPECT_EQ(bar<QLabel>("agendaBatchCount")->text(), QStringLiteral("2"));
    EXPECT_EQ(bar<QPushButton>("agendaBatchComplete")->text(), QStringLiteral("Complete (2)"));
    EXPECT_EQ(bar<QPushButton>("agendaBatchSnooze")->text(), QStringLiteral("Snooze (2)"));
    ASSERT_TRUE(bar<QPushButton>("agendaBatchDelete"));
    EXPECT_EQ(bar<QPushButton>("agendaBatchDelete")->text(), QStringLiteral("Delete (2)"));
    QTest::mouseClick(bar<QPushButton>("agendaBatchComplete"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("1 reminders dismissed"); }));
    EXPECT_EQ(ReminderStore::instance().get("a")->status, ReminderStatus::dismissed);
    // Beta was selected but hidden, so it is untouched. The mode ends all the same and its key is
    // dropped with the rest of the selection.
    EXPECT_EQ(ReminderStore::instance().get("b")->status, ReminderStatus::active);
    EXPECT_FALSE(view->state().cards.multiSelect);
    EXPECT_TRUE(view->state().cards.selectedKeys.isEmpty());
    EXPECT_TRUE(reasons.contains(QStringLiteral("batch_dismissed")));

    // Select all takes the shown entries; Cancel leaves the mode.
    QTest::keyClick(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), Qt::Key_Backspace);
    // Three backspaces, one for each letter of the search text, bring back the full list.
    QTest::keyClick(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), Qt::Key_Backspace);
    QTest::keyClick(view->findChild<QLineEdit *>(QStringLiteral("agendaSearchField")), Qt::Key_Backspace);
    longPress(QStringLiteral("Gamma"));
    QTest::mouseClick(bar<QPushButton>("agendaBatchSelectAll"), Qt::LeftButton);
    // Alpha is dismissed and no longer listed, so selecting all takes just the two that are left.
    EXPECT_EQ(view->state().cards.selectedKeys, (QSet<QString>{"b", "c"}));
    QTest::mouseClick(bar<QToolButton>("agendaBatchCancel"), Qt::LeftButton);
    EXPECT_FALSE(view->state().cards.multiSelect);
    EXPECT_FALSE(bar("agendaBatchCount"));
}

// One press dismisses three kinds of entry by three different writes, and one undo has to reverse
// them all. The count in the toast is that of the entries really done.
TEST_F(AgendaBatchTest, AMixedBatchDismissesEachInItsOwnWayAndUndoAllRestoresThem) {
    const qint64 now = clock.nowMs();
    const QString weekly = note("Weekly note", [&](IndexRecord &r) {
        r.remindAt = now + kHourA;
        r.recurringPattern = QStringLiteral("weekly");
    });
    const QString task = note("Task due", [&](IndexRecord &r) {
        r.dueDate = now - kHourA;
        r.reminderMinutes = 10;
    });
    standalone("single", "Single", now + 2 * kHourA);
    show();
    longPress(QStringLiteral("Weekly note"));
    tap(QStringLiteral("Task due"));
    tap(QStringLiteral("Single"));
    EXPECT_FALSE(bar<QPushButton>("agendaBatchDelete") == nullptr) << "one standalone entry offers Delete";
    QTest::mouseClick(bar<QPushButton>("agendaBatchComplete"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("3 reminders dismissed"); }));
    // The weekly series goes from Wednesday 11:00 to the same hour seven days later instead of
    // being removed.
    EXPECT_EQ(record(weekly).remindAt, now + kHourA + 7 * kDayA) << "a series moves on";
    EXPECT_FALSE(record(task).dueDate);
    EXPECT_EQ(ReminderStore::instance().get("single")->status, ReminderStatus::dismissed);
    EXPECT_EQ(AppToast::instance().message()->actionLabel, QStringLiteral("Undo all"));
    pressToastAction();
    // The reason is reported after the writes of the undo, so once it is there the records can be
    // read without further waiting.
    ASSERT_TRUE(waitUntil([&] { return reasons.contains(QStringLiteral("batch_undo_dismiss")); }));
    EXPECT_EQ(record(weekly).remindAt, now + kHourA);
    EXPECT_EQ(record(weekly).recurringPattern, QStringLiteral("weekly"));
    EXPECT_EQ(record(task).dueDate, now - kHourA);
    EXPECT_EQ(record(task).reminderMinutes, 10);
    EXPECT_EQ(ReminderStore::instance().get("single")->status, ReminderStatus::active);
    EXPECT_EQ(ReminderStore::instance().count(), 1) << "the archived copies are gone";
}

// Delete applies to standalone reminders only. The button appears as soon as one of them is
// selected, and the question names the number that will really be deleted: 1 with a note and one
// standalone entry selected, 2 after the second has joined.
TEST_F(AgendaBatchTest, DeleteAsksWithTheNumberOfStandaloneTargets) {
    const qint64 now = clock.nowMs();
    note("Note reminder", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    standalone("s1", "Standalone one", now + 2 * kHourA);
    standalone("s2", "Standalone two", now + 3 * kHourA);
    show();
    longPress(QStringLiteral("Note reminder"));
    EXPECT_FALSE(bar<QPushButton>("agendaBatchDelete")) << "no standalone entry selected";
    tap(QStringLiteral("Standalone one"));
    ASSERT_TRUE(bar<QPushButton>("agendaBatchDelete"));
    // Cancel keeps everything.
    QTest::mouseClick(bar<QPushButton>("agendaBatchDelete"), Qt::LeftButton);
    QPushButton *cancel = nullptr;
    // The dialog opens after the click has returned, and it is searched for in the window because
    // it is not part of the view. The predicate keeps the button it finds, so the pointer is set
    // once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (cancel = window->findChild<QPushButton *>(QStringLiteral("dialogCancel"))); }));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("Delete 1 reminders? This cannot be undone."));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(ReminderStore::instance().get("s1"));
    // A refused question leaves the mode and the selection as they were, which lets the next tap
    // add to them.
    EXPECT_TRUE(view->state().cards.multiSelect);
    tap(QStringLiteral("Standalone two"));
    QTest::mouseClick(bar<QPushButton>("agendaBatchDelete"), Qt::LeftButton);
    QPushButton *confirm = nullptr;
    // Widgets of the first dialog may still exist, so only a visible button counts. The same holds
    // for the message checked below.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *b : window->findChildren<QPushButton *>(QStringLiteral("dialogConfirm")))
            if (b->isVisible())
                confirm = b;
        return confirm != nullptr;
    }));
    for (auto *l : window->findChildren<QLabel *>(QStringLiteral("dialogMessage")))
        if (l->isVisible())
            EXPECT_EQ(l->text(), QStringLiteral("Delete 2 reminders? This cannot be undone."));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().count() == 0; }));
    EXPECT_TRUE(reasons.contains(QStringLiteral("batch_deleted")));
    EXPECT_FALSE(view->state().cards.multiSelect);
    EXPECT_TRUE(card("Note reminder")) << "the note reminder stays";
}

// A batch snooze has one target for all: both entries move to tomorrow at 9:00 and lose the hour
// that lay between them. Unlike Complete it shows no toast and so offers no undo.
TEST_F(AgendaBatchTest, BatchSnoozeMovesEverySelectedEntryToOneTime) {
    const qint64 now = clock.nowMs();
    const QString id = note("Note reminder", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    standalone("s1", "Standalone", now + 2 * kHourA);
    show();
    longPress(QStringLiteral("Note reminder"));
    tap(QStringLiteral("Standalone"));
    QTest::mouseClick(bar<QPushButton>("agendaBatchSnooze"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("Snooze to tomorrow 9 AM"));
    const qint64 nine = QDateTime(QDate(2026, 6, 11), QTime(9, 0)).toMSecsSinceEpoch();
    // The mode ends when the writes are through, which makes it the signal to wait for before the
    // records are read.
    ASSERT_TRUE(waitUntil([&] { return !view->state().cards.multiSelect; }));
    EXPECT_EQ(record(id).remindAt, nine);
    EXPECT_EQ(ReminderStore::instance().get("s1")->startAtMs, nine);
    EXPECT_EQ(toastText(), QString()) << "no toast";
}

// Each entry is tried on its own, so two failing notes do not keep the standalone reminder from
// being dismissed. The toast gives both numbers with a cause, and its undo covers the part that
// was done.
TEST_F(AgendaBatchTest, AFailingBatchSaysHowManyWereDoneAndFailed) {
    const qint64 now = clock.nowMs();
    note("Note one", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    note("Note two", [&](IndexRecord &r) { r.remindAt = now + 2 * kHourA; });
    standalone("s1", "Standalone", now + 3 * kHourA);
    show();
    longPress(QStringLiteral("Note one"));
    tap(QStringLiteral("Note two"));
    tap(QStringLiteral("Standalone"));
    session.reset(); // the note index can no longer be read
    QTest::mouseClick(bar<QPushButton>("agendaBatchComplete"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("1 reminders changed, 2 failed: ")); }))
        << toastText().toStdString();
    EXPECT_TRUE(toastText().contains(QStringLiteral("EncryptedRepo not initialized")));
    EXPECT_EQ(ReminderStore::instance().get("s1")->status, ReminderStatus::dismissed);
    EXPECT_TRUE(view->state().cards.multiSelect) << "the mode stays for another try";
    // Its undo puts back what was done.
    EXPECT_EQ(AppToast::instance().message()->actionLabel, QStringLiteral("Undo all"));
    pressToastAction();
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("s1")->status == ReminderStatus::active; }));
}

// German has a singular for exactly one and a plural for the rest, zero included. English and
// Chinese use one form for each number, which is why 1 reminders is the expected English text.
TEST(AgendaBatchTexts, GermanCountsFollowThePluralRuleEnglishDoesNot) {
    struct Case {
        const char *locale;
        int n;
        QString dismissed;
        QString confirm;
    };
    const Case cases[] = {
        {"de_DE", 1, "1 Erinnerung erledigt", "1 Erinnerung löschen? Das kann nicht widerrufen werden."},
        {"de_DE", 0, "0 Erinnerungen erledigt", "0 Erinnerungen löschen? Das kann nicht widerrufen werden."},
        {"de_DE", 3, "3 Erinnerungen erledigt", "3 Erinnerungen löschen? Das kann nicht widerrufen werden."},
        {"en_US", 1, "1 reminders dismissed", "Delete 1 reminders? This cannot be undone."},
        {"zh_CN", 2, "已完成 2 个提醒", "删除 2 个提醒？此操作无法撤销。"},
    };
    for (const Case &c : cases) {
        // The texts are fetched through agendaL10n() on each call after the language is set. A
        // reference kept from before the change might still belong to the former language.
        setDisplayLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(agendaL10n()->agenda_reminders_dismissed_count(c.n), c.dismissed) << c.locale << c.n;
        EXPECT_EQ(agendaL10n()->agenda_delete_reminders_confirm(c.n), c.confirm) << c.locale << c.n;
    }
    setDisplayLocale(QStringLiteral("fr_FR"));
    // French has texts of its own here, although the agenda's date heading falls back to the
    // English pattern for it.
    EXPECT_EQ(agendaL10n()->agenda_cancel(), QStringLiteral("Annuler"));
    setDisplayLocale(QStringLiteral("en_US"));
}

// Walks through the two entries of the New Reminder menu: a cancelled dialog, a reminder that is
// stored, a picked note, and a picked note that does not exist. The hooks answer for the dialogs.
TEST_F(AgendaActionsTest, NewReminderCreatesAStandaloneReminderOrOneForAPickedNote) {
    show();
    // The empty state offers the button too.
    auto *emptyAdd = view->findChild<QPushButton *>(QStringLiteral("agendaEmptyNewReminder"));
    ASSERT_TRUE(emptyAdd && emptyAdd->isVisibleTo(window));
    QToolButton *add = view->findChild<QToolButton *>(QStringLiteral("agendaNewReminder"));
    ASSERT_TRUE(add && add->isVisibleTo(window));
    EXPECT_EQ(add->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // Cancelled: nothing stored, no toast.
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("Standalone Reminder"));
    ASSERT_TRUE(waitUntil([&] { return quickCalls.size() == 1; }));
    // The dialog was asked for without a preset date, as the button knows of none.
    EXPECT_FALSE(quickCalls[0].has_value());
    // A cancelled dialog has no effect to wait for, so a short pause comes before the check that
    // nothing was stored.
    QTest::qWait(10);
    EXPECT_EQ(ReminderStore::instance().count(), 0);
    EXPECT_EQ(toastText(), QString());

    // Confirmed: stored, the schedule follows, the list shows it.
    StandaloneReminder r;
    r.id = QStringLiteral("fresh");
    r.title = QStringLiteral("Fresh reminder");
    r.startAtMs = clock.nowMs() + kHourA;
    r.createdMs = r.updatedMs = clock.nowMs();
    // From here on the quick dialog is confirmed with this reminder. The answer stays set until it
    // is replaced.
    quickAnswer = r;
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("Reminder for a Note"));
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("fresh").has_value(); }))
        << "an empty library gets a standalone reminder";
    // With no notes there is nothing to pick from, so the picker is skipped and the standalone
    // dialog comes up in its place, even though the menu entry for a note was chosen.
    EXPECT_FALSE(pickChoices.has_value());
    EXPECT_TRUE(reasons.contains(QStringLiteral("standalone_created")));
    ASSERT_TRUE(waitUntil([&] { return card("Fresh reminder") != nullptr; }));

    // With notes the picker offers them; the chosen one gets its reminder set.
    const QString id = note("Pick me", [](IndexRecord &) {});
    // The note was added after the page was shown, so the view has to read the list again before
    // the menu is used.
    view->rebuild();
    pickAnswer = id;
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaNewReminder")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("Reminder for a Note"));
    // The picker answers with a note id, which is resolved to the entry that gets its reminder
    // set. With an id that is not in the library, as further down, this hook must not be called.
    ASSERT_TRUE(waitUntil([&] { return reminderSetFor == QStringList{id}; }));
    ASSERT_TRUE(pickChoices.has_value());
    EXPECT_EQ(pickChoices->size(), 1);
    EXPECT_EQ(pickChoices->front().second, QStringLiteral("Pick me"));
    // A note that left the library meanwhile does nothing.
    pickAnswer = QStringLiteral("gone-note");
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaNewReminder")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    choose(QStringLiteral("Reminder for a Note"));
    QTest::qWait(20);
    EXPECT_EQ(reminderSetFor, QStringList{id});
}

// The dialog is confirmed, but the store fails to create the reminder. The failure must end up in
// a toast, with neither a stored reminder nor a request for a new schedule. The method is called
// directly so that its end can be waited for.
TEST_F(AgendaActionsTest, AReminderThatCannotBeStoredIsReported) {
    show();
    StandaloneReminder r;
    r.id = QStringLiteral("../escape");
    r.title = QStringLiteral("Bad id");
    r.startAtMs = clock.nowMs() + kHourA;
    quickAnswer = r;
    wait(view->adding()->showQuickReminderDialog(std::nullopt));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Failed to create reminder: "))) << toastText().toStdString();
    EXPECT_EQ(ReminderStore::instance().count(), 0);
    EXPECT_FALSE(reasons.contains(QStringLiteral("standalone_created")));
}

// The button follows the width of the view: below the compact limit it shows only its icon and
// needs the tooltip to name it. Without the hooks for adding, the header button is hidden and the
// one in the empty state is not built.
TEST_F(AgendaActionsTest, NarrowHeaderShowsNewReminderAsAnIconAndWithoutADialogNotAtAll) {
    show(200);
    // A resize alone could be widened again by the layout's minimum size. The fixed width forces
    // the narrow case, and the events are processed so that the view has its new size before it is
    // checked.
    window->setFixedWidth(200);
    QCoreApplication::processEvents();
    ASSERT_LT(view->width(), AgendaView::kCompactWidth);
    auto *add = view->findChild<QToolButton *>(QStringLiteral("agendaNewReminder"));
    EXPECT_EQ(add->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(add->toolTip(), QStringLiteral("New Reminder"));
    delete window;
    // Set to null so that neither the next show() nor TearDown meets a deleted window. The view
    // pointer is replaced by the next show().
    window = nullptr;
    withAdding = false;
    show();
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("agendaNewReminder"))->isVisibleTo(window));
    EXPECT_FALSE(view->findChild<QPushButton *>(QStringLiteral("agendaEmptyNewReminder")));
}

// Turns agenda items into editable rows in time order: the due date at 9:00, the note at 11:00,
// the standalone reminder at 12:00. The repeat of a note comes from the note list passed in, and
// that of a standalone reminder from the reminder itself.
TEST_F(AgendaActionsTest, EditRowsCarryEachEntrysRecurrence) {
    const qint64 now = clock.nowMs();
    const QString n = note("Custom note", [&](IndexRecord &r) {
        r.remindAt = now + kHourA;
        r.recurringPattern = QStringLiteral("custom");
        r.recurringDays = QStringLiteral("1,5");
        r.recurringEnd = now + 30 * kDayA;
    });
    const QString t = note("Task", [&](IndexRecord &r) { r.dueDate = now - kHourA; });
    standalone("s1", "Weekly standalone", now + 2 * kHourA, [&](StandaloneReminder &r) {
        r.recurringPattern = QStringLiteral("weekly");
        r.color = QStringLiteral("#112233");
    });
    show();
    const QList<EditableReminderRowPtr> rows = agendaEditRows(view->allItems(), notes);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->sourceType, QStringLiteral("task_due"));
    // Rows from notes are identified by the note id and the time joined by an underscore, so a
    // note's due date and its reminder at another time get separate rows. Standalone rows use the
    // plain reminder id.
    EXPECT_EQ(rows[0]->id, t + QStringLiteral("_") + QString::number(now - kHourA));
    EXPECT_EQ(rows[1]->sourceType, QStringLiteral("note"));
    EXPECT_EQ(rows[1]->recurringPattern, QStringLiteral("custom"));
    EXPECT_EQ(rows[1]->recurringDays, QStringLiteral("1,5"));
    EXPECT_EQ(rows[1]->recurringEndMs, now + 30 * kDayA);
    EXPECT_EQ(rows[1]->noteId, n);
    EXPECT_EQ(rows[2]->sourceType, QStringLiteral("standalone"));
    EXPECT_EQ(rows[2]->id, QStringLiteral("s1"));
    EXPECT_EQ(rows[2]->recurringPattern, QStringLiteral("weekly"));
    EXPECT_EQ(rows[2]->color, QStringLiteral("#112233"));
    // Fresh rows must carry no mark of change, or an untouched session would already count as
    // having something to save.
    for (const auto &row : rows)
        EXPECT_FALSE(row->isCompleted || row->isModified || row->isNew);
}

// One session with ten changes of different kinds, saved in a single call: two deletions, two
// edits of series, two completions, one reminder brought back, a moved note, a moved due date and
// one new reminder. An eleventh row with a blank title is neither stored nor counted.
TEST_F(AgendaActionsTest, SavingAnEditSessionWritesEveryKindOfChange) {
    const qint64 now = clock.nowMs();
    const QString noteId = note("Note reminder", [&](IndexRecord &r) {
        r.remindAt = now + kHourA;
        r.dueDate = now + 3 * kDayA;
        r.reminderMinutes = 5;
    });
    const QString moved = note("Moved note", [&](IndexRecord &r) {
        r.remindAt = now + 2 * kHourA;
        r.remindFiredMs = now;
    });
    const QString task = note("Task", [&](IndexRecord &r) { r.dueDate = now - kHourA; });
    // An earlier exception on two of the series shows which edits keep it. Changing only the end
    // of the repeat leaves it in place, while changing the pattern discards it, as the old
    // occurrences no longer fit.
    OccurrenceException skipped;
    skipped.occurrenceStartMs = now - kDayA;
    skipped.action = QStringLiteral("skipped");
    skipped.actionAtMs = now - kDayA;
    standalone("gone", "To delete", now + kHourA);
    standalone("endonly", "End only", now + kHourA, [&](StandaloneReminder &r) {
        r.recurringPattern = QStringLiteral("daily");
        r.exceptions = {skipped};
    });
    standalone("newpattern", "New pattern", now + kHourA, [&](StandaloneReminder &r) {
        r.recurringPattern = QStringLiteral("daily");
        r.exceptions = {skipped};
    });
    standalone("series", "Series done", now + kHourA, [](StandaloneReminder &r) { r.recurringPattern = QStringLiteral("daily"); });
    standalone("single", "Single done", now + kHourA);
    standalone("back", "Was completed", now + kHourA, [&](StandaloneReminder &r) {
        r.status = ReminderStatus::completed;
        r.completedMs = now;
    });
    show();
    QList<EditableReminderRowPtr> rows = agendaEditRows(view->allItems(), notes);
    // The row of the completed reminder is built by hand and added to those made from the agenda.
    // It is not marked as completed, so saving it as modified makes the reminder active again.
    auto extra = std::make_shared<EditableReminderRow>();
    extra->id = QStringLiteral("back");
    extra->sourceType = QStringLiteral("standalone");
    extra->reminderId = QStringLiteral("back");
    extra->title = QStringLiteral("Was completed");
    extra->startAtMs = now + kHourA;
    rows << extra;
    // This local hides the fixture's vault session of the same name for the rest of the test.
    auto session = std::make_shared<AgendaEditSession>(rows, &clock);
    const auto row = [&](const QString &id) { return session->find(id); };
    session->deleteRow("gone");
    // A note's row has to be named by its composed key, the note id and the time of the reminder.
    // The delete clears the reminder and keeps the note.
    session->deleteRow(noteId + QStringLiteral("_") + QString::number(now + kHourA));
    row("endonly")->recurringEndMs = now + 9 * kDayA;
    row("endonly")->isModified = true;
    row("newpattern")->recurringPattern = QStringLiteral("weekly");
    row("newpattern")->title = QStringLiteral("Renamed");
    row("newpattern")->isModified = true;
    session->toggleComplete("series");
    session->toggleComplete("single");
    row("back")->isModified = true; // not marked completed: it comes back
    const auto movedRow = row(moved + QStringLiteral("_") + QString::number(now + 2 * kHourA));
    movedRow->startAtMs = now + 5 * kHourA;
    movedRow->recurringPattern = QStringLiteral("monthly");
    movedRow->isModified = true;
    const auto taskRow = row(task + QStringLiteral("_") + QString::number(now - kHourA));
    taskRow->startAtMs = now + kDayA;
    taskRow->isModified = true;
    auto created = session->addNewRow();
    // The blanks around the title are trimmed on saving, so the stored title is just Brand new.
    created->title = QStringLiteral("  Brand new  ");
    session->addNewRow()->title = QStringLiteral("   ");
    int left = 0;
    const AgendaEditSaveResult result = wait(saveAgendaEdits(view->actions(), session, [&] { ++left; }));
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.saved, 10);
    // The callback for leaving edit mode must run exactly once per save, whatever the number of
    // rows.
    EXPECT_EQ(left, 1);
    EXPECT_EQ(toastText(), QStringLiteral("Saved 10 changes"));
    EXPECT_TRUE(reasons.contains(QStringLiteral("agenda_quick_editor_save")));
    ReminderStore &store = ReminderStore::instance();
    EXPECT_FALSE(store.get("gone"));
    EXPECT_FALSE(record(noteId).remindAt);
    EXPECT_EQ(record(noteId).dueDate, now + 3 * kDayA) << "the due date stays";
    EXPECT_EQ(record(noteId).reminderMinutes, 5);
    EXPECT_EQ(store.get("endonly")->exceptions.size(), 1) << "only the end changed";
    EXPECT_EQ(store.get("endonly")->recurringEndMs, now + 9 * kDayA);
    EXPECT_TRUE(store.get("newpattern")->exceptions.isEmpty());
    EXPECT_EQ(store.get("newpattern")->title, QStringLiteral("Renamed"));
    EXPECT_EQ(store.get("series")->status, ReminderStatus::active) << "a series moves on";
    // Completing a series moves it to the next day at 11:00 and keeps it active. Only the single
    // reminder gets the completed status and its stamp.
    EXPECT_EQ(store.get("series")->startAtMs, now + kHourA + kDayA);
    EXPECT_EQ(store.get("single")->status, ReminderStatus::completed);
    EXPECT_EQ(store.get("single")->completedMs, now);
    EXPECT_EQ(store.get("back")->status, ReminderStatus::active);
    EXPECT_FALSE(store.get("back")->completedMs);
    EXPECT_EQ(record(moved).remindAt, now + 5 * kHourA);
    EXPECT_FALSE(record(moved).remindFiredMs);
    EXPECT_EQ(record(moved).recurringPattern, QStringLiteral("monthly"));
    EXPECT_EQ(record(task).dueDate, now + kDayA);
    ASSERT_TRUE(store.get(created->id));
    EXPECT_EQ(store.get(created->id)->title, QStringLiteral("Brand new"));
    EXPECT_EQ(store.get(created->id)->source, ReminderSource::standalone);
    // Five of the six reminders from the start remain after the deletion of one, and the new one
    // makes six again.
    EXPECT_EQ(store.count(), 6) << "the blank new row is not stored";
}

// Both rows fail because the session is gone. The save still returns its counts, shows them and
// calls the callback for leaving. With nothing saved there is no cause for a new schedule, so that
// request must be missing.
TEST_F(AgendaActionsTest, ASaveWhoseWritesAllFailSaysSoAndStillLeaves) {
    const qint64 now = clock.nowMs();
    const QString a = note("Note A", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    const QString b = note("Note B", [&](IndexRecord &r) { r.remindAt = now + 2 * kHourA; });
    show();
    auto session = std::make_shared<AgendaEditSession>(agendaEditRows(view->allItems(), notes), &clock);
    for (const auto &row : session->rows()) {
        // Each row is moved by a day and marked by hand, since setting a field directly does not
        // flag the row as modified.
        row->startAtMs = *row->startAtMs + kDayA;
        row->isModified = true;
    }
    // The qualifier is needed because a local of the same name, the edit session, hides the
    // fixture's member.
    this->session.reset(); // the vault store is gone: every write fails
    int left = 0;
    const AgendaEditSaveResult result = wait(saveAgendaEdits(view->actions(), session, [&] { ++left; }));
    EXPECT_EQ(result.saved, 0);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(toastText(), QStringLiteral("Saved 0, 2 failed"));
    EXPECT_FALSE(reasons.contains(QStringLiteral("agenda_quick_editor_save")));
    EXPECT_EQ(record(a).remindAt, now + kHourA);
    EXPECT_EQ(record(b).remindAt, now + 2 * kHourA);
}

namespace {

// Helpers for edit mode. The widgets are looked up on each call, because the editor may redraw its
// rows after a change and older ones can still exist hidden.
class AgendaEditModeTest : public AgendaActionsTest {
protected:
    QPushButton *done() const { return view->findChild<QPushButton *>(QStringLiteral("agendaEditDone")); }
    // Gives the shown rows in widget order, or an empty list while the view has no editor.
    QList<QWidget *> editorRows() const {
        QList<QWidget *> out;
        if (!view->quickEditor())
            return out;
        for (QWidget *w : view->quickEditor()->findChildren<QWidget *>(QStringLiteral("agendaEditorRow")))
            if (w->isVisibleTo(window))
                out << w;
        return out;
    }
    // Rows carry the key of their entry as a property: the plain id for a standalone reminder, the
    // composed key for a note or due date. Null means that no shown row has it.
    QWidget *editorRow(const QString &id) const {
        for (QWidget *w : editorRows())
            if (w->property("rowId").toString() == id)
                return w;
        return nullptr;
    }
    void enter() {
        auto *edit = view->findChild<QToolButton *>(QStringLiteral("agendaEdit"));
        ASSERT_TRUE(edit && edit->isVisibleTo(window));
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(view->quickEditor());
    }
};

} // namespace

// Edit mode works on the full list, not on the filtered one: the chip leaves 1 entry shown, yet 3
// rows come up. The sidebar takes a width that fits the window, 800 at 1200 and 240 at 200, and
// gets its old 300 back on leaving.
TEST_F(AgendaEditModeTest, EnteringWidensTheSidebarAndListsEveryEntry) {
    const qint64 now = clock.nowMs();
    note("Note reminder", [&](IndexRecord &r) { r.remindAt = now + kHourA; });
    note("Task", [&](IndexRecord &r) { r.dueDate = now - kHourA; });
    standalone("s1", "Standalone", now + 2 * kHourA);
    show(1200);
    // The filter and the search do not narrow edit mode.
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaSearchButton")), Qt::LeftButton);
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaChip_due")), Qt::LeftButton);
    ASSERT_EQ(view->shownItems().size(), 1);
    enter();
    EXPECT_EQ(sidebarWidth, 800);
    EXPECT_EQ(editorRows().size(), 3);
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("agendaHeader"))->isVisibleTo(window));
    EXPECT_FALSE(done()->isEnabled());
    EXPECT_EQ(done()->text(), QStringLiteral("Done"));
    // Due dates keep their row; note rows without a repeat show no repeat chip.
    const QString taskKey = view->allItems()[0].itemKey();
    // The items are in time order, so the first is the due date of 9:00 and the second is the note
    // reminder of 11:00. Their keys are the ids of their rows.
    ASSERT_TRUE(editorRow(taskKey));
    ASSERT_TRUE(editorRow(view->allItems()[1].itemKey()) && editorRow("s1"));
    // What a row offers depends on its kind. A due date cannot be deleted here, a note's title can
    // only be read, and a standalone reminder has a title field and its repeat chip even without a
    // repeat.
    EXPECT_FALSE(editorRow(taskKey)->findChild<QToolButton *>(QStringLiteral("agendaEditorDelete")));
    const QString noteKey = view->allItems()[1].itemKey();
    EXPECT_FALSE(editorRow(noteKey)->findChild<QWidget *>(QStringLiteral("agendaEditorRepeatChip")));
    EXPECT_TRUE(editorRow(noteKey)->findChild<QLabel *>(QStringLiteral("agendaEditorReadOnlyTitle")));
    EXPECT_TRUE(editorRow("s1")->findChild<QWidget *>(QStringLiteral("agendaEditorRepeatChip")));
    EXPECT_TRUE(view->quickEditor()->titleField("s1"));
    // Cancel on an untouched session leaves at once and restores the width.
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaEditCancel")), Qt::LeftButton);
    // With no changes there is nothing to lose, so the mode ends without the discard question.
    ASSERT_TRUE(waitUntil([&] { return !view->state().editMode; }));
    EXPECT_EQ(sidebarWidth, 300);
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("agendaDiscardDialog")));
    delete window;
    window = nullptr;
    show(200);
    enter();
    EXPECT_EQ(sidebarWidth, 240);
}

// Takes two edits through the real widgets, a ticked box and a typed title, and checks that Done
// writes both. A ticked single reminder ends up completed, which is a different status from
// dismissed.
TEST_F(AgendaEditModeTest, DoneStoresTheEditsAndLeaves) {
    const qint64 now = clock.nowMs();
    standalone("s1", "Standalone", now + 2 * kHourA);
    standalone("s2", "Second", now + 3 * kHourA);
    show(700);
    enter();
    ASSERT_TRUE(editorRow("s1"));
    QTest::mouseClick(editorRow("s1")->findChild<QToolButton *>(QStringLiteral("agendaEditorCheck")), Qt::LeftButton);
    EXPECT_EQ(done()->text(), QStringLiteral("Done (1)"));
    // The completed row fades to half opacity.
    ASSERT_TRUE(editorRow("s1"));
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(editorRow("s1")->graphicsEffect());
    ASSERT_TRUE(fade);
    // The fade is animated, so the opacity is polled with some tolerance and a longer limit. The
    // other row must have no effect at all, not one at full opacity.
    ASSERT_TRUE(waitUntil([&] { return qAbs(fade->opacity() - 0.5) < 0.01; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(editorRow("s2")->graphicsEffect());
    EXPECT_TRUE(done()->isEnabled());
    // Typing a title changes the row; the count follows at the next notification.
    QLineEdit *title = view->quickEditor()->titleField("s2");
    ASSERT_TRUE(title);
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral(" renamed"));
    // Typing marks the row as modified but sends no notification, so the label still shows one
    // change although two are pending. The save goes by the rows and not by the label, hence two
    // saved changes below.
    EXPECT_EQ(done()->text(), QStringLiteral("Done (1)"));
    EXPECT_TRUE(view->quickEditor()->session()->find("s2")->isModified);
    QTest::mouseClick(done(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->state().editMode; }));
    EXPECT_EQ(ReminderStore::instance().get("s1")->status, ReminderStatus::completed);
    EXPECT_EQ(ReminderStore::instance().get("s2")->title, QStringLiteral("Second renamed"));
    EXPECT_EQ(toastText(), QStringLiteral("Saved 2 changes"));
    EXPECT_EQ(sidebarWidth, 300);
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("agendaHeader"))->isVisibleTo(window));
}

// Covers the keyboard and the way out. Enter moves on or adds a row, Control+N adds one, and a
// session with changes asks before it is thrown away.
TEST_F(AgendaEditModeTest, KeysAddRowsAndCancelAsksBeforeDiscarding) {
    const qint64 now = clock.nowMs();
    standalone("s1", "Standalone", now + 2 * kHourA);
    note("Note", [&](IndexRecord &r) { r.remindAt = now + 3 * kHourA; });
    show(700);
    enter();
    // Enter in a title whose next row is a note row leaves the focus where it is.
    QLineEdit *first = view->quickEditor()->titleField("s1");
    first->setFocus();
    // The row below belongs to a note and has no title field to move to. Since it is not the last
    // row either, no new one is added.
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(editorRows().size(), 2);
    EXPECT_TRUE(first->hasFocus());
    // Control+N adds a row that takes the focus; Enter in the last row adds another.
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(view->quickEditor()->session()->rows().size(), 3);
    const QString added = view->quickEditor()->session()->rows().last()->id;
    // The new row is drawn and focused after the key press has returned, so both are waited for.
    // The field must exist before its focus can be asked for.
    ASSERT_TRUE(waitUntil([&] { return view->quickEditor()->titleField(added) && view->quickEditor()->titleField(added)->hasFocus(); }));
    EXPECT_EQ(view->quickEditor()->titleField(added)->placeholderText(), QStringLiteral("New reminder..."));
    QTest::keyClick(view->quickEditor()->titleField(added), Qt::Key_Return);
    ASSERT_EQ(view->quickEditor()->session()->rows().size(), 4);
    // New rows count as changes even while their title is empty.
    EXPECT_EQ(done()->text(), QStringLiteral("Done (2)"));
    // Delete drops a new row without a question.
    const QString last = view->quickEditor()->session()->rows().last()->id;
    ASSERT_TRUE(editorRow(last));
    QTest::mouseClick(editorRow(last)->findChild<QToolButton *>(QStringLiteral("agendaEditorDelete")), Qt::LeftButton);
    EXPECT_EQ(done()->text(), QStringLiteral("Done (1)"));
    // Cancel with a dirty session asks; Cancel in the question keeps everything.
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaEditCancel")), Qt::LeftButton);
    QPushButton *keep = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (keep = window->findChild<QPushButton *>(QStringLiteral("dialogCancel"))) != nullptr; }));
    QTest::mouseClick(keep, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(view->state().editMode);
    // The two original rows and the first added one are all still there after the question was
    // turned down.
    EXPECT_EQ(view->quickEditor()->session()->rows().size(), 3);
    QTest::mouseClick(view->findChild<QToolButton *>(QStringLiteral("agendaEditCancel")), Qt::LeftButton);
    QPushButton *discard = nullptr;
    // The earlier question may have left its button behind hidden, so the visible one is taken.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *b : window->findChildren<QPushButton *>(QStringLiteral("dialogConfirm")))
            if (b->isVisible())
                discard = b;
        return discard != nullptr;
    }));
    QTest::mouseClick(discard, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->state().editMode; }));
    EXPECT_EQ(ReminderStore::instance().count(), 1) << "nothing was stored";
}

// The save callback suspends for 50 ms, so the second Control+S arrives while the first save is
// still running and must be dropped. The editor stands alone here, with an empty session and
// without the page around it.
TEST_F(AgendaEditModeTest, ASecondSaveWhileOneRunsIsIgnored) {
    standalone("s1", "Standalone", clock.nowMs() + kHourA);
    int saves = 0;
    auto session = std::make_shared<AgendaEditSession>(QList<EditableReminderRowPtr>{}, &clock);
    AgendaQuickEditor::Callbacks callbacks;
    callbacks.onSave = [&saves](std::shared_ptr<AgendaEditSession>) -> QCoro::Task<void> {
        ++saves;
        QTimer timer;
        timer.setSingleShot(true);
        // Started before the wait, because waiting on a timer that is not running would return at
        // once and leave no time for the second key press.
        timer.start(50);
        co_await qCoro(timer).waitForTimeout();
    };
    AgendaQuickEditor editor(session, std::move(callbacks), &clock);
    editor.resize(500, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(editor.saving());
    QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !editor.saving(); }));
    EXPECT_EQ(saves, 1);
}

// Checks both sides of the width limit, 419 and 420 pixels, on the same editor. The row is built
// by hand, so no page is needed.
TEST_F(AgendaEditModeTest, NarrowRowsPutTheChipsOnASecondLine) {
    standalone("s1", "Standalone", clock.nowMs() + kHourA);
    auto rows = agendaEditRows(QList<CalReminderItem>{}, notes);
    auto row = std::make_shared<EditableReminderRow>();
    row->id = QStringLiteral("s1");
    row->sourceType = QStringLiteral("standalone");
    row->title = QStringLiteral("Standalone");
    row->startAtMs = clock.nowMs() + kHourA;
    rows << row;
    auto session = std::make_shared<AgendaEditSession>(rows, &clock);
    AgendaQuickEditor editor(session, {}, &clock);
    for (const int width : {419, 420}) {
        editor.resize(width, 300);
        editor.show();
        QCoreApplication::processEvents();
        // A change of width may build the row again, so the field is waited for at each width
        // before its position is read.
        ASSERT_TRUE(waitUntil([&] { return editor.titleField("s1") && editor.titleField("s1")->isVisible(); }));
        QWidget *chip = nullptr;
        for (QWidget *w : editor.findChildren<QWidget *>(QStringLiteral("agendaEditorTimeChip")))
            if (w->isVisible())
                chip = w;
        ASSERT_TRUE(chip);
        QTest::qWait(10);
        // Positions are compared in the editor's own coordinates. On two lines the top of the chip
        // lies below the middle of the title field; on one line the two tops differ by less than
        // the height of the field. That leaves room for a few pixels of alignment.
        const int titleY = editor.titleField("s1")->mapTo(&editor, QPoint(0, 0)).y();
        const int chipY = chip->mapTo(&editor, QPoint(0, 0)).y();
        if (width < AgendaQuickEditor::kOneLineWidth)
            EXPECT_GT(chipY, titleY + editor.titleField("s1")->height() / 2) << width;
        else
            EXPECT_LT(std::abs(chipY - titleY), editor.titleField("s1")->height()) << width;
    }
}

// The repeat of a due date is shown for information only. A click on its chip must neither open
// the popover nor mark the row as modified, since that would make an untouched session look
// changed.
TEST_F(AgendaEditModeTest, ADueDateRowWithARepeatShowsAChipThatDoesNotOpen) {
    auto row = std::make_shared<EditableReminderRow>();
    row->id = QStringLiteral("n1_5");
    row->sourceType = QStringLiteral("task_due");
    row->noteId = QStringLiteral("n1");
    row->title = QStringLiteral("Task");
    row->startAtMs = clock.nowMs() + kHourA;
    row->recurringPattern = QStringLiteral("weekly");
    auto session = std::make_shared<AgendaEditSession>(QList<EditableReminderRowPtr>{row}, &clock);
    AgendaQuickEditor editor(session, {}, &clock);
    editor.resize(600, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    RepeatChipPopover *chip = nullptr;
    // Only a visible chip is taken, so that one left over from an earlier drawing of the row
    // cannot be clicked by mistake.
    for (auto *c : editor.findChildren<RepeatChipPopover *>(QStringLiteral("agendaEditorRepeatChip")))
        if (c->isVisible())
            chip = c;
    ASSERT_TRUE(chip) << "the repeat shows";
    QTest::mouseClick(chip, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(editor.findChild<RepeatPopoverContent *>()) << "but it does not open";
    EXPECT_FALSE(row->isModified);
}
