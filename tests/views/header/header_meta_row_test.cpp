// The note header's metadata row and actions area, driven with real clicks and pointer moves:
// the tag chips and their overflow, the compact tag list, the kind menu, the fold toggle, the
// quick actions and status icons, the backlink badge and the narrow window's sheet.
#include "views/header/header_meta_row.h"
#include "views/header/header_text_field.h"
#include "views/header/note_header_builder.h"
#include "views/header/note_header_state.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <memory>

// Each test builds a real header in a window of its own through open(), which takes a style, a
// window width, a function that adjusts the note values, the pin state and whether the optional
// callbacks exist. Clicks on the header's buttons then run callbacks that count into m_calls, so a
// test checks both what is visible and what was reported. Hovering is simulated by sending enter
// and leave events to single widgets, since much of the row and the actions area depends on where
// the pointer is. Tests that loop over cases call open() again for a new header and reset m_calls
// before they count.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << list.join(QStringLiteral(", ")).toStdString(); }
QT_END_NAMESPACE

namespace zd {
namespace {

using test::waitUntil;

// Records what the header reported. Tests reset it by assigning MetaCalls{} to the same object, so
// the references captured by the callbacks stay valid.
struct MetaCalls {
    int tags = 0;
    // A QPointer turns null when the widget is destroyed, so comparing it after a rebuild gives a
    // failed check and not a dangling pointer.
    QPointer<QWidget> tagsAnchor;
    QList<NoteKind> kinds;
    int metaPinned = 0, pin = 0, hide = 0, lock = 0, reminder = 0, date = 0, backlinks = 0;
};

// The lambdas keep a reference to r, so r must outlive every header that uses these callbacks.
// With all set to false the tags, kind and metadata pin callbacks are still given, and the other
// six stay empty functions, which lets a test see how the header treats an action nobody handles.
NoteHeaderCallbacks metaCallbacks(MetaCalls &r, bool all = true) {
    NoteHeaderCallbacks c;
    c.onTagsClicked = [&r](QWidget *anchor) {
        ++r.tags;
        r.tagsAnchor = anchor;
    };
    c.onNoteKindChanged = [&r](NoteKind k) { r.kinds << k; };
    c.onHeaderMetaPinnedChanged = [&r] { ++r.metaPinned; };
    if (!all)
        return c;
    c.onTogglePin = [&r] { ++r.pin; };
    c.onToggleHidden = [&r] { ++r.hide; };
    c.onToggleLock = [&r] { ++r.lock; };
    c.onSetReminder = [&r] { ++r.reminder; };
    c.onPickDate = [&r] { ++r.date; };
    c.onBacklinkBadgeTap = [&r] { ++r.backlinks; };
    return c;
}

// Makes n distinct names in a fixed order: tagList(3) is taga, tagb, tagc. The suffix stays a
// letter for up to 26 tags.
QStringList tagList(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("tag%1").arg(QChar(u'a' + i));
    return out;
}

class HeaderMetaRowTest : public ::testing::Test {
protected:
    // May be called several times in one test; each call replaces the window and everything in it.
    // Its assertion only returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void open(HeaderStyle style, int windowWidth, std::function<void(NoteHeaderViewModel::Values &)> more = {},
              bool pinned = true, bool allCallbacks = true) {
        // A menu left open by an earlier case is dismissed while the window it was opened from
        // still exists.
        dismissFrostedMenu();
        // The old state is a child of the old window and dies with it on the next line, so the raw
        // pointer is cleared first.
        m_state = nullptr;
        m_window = std::make_unique<QWidget>();
        m_window->resize(windowWidth, 500);
        NoteHeaderViewModel::Values v;
        v.title = QStringLiteral("Title");
        v.headerStyle = style;
        v.baseFontSize = 16;
        v.topMargin = 20;
        v.paperColorHex = QStringLiteral("#FFFFFF");
        // Runs after the defaults, so a test can override any of them as well as add tags, flags
        // or counts.
        if (more)
            more(v);
        m_builder = std::make_shared<NoteHeaderComponentBuilder>(NoteHeaderComponentBuilder::Settings{},
                                                                 metaCallbacks(m_calls, allCallbacks));
        // The window is the parent and owns the state; m_state only points at it. The view model
        // takes v by move, so v must not be read after this.
        m_state = new NoteHeaderComponentState(std::make_shared<NoteHeaderViewModel>(kNoteHeaderNodeId, std::move(v)),
                                               m_builder, m_builder->callbacks(), pinned, m_window.get());
        // The header is 20 px narrower than its window: 780 px in a window of 800, 400 px in one
        // of 420.
        const int w = windowWidth - 20;
        // The height is not known until the header is laid out at this width. It is rounded up, so
        // a fractional height such as 90.2 gives 91 px and the last row is not cut off. The second
        // layout then runs with the final geometry in place.
        const double h = m_state->layoutAt(w);
        m_state->setGeometry(0, 0, w, int(std::ceil(h)));
        m_state->layoutAt(w);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), 5000));
        // The pointer starts away from the header.
        QTest::mouseMove(m_window.get(), QPoint(5, m_window->height() - 5));
        settle();
        // The actions area and the header are each told that the pointer left, whatever the window
        // system delivered while the window appeared. Every case so starts from the state without
        // hover.
        if (HeaderActionsArea *a = m_state->actionsArea())
            leave(a);
        leave(m_state);
    }
    HeaderMetaRow *row() const { return m_state->metaRow(); }
    // Texts of the visible chips in row order. Hidden chips are skipped, so a chip that exists but
    // is folded away does not count as shown.
    QStringList chipTexts() const {
        QStringList out;
        for (HeaderGlyphButton *b : row()->tagChips())
            if (b->isVisible())
                out << b->look().text;
        return out;
    }
    // Moves the pointer onto a widget (the enter events reach every widget under it).
    void hover(QWidget *w) {
        QTest::mouseMove(w, w->rect().center());
        // The enter event is also sent by hand, so the hover does not depend on the platform
        // turning the simulated move into one. It carries the same point in widget, window and
        // screen coordinates.
        QEnterEvent enter(w->rect().center(), w->mapTo(w->window(), w->rect().center()), w->mapToGlobal(w->rect().center()));
        QApplication::sendEvent(w, &enter);
        QApplication::processEvents();
    }
    // Reaches this one widget and not its parents, so a test that hovered both the actions area
    // and the header has to leave both.
    void leave(QWidget *w) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(w, &event);
        QApplication::processEvents();
    }
    // Names of the visible action buttons in the order of buttons(), so comparing two lists checks
    // the order too. Without an actions area the list is empty.
    QStringList actionNames() const {
        QStringList out;
        if (HeaderActionsArea *a = m_state->actionsArea())
            for (HeaderGlyphButton *b : a->buttons())
                if (b->isVisible())
                    out << b->objectName();
        return out;
    }
    // Handles what is queued, leaves 10 ms for short timers, then handles what those queued. Use
    // it after a click that can rebuild the row.
    void settle() {
        QApplication::processEvents();
        QTest::qWait(10);
        QApplication::processEvents();
    }

    // Declared before the window and the builder, so it is destroyed after them; their callbacks
    // refer to it.
    MetaCalls m_calls;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<NoteHeaderComponentBuilder> m_builder;
    NoteHeaderComponentState *m_state = nullptr;
};

TEST_F(HeaderMetaRowTest, TagChipsShowTheFirstTagsAndTheOverflowChipRevealsTheRest) {
    struct Case {
        int tags;
        int width;
        int chips;
        QString overflow; // empty: no overflow chip
        QString overflowTip;
    };
    // At 800 px up to three chips show, at 420 px up to two. Five tags at 800 give taga to tagc
    // and "+2", whose tooltip names tagd and tage. The last two rows sit exactly on the limit,
    // where no overflow chip may appear.
    const Case cases[] = {
        {5, 800, 3, QStringLiteral("+2"), QStringLiteral("tagd, tage")},
        {3, 420, 2, QStringLiteral("+1"), QStringLiteral("tagc")},
        {3, 800, 3, QString(), QString()},
        {2, 420, 2, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tags << " tags at " << c.width);
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, c.width, [&](auto &v) { v.tags = tagList(c.tags); }));
        EXPECT_EQ(chipTexts(), tagList(c.tags).mid(0, c.chips));
        HeaderGlyphButton *overflow = row()->overflowChip();
        if (c.overflow.isEmpty()) {
            // A missing chip and a hidden one are both accepted here.
            EXPECT_TRUE(!overflow || !overflow->isVisible());
            continue;
        }
        ASSERT_TRUE(overflow);
        EXPECT_EQ(overflow->look().text, c.overflow);
        EXPECT_EQ(overflow->toolTip(), c.overflowTip);
        QTest::mouseClick(overflow, Qt::LeftButton);
        settle();
        EXPECT_EQ(chipTexts(), tagList(c.tags)) << "every tag shows after the overflow chip";
        // The chip is fetched again, because the click can have rebuilt the row and the earlier
        // pointer may no longer be valid.
        EXPECT_TRUE(!row()->overflowChip() || !row()->overflowChip()->isVisible());
        // They stay shown through later rebuilds.
        hover(m_state);
        leave(m_state);
        EXPECT_EQ(chipTexts(), tagList(c.tags));
    }
}

TEST_F(HeaderMetaRowTest, AChipOrTheAddTagButtonOpensTheTagEditorAnchoredThere) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, [](auto &v) { v.tags = tagList(2); }));
    // The second chip is clicked, so an anchor that always named the first chip or the whole row
    // would fail.
    HeaderGlyphButton *chip = row()->tagChips().at(1);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(m_calls.tags, 1);
    EXPECT_EQ(m_calls.tagsAnchor.data(), chip);

    m_calls = MetaCalls{};
    // Without tags the row offers the add button, which must name itself as the anchor in the same
    // way.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800));
    HeaderGlyphButton *add = row()->addTagButton();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add Tag"));
    EXPECT_EQ(add->look().glyphSize, 14);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(m_calls.tags, 1);
    EXPECT_EQ(m_calls.tagsAnchor.data(), add);
}

TEST_F(HeaderMetaRowTest, TheNewspaperRowIsCompact) {
    struct Case {
        int tags;
        int shown;
        QString count;
    };
    // The compact form shows at most two tags even at 800 px: three tags give two chips and "+1".
    // With no tags a dash takes the place of the add button.
    const Case cases[] = {{2, 2, QString()}, {3, 2, QStringLiteral("+1")}, {0, 0, QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tags);
        m_calls = MetaCalls{};
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::newspaper, 800, [&](auto &v) { v.tags = tagList(c.tags); }));
        EXPECT_EQ(row()->form(), HeaderMetaRow::Form::compact);
        EXPECT_EQ(int(row()->tagChips().size()), c.shown);
        // Upper case belongs to the drawing only; look().text keeps the tag as it was written.
        for (HeaderGlyphButton *b : row()->tagChips())
            EXPECT_EQ(b->shownText(), b->look().text.toUpper());
        HeaderGlyphButton *count = row()->overflowChip();
        if (c.count.isEmpty()) {
            // Stricter than in the default style: the count must not exist at all, not merely be
            // hidden.
            EXPECT_FALSE(count);
        } else {
            ASSERT_TRUE(count);
            EXPECT_EQ(count->look().text, c.count);
            EXPECT_TRUE(count->toolTip().isEmpty());
        }
        if (c.tags == 0) {
            HeaderGlyphButton *dash = row()->addTagButton();
            ASSERT_TRUE(dash);
            EXPECT_EQ(dash->look().text, QStringLiteral("—"));
            QTest::mouseClick(dash, Qt::LeftButton);
            EXPECT_EQ(m_calls.tags, 0) << "the dash fires nothing";
        } else {
            QTest::mouseClick(row()->tagChips().front(), Qt::LeftButton);
            EXPECT_EQ(m_calls.tags, 1);
        }
    }
}

// Finds a menu row by its exact accessible name, searching the whole window that holds the open
// panel. Returns null when no menu is open or no visible row has that name.
QWidget *metaMenuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(HeaderMetaRowTest, TheKindMenuReportsOnlyAnotherKind) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, [](auto &v) { v.kind = NoteKind::Meeting; }));
    HeaderGlyphButton *kind = row()->kindIcon();
    EXPECT_EQ(kind->toolTip(), QStringLiteral("Meeting"));
    struct Case {
        const char *pick; // none: dismissed
        QList<NoteKind> reported;
    };
    // The note is a Meeting, so picking Meeting again must report nothing, just like dismissing
    // the menu. Only Journal differs from the current kind and is reported, once.
    const Case cases[] = {
        {"Meeting", {}},
        {nullptr, {}},
        {"Journal", {NoteKind::Journal}},
    };
    for (const Case &c : cases) {
        m_calls.kinds.clear();
        QTest::mouseClick(row()->kindIcon(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
        // All six kinds must be listed, the current one included, before any of them is picked.
        for (const char *name : {"Note", "Task", "Project", "Meeting", "Reference", "Journal"})
            EXPECT_TRUE(metaMenuRow(QString::fromLatin1(name))) << name;
        if (c.pick)
            QTest::mouseClick(metaMenuRow(QString::fromLatin1(c.pick)), Qt::LeftButton);
        else
            dismissFrostedMenu();
        ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() == nullptr; }));
        // Events still queued after the menu has closed are handled first, so a late or doubled
        // report would show up in the comparison.
        settle();
        EXPECT_EQ(m_calls.kinds, c.reported) << (c.pick ? c.pick : "dismissed");
    }
}

TEST_F(HeaderMetaRowTest, TheFoldTogglePinsTheRowAndTheMinimalStyleShowsItOnlyOnHover) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, {}, true));
    EXPECT_EQ(row()->foldToggle()->toolTip(), QStringLiteral("Collapse metadata"));
    // The rotation tells the two states apart: 1 while the row is expanded, 0 while it is
    // collapsed.
    EXPECT_EQ(row()->foldToggle()->look().rotation, 1);
    EXPECT_TRUE(row()->kindIcon()->isVisible());
    QTest::mouseClick(row()->foldToggle(), Qt::LeftButton);
    EXPECT_EQ(m_calls.metaPinned, 1);

    // Not pinned: only while the pointer is over the header.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, {}, false));
    EXPECT_EQ(row()->foldToggle()->toolTip(), QStringLiteral("Expand metadata"));
    EXPECT_EQ(row()->foldToggle()->look().rotation, 0);
    EXPECT_TRUE(row()->foldToggle()->isVisible());
    EXPECT_FALSE(row()->kindIcon()->isVisible());
    hover(m_state);
    EXPECT_TRUE(row()->kindIcon()->isVisible());
    leave(m_state);
    EXPECT_FALSE(row()->kindIcon()->isVisible());

    // Minimal: hover-only whatever the pin, the fold toggle fades with the row; a focused field
    // shows it too.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::minimal, 800, {}, true));
    // The window gives its first field the focus; the row waits for the pointer.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    settle();
    EXPECT_FALSE(row()->kindIcon()->isVisible());
    EXPECT_FALSE(row()->foldToggle()->isVisible());
    hover(m_state);
    EXPECT_TRUE(row()->kindIcon()->isVisible());
    EXPECT_TRUE(row()->foldToggle()->isVisible());
    leave(m_state);
    EXPECT_FALSE(row()->kindIcon()->isVisible());
    m_state->titleField()->setFocus();
    // The pointer is already away at this point, so only the focus can have brought the row back.
    ASSERT_TRUE(waitUntil([&] { return row()->kindIcon()->isVisible(); }));
}

TEST_F(HeaderMetaRowTest, QuickActionsOfferWhatIsNotInForceAndStatusIconsUndoIt) {
    struct Case {
        const char *label;
        bool pinned, hasNp, hidden, reminder;
        QStringList quick;  // over the actions area, before the status icons
        QStringList status; // pointer away, row pinned
    };
    const QString date = QStringLiteral("headerDate");
    // A state that is set moves its button from the quick actions to the status icons. In the
    // second case lock and pin are in force, so their quick buttons are missing and
    // headerStatusLock and headerStatusPin follow the remaining quick ones. The date comes first
    // throughout.
    const Case cases[] = {
        {"plain", false, false, false, false,
         {date, "headerQuickLock", "headerQuickPin", "headerQuickHide", "headerQuickReminder"}, {}},
        {"pinned and locked", true, true, false, false,
         {date, "headerQuickHide", "headerQuickReminder", "headerStatusLock", "headerStatusPin"},
         {"headerStatusLock", "headerStatusPin"}},
        {"hidden with reminder", false, false, true, true,
         {date, "headerQuickLock", "headerQuickPin", "headerStatusHidden", "headerStatusReminder"},
         {"headerStatusHidden", "headerStatusReminder"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        m_calls = MetaCalls{};
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, [&](auto &v) {
            v.pinned = c.pinned;
            v.hasNp = c.hasNp;
            v.hidden = c.hidden;
            v.hasReminder = c.reminder;
            v.createdMs = 1767225600000;
        }));
        EXPECT_EQ(actionNames(), c.status);
        // Over the header but not the actions: the date, no quick actions.
        hover(m_state);
        QStringList headerOnly{date};
        headerOnly << c.status;
        EXPECT_EQ(actionNames(), headerOnly);
        // The header itself got no leave event, so it still counts as hovered and the date stays
        // while the quick actions join it.
        hover(m_state->actionsArea());
        EXPECT_EQ(actionNames(), c.quick);
        // Each status icon and quick action fires its callback.
        const QStringList names = actionNames();
        for (const QString &name : names) {
            HeaderGlyphButton *b = m_state->actionsArea()->button(name);
            ASSERT_TRUE(b) << name.toStdString();
            QTest::mouseClick(b, Qt::LeftButton);
            settle();
        }
        // Lock has a quick button or a status icon depending on the case, and both run the same
        // callback. In the plain case this is 1 + 0, in the locked one 0 + 1.
        const int lockButtons = int(names.contains(QStringLiteral("headerQuickLock"))) + int(names.contains(QStringLiteral("headerStatusLock")));
        EXPECT_EQ(m_calls.lock, lockButtons);
        // Exactly one button per action is visible in each case, so clicking all of them once
        // gives one call each, whether it was the quick button or the status icon.
        EXPECT_EQ(m_calls.pin, 1);
        EXPECT_EQ(m_calls.hide, 1);
        EXPECT_EQ(m_calls.reminder, 1);
        EXPECT_EQ(m_calls.date, 1);
        leave(m_state->actionsArea());
        leave(m_state);
        EXPECT_EQ(actionNames(), c.status);
    }
}

TEST_F(HeaderMetaRowTest, StatusIconsWithoutCallbacksStayButTheReminderNeedsItsCallback) {
    // All four states are set but the six optional callbacks are missing. Lock, pin and hidden
    // still show as plain indicators that cannot be pressed, while the reminder icon is left out.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, [](auto &v) {
        v.pinned = true;
        v.hasNp = true;
        v.hidden = true;
        v.hasReminder = true;
        v.createdMs = 1767225600000;
    }, true, false));
    EXPECT_EQ(actionNames(), (QStringList{"headerStatusLock", "headerStatusPin", "headerStatusHidden"}));
    for (const QString &name : actionNames())
        EXPECT_FALSE(m_state->actionsArea()->button(name)->pressable()) << name.toStdString();
    hover(m_state);
    HeaderGlyphButton *dateButton = m_state->actionsArea()->button(QStringLiteral("headerDate"));
    ASSERT_TRUE(dateButton);
    EXPECT_FALSE(dateButton->toolTip().contains(QLatin1Char('\n'))) << "no second line without a date callback";
    // The arrow cursor goes with the missing callback: the date is shown but does not look
    // clickable.
    EXPECT_EQ(dateButton->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HeaderMetaRowTest, TheBacklinkBadgeCountsInTheLanguagesPluralForm) {
    struct Case {
        qint64 count;
        QString tip;
    };
    // Both the noun and the verb change with the count: "1 note references" but "3 notes
    // reference". The badge itself shows only the number.
    const Case cases[] = {{1, QStringLiteral("1 note references this page")}, {3, QStringLiteral("3 notes reference this page")}};
    for (const Case &c : cases) {
        m_calls = MetaCalls{};
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 800, [&](auto &v) { v.backlinkCount = c.count; }));
        EXPECT_FALSE(actionNames().contains(QStringLiteral("headerBacklinkBadge"))) << "hidden while the pointer is away";
        hover(m_state);
        HeaderGlyphButton *badge = m_state->actionsArea()->button(QStringLiteral("headerBacklinkBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->toolTip(), c.tip);
        EXPECT_EQ(badge->look().text, QString::number(c.count));
        QTest::mouseClick(badge, Qt::LeftButton);
        EXPECT_EQ(m_calls.backlinks, 1);
    }
}

TEST_F(HeaderMetaRowTest, ANarrowWindowCollapsesTheActionsIntoASheet) {
    // Nothing to offer: nothing shown.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 420, [](auto &v) { v.backlinkCount = 2; }, true, false));
    EXPECT_TRUE(actionNames().isEmpty());

    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, 420, [](auto &v) {
        v.hasNp = true;
        v.pinned = true;
        v.createdMs = 1767225600000;
        v.backlinkCount = 1;
    }));
    // The note is pinned and hasNp is set, yet no status icon shows beside the More button; at
    // this width they move into the sheet.
    EXPECT_EQ(actionNames(), QStringList{QStringLiteral("headerMore")});
    HeaderGlyphButton *more = m_state->actionsArea()->button(QStringLiteral("headerMore"));
    EXPECT_EQ(more->toolTip(), QStringLiteral("More"));
    EXPECT_EQ(row()->kindIcon()->look().glyphSize, 18);
    QTest::mouseClick(more, Qt::LeftButton);
    QWidget *sheet = nullptr;
    // The sheet is searched by name from the top-level window. It must also be visible, since
    // finding the widget alone does not prove that it opened.
    ASSERT_TRUE(waitUntil([&] {
        sheet = m_window->window()->findChild<QWidget *>(QStringLiteral("headerActionsSheet"));
        return sheet && sheet->isVisible();
    }));
    QStringList rows;
    // Each row is reduced to its name and label: the first line of the text, cut at the first
    // colon. "Created at: ..." becomes "Created at", so the comparison does not depend on how the
    // date is formatted.
    for (HeaderGlyphButton *b : sheet->findChildren<HeaderGlyphButton *>())
        rows << b->objectName() + QStringLiteral("=") + b->look().text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 0, 0);
    // The labels follow the note's state: hasNp gives "Unlock Note", pinned gives "Unpin Note",
    // and a note that is not hidden reads "Visible". The order of the rows is checked as well.
    EXPECT_EQ(rows, (QStringList{"header_sheet_backlinks=1 note references this page", "header_sheet_lock=Unlock Note",
                                 "header_sheet_reminder=Remind me...", "header_sheet_date=Created at",
                                 "header_sheet_pin=Unpin Note", "header_sheet_hidden=Visible"}));
    EXPECT_TRUE(sheet->findChild<HeaderGlyphButton *>("header_sheet_date")->look().text.startsWith("Created at: "));
    EXPECT_TRUE(sheet->findChild<HeaderGlyphButton *>("header_sheet_lock")->look().filled);
    QTest::mouseClick(sheet->findChild<HeaderGlyphButton *>(QStringLiteral("header_sheet_pin")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_calls.pin == 1; }));
    // The sheet may be destroyed or only hidden; both count as closed.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *s = m_window->window()->findChild<QWidget *>(QStringLiteral("headerActionsSheet"));
        return !s || !s->isVisible();
    })) << "the sheet closes before the action";
}

} // namespace
} // namespace zd
