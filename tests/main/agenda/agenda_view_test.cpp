/*
 * Drives the agenda view against an encrypted vault, the reminder store and the reminder history,
 * and once inside the library sidebar, checking what its tabs, rows and buttons show and change.
 * The fixture's helpers put note entries in a list and standalone reminders in the store; show()
 * then builds the view, which reaches notes and session through hooks, and the tests click widgets
 * found by object name. Store and history are process-wide singletons, so SetUp closes and reopens
 * them and TearDown closes them once the view is gone. A manual clock holds now still, which makes
 * overdue texts and age limits exact. Effects of a restore or a clear arrive later, so they are
 * awaited with waitUntil.
 */
#include "main/agenda/agenda_view.h"
#include "main/home/home_page_agenda.h"
#include "main/home/home_page_state.h"
#include "main/home/library_body_slot.h"
#include "main/library/library_controls.h"
#include "main/library/library_sidebar.h"
#include "main/vault/vault_session.h"

#include "../../services/vault/vault_fixture.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_store.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;
using namespace zd::test;

namespace {

// Milliseconds, kept as qint64 because the sums outgrow 32 bits: 31 * kDay is 2,678,400,000, above
// the int limit of 2,147,483,647.
constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 86'400'000;

// Every log line while it lives.
class LogCapture {
public:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture this and reaches
    // the lines through the static s_lines. That allows one instance at a time: a second would
    // take over the pointer and clear it for both when it ends. Messages are collected and not
    // passed on to the previous handler.
    LogCapture() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (s_lines)
                s_lines->append(msg);
        });
    }
    // The old handler goes back first and the pointer is cleared after it, so later messages no
    // longer touch m_lines, which dies with this object.
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // One string for contains() checks. A search text without a line break can't match across two
    // messages, as they are joined by one.
    QString all() const { return m_lines.join(u'\n'); }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Holds the open vault, the manual clock and the view under test. A test fills notes and the store
// first and calls show() afterwards, so the view finds the data when it is built.
class AgendaViewTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        setDisplayLocale(QStringLiteral("en_US"));
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        // Set before the store and the history open, since their callbacks ask for the current
        // repo. The pointer is borrowed; the repo member keeps ownership.
        EncryptedRepo::setCurrent(repo.get());
        session = std::make_unique<VaultSession>(*repo, vault, TagService::instance());
        // A singleton may still be open from an earlier test, so it is closed before init points
        // it at this test's vault. The callback looks the repo up at call time, so it returns null
        // once a test clears the current repo.
        ReminderStore::instance().dispose();
        wait(ReminderStore::instance().init(vault, true, [] { return EncryptedRepo::currentOrNull(); }));
        ReminderHistoryService::instance().dispose();
        // Installed before init, so the manual clock is already in place while the history opens.
        ReminderHistoryService::instance().setClockForTesting(&clock);
        wait(ReminderHistoryService::instance().init(vault, true, [] { return EncryptedRepo::currentOrNull(); }));
    }
    void TearDown() override {
        // Deletes the view too, as its child, while the services, repo and session it works with
        // still exist. Without a show() call the pointer is null and the delete does nothing.
        delete window;
        ReminderHistoryService::instance().dispose();
        // The clock is a member of the fixture and ends with it, while the singleton lives on, so
        // the pointer must not stay behind.
        ReminderHistoryService::instance().setClockForTesting(nullptr);
        ReminderStore::instance().dispose();
        EncryptedRepo::setCurrent(nullptr);
        VaultTest::TearDown();
    }

    // Builds a note entry in memory only and adds it to the list that the default notes hook
    // returns; nothing is written to the vault. The edit runs unconditionally, so an empty
    // function can't be passed. The id gets the suffix .md.enc, and item keys show it without: n1
    // gives keys that start with n1_.
    std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, std::function<void(NoteMeta &)> edit) {
        auto meta = std::make_shared<NoteMeta>();
        meta->title = title;
        edit(*meta);
        auto entry = std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), meta, QString());
        notes << entry;
        return entry;
    }
    // Writes a reminder to the store and waits until that is done. The edit runs after the
    // defaults, so it can override each of them, the status included.
    StandaloneReminder standalone(const QString &id, const QString &title, qint64 start,
                                  std::function<void(StandaloneReminder &)> edit = {}) {
        StandaloneReminder r;
        r.id = id;
        r.title = title;
        r.startAtMs = start;
        // A day old, so a later change is recognisable: restoring a reminder must move updatedMs
        // from a day ago to now.
        r.createdMs = clock.nowMs() - kDay;
        r.updatedMs = clock.nowMs() - kDay;
        if (edit)
            edit(r);
        return wait(ReminderStore::instance().create(r));
    }
    // Builds the window and waits until it is on screen, as visibility checks and mouse clicks
    // need. Hooks a test leaves empty get the fixture's notes and session; hooks without a default
    // here, such as rebuildSchedule, stay empty unless the test sets them.
    void show(AgendaViewHooks hooks = {}) {
        if (!hooks.notes)
            hooks.notes = [this] { return notes; };
        // Reads the member on each call, so the view sees null as soon as a test resets the
        // session.
        if (!hooks.session)
            hooks.session = [this] { return session.get(); };
        window = new QWidget;
        window->resize(420, 800);
        auto *layout = new QVBoxLayout(window);
        view = new AgendaView(std::move(hooks), &clock, window);
        layout->addWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Returns null when nothing with that name and type exists, so callers that expect a widget to
    // be optional must check it first.
    template <typename W = QWidget> W *child(const QString &name) const {
        return view->findChild<W *>(name);
    }
    // Insists on a button that exists and is visible, so no test presses something a user couldn't
    // reach. A failed ASSERT leaves only this helper, and the test body carries on. Pending events
    // are processed after the click, which lets queued work begin; slower effects still need
    // waitUntil.
    void click(QAbstractButton *button) {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Collects the widgets of one name that are not hidden anywhere between themselves and the
    // window. They come in the order of the object tree, which the title checks take as the order
    // of the list. Before any content widget exists the result is empty.
    QList<QWidget *> visibleRows(const char *name) const {
        QList<QWidget *> out;
        const QWidget *content = view->findChild<QWidget *>(QStringLiteral("agendaContent"));
        if (!content)
            return out;
        // Cards sit in their group blocks, completed rows right in the content.
        for (QWidget *w : content->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(window))
                out << w;
        return out;
    }
    // Reads the titles of the upcoming rows by default; the Completed tab's rows go through the
    // same code with their own two object names. Each row must contain the title label, since its
    // text is read without a check.
    QStringList shownTitles(const char *row = "agendaRow", const char *title = "agendaRowTitle") const {
        QStringList out;
        for (QWidget *r : visibleRows(row))
            out << r->findChild<QLabel *>(QString::fromLatin1(title))->text();
        return out;
    }
    // Takes the first visible row with that title, so titles should be unique within a test. The
    // marker for a missing row makes a comparison fail with a readable value.
    QString timeOf(const QString &title) const {
        for (QWidget *r : visibleRows("agendaRow"))
            if (r->findChild<QLabel *>(QStringLiteral("agendaRowTitle"))->text() == title)
                return r->findChild<QLabel *>(QStringLiteral("agendaRowTime"))->text();
        return QStringLiteral("<none>");
    }

    // 2026-06-10 10:00 in Berlin, a Wednesday.
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(10, 0)).toMSecsSinceEpoch()};
    // Declared before session, which is built on it: members are destroyed in reverse order, so
    // the session goes first.
    std::unique_ptr<EncryptedRepo> repo;
    // The open vault the view is handed, as the home page hands it.
    std::unique_ptr<VaultSession> session;
    // The default hook returns a copy of this list, so an entry added after show() reaches the
    // view only when it asks again.
    QList<std::shared_ptr<NoteEntry>> notes;
    // Created by show() and deleted in TearDown.
    QWidget *window = nullptr;
    // Owned by window; null until show() has run.
    AgendaView *view = nullptr;
};

} // namespace

// Puts entries on both sides of each limit and checks which ones remain and in what order. Of the
// thirteen created, eight are listed, sorted by their time from the oldest overdue to the furthest
// ahead.
TEST_F(AgendaViewTest, ListsNoteStandaloneAndRecentDueEntriesInTimeOrder) {
    LogCapture log;
    const qint64 now = clock.nowMs();
    note("n1", "Call the plumber", [&](NoteMeta &m) { m.remindAtMs = now + 2 * kHour; m.recurringPattern = QString(); });
    // A reminder that has fired stays listed for a while: 30 days and 1 hour late is still shown,
    // 31 days late is not.
    note("n2", "Fired thirty days", [&](NoteMeta &m) { m.remindAtMs = now - 30 * kDay - kHour; m.remindFiredMs = now; });
    note("n3", "Fired thirty-one days", [&](NoteMeta &m) { m.remindAtMs = now - 31 * kDay; m.remindFiredMs = now; });
    // A completed task drops out with both its reminder and its due date. The next note has the
    // same status but isn't made a task, and its due date is still listed.
    note("n4", "Finished task", [&](NoteMeta &m) {
        m.kind = NoteKind::Task;
        m.taskStatus = QStringLiteral("completed");
        m.remindAtMs = now + kHour;
        m.dueDateMs = now - kHour;
    });
    note("n5", "Completed status on a note", [&](NoteMeta &m) {
        m.taskStatus = QStringLiteral("completed");
        m.dueDateMs = now - 3 * kHour;
    });
    // A due date appears only once it has passed: one minute ago is listed, one minute ahead is
    // not.
    note("n6", "Due a minute ago", [&](NoteMeta &m) { m.dueDateMs = now - kMin; });
    note("n7", "Due a minute ahead", [&](NoteMeta &m) { m.dueDateMs = now + kMin; });
    // The limit for past due dates lies at eight days: 7 days and 23 hours ago is listed, exactly
    // 8 days ago is not.
    note("n8", "Due a week ago", [&](NoteMeta &m) { m.dueDateMs = now - 7 * kDay - 23 * kHour; });
    note("n9", "Due eight days ago", [&](NoteMeta &m) { m.dueDateMs = now - 8 * kDay; });
    standalone("s1", "Standalone dentist", now + kDay + kHour, [](StandaloneReminder &r) { r.recurringPattern = QStringLiteral("weekly"); });
    // Without a title of its own a reminder shows the snapshot of its linked note's title, and
    // without that the text Untitled Reminder, as s3 does.
    standalone("s2", "", now + 3 * kDay, [](StandaloneReminder &r) { r.linkedNoteTitleSnapshot = QStringLiteral("Snapshot title"); });
    standalone("s3", "", now + 4 * kDay);
    standalone("s4", "Dismissed before", now + kHour, [&](StandaloneReminder &r) {
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now;
    });
    show();

    EXPECT_EQ(shownTitles(), (QStringList{"Fired thirty days", "Due a week ago", "Completed status on a note", "Due a minute ago",
                                          "Call the plumber", "Standalone dentist", "Snapshot title", "Untitled Reminder"}));
    EXPECT_EQ(timeOf("Due a minute ago"), QStringLiteral("1m overdue"));
    // The delay is 30 days and 1 hour, and the text counts whole days.
    EXPECT_EQ(timeOf("Fired thirty days"), QStringLiteral("30d overdue"));
    const QDateTime plumber = QDateTime::fromMSecsSinceEpoch(now + 2 * kHour);
    // The time part comes from the same formatting helper, so only the word Today is fixed by this
    // check.
    EXPECT_EQ(timeOf("Call the plumber"), QStringLiteral("Today ") + timeText(plumber));
    EXPECT_TRUE(timeOf("Standalone dentist").startsWith(QStringLiteral("Tomorrow ")));
    // Three days after Wednesday 10 June is Saturday, so beyond tomorrow the text starts with the
    // weekday.
    EXPECT_EQ(timeOf("Snapshot title").left(3), QStringLiteral("Sat"));
    // The entries themselves.
    const QList<CalReminderItem> &items = view->allItems();
    // The index checks below rely on the order verified above; a wrong size must stop the test
    // before they read past the end.
    ASSERT_EQ(items.size(), 8);
    EXPECT_TRUE(items[0].isFired);
    EXPECT_TRUE(items[1].isDueDate);
    EXPECT_FALSE(items[4].isRecurring) << "an empty pattern does not repeat";
    EXPECT_TRUE(items[5].isStandalone);
    EXPECT_TRUE(items[5].isRecurring);
    // A standalone entry is keyed by its id alone. A note entry's key also carries its time, so
    // moving the reminder gives another key.
    EXPECT_EQ(items[5].itemKey(), QStringLiteral("s1"));
    EXPECT_EQ(items[4].itemKey(), QStringLiteral("n1_") + QString::number(now + 2 * kHour));
    // The header of the Upcoming tab: no Clear all here.
    EXPECT_TRUE(child<QToolButton>("agendaSearchButton")->isVisible());
    EXPECT_FALSE(child<QPushButton>("agendaClearAll")->isVisible());

    // No reminder title in clear in the vault's files or in the log.
    const std::string files = folderDump(vault);
    for (const char *title : {"Standalone dentist", "Snapshot title", "Dismissed before"})
        EXPECT_EQ(files.find(title), std::string::npos) << title;
    // Call the plumber exists only in memory, so it is looked for in the log and not in the files.
    for (const char *title : {"Standalone dentist", "Snapshot title", "Call the plumber"})
        EXPECT_FALSE(log.all().contains(QString::fromLatin1(title))) << title;
}

// One entry of each type, a note reminder, a due date and a standalone reminder, lets each chip be
// told apart by the single title it leaves. Text and chip are then followed through a tab change
// and through closing the bar.
TEST_F(AgendaViewTest, SearchAndTypeFilterNarrowTheUpcomingTab) {
    const qint64 now = clock.nowMs();
    note("n1", "buy milk", [&](NoteMeta &m) { m.remindAtMs = now + kHour; });
    note("n2", "Report due", [&](NoteMeta &m) { m.dueDateMs = now - kHour; });
    standalone("s1", "Standalone milk run", now + 2 * kHour);
    show();
    EXPECT_FALSE(child("agendaSearchBar")->isVisible());
    click(child<QToolButton>("agendaSearchButton"));
    ASSERT_TRUE(child("agendaSearchBar")->isVisible());
    auto *field = child<QLineEdit>("agendaSearchField");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("MILK"));
    EXPECT_EQ(shownTitles(), (QStringList{"buy milk", "Standalone milk run"})) << "capitals find lower case";
    // The query is now "milk " with the space. It occurs inside Standalone milk run, but buy milk
    // ends right after the word and drops out.
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(shownTitles(), (QStringList{"Standalone milk run"})) << "the trailing space is matched as typed";
    click(child<QToolButton>("agendaSearchClear"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shownTitles().size(), 3);

    click(child<QToolButton>("agendaChip_due"));
    EXPECT_EQ(shownTitles(), (QStringList{"Report due"}));
    // The chips exclude each other: choosing this one replaces the due filter. A due date does not
    // count as a note reminder, although it also comes from a note.
    click(child<QToolButton>("agendaChip_note"));
    EXPECT_EQ(shownTitles(), (QStringList{"buy milk"}));
    click(child<QToolButton>("agendaChip_standalone"));
    EXPECT_EQ(shownTitles(), (QStringList{"Standalone milk run"}));
    EXPECT_TRUE(child<QToolButton>("agendaChip_standalone")->isChecked());

    // The Completed tab hides the bar; coming back keeps text and chip.
    QTest::keyClicks(field, QStringLiteral("run"));
    click(child<QToolButton>("agendaTabCompleted"));
    EXPECT_FALSE(child("agendaSearchBar")->isVisible());
    EXPECT_FALSE(child<QToolButton>("agendaSearchButton")->isVisible());
    click(child<QToolButton>("agendaTabUpcoming"));
    EXPECT_TRUE(child("agendaSearchBar")->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("run"));
    EXPECT_TRUE(child<QToolButton>("agendaChip_standalone")->isChecked());
    EXPECT_EQ(shownTitles(), (QStringList{"Standalone milk run"}));

    // Closing the bar clears query, field and filter.
    click(child<QToolButton>("agendaSearchButton"));
    EXPECT_EQ(view->state().filter, QStringLiteral("all"));
    EXPECT_EQ(view->state().searchQuery, QString());
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shownTitles().size(), 3);

    // A filter that leaves nothing shows the empty state.
    click(child<QToolButton>("agendaSearchButton"));
    QTest::keyClicks(field, QStringLiteral("nothing like it"));
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_TRUE(child<QLabel>("agendaEmpty") && child<QLabel>("agendaEmpty")->isVisible());
}

// Fills the Completed tab from both sources, the store and the history, and then works through
// restoring a standalone reminder, restoring one archived from a note, cancelling Clear all and
// confirming it. The steps build on each other, so their order matters.
TEST_F(AgendaViewTest, CompletedTabListsRestoresAndClearsAll) {
    const qint64 now = clock.nowMs();
    const IndexRecord record = wait(repo->notes().create("note", {}, "Body of the note"));
    // Used again for the history record below: the same note and the same reminder time are what
    // mark the two as one dismissal.
    const qint64 archivedAt = now - 2 * kDay;
    standalone("yoga", "Dismissed yoga", now - kHour, [&](StandaloneReminder &r) {
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now - 10 * kMin;
    });
    standalone("taxes", "Completed taxes", now - 3 * kHour, [&](StandaloneReminder &r) {
        r.status = ReminderStatus::completed;
        r.completedMs = now - 20 * kMin;
    });
    // The start lies two days back but the dismissal only 30 minutes. The expected order follows
    // the dismissal, which puts this row third, after those of 10 and 20 minutes ago.
    standalone("copy", "Archived note reminder", archivedAt, [&](StandaloneReminder &r) {
        r.source = ReminderSource::linkedNote;
        r.linkedNoteId = record.id;
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now - 30 * kMin;
    });
    standalone("active", "Still active", now + kHour);
    auto &history = ReminderHistoryService::instance();
    // The history's own clock walks forward through the past month.
    ManualClock past(now - 31 * kDay);
    // record() takes no time of its own for the dismissal, so the clock is moved before each call.
    // The record made 31 days ago is missing from the list, the one made 29 days ago is shown.
    history.setClockForTesting(&past);
    wait(history.record("dismissed", "gone", now - 32 * kDay, "Dismissed long ago"));
    past.setNow(now - 29 * kDay);
    wait(history.record("dismissed", "old", now - 30 * kDay, "Dismissed 29 days ago"));
    past.setNow(now - 2 * kHour);
    // This record carries one more time, a day ahead, and is not among the completed rows.
    wait(history.record("dismissed", "rec", now - 3 * kHour, "Moved on", now + kDay));
    // The same dismissal as the archived copy: listed once, as the copy.
    past.setNow(now - 30 * kMin);
    wait(history.record("dismissed", record.id, archivedAt, "Archived note reminder"));
    // past is a local variable and ends before TearDown runs, so the history has to get the
    // fixture's clock back here.
    history.setClockForTesting(&clock);
    show();

    click(child<QToolButton>("agendaTabCompleted"));
    // Four rows: three from the store and one from the history. The still active reminder, the
    // record older than a month, Moved on and the duplicate of the archived copy are not counted.
    EXPECT_EQ(child<QLabel>("agendaCompletedCount")->text(), QStringLiteral("4 completed / dismissed"));
    EXPECT_EQ(shownTitles("agendaCompletedRow", "agendaCompletedTitle"),
              (QStringList{"Dismissed yoga", "Completed taxes", "Archived note reminder", "Dismissed 29 days ago"}));
    QStringList restorable;
    for (QWidget *row : visibleRows("agendaCompletedRow"))
        restorable << (row->findChild<QToolButton *>(QStringLiteral("agendaRestore")) ? "restore" : "-");
    EXPECT_EQ(restorable, (QStringList{"restore", "restore", "restore", "-"})) << "a history row has no Restore";
    // Searches the current rows on each call, by their reminderId property, so no button pointer
    // is kept while restoring changes the list.
    const auto restoreOf = [&](const QString &id) -> QToolButton * {
        for (QWidget *row : visibleRows("agendaCompletedRow"))
            if (row->property("reminderId").toString() == id)
                return row->findChild<QToolButton *>(QStringLiteral("agendaRestore"));
        return nullptr;
    };
    ASSERT_TRUE(child<QPushButton>("agendaClearAll")->isVisible());

    // A dismissed standalone reminder becomes active again and shows as overdue.
    click(restoreOf("yoga"));
    // The store changes first and the list follows, so each gets its own wait.
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("yoga")->status == ReminderStatus::active; }));
    const StandaloneReminder yoga = *ReminderStore::instance().get("yoga");
    EXPECT_FALSE(yoga.dismissedMs);
    // The reminder was created with an updatedMs a day back; restoring stamps the current time.
    EXPECT_EQ(yoga.updatedMs, now);
    ASSERT_TRUE(waitUntil([&] { return !shownTitles("agendaCompletedRow", "agendaCompletedTitle").contains("Dismissed yoga"); }));

    // The archived copy goes back onto the note; its time has passed, so nothing is armed.
    click(restoreOf("copy"));
    // Restoring a linked copy moves it: the entry leaves the store and its time is written to the
    // note's index record.
    ASSERT_TRUE(waitUntil([] { return !ReminderStore::instance().get("copy"); }));
    const IndexRecord back = wait(repo->index().getRecord(record.id));
    EXPECT_EQ(back.remindAt, std::optional<qint64>(archivedAt));
    EXPECT_FALSE(back.remindFiredMs);
    ASSERT_TRUE(waitUntil([&] {
        return shownTitles("agendaCompletedRow", "agendaCompletedTitle") ==
               QStringList({"Completed taxes", "Archived note reminder", "Dismissed 29 days ago"});
    })) << "the copy left; the history's dismissal of the note now shows on its own";

    // Clear all: a tap outside the dialog deletes nothing.
    click(child<QPushButton>("agendaClearAll"));
    DialogRoute *route = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (route = window->findChild<DialogRoute *>()) && route->isVisible(); }));
    // The route covers more than the dialog itself, so a point near its corner counts as outside.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<DialogRoute *>() || !window->findChild<DialogRoute *>()->isVisible(); }));
    // A deletion started by mistake would need a moment to reach the store; without this pause the
    // next check could pass too early.
    QTest::qWait(20);
    EXPECT_TRUE(ReminderStore::instance().get("taxes"));

    // Confirmed, every completed or dismissed standalone reminder goes; history rows stay.
    click(child<QPushButton>("agendaClearAll"));
    QPushButton *confirm = nullptr;
    // The lookup is repeated on each poll, and the assignment leaves the button it found in
    // confirm for the click below.
    ASSERT_TRUE(waitUntil([&] {
        confirm = window->findChild<QPushButton *>(QStringLiteral("dialogConfirm"));
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("Clear all completed reminders? This cannot be undone."));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return !ReminderStore::instance().get("taxes"); }));
    EXPECT_TRUE(ReminderStore::instance().get("yoga")) << "active reminders stay";
    EXPECT_TRUE(ReminderStore::instance().get("active"));
    ASSERT_TRUE(waitUntil([&] {
        return shownTitles("agendaCompletedRow", "agendaCompletedTitle") ==
               QStringList({"Archived note reminder", "Dismissed 29 days ago"});
    }));
    // The two remaining rows come from the history, which Clear all does not touch, so the button
    // has nothing to act on.
    EXPECT_FALSE(child<QPushButton>("agendaClearAll")->isVisible()) << "nothing left to clear";

    // Back in the Upcoming tab the restored reminder is overdue.
    click(child<QToolButton>("agendaTabUpcoming"));
    // Its start was an hour before now, and restoring left that time unchanged.
    EXPECT_EQ(timeOf("Dismissed yoga"), QStringLiteral("1h overdue"));
    // Nothing of the titles in clear in the vault.
    const std::string files = folderDump(vault);
    for (const char *title : {"Dismissed yoga", "Archived note reminder", "Dismissed 29 days ago", "Body of the note"})
        EXPECT_EQ(files.find(title), std::string::npos) << title;
}

// The counterpart to the restore of a past time: this one lies a day ahead, so the hook for arming
// a timer must be called. Both hooks write to one list, which also proves the order, first arming
// and then the rebuild.
TEST_F(AgendaViewTest, RestoringAFutureArchivedReminderArmsItsTimerAndAsksForARebuild) {
    const qint64 now = clock.nowMs();
    const IndexRecord record = wait(repo->notes().create("note", {}, "Body"));
    standalone("copy", "Later on the note", now + kDay, [&](StandaloneReminder &r) {
        r.source = ReminderSource::linkedNote;
        r.linkedNoteId = record.id;
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now;
    });
    QStringList calls;
    AgendaViewHooks hooks;
    hooks.scheduleNoteReminder = [&](QString noteId, QDateTime at, QString title) {
        // The time is recorded as its distance from now, so the expected text holds kDay,
        // 86400000, instead of an absolute time.
        calls << QStringLiteral("arm %1 %2 %3").arg(noteId == record.id ? "note" : "?").arg(at.toMSecsSinceEpoch() - now).arg(title);
    };
    hooks.rebuildSchedule = [&](QString reason) { calls << QStringLiteral("rebuild ") + reason; };
    show(std::move(hooks));
    click(child<QToolButton>("agendaTabCompleted"));
    QToolButton *restore = view->findChild<QToolButton *>(QStringLiteral("agendaRestore"));
    click(restore);
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("arm note %1 Later on the note").arg(kDay), "rebuild reminder_restored"}));
    EXPECT_EQ(wait(repo->index().getRecord(record.id)).remindAt, std::optional<qint64>(now + kDay));
}

// Completion times fall by one minute per index, so Done 0 is the newest. Of 15 rows 10 are shown,
// and the button names the remaining 5.
TEST_F(AgendaViewTest, CompletedTabShowsTenRowsThenMoreOnRequest) {
    const qint64 now = clock.nowMs();
    for (int i = 0; i < 15; ++i)
        standalone(QStringLiteral("r%1").arg(i), QStringLiteral("Done %1").arg(i), now - kDay, [&](StandaloneReminder &r) {
            r.status = ReminderStatus::completed;
            r.completedMs = now - i * kMin;
        });
    show();
    click(child<QToolButton>("agendaTabCompleted"));
    EXPECT_EQ(visibleRows("agendaCompletedRow").size(), 10);
    EXPECT_EQ(shownTitles("agendaCompletedRow", "agendaCompletedTitle").first(), QStringLiteral("Done 0")) << "newest first";
    auto *more = child<QPushButton>("agendaShowAll");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), QStringLiteral("Show all (5)"));
    click(more);
    EXPECT_EQ(visibleRows("agendaCompletedRow").size(), 15);
    EXPECT_EQ(visibleRows("agendaShowAll").size(), 0);
    // The expansion isn't remembered: leaving the tab and coming back shows ten rows again.
    click(child<QToolButton>("agendaTabUpcoming"));
    click(child<QToolButton>("agendaTabCompleted"));
    EXPECT_EQ(visibleRows("agendaCompletedRow").size(), 10);
}

// The view must cope with a closed store. The reminder is created while the store is open and the
// store is closed before show(), so what remains comes from the notes hook and the history, and
// nothing can be restored or cleared.
TEST_F(AgendaViewTest, WithTheStoreClosedOnlyNoteEntriesAndHistoryRowsShow) {
    const qint64 now = clock.nowMs();
    note("n1", "Note reminder", [&](NoteMeta &m) { m.remindAtMs = now + kHour; });
    standalone("s1", "Standalone", now + kHour, [&](StandaloneReminder &r) {
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now;
    });
    wait(ReminderHistoryService::instance().record("dismissed", "n9", now - kHour, "From history"));
    ReminderStore::instance().dispose();
    show();
    EXPECT_EQ(shownTitles(), (QStringList{"Note reminder"}));
    click(child<QToolButton>("agendaTabCompleted"));
    EXPECT_EQ(shownTitles("agendaCompletedRow", "agendaCompletedTitle"), (QStringList{"From history"}));
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("agendaRestore")));
    EXPECT_FALSE(child<QPushButton>("agendaClearAll")->isVisible());
}

// The calendar panel's agenda mode puts the agenda in the list's place.
TEST(AgendaInSidebar, AgendaModeOfTheCalendarPanelShowsTheAgenda) {
    // This test runs without the fixture, so it closes the store itself; the one note below is
    // then the only source of entries.
    ReminderStore::instance().dispose();
    setDisplayLocale(QStringLiteral("en_US"));
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(10, 0)).toMSecsSinceEpoch()};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    // listMode is a global shared with other tests, so it is set at the start and put back at the
    // end.
    listMode = ListMode::titles;
    state.setVaultFolder(QStringLiteral("/vault"));
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Water the plants");
    meta->remindAtMs = clock.nowMs() + kHour;
    state.setNotes({std::make_shared<NoteEntry>(QStringLiteral("n1.md.enc"), meta, QString())});
    auto sidebar = std::make_unique<LibrarySidebar>(controls);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("titlesList"));
    bool searchFoundNothing = false;
    LibraryBodySlot bodies(state, *sidebar);
    // The callback reads the local flag by reference each time the slot asks whether a search came
    // up empty, so the test can switch that state without running a search.
    bodies.addTitlesList(list, {}, [&] { return searchFoundNothing; });
    AgendaView *agenda = attachAgenda(state, *sidebar, bodies, &clock);
    // Comes after both the list and the agenda are registered, so the slot knows both when it
    // chooses which one to show.
    bodies.place();
    sidebar->resize(1000, 600);
    sidebar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    EXPECT_FALSE(agenda->isVisible());
    EXPECT_TRUE(list->isVisible());

    QTest::mouseClick(sidebar->findChild<QToolButton *>(QStringLiteral("activity_calendar")), Qt::LeftButton);
    EXPECT_FALSE(agenda->isVisible()) << "the calendar mode keeps the list";
    auto *agendaTab = sidebar->findChild<QToolButton *>(QStringLiteral("modeTab_agenda"));
    ASSERT_TRUE(agendaTab);
    QTest::mouseClick(agendaTab, Qt::LeftButton);
    EXPECT_TRUE(agenda->isVisible());
    EXPECT_FALSE(list->isVisible());
    ASSERT_EQ(agenda->shownItems().size(), 1);
    EXPECT_EQ(agenda->shownItems().first().title, QStringLiteral("Water the plants"));
    ASSERT_TRUE(agenda->findChild<QWidget *>(QStringLiteral("agendaNewReminder")));
    EXPECT_FALSE(agenda->findChild<QWidget *>(QStringLiteral("agendaNewReminder"))->isVisibleTo(sidebar.get()))
        << "without the reminder dialogs there is no adding";
    // A library search without results shows the list's no-results view instead.
    state.rebuildWith([&] { searchFoundNothing = true; });
    EXPECT_FALSE(agenda->isVisible());
    EXPECT_TRUE(list->isVisible());
    // The flag alone changes nothing on screen; it takes the rebuild for the slot to ask again.
    state.rebuildWith([&] { searchFoundNothing = false; });
    EXPECT_TRUE(agenda->isVisible());

    QTest::mouseClick(sidebar->findChild<QToolButton *>(QStringLiteral("activity_library")), Qt::LeftButton);
    EXPECT_FALSE(agenda->isVisible());
    EXPECT_TRUE(list->isVisible());
    listMode = ListMode::titles;
}

// The vault is locked between showing the row and clicking Restore. Writing to the note must fail
// first, so that the copy is neither deleted nor lost and the schedule isn't rebuilt.
TEST_F(AgendaViewTest, RestoringOntoALockedVaultKeepsTheArchivedCopy) {
    const qint64 now = clock.nowMs();
    standalone("copy", "Archived while locked", now - kDay, [&](StandaloneReminder &r) {
        r.source = ReminderSource::linkedNote;
        r.linkedNoteId = QStringLiteral("n1");
        r.status = ReminderStatus::dismissed;
        r.dismissedMs = now;
    });
    QStringList rebuilds;
    AgendaViewHooks hooks;
    hooks.rebuildSchedule = [&](QString reason) { rebuilds << reason; };
    show(std::move(hooks));
    click(child<QToolButton>("agendaTabCompleted"));
    EncryptedRepo::setCurrent(nullptr); // no unlocked vault behind the index
    // The default session hook now returns null, as there is no open vault.
    session.reset();
    // Started only now, so the checks below see just the messages from the failed restore.
    LogCapture log;
    click(view->findChild<QToolButton *>(QStringLiteral("agendaRestore")));
    ASSERT_TRUE(waitUntil([&] { return log.all().contains(QStringLiteral("[Agenda] restoring a reminder failed")); }));
    EXPECT_TRUE(log.all().contains(QStringLiteral("Vault not unlocked: modifications prohibited")));
    EXPECT_FALSE(log.all().contains(QStringLiteral("Archived while locked")));
    EXPECT_TRUE(ReminderStore::instance().get("copy")) << "the copy stays";
    EXPECT_TRUE(rebuilds.isEmpty()) << "nothing after the failed step runs";
    // The row stays in place, so the restore can be tried again.
    EXPECT_EQ(shownTitles("agendaCompletedRow", "agendaCompletedTitle"), (QStringList{"Archived while locked"}));
}
