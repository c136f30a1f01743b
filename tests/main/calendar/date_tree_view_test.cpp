// The library's date tree on a real home page state, driven by clicks: years, months and
// days newest first, groups that open and close, the pinned card, the pinned-only empty
// state, and the open groups read back by a new view over the same settings file.
#include "main/calendar/date_tree_view.h"

#include "core/settings/app_settings.h"
#include "main/calendar/calendar_labels.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"
#include "ui/library/pinned_card.h"
#include "models/note/note_entry.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>
#include "utils/date_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Local-time stamps, noon unless an hour is given, date the notes that a fixture collects, hands
// to the page state in show() and then displays in a real window. The order is add, show, then tap
// and read, because the view does not exist before show(). Results are read from the widgets by
// object name and groupKey property, looked up afresh on each call since a click can change which
// rows exist. The tree and the flat list share the fixture, but the flat list has its own helpers
// because its rows carry other object names.
qint64 treeMs(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime).toMSecsSinceEpoch(); }

// Saving reports success at once and writes nothing, so the entries made by add() need no real
// file behind them.
struct TreeTestHost : DefaultHomePageHost {
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry>, bool) override { co_return true; }
};

// Member order matters: members are destroyed in reverse, so the window and the view inside it go
// before the state the view refers to, and the state goes before the host and clock it was built
// on.
struct TreeFixture {
    // A fixed time, later than every note date used here, so results do not depend on the day the
    // tests run.
    ManualClock clock{treeMs(2024, 3, 15)};
    TreeTestHost host;
    std::unique_ptr<HomePageState> state;
    QList<std::shared_ptr<NoteEntry>> notes;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt parent, so it is never deleted here; null until show() has
    // run.
    DateTreeView *view = nullptr;
    // Ids of the notes opened by clicks, in click order.
    QStringList opened;

    explicit TreeFixture(const char *locale = "en_US") {
        // The locale is set before the state and the view are built, so everything they format
        // already uses it.
        setDisplayLocale(QString::fromLatin1(locale));
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
    }
    // The display locale outlives the fixture, so it is put back to English here; otherwise a
    // German or Chinese case would change the labels that later tests expect.
    ~TreeFixture() { setDisplayLocale(QStringLiteral("en_US")); }

    // Only collects the note; the state receives the whole list in show(), so a note added after
    // that would not appear.
    void add(const char *id, const char *title, std::optional<qint64> created, qint64 updated, bool pinned = false) {
        auto meta = std::make_shared<NoteMeta>();
        meta->title = QString::fromUtf8(title);
        meta->createdMs = created;
        // An update time of 0 means none: updatedMs is left unset rather than set to the epoch.
        if (updated)
            meta->updatedMs = updated;
        meta->pinned = pinned;
        // The id becomes a file name, so "b" is stored as "b.md.enc"; the entry's id() gives "b"
        // back, which the flat list test relies on when it checks the opened note.
        notes << std::make_shared<NoteEntry>(QString::fromLatin1(id) + QStringLiteral(".md.enc"), meta, QString());
    }

    // Call once, after the last add(). Tests that do not look at stored groups leave the store
    // null.
    void show(std::shared_ptr<DateTreeOpenGroups> store = {}) {
        state->setNotes(notes);
        window = std::make_unique<QWidget>();
        window->resize(360, 900);
        DateTreeViewHooks hooks;
        // The hook keeps a pointer to this fixture, which works because the fixture owns the
        // window and so outlives every click on the view.
        hooks.openNote = [this](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
        hooks.store = std::move(store);
        view = new DateTreeView(*state, hooks, window.get());
        view->setGeometry(0, 0, 360, 900);
        window->show();
        // Handles the pending show and layout events, so the row positions that groupKeys() sorts
        // by are settled before a test reads them.
        QApplication::processEvents();
    }

    // Keys are "Y2024" for a year, "Y2024-M3" for a month without zero padding and "D2024-03-07"
    // for a day. Null means the row is not there, which is also the case while a parent group is
    // closed.
    QWidget *group(const QString &key) const {
        for (QWidget *w : view->findChildren<QWidget *>(QStringLiteral("dateTreeGroup")))
            if (w->property("groupKey").toString() == key)
                return w;
        return nullptr;
    }
    // The group rows shown, top to bottom: their keys.
    QStringList groupKeys() const {
        QList<QWidget *> rows = view->findChildren<QWidget *>(QStringLiteral("dateTreeGroup"));
        // findChildren returns object tree order, not screen order, so the rows are sorted by
        // their y within the parent.
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QStringList out;
        for (QWidget *w : rows)
            out << w->property("groupKey").toString();
        return out;
    }
    // Sends a real click to the middle of the row, so the test takes the same path as a user. A
    // missing row fails the test, but the assertion only leaves this helper and the caller carries
    // on.
    void tap(const QString &key) {
        QWidget *row = group(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        // Lets work queued by the click finish before the next read; the row pointer should not be
        // used after this.
        QApplication::processEvents();
    }
    // The notes of a day sit in a box of their own that carries the same key as the day row. The
    // result is empty both for a closed day and for a day that is not shown.
    QStringList dayNoteTitles(const QString &key) const {
        QStringList out;
        for (QWidget *box : view->findChildren<QWidget *>(QStringLiteral("dateTreeDayNotes")))
            if (box->property("groupKey").toString() == key)
                for (QLabel *l : box->findChildren<QLabel *>(QStringLiteral("calDayNoteTitle")))
                    out << l->text();
        return out;
    }
    // A missing row or label gives an empty string, so the comparison in the test fails instead of
    // a null pointer being read.
    QString labelIn(const QString &key, const char *name) const {
        QWidget *row = group(key);
        QLabel *l = row ? row->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text() : QString();
    }
};

} // namespace

TEST(DateTreeView, NestsYearsMonthsAndDaysNewestFirst) {
    TreeFixture f;
    f.add("a", "March a", treeMs(2024, 3, 7, 9), treeMs(2024, 3, 7, 9));
    // Created on the 7th but updated on the 9th: the note must stay under 7 March, because the
    // creation date picks the day, while its later update puts it ahead of "March a".
    f.add("b", "March b", treeMs(2024, 3, 7, 10), treeMs(2024, 3, 9, 10));
    f.add("c", "Later in March", treeMs(2024, 3, 12), treeMs(2024, 3, 12));
    f.add("d", "January", treeMs(2024, 1, 2), treeMs(2024, 1, 2));
    f.add("e", "Last year", treeMs(2023, 6, 1), treeMs(2023, 6, 1));
    f.show();
    // Every group starts closed: only the years show.
    EXPECT_EQ(f.groupKeys(), (QStringList{"Y2024", "Y2023"}));
    // The fallback is true, so a key missing from the map would fail; the view must hold an
    // explicit false for a closed group.
    EXPECT_FALSE(f.view->groupExpanded().value(QStringLiteral("Y2024"), true));
    f.tap(QStringLiteral("Y2024"));
    // Children come directly below their parent, so the two months push in between 2024 and 2023.
    EXPECT_EQ(f.groupKeys(), (QStringList{"Y2024", "Y2024-M3", "Y2024-M1", "Y2023"}));
    // Notes a, b and c fall in March, which gives 3 and the plural; January has one note and
    // checks the singular.
    EXPECT_EQ(f.labelIn(QStringLiteral("Y2024-M3"), "dateTreeMonthTitle"), QStringLiteral("Total 3 notes"));
    EXPECT_EQ(f.labelIn(QStringLiteral("Y2024-M1"), "dateTreeMonthTitle"), QStringLiteral("Total 1 note"));
    EXPECT_EQ(f.labelIn(QStringLiteral("Y2024-M3"), "dateTreeMonthBadge"), QStringLiteral("Mar"));
    f.tap(QStringLiteral("Y2024-M3"));
    EXPECT_EQ(f.groupKeys(), (QStringList{"Y2024", "Y2024-M3", "D2024-03-12", "D2024-03-07", "Y2024-M1", "Y2023"}));
    EXPECT_EQ(f.labelIn(QStringLiteral("D2024-03-07"), "dateTreeDayTitle"), QStringLiteral("07"));
    EXPECT_EQ(f.labelIn(QStringLiteral("D2024-03-07"), "dateTreeDayCount"), QStringLiteral("2"));
    // The day row already shows its count of 2 while closed, but the notes themselves appear only
    // once it is opened.
    EXPECT_TRUE(f.dayNoteTitles(QStringLiteral("D2024-03-07")).isEmpty());
    f.tap(QStringLiteral("D2024-03-07"));
    // Newest update first within the day.
    EXPECT_EQ(f.dayNoteTitles(QStringLiteral("D2024-03-07")), (QStringList{"March b", "March a"}));
    // A note of the day opens on a click.
    QWidget *box = nullptr;
    // Only one day is open, so the loop finds a single box and it does not matter that the last
    // one wins.
    for (QWidget *w : f.view->findChildren<QWidget *>(QStringLiteral("dateTreeDayNotes")))
        box = w;
    ASSERT_NE(box, nullptr);
    QWidget *first = box->findChild<QWidget *>(QStringLiteral("calDayNote"));
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    EXPECT_EQ(f.opened.size(), 1);
    // Closing the year hides everything below it, and its children keep their state.
    f.tap(QStringLiteral("Y2024"));
    EXPECT_EQ(f.groupKeys(), (QStringList{"Y2024", "Y2023"}));
    // One tap on the year is enough to bring the notes back, since the month and the day below it
    // kept their open flags.
    f.tap(QStringLiteral("Y2024"));
    EXPECT_EQ(f.dayNoteTitles(QStringLiteral("D2024-03-07")), (QStringList{"March b", "March a"}));
}

TEST(DateTreeView, ChineseAndGermanLabels) {
    struct Case {
        const char *locale;
        const char *year, *total, *day, *count;
    };
    // Two notes on one day give the plural in both languages. The expected texts are UTF-8, hence
    // fromUtf8 below rather than fromLatin1.
    const Case cases[] = {{"zh_CN", "2024年", "共 2 条笔记", "07日", "2条"},
                          {"de_DE", "2024", "Insgesamt 2 Notizen", "07.", "2"}};
    for (const Case &c : cases) {
        // A new fixture for each case, because the locale is applied only in its constructor.
        TreeFixture f(c.locale);
        f.add("a", "A", treeMs(2024, 3, 7, 9), treeMs(2024, 3, 7, 9));
        f.add("b", "B", treeMs(2024, 3, 7, 10), treeMs(2024, 3, 7, 10));
        f.show();
        EXPECT_EQ(f.labelIn(QStringLiteral("Y2024"), "dateTreeYearTitle"), QString::fromUtf8(c.year));
        f.tap(QStringLiteral("Y2024"));
        EXPECT_EQ(f.labelIn(QStringLiteral("Y2024-M3"), "dateTreeMonthTitle"), QString::fromUtf8(c.total));
        f.tap(QStringLiteral("Y2024-M3"));
        EXPECT_EQ(f.labelIn(QStringLiteral("D2024-03-07"), "dateTreeDayTitle"), QString::fromUtf8(c.day));
        EXPECT_EQ(f.labelIn(QStringLiteral("D2024-03-07"), "dateTreeDayCount"), QString::fromUtf8(c.count));
    }
}

TEST(DateTreeView, PinnedCardAndPinnedOnlyFilter) {
    TreeFixture f;
    f.add("p", "Pinned", treeMs(2024, 3, 7), treeMs(2024, 3, 7), true);
    f.add("q", "Plain", treeMs(2024, 3, 7), treeMs(2024, 3, 8));
    // No times at all: the local date of the epoch.
    f.add("z", "No times", std::nullopt, 0);
    f.show();
    QWidget *card = f.view->findChild<QWidget *>(QStringLiteral("dateTreePinnedCard"));
    ASSERT_NE(card, nullptr);
    QStringList pinned;
    for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("calDayNoteTitle")))
        pinned << l->text();
    EXPECT_EQ(pinned, QStringList{"Pinned"});
    // Worked out rather than written down: time zones west of Greenwich put the epoch on 31
    // December 1969, so the year row may be Y1969 or Y1970.
    const QDate epochDay = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime).date();
    EXPECT_NE(f.group(QStringLiteral("Y%1").arg(epochDay.year())), nullptr);
    f.tap(QStringLiteral("Y2024"));
    f.tap(QStringLiteral("Y2024-M3"));
    f.tap(QStringLiteral("D2024-03-07"));
    // The pinned note shows in its day too.
    EXPECT_EQ(f.dayNoteTitles(QStringLiteral("D2024-03-07")), (QStringList{"Plain", "Pinned"}));

    // Pinned only: the pinned notes by day, without the card.
    f.state->setPinnedOnly(true);
    // The state's signal is not connected to the view in this test, so the filter shows only after
    // an explicit rebuild.
    f.view->rebuild();
    EXPECT_EQ(f.view->findChild<QWidget *>(QStringLiteral("dateTreePinnedCard")), nullptr);
    // No new taps were made: the year, month and day stayed open across the rebuild, and only the
    // plain note dropped out.
    EXPECT_EQ(f.dayNoteTitles(QStringLiteral("D2024-03-07")), QStringList{"Pinned"});

    TreeFixture none;
    none.add("q", "Plain", treeMs(2024, 3, 7), treeMs(2024, 3, 8));
    none.show();
    none.state->setPinnedOnly(true);
    none.view->rebuild();
    ASSERT_NE(none.view->findChild<QWidget *>(QStringLiteral("dateTreeNoPinned")), nullptr);
    EXPECT_EQ(none.view->findChild<QLabel *>(QStringLiteral("dateTreeNoPinnedText"))->text(), QStringLiteral("No pinned notes"));
}

// Three pinned notes: the card folds to the newest, its footer expands it, its header button
// hides it down to the header, and shown again it comes back folded.
TEST(DateTreeView, ThePinnedCardFoldsExpandsAndHides) {
    TreeFixture f;
    f.add("p1", "Pinned old", treeMs(2024, 3, 1), treeMs(2024, 3, 1), true);
    // The update times are 9, 5 and 1 March for new, mid and old. By creation date "Pinned mid"
    // would come first, so the expected order proves that updates decide.
    f.add("p2", "Pinned new", treeMs(2024, 3, 2), treeMs(2024, 3, 9), true);
    f.add("p3", "Pinned mid", treeMs(2024, 3, 3), treeMs(2024, 3, 5), true);
    f.add("q", "Plain", treeMs(2024, 3, 7), treeMs(2024, 3, 8));
    f.show();
    // Here the view follows the state's own signal, so each press on the card is checked without a
    // manual rebuild.
    QObject::connect(f.state.get(), &HomePageState::rebuilt, f.view, &DateTreeView::rebuild);
    // Looked up on every use, so a rebuild that replaces the card leaves no stale pointer behind.
    const auto card = [&] { return f.view->findChild<PinnedCard *>(QStringLiteral("dateTreePinnedCard")); };
    const auto rows = [&] {
        QStringList out;
        if (PinnedCard *c = card())
            for (QWidget *row : c->rows())
                for (QLabel *l : row->findChildren<QLabel *>(QStringLiteral("calDayNoteTitle")))
                    out << l->text();
        return out;
    };
    const auto press = [&](QAbstractButton *button) {
        ASSERT_NE(button, nullptr);
        // The click is sent straight to the button, so visibility is checked first; a user could
        // not press a hidden one.
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QApplication::processEvents();
    };
    // What the card should show after one press. The footer text is compared only when the footer
    // is visible, and a visible count must read 3, the number of pinned notes, whether folded or
    // expanded.
    struct Step {
        const char *name;
        QStringList rows;
        bool footer;
        QString footerText;
        bool count;
    };
    const auto check = [&](const Step &step) {
        SCOPED_TRACE(step.name);
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(rows(), step.rows);
        EXPECT_EQ(card()->footerButton()->isVisible(), step.footer);
        if (step.footer) {
            EXPECT_EQ(card()->footerButton()->text(), step.footerText);
        }
        EXPECT_EQ(card()->countLabel()->isVisible(), step.count);
        if (step.count) {
            EXPECT_EQ(card()->countLabel()->text(), QStringLiteral("3"));
        }
    };
    const QStringList all{"Pinned new", "Pinned mid", "Pinned old"};
    // Three pinned notes with one shown leave 2 for the footer to announce.
    check({"folded", {"Pinned new"}, true, QStringLiteral("Expand More (2)"), true});
    press(card()->footerButton());
    check({"expanded", all, true, QStringLiteral("Fold Up"), true});
    press(card()->hideButton());
    // The card itself must still exist here, since check() asserts it first; only its rows, footer
    // and count are gone.
    check({"hidden", {}, false, QString(), false});
    press(card()->hideButton());
    // The card was expanded when it was hidden, so this shows that hiding drops the expansion.
    check({"shown again, folded", {"Pinned new"}, true, QStringLiteral("Expand More (2)"), true});
}

TEST(DateTreeView, OpenGroupsComeBackAfterARestart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("app_settings.json"));
    {
        // Declared before the fixture so that it is destroyed after the view that stores through
        // it. The block ends both before the file is opened again, which stands in for the
        // restart.
        SettingsService settings(file);
        TreeFixture f;
        f.add("a", "March", treeMs(2024, 3, 7), treeMs(2024, 3, 7));
        f.add("b", "June", treeMs(2023, 6, 1), treeMs(2023, 6, 1));
        f.show(std::make_shared<DateTreeOpenGroups>(settings));
        // Stored groups load asynchronously, so the taps wait until that is over and cannot mix
        // with a late restore.
        ASSERT_TRUE(test::waitUntil([&] { return f.view->restored(); }, std::chrono::milliseconds(5000)));
        f.tap(QStringLiteral("Y2024"));
        f.tap(QStringLiteral("Y2024-M3"));
        f.tap(QStringLiteral("D2024-03-07"));
        f.tap(QStringLiteral("Y2023"));
        // A group opened and then closed must leave no trace, so Y2023 is absent from the stored
        // list below.
        f.tap(QStringLiteral("Y2023")); // closed again
        // Waits for pending writes to reach the file; without this the second service could read
        // it too early.
        test::wait(settings.flush());
    }
    SettingsService settings(file);
    const Json stored = test::wait(settings.loadUiAndEditor());
    // The keys are stored in text order, not tap order: "D" sorts before "Y", and "Y2024" before
    // the longer "Y2024-M3".
    EXPECT_EQ(stored["dateTreeOpenGroups"], Json::parse(R"(["D2024-03-07","Y2024","Y2024-M3"])")) << stored.dump();
    TreeFixture again;
    again.add("a", "March", treeMs(2024, 3, 7), treeMs(2024, 3, 7));
    again.add("b", "June", treeMs(2023, 6, 1), treeMs(2023, 6, 1));
    again.show(std::make_shared<DateTreeOpenGroups>(settings));
    // Waits for the visible result: the title can appear only once the year, the month and the day
    // have all been reopened.
    ASSERT_TRUE(test::waitUntil([&] { return again.dayNoteTitles(QStringLiteral("D2024-03-07")) == QStringList{"March"}; },
                                std::chrono::milliseconds(5000)));
    EXPECT_EQ(again.groupKeys(), (QStringList{"Y2024", "Y2024-M3", "D2024-03-07", "Y2023"}));
}

TEST(DateTreeView, DamagedStoredGroupsOpenNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    // A number and an object stand beside one usable key. The bad entries are skipped one by one,
    // so the list as a whole is not thrown away and the year still opens.
    test::wait(settings.saveUiAndEditor(Json::parse(R"({"dateTreeOpenGroups": [12, {"x": 1}, "Y2024"]})")));
    TreeFixture f;
    f.add("a", "March", treeMs(2024, 3, 7), treeMs(2024, 3, 7));
    f.show(std::make_shared<DateTreeOpenGroups>(settings));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->restored(); }, std::chrono::milliseconds(5000)));
    // Only the text key is taken.
    EXPECT_EQ(f.groupKeys(), (QStringList{"Y2024", "Y2024-M3"}));
}

namespace {

// The flat list's group rows shown, top to bottom: their keys; and a group's note titles.
QStringList flatKeys(const TreeFixture &f) {
    QList<QWidget *> rows = f.view->findChildren<QWidget *>(QStringLiteral("flatListGroup"));
    // Sorted by y for the same reason as in groupKeys().
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList out;
    for (QWidget *w : rows)
        out << w->property("groupKey").toString();
    return out;
}

// Null when the day has no row in the flat list, for instance while the tree is shown.
QWidget *flatGroup(const TreeFixture &f, const QString &key) {
    for (QWidget *w : f.view->findChildren<QWidget *>(QStringLiteral("flatListGroup")))
        if (w->property("groupKey").toString() == key)
            return w;
    return nullptr;
}

QStringList flatNotes(const TreeFixture &f, const QString &key) {
    QStringList out;
    for (QWidget *box : f.view->findChildren<QWidget *>(QStringLiteral("flatListDayNotes")))
        if (box->property("groupKey").toString() == key)
            for (QLabel *l : box->findChildren<QLabel *>(QStringLiteral("calDayNoteTitle")))
                out << l->text();
    return out;
}

// The flat list's counterpart of tap(), with the same limit: a missing row fails the test but does
// not stop the caller.
void tapFlat(const TreeFixture &f, const QString &key) {
    QWidget *row = flatGroup(f, key);
    ASSERT_NE(row, nullptr) << key.toStdString();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QApplication::processEvents();
}

// Empty when there is no card at all, so tests can compare one list for both cases.
QStringList pinnedCardTitles(const TreeFixture &f) {
    QStringList out;
    if (QWidget *card = f.view->findChild<QWidget *>(QStringLiteral("dateTreePinnedCard")))
        for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("calDayNoteTitle")))
            out << l->text();
    return out;
}

} // namespace

TEST(DateTreeFlatList, OneGroupPerDayLatestFirstAfterThePinnedCard) {
    TreeFixture f;
    f.add("p", "Pinned", treeMs(2024, 3, 7), treeMs(2024, 3, 7), true);
    f.add("a", "March a", treeMs(2024, 3, 7, 9), treeMs(2024, 3, 7, 9));
    f.add("b", "March b", treeMs(2024, 3, 7, 10), treeMs(2024, 3, 9, 10));
    f.add("c", "Later in March", treeMs(2024, 3, 12), treeMs(2024, 3, 12));
    f.add("z", "No times", std::nullopt, 0);
    f.show();
    f.view->setFlatList(true);
    // The tests rebuild after switching the mode and before reading any widget.
    f.view->rebuild();
    ASSERT_TRUE(f.view->flatList());
    // No tree rows; the day keys by text, highest first; the epoch's day for a note without times.
    EXPECT_TRUE(f.groupKeys().isEmpty());
    const QString epochKey = calendarDayKey(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime).date());
    // Zero-padded dates sort as text just as they do by time: "2024-03-12" is above "2024-03-07",
    // and the epoch's day comes last.
    EXPECT_EQ(flatKeys(f), (QStringList{"2024-03-12", "2024-03-07", epochKey}));
    EXPECT_EQ(pinnedCardTitles(f), QStringList{"Pinned"});
    // The pinned note is counted and listed only in the pinned card.
    QLabel *count = flatGroup(f, QStringLiteral("2024-03-07"))->findChild<QLabel *>(QStringLiteral("flatListDayCount"));
    ASSERT_NE(count, nullptr);
    // Three notes were created on 7 March; without the pinned one, a and b remain.
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    EXPECT_EQ(flatGroup(f, QStringLiteral("2024-03-07"))->findChild<QLabel *>(QStringLiteral("flatListDayTitle"))->text(),
              QStringLiteral("2024-03-07"));
    // Groups start closed; a tap opens one with its notes newest update first, another closes it.
    EXPECT_TRUE(flatNotes(f, QStringLiteral("2024-03-07")).isEmpty());
    tapFlat(f, QStringLiteral("2024-03-07"));
    EXPECT_EQ(flatNotes(f, QStringLiteral("2024-03-07")), (QStringList{"March b", "March a"}));
    EXPECT_TRUE(f.view->groupExpanded().value(QStringLiteral("2024-03-07")));
    EXPECT_TRUE(flatNotes(f, QStringLiteral("2024-03-12")).isEmpty());
    QWidget *box = f.view->findChild<QWidget *>(QStringLiteral("flatListDayNotes"));
    ASSERT_NE(box, nullptr);
    QWidget *first = box->findChild<QWidget *>(QStringLiteral("calDayNote"));
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    // "March b" has the latest update, so the first row in the box is note b.
    EXPECT_EQ(f.opened, QStringList{"b"});

    // The tree's day of the same date keeps its own flag, and the reverse.
    f.view->setFlatList(false);
    f.view->rebuild();
    EXPECT_TRUE(flatKeys(f).isEmpty());
    f.tap(QStringLiteral("Y2024"));
    f.tap(QStringLiteral("Y2024-M3"));
    // The flat list uses the bare date as its key and the tree puts a D before it, so opening
    // "2024-03-07" left "D2024-03-07" closed.
    EXPECT_TRUE(f.dayNoteTitles(QStringLiteral("D2024-03-07")).isEmpty());
    // Opened in the tree only, to check below that the flat list's 12 March stays closed.
    f.tap(QStringLiteral("D2024-03-12"));
    f.view->setFlatList(true);
    f.view->rebuild();
    EXPECT_EQ(flatNotes(f, QStringLiteral("2024-03-07")), (QStringList{"March b", "March a"}));
    EXPECT_TRUE(flatNotes(f, QStringLiteral("2024-03-12")).isEmpty());
    tapFlat(f, QStringLiteral("2024-03-07"));
    EXPECT_TRUE(flatNotes(f, QStringLiteral("2024-03-07")).isEmpty());
}

TEST(DateTreeFlatList, PinnedOnlyShowsThePinnedCardAloneOrSaysThereIsNone) {
    struct Case {
        bool withPinned;
        QStringList card;
        bool emptyState;
    };
    // With a pinned note the card stands alone; without one the empty state takes its place. The
    // plain note is present in both cases and must never show.
    const Case cases[] = {{true, {"Pinned"}, false}, {false, {}, true}};
    for (const Case &c : cases) {
        TreeFixture f;
        if (c.withPinned)
            f.add("p", "Pinned", treeMs(2024, 3, 7), treeMs(2024, 3, 7), true);
        f.add("q", "Plain", treeMs(2024, 3, 7), treeMs(2024, 3, 8));
        f.show();
        f.view->setFlatList(true);
        f.state->setPinnedOnly(true);
        f.view->rebuild();
        EXPECT_EQ(pinnedCardTitles(f), c.card) << c.withPinned;
        // No day groups in either case: the filter removes the plain note, and a pinned note is
        // listed only in the card.
        EXPECT_TRUE(flatKeys(f).isEmpty()) << c.withPinned;
        EXPECT_EQ(f.view->findChild<QWidget *>(QStringLiteral("dateTreeNoPinned")) != nullptr, c.emptyState) << c.withPinned;
    }
}
