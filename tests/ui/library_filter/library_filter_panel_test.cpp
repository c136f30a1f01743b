/*
 * Drives the filter panel with mouse clicks in a real window and reads the outcome from the
 * library behind it. Each test gets a fresh host, library, window and panel; a library rebuild
 * calls the panel's refresh(), so a click travels from chip to library and back to the chips.
 * Widgets are looked up by object name among the window's descendants, and checks that depend on a
 * later rebuild or on a picker wait for the event loop. The last test compares the chips' result
 * with a filter written out by hand.
 */
#include "filter_fixture.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

class FilterPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table has to be in place before the panel is built, since the panel's texts are
        // compared in English.
        auto *scope = new LocalizationScope(&l10nRoot);
        scope->load(QLocale(QLocale::English));
        S::init(&l10nRoot);
        window.resize(700, 800);
        panel = new LibraryFilterPanel(host, &window);
        panel->setGeometry(0, 0, 380, 780);
        // libraryRebuild() calls this after each change, which keeps the panel in step with the
        // library. It is set once the panel exists, because it uses the panel pointer.
        host.library.afterRebuild = [this] { panel->refresh(); };
        window.show();
    }
    void TearDown() override { S::resetForTesting(); }

    // Waits for a visible T of that name, skipping hidden ones. On timeout it records a failure
    // and returns null, so callers check the pointer before using it. A label needs its type
    // given, as the default matches push buttons only.
    template <typename T = QPushButton>
    T *find(const QString &name) {
        T *found = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            for (T *w : window.findChildren<T *>(name)) {
                if (w->isVisible()) {
                    found = w;
                    return true;
                }
            }
            return false;
        })) << name.toStdString();
        return found;
    }
    // Answers for this moment without waiting; callers wrap it in waitUntil() where the change
    // comes later.
    bool shown(const QString &name) {
        for (QWidget *w : window.findChildren<QWidget *>(name))
            if (w->isVisible())
                return true;
        return false;
    }
    void click(const QString &name) {
        QWidget *w = find<QWidget>(name);
        // A fatal assertion here leaves click() only; the test itself goes on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Runs the event loop for 30 ms so that work the click put off can happen before the next
    // check.
    void settle() { QTest::qWait(30); }

    QObject l10nRoot;
    // Declared before window, so the window and the panel inside it are destroyed first, while the
    // host they were given still exists.
    test::FilterHost host;
    QWidget window;
    LibraryFilterPanel *panel = nullptr;
};

TEST_F(FilterPanelTest, TheStatusCardFollowsTheTaskKindAndItsChipsToggle) {
    EXPECT_FALSE(shown(QStringLiteral("filterActiveHeader")));
    EXPECT_FALSE(shown(QStringLiteral("filterStatusCard")));
    click(QStringLiteral("filterKind_task"));
    EXPECT_EQ(host.library.kindFilter(), NoteKind::Task);
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("filterStatusCard")); }));
    auto *badge = find<QLabel>(QStringLiteral("filterActiveBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("1 active"));

    click(QStringLiteral("filterStatusPending"));
    EXPECT_EQ(host.library.taskStatusFilter(), QStringLiteral("pending"));
    click(QStringLiteral("filterPriorityHigh"));
    EXPECT_EQ(host.library.taskPriorityFilter(), QStringLiteral("high"));
    click(QStringLiteral("filterPriorityAll"));
    EXPECT_FALSE(host.library.taskPriorityFilter());
    EXPECT_EQ(host.library.taskStatusFilter(), QStringLiteral("pending")); // the status row stays
    // "All Types" with a status still set keeps the Status card.
    click(QStringLiteral("filterAllTypes"));
    EXPECT_FALSE(host.library.kindFilter());
    EXPECT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("filterStatusCard")); }));
    // A second click on the chosen chip clears it; with no filter left, both the card and the
    // header go.
    click(QStringLiteral("filterStatusPending"));
    EXPECT_FALSE(host.library.taskStatusFilter());
    EXPECT_TRUE(test::waitUntil([&] { return !shown(QStringLiteral("filterStatusCard")); }));
    EXPECT_TRUE(test::waitUntil([&] { return !shown(QStringLiteral("filterActiveHeader")); }));
}

TEST_F(FilterPanelTest, AdvancedChipsAndClear) {
    click(QStringLiteral("filterLocked"));
    EXPECT_EQ(host.library.lockedFilter(), std::optional<bool>(true));
    click(QStringLiteral("filterLocked"));
    EXPECT_EQ(host.library.lockedFilter(), std::nullopt); // never false from here
    click(QStringLiteral("filterPinnedOnly"));
    click(QStringLiteral("filterThisMonth"));
    EXPECT_TRUE(host.library.pinnedOnly());
    ASSERT_TRUE(host.library.timeRange());
    // The host's clock says 17 December 2026, so the month ends on the 31st at its last
    // millisecond.
    EXPECT_EQ(host.library.timeRange()->end, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
    auto *badge = find<QLabel>(QStringLiteral("filterActiveBadge"));
    ASSERT_NE(badge, nullptr);
    // Pinned and the month count one each; Locked was switched off again.
    EXPECT_EQ(badge->text(), QStringLiteral("2 active"));
    click(QStringLiteral("filterClear"));
    EXPECT_FALSE(host.library.pinnedOnly());
    EXPECT_FALSE(host.library.timeRange());
}

TEST_F(FilterPanelTest, APickedDayNarrowsToThatDayAndShowsItTwice) {
    click(QStringLiteral("filterSelectDay"));
    auto *calendar = find<QCalendarWidget>(QStringLiteral("filterDayCalendar"));
    ASSERT_NE(calendar, nullptr);
    calendar->setSelectedDate(QDate(2026, 3, 5));
    click(QStringLiteral("filterPickApply"));
    ASSERT_TRUE(test::waitUntil([&] { return host.library.timeRange().has_value(); }));
    EXPECT_EQ(host.library.timeRange()->start, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    EXPECT_EQ(host.library.timeRange()->end, QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59, 999)));
    auto *current = find(QStringLiteral("filterCurrentRange"));
    ASSERT_NE(current, nullptr);
    // The text is start and end around a dash. One day starts and ends on the same date, so both
    // halves read alike although the times differ.
    const QStringList halves = current->text().split(QStringLiteral(" — "));
    ASSERT_EQ(halves.size(), 2);
    EXPECT_EQ(halves[0], halves[1]);
    // Dismissing the picker changes nothing.
    click(QStringLiteral("filterSelectDay"));
    click(QStringLiteral("filterPickCancel"));
    EXPECT_EQ(host.library.timeRange()->start, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
}

TEST_F(FilterPanelTest, TagChipsAndTheSheetOfTheOthers) {
    host.tags = {"work", "home", "travel", "ideas", "books", "music", "garden"};
    // garden has no count and so ranks last of seven; six tags get chips and it alone is left for
    // the sheet, hence the (1).
    host.usage = {{"work", 7}, {"home", 6}, {"travel", 5}, {"ideas", 4}, {"books", 3}, {"music", 2}};
    panel->rebuildNow();
    EXPECT_TRUE(shown(QStringLiteral("filterTag_work")));
    EXPECT_FALSE(shown(QStringLiteral("filterTag_garden")));
    auto *more = find(QStringLiteral("filterMoreTags"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->text().endsWith(QStringLiteral("(1)")));
    EXPECT_EQ(more->toolTip(), QStringLiteral("More tags (1)"));

    click(QStringLiteral("filterTag_work"));
    EXPECT_EQ(host.library.tagFilters(), QSet<QString>{"work"});

    // The sheet lists the tag without a chip; Apply writes the whole working copy back.
    click(QStringLiteral("filterMoreTags"));
    ASSERT_NE(find<QWidget>(QStringLiteral("filterSheetTag_garden")), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("filterSheetTag_work")));
    click(QStringLiteral("filterSheetTag_garden"));
    click(QStringLiteral("filterSheetApply"));
    ASSERT_TRUE(test::waitUntil([&] { return host.library.tagFilters().contains(QStringLiteral("garden")); }));
    // work is not listed in the sheet, yet it must survive Apply together with the new tag.
    EXPECT_EQ(host.library.tagFilters(), (QSet<QString>{"work", "garden"}));

    // Clear Selection then Apply clears every tag filter, the chips' too; Close keeps them.
    click(QStringLiteral("filterMoreTags"));
    click(QStringLiteral("filterSheetClose"));
    EXPECT_TRUE(test::waitUntil([&] { return !shown(QStringLiteral("filterAllTagsSheet")); }));
    EXPECT_EQ(host.library.tagFilters().size(), 2);
    click(QStringLiteral("filterMoreTags"));
    click(QStringLiteral("filterSheetClearSelection"));
    click(QStringLiteral("filterSheetApply"));
    EXPECT_TRUE(test::waitUntil([&] { return host.library.tagFilters().isEmpty(); }));
}

TEST_F(FilterPanelTest, NoTagsSaysSoAndSixTagsHaveNoMoreChip) {
    EXPECT_TRUE(shown(QStringLiteral("filterNoTags")));
    // Six tags all fit as chips, so nothing is left over, even with no usage known.
    host.tags = {"a", "b", "c", "d", "e", "f"};
    panel->rebuildNow();
    EXPECT_TRUE(shown(QStringLiteral("filterTag_f")));
    EXPECT_FALSE(shown(QStringLiteral("filterMoreTags")));
}

// What the panel's chips choose narrows the library exactly as a plain test of the same
// fields over the same notes does.
TEST_F(FilterPanelTest, TheChipsNarrowTheLibraryAsAPlainFilterDoes) {
    NoteList notes;
    const QDateTime base(QDate(2026, 12, 1), QTime(9, 0));
    for (int i = 0; i < 60; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("n%1").arg(i));
        // i % 6 gives ten notes of each kind. The status changes every six notes, so the ten tasks
        // run through pending, completed and in_progress, and four are pending: those of groups 0,
        // 3, 6 and 9.
        meta->kind = static_cast<NoteKind>(i % 6);
        if (meta->kind == NoteKind::Task)
            meta->taskStatus = QString::fromLatin1((i / 6) % 3 == 0 ? "pending" : (i / 6) % 3 == 1 ? "completed" : "in_progress");
        // Offsets run from -15 to 29 days, so the dates span 16 November to 30 December and the
        // month has notes to leave out: i = 0 lands on 16 November, i = 3 on 7 December (21 - 15 =
        // 6).
        meta->createdMs = base.addDays((i * 7) % 45 - 15).toMSecsSinceEpoch();
        meta->updatedMs = meta->createdMs;
        meta->pinned = i % 5 == 0;
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/n%1.md.enc").arg(i), meta, QString());
    }
    host.library.setNotes(notes);
    click(QStringLiteral("filterKind_task"));
    click(QStringLiteral("filterStatusPending"));
    click(QStringLiteral("filterThisMonth"));
    const NoteList shownNotes = host.library.applyViewFilters(host.library.filtered(), true);

    const QDateTime first(QDate(2026, 12, 1), QTime(0, 0)), last(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    QStringList plain;
    for (const auto &n : notes) {
        const NoteMeta &m = n->meta();
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(*m.createdMs);
        if (m.kind == NoteKind::Task && m.taskStatus.value_or(QString()) == QStringLiteral("pending") && created >= first &&
            created <= last)
            plain << n->file();
    }
    QStringList got;
    for (const auto &n : shownNotes)
        got << n->file();
    // Two empty lists would be equal too, so the comparison needs at least one match.
    EXPECT_FALSE(plain.isEmpty());
    // Compares the order as well, so filtering has to keep the notes in the order they were set.
    EXPECT_EQ(got, plain);
}

} // namespace
} // namespace zd
