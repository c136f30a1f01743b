// The Vault Center's trash section, driven with clicks over scripted store answers: the rows
// with their dates and tags, loading when the user switches to the section, preview, restore,
// permanent delete and emptying with their confirmations and feedback lines.
#include "maintenance_test_support.h"

#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "views/maintenance/trash_section.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A fixed noon near the end of the year, so that 8 days back (23 December) still falls in the same
// year. It only serves the date functions that take the present time as an argument.
const QDateTime kNow(QDate(2026, 12, 31), QTime(12, 0));

// The installed section takes no clock from these tests, so the rows need times measured from the
// real one. 2 hours gives 7,200,000 ms before now. Keep such values well away from multiples of 24
// hours, or the expected day word could change while a test runs.
qint64 hoursAgo(double hours) { return QDateTime::currentMSecsSinceEpoch() - qint64(hours * 3600 * 1000); }

// Plays the store behind the section. The callbacks work on the fields below, so a test scripts
// the next answer by changing a field between clicks and then checks the rows, the feedback line
// and the recorded calls.
class TrashSectionTest : public MaintenanceCenterFixture {
protected:
    // The callbacks capture the fixture and read its fields when they are called, not when they
    // are installed. None of them awaits anything, so each answers or throws in its first run.
    TrashSectionInputs inputs() {
        TrashSectionInputs in;
        in.onLoadTrash = [this]() -> QCoro::Task<QList<TrashItem>> {
            // Counted before the error check, so a failed load counts as well.
            ++loads;
            if (loadError)
                throw IoError(*loadError);
            // The section gets a copy. A later change of the store reaches the rows only through
            // another load, which is why a changed row count in a test proves a reload.
            QList<TrashItem> answer = store;
            co_return answer;
        };
        in.onPreviewTrashItem = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the error check, so refused calls appear in the list too.
            calls << QStringLiteral("preview ") + id;
            if (previewError)
                throw IoError(*previewError);
            // An empty optional is a valid answer here: there is no text to show, and this is not
            // an error.
            std::optional<QString> answer = previewText;
            co_return answer;
        };
        in.onRestoreTrashItem = [this](QString id) -> QCoro::Task<void> {
            calls << QStringLiteral("restore ") + id;
            // One error field serves restore, delete and empty. It is thrown before the store
            // changes, so a refused change leaves every note in place for the next step of a test.
            if (changeError)
                throw StateError(*changeError);
            store.erase(std::remove_if(store.begin(), store.end(), [&](const TrashItem &i) { return i.id == id; }), store.end());
            co_return;
        };
        in.onDeleteTrashItemForever = [this](QString id) -> QCoro::Task<void> {
            calls << QStringLiteral("delete ") + id;
            if (changeError)
                throw StateError(*changeError);
            store.erase(std::remove_if(store.begin(), store.end(), [&](const TrashItem &i) { return i.id == id; }), store.end());
            co_return;
        };
        in.onEmptyTrash = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("empty");
            if (changeError)
                throw StateError(*changeError);
            store.clear();
            co_return;
        };
        return in;
    }
    // The panel must be open before the section can be installed on it. The event round afterwards
    // lets the first load and the first layout happen; tests that need rows still wait for them.
    // Passing another section name starts the user away from the trash.
    TrashSection *openTrash(const QString &section = QStringLiteral("trash")) {
        MaintenanceCenterInputs frame;
        frame.initialSection = section;
        frame.vaultLabel = QStringLiteral("Notes");
        open(frame);
        TrashSection *trash = TrashSection::install(*panel, inputs());
        QApplication::processEvents();
        return trash;
    }
    // Counts visible rows only. A widget is visible in Qt only when its parents are shown too, so
    // rows on a page the user has left do not count.
    QList<QWidget *> rows() const {
        QList<QWidget *> out;
        for (QWidget *w : panel->findChildren<QWidget *>(QStringLiteral("trashRow")))
            if (w->isVisible())
                out << w;
        return out;
    }
    // Finds the row by the note id it carries as a dynamic property, not by position. Look it up
    // again after a reload instead of keeping the pointer, since the widget may be gone.
    QWidget *row(const QString &id) const {
        for (QWidget *w : rows())
            if (w->property("noteId").toString() == id)
                return w;
        return nullptr;
    }
    QString rowText(const QString &id, const char *part) const {
        QWidget *r = row(id);
        auto *l = r ? r->findChild<QLabel *>(QLatin1String(part)) : nullptr;
        return l ? l->text() : QStringLiteral("<none>");
    }
    void clickIn(const QString &id, const char *button) {
        QWidget *r = row(id);
        // A fatal assertion leaves only this helper, not the test that called it. A caller that
        // must stop has to wrap the call or check what follows.
        ASSERT_TRUE(r) << id.toStdString();
        click(r->findChild<QWidget *>(QLatin1String(button)));
    }
    // The dialog may appear some time after the click, so this polls for up to 5 seconds. The
    // result of the wait is not passed on; callers check the pointer for null.
    QWidget *shownDialog(const QString &name) const {
        QWidget *w = nullptr;
        waitUntil([&] { return (w = host->findChild<QWidget *>(name)) && w->isVisible(); }, 5s);
        return w;
    }
    std::optional<InlineFeedback> feedback() const { return panel->state().trashFeedback; }

    // The two notes cover both sides of each row text: one has a title, two tags and an age under
    // a day; the other has no title, no tags and an age of 25 hours, which is one whole day.
    QList<TrashItem> store{{QStringLiteral("a"), QStringLiteral("Groceries"), hoursAgo(2), {QStringLiteral("home"), QStringLiteral("food")}},
                           {QStringLiteral("b"), QString(), hoursAgo(25), {}}};
    // While one of these three is empty, its operation succeeds. A set text is thrown as the
    // error's message and stays in force until the test resets it.
    std::optional<QString> loadError;
    std::optional<QString> previewError;
    std::optional<QString> changeError;
    std::optional<QString> previewText = QStringLiteral("# Groceries\n\n- milk");
    int loads = 0;
    QStringList calls;
};

TEST(TrashSectionDates, WholeDaysCountFromNowNotFromTheCalendar) {
    struct Case {
        double hours;
        const char *text;
    };
    // The cases sit on both sides of the limits. 23 hours before noon is 13:00 on the day before,
    // yet still "Today"; 47.5 hours before is two calendar days back, yet 47.5 / 24 gives one
    // whole day, "Yesterday". 48 hours makes two days, and 167 hours is still six.
    for (const Case &c : {Case{0, "Today"}, Case{23, "Today"}, Case{25, "Yesterday"}, Case{47.5, "Yesterday"},
                          Case{48, "2 days ago"}, Case{6 * 24 + 23, "6 days ago"}})
        EXPECT_EQ(trash_section::formatDate(kNow.addMSecs(-qint64(c.hours * 3600 * 1000)), kNow).toStdString(), c.text)
            << c.hours << " hours";
    // From a week on, the short date: month and day in this year, the full date before.
    EXPECT_EQ(trash_section::formatDate(kNow.addDays(-8), kNow), smartDateText(kNow.addDays(-8), kNow));
    // The same day and month in two years must give different texts, or a note from last year
    // would look like one from this year.
    EXPECT_NE(trash_section::formatDate(QDateTime(QDate(2025, 3, 1), QTime(9, 0)), kNow),
              trash_section::formatDate(QDateTime(QDate(2026, 3, 1), QTime(9, 0)), kNow));
}

TEST_F(TrashSectionTest, OpeningOnTheTrashListsItsNotesWithTitlesDatesAndTags) {
    TrashSection *trash = openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // Opening directly on the trash must load once, not once for the installation and again for
    // the selected section.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(trash->items().size(), 2);
    EXPECT_EQ(rowText(QStringLiteral("a"), "trashRowTitle"), QStringLiteral("Groceries"));
    EXPECT_EQ(rowText(QStringLiteral("a"), "trashRowSubtitle"), QStringLiteral("Today · home, food"));
    EXPECT_EQ(rowText(QStringLiteral("b"), "trashRowTitle"), QStringLiteral("(Untitled)"));
    EXPECT_EQ(rowText(QStringLiteral("b"), "trashRowSubtitle"), QStringLiteral("Yesterday · No tags"));
    // With notes in the list the button for emptying is there; the test of an empty list checks
    // that it is absent.
    ASSERT_TRUE(find(QStringLiteral("trashEmpty")));
    EXPECT_EQ(find<QToolButton>(QStringLiteral("trashRefresh"))->toolTip(), QStringLiteral("Refresh List"));
    // The delete button is faint until the pointer is over it.
    auto *remove = row(QStringLiteral("a"))->findChild<QToolButton *>(QStringLiteral("trashRowDelete"));
    ASSERT_TRUE(remove);
    const QString rest = remove->styleSheet();
    // The event is sent straight to the button, so the test needs no real pointer movement.
    // Comparing the style text before and after shows that hovering changes the look without
    // fixing any colour.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), remove->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(remove, &enter);
    EXPECT_NE(remove->styleSheet(), rest);
}

TEST_F(TrashSectionTest, SwitchingToTheSectionLoadsOnlyWhileTheListIsEmpty) {
    // Cleared before opening, so the first load finds nothing and the list stays in the state in
    // which a switch to the section loads.
    store.clear();
    openTrash(QStringLiteral("security"));
    EXPECT_EQ(loads, 0) << "nothing loads before the user goes to the trash";
    panel->state().selectSection(VaultSection::trash, false);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("trashIsEmpty")) != nullptr; }));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(text(QStringLiteral("trashIsEmptyText")), QStringLiteral("Trash is empty"));
    EXPECT_FALSE(find(QStringLiteral("trashEmpty"))) << "Empty Trash is offered for an empty list";
    // Notes trashed meanwhile come with the refresh button, and stay when the user leaves.
    store = {{QStringLiteral("c"), QStringLiteral("Later"), hoursAgo(1), {}}};
    // The list is already on screen, so no switch happens here; only the button can bring the new
    // note. This is the second load.
    click(QStringLiteral("trashRefresh"));
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    panel->state().selectSection(VaultSection::data, false);
    panel->state().selectSection(VaultSection::trash, false);
    // Gives a load wrongly started by the switch back time to run, so that the count below would
    // show it.
    QApplication::processEvents();
    EXPECT_EQ(loads, 2) << "a list with items does not reload on a switch";
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
}

TEST_F(TrashSectionTest, ALoadFailureKeepsTheListAndTellsWhy) {
    openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // Set only after the first load has filled the list, so just the refresh fails and there are
    // rows to keep.
    loadError = QStringLiteral("index unreadable");
    click(QStringLiteral("trashRefresh"));
    ASSERT_TRUE(waitUntil([&] { return feedback().has_value(); }));
    EXPECT_EQ(*feedback(), (InlineFeedback{true, QStringLiteral("Failed to load: index unreadable")}));
    // The failed answer must not be taken for an empty trash: both rows remain beside the error
    // line.
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(TrashSectionTest, PreviewShowsTheStoredTextOrSaysItCannot) {
    openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    clickIn(QStringLiteral("a"), "trashRowPreview");
    QWidget *dialog = shownDialog(QStringLiteral("trashPreview"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("trashPreviewTitle"))->text(), QStringLiteral("Groceries"));
    auto *body = dialog->findChild<QPlainTextEdit *>(QStringLiteral("trashPreviewText"));
    EXPECT_EQ(body->toPlainText(), *previewText) << "the text is shown as stored";
    EXPECT_TRUE(body->isReadOnly());
    click(dialog->findChild<QWidget *>(QStringLiteral("trashPreviewClose")));
    // Waits until the dialog is gone from the host and not merely hidden, so the later previews
    // cannot find this one.
    ASSERT_TRUE(waitUntil([&] { return !host->findChild<QWidget *>(QStringLiteral("trashPreview")); }));
    EXPECT_FALSE(feedback());
    // A cancelled note password prompt: a notice, not an error.
    previewText.reset();
    clickIn(QStringLiteral("b"), "trashRowPreview");
    ASSERT_TRUE(waitUntil([&] { return feedback().has_value(); }));
    EXPECT_EQ(*feedback(), (InlineFeedback{false, QStringLiteral("Canceled or not unlocked, cannot preview")}));
    previewError = QStringLiteral("bad tag");
    clickIn(QStringLiteral("b"), "trashRowPreview");
    // The notice from the cancelled preview is still set, so waiting for just any feedback would
    // pass at once. The wait has to ask for an error.
    ASSERT_TRUE(waitUntil([&] { return feedback() && feedback()->isError; }));
    EXPECT_EQ(feedback()->message, QStringLiteral("Preview failed: bad tag"));
    EXPECT_EQ(calls, (QStringList{"preview a", "preview b", "preview b"}));
}

TEST_F(TrashSectionTest, RestoreNeedsNoConfirmationAndReloads) {
    openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    clickIn(QStringLiteral("a"), "trashRowRestore");
    // The store drops the note at once, but the row goes only when the reload brings a new copy.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(*feedback(), (InlineFeedback{false, QStringLiteral("Restored")}));
    EXPECT_EQ(loads, 2);
    // The store's refusal, after its prefix; then a reload that fails replaces "Restored".
    changeError = QStringLiteral("Vault not unlocked: modifications prohibited");
    clickIn(QStringLiteral("b"), "trashRowRestore");
    // "Restored" from the first step still stands, hence the wait for the error flag.
    ASSERT_TRUE(waitUntil([&] { return feedback() && feedback()->isError; }));
    EXPECT_EQ(feedback()->message, QStringLiteral("Restore failed: Vault not unlocked: modifications prohibited"));
    changeError.reset();
    // Now the restore itself succeeds and only the reload after it fails. The earlier refusal is
    // also an error, so the wait below looks for the start of the message and not for the flag.
    loadError = QStringLiteral("disk gone");
    clickIn(QStringLiteral("b"), "trashRowRestore");
    ASSERT_TRUE(waitUntil([&] { return feedback() && feedback()->message.startsWith(u"Failed to load"); }));
    EXPECT_EQ(feedback()->message, QStringLiteral("Failed to load: disk gone"));
}

// Each confirmation: Cancel or a tap outside changes nothing and says nothing; the danger
// action deletes, says so and reloads.
TEST_F(TrashSectionTest, DeletingAndEmptyingAskFirst) {
    openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // Opens a confirmation and answers it. An empty button name means the button for the whole
    // trash, otherwise the one in row "a". The answer is a suffix to the dialog's name:
    // "trashDeleteConfirm" and "No" give "trashDeleteConfirmNo". The word "outside" clicks beside
    // the dialog instead.
    const auto ask = [&](const char *button, const QString &dialogName, const char *answer) {
        if (*button)
            clickIn(QStringLiteral("a"), button);
        else
            click(QStringLiteral("trashEmpty"));
        QWidget *dialog = shownDialog(dialogName);
        ASSERT_TRUE(dialog) << dialogName.toStdString();
        // The click goes to the route that holds the dialog, near its top left corner, where the
        // dialog itself does not reach.
        if (QString::fromLatin1(answer) == u"outside")
            QTest::mouseClick(DialogRoute::of(dialog), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        else
            click(dialog->findChild<QWidget *>(dialogName + QString::fromLatin1(answer)));
        ASSERT_TRUE(waitUntil([&] { return !host->findChild<QWidget *>(dialogName); }));
        // Lets a call that the answer wrongly started reach the record before the test checks it.
        QApplication::processEvents();
    };
    // Assertions in the lambda end only the lambda; this wrapper makes them end the test.
    ASSERT_NO_FATAL_FAILURE(ask("trashRowDelete", QStringLiteral("trashDeleteConfirm"), "No"));
    ASSERT_NO_FATAL_FAILURE(ask("trashRowDelete", QStringLiteral("trashDeleteConfirm"), "outside"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(feedback());
    // The third time the dialog is opened by hand, because its title is checked before the answer
    // is given.
    auto *dialogText = [&] {
        clickIn(QStringLiteral("a"), "trashRowDelete");
        return shownDialog(QStringLiteral("trashDeleteConfirm"));
    }();
    ASSERT_TRUE(dialogText);
    EXPECT_EQ(dialogText->findChild<QLabel *>(QStringLiteral("trashDeleteConfirmTitle"))->text(), QStringLiteral("Permanent Delete"));
    click(dialogText->findChild<QWidget *>(QStringLiteral("trashDeleteConfirmYes")));
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(calls, QStringList{"delete a"});
    EXPECT_EQ(*feedback(), (InlineFeedback{false, QStringLiteral("Deleted permanently")}));

    ASSERT_NO_FATAL_FAILURE(ask("", QStringLiteral("trashEmptyConfirm"), "No"));
    EXPECT_EQ(calls, QStringList{"delete a"});
    changeError = QStringLiteral("read-only file system");
    // The refusal leaves note "b" in the store, so the trash can still be emptied in the next
    // step.
    ASSERT_NO_FATAL_FAILURE(ask("", QStringLiteral("trashEmptyConfirm"), "Yes"));
    ASSERT_TRUE(waitUntil([&] { return feedback() && feedback()->isError; }));
    EXPECT_EQ(feedback()->message, QStringLiteral("Failed to empty trash: read-only file system"));
    changeError.reset();
    ASSERT_NO_FATAL_FAILURE(ask("", QStringLiteral("trashEmptyConfirm"), "Yes"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("trashIsEmpty")) != nullptr; }));
    EXPECT_EQ(*feedback(), (InlineFeedback{false, QStringLiteral("Trash emptied")}));
    // The refused attempt and the successful one are both recorded; the cancelled one is not.
    EXPECT_EQ(calls, (QStringList{"delete a", "empty", "empty"}));
}

TEST_F(TrashSectionTest, GermanAndChineseTexts) {
    setLanguage(QStringLiteral("de"));
    openTrash();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(rowText(QStringLiteral("b"), "trashRowSubtitle"), QStringLiteral("Gestern · Keine Tags"));
    // Unlike the row above, which depends on the real clock, this calls the function with a fixed
    // time and gives the same text on every run.
    EXPECT_EQ(trash_section::formatDate(kNow.addDays(-3), kNow), QStringLiteral("vor 3 Tagen"));
    setLanguage(QStringLiteral("zh"));
    EXPECT_EQ(trash_section::formatDate(kNow.addDays(-3), kNow), QStringLiteral("3天前"));
    // A note trashed exactly now has an age of zero days and no tags, so both fallback words
    // appear.
    EXPECT_EQ(trash_section::subtitle(TrashItem{QStringLiteral("x"), QString(), kNow.toMSecsSinceEpoch(), {}}, kNow),
              QStringLiteral("今天 · 无标签"));
    setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(S::current().trash_delete(), QStringLiteral("Supprimer"));
    // French has its own word for deleting, but this text comes out in English: a language without
    // a translation for it falls back.
    EXPECT_EQ(S::current().trash_restore(), QStringLiteral("Restore"));
}

} // namespace

namespace {

// A long trash: rows are made for what the scroll area shows, in their places, and the list
// is as tall as all of its rows, so scrolling reaches every note.
TEST_F(TrashSectionTest, ALongTrashMakesTheRowsItShowsAndScrollsToEveryNote) {
    constexpr int kLong = 2'000;
    // The loop below writes each note's index into its id, "n0" to "n1999". The place checks read
    // it back from there.
    store.clear();
    for (int i = 0; i < kLong; ++i)
        store.append({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), hoursAgo(2), {}});
    TrashSection *trash = openTrash();
    ASSERT_TRUE(waitUntil([&] { return !rows().isEmpty(); }));
    EXPECT_EQ(trash->items().size(), kLong);
    auto *scroll = find<QScrollArea>(QStringLiteral("mcContentScroll"));
    ASSERT_TRUE(scroll);
    QWidget *column = find(QStringLiteral("trashRows"));
    ASSERT_TRUE(column);
    // Takes hidden rows as well, unlike rows(), because the limit is on the widgets that exist and
    // not on those in view.
    const auto made = [&] { return column->findChildren<QWidget *>(QStringLiteral("trashRow")); };
    EXPECT_LT(made().size(), 60) << "rows far below the fold are not made";

    // Every made row sits at its index's place, all rows one height apart.
    const auto checkPlaces = [&] {
        const QList<QWidget *> rowsMade = made();
        ASSERT_FALSE(rowsMade.isEmpty());
        // The step is one row's height and the gap of 4 pixels. With rows 40 pixels high, note
        // "n10" would have to start at 10 * 44 = 440.
        const int step = rowsMade.first()->height() + 4;
        for (QWidget *row : rowsMade) {
            // Drops the leading "n", so "n600" gives index 600.
            const int index = row->property("noteId").toString().mid(1).toInt();
            EXPECT_EQ(row->y(), index * step) << row->property("noteId").toString().toStdString();
            EXPECT_EQ(row->width(), column->width());
        }
        // No gap follows the last row. With rows 40 pixels high the column would be 2000 * 44 - 4
        // = 87,996 pixels, whether or not the rows in between exist.
        EXPECT_EQ(column->height(), kLong * step - 4);
    };
    checkPlaces();
    EXPECT_EQ(rowText(QStringLiteral("n0"), "trashRowTitle"), QStringLiteral("Note 0"));

    // Dragged to the end and to the middle: the notes there are shown and work.
    for (const double at : {1.0, 0.5}) {
        SCOPED_TRACE(at);
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(int(bar->maximum() * at));
        QApplication::processEvents();
        // The part of the column that the scroll area leaves uncovered, in the column's own
        // coordinates, so it can be compared with the rows' geometry.
        const QRect seen = column->visibleRegion().boundingRect();
        ASSERT_FALSE(seen.isEmpty());
        int shown = 0;
        for (QWidget *row : rows())
            if (seen.intersects(row->geometry())) {
                ++shown;
                const QString id = row->property("noteId").toString();
                EXPECT_EQ(rowText(id, "trashRowTitle"), QStringLiteral("Note ") + id.mid(1));
            }
        EXPECT_GE(shown, 5) << "the visible part of the list is filled with rows";
        checkPlaces();
    }
    // The last row was made at the end of the list and is kept after the jump to the middle, near
    // index 1000. Index 600 was never in view, so it has no row.
    EXPECT_TRUE(row(QStringLiteral("n1999")));
    EXPECT_FALSE(row(QStringLiteral("n600"))) << "rows scrolled past are not all made";
    clickIn(QStringLiteral("n1999"), "trashRowRestore");
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("restore n1999")); }));
}

} // namespace
