// The classic layout's editor header strip, driven with real clicks and keys: the width gate,
// the title label and field, the backlink counter, the tag chips, the pin on hover and the
// entries of the "More Actions" menu with and without the pane's callbacks.
#include "views/header/editor_header.h"
#include "views/header/header_meta_row.h"

#include "models/note/note_entry.h"
#include "utils/date_display.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace zd {
namespace {

using test::waitUntil;

// Records what the header reports back. The counts add up over all the headers a test shows, so
// the totals checked after a loop cover every case in it; the lists also keep the argument of each
// call in order.
struct EhCalls {
    int startEdit = 0, pin = 0, lock = 0, print = 0, reminder = 0, date = 0, tags = 0, backlinks = 0;
    QList<bool> commits;
    QList<bool> previews;
};

// A test takes inputs(), changes the fields it is about and passes them to show(), which builds a
// fresh header. State changes are tested by showing a new header with other inputs, because the
// callbacks only record and never feed a new value back.
class EditorHeaderTest : public ::testing::Test {
protected:
    // Builds a new note on each call, so a test can change its metadata without affecting another
    // header. With all set to false it leaves out four callbacks, as the child window cases need.
    EditorHeaderInputs inputs(bool all = true) {
        EditorHeaderInputs in;
        in.note = std::make_shared<NoteEntry>(QStringLiteral("/vault/n.md.enc"), std::make_shared<NoteMeta>(), QStringLiteral("T"));
        in.title = QStringLiteral("T");
        in.onStartTitleEdit = [this] { ++m_calls.startEdit; };
        in.onCommitTitle = [this](bool focus) { m_calls.commits << focus; };
        in.onPrint = [this] { ++m_calls.print; };
        in.onEditTags = [this](QWidget *) { ++m_calls.tags; };
        in.onSetPreview = [this](bool on) { m_calls.previews << on; };
        in.onOpenBacklinks = [this] { ++m_calls.backlinks; };
        // These stay empty otherwise, and the header is expected to drop or disable what depends
        // on them. Print, tags, preview and backlinks are set either way.
        if (all) {
            in.onPickDate = [this] { ++m_calls.date; };
            in.onTogglePin = [this] { ++m_calls.pin; };
            in.onToggleLock = [this] { ++m_calls.lock; };
            in.onReminder = [this] { ++m_calls.reminder; };
        }
        return in;
    }
    // Replaces the window and with it the previous header, so pointers to parts of an earlier
    // header must not be used after this call.
    void show(EditorHeaderInputs in, int width = 800) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, 200);
        m_header = new EditorHeader(std::move(in), m_window.get());
        // The window has no layout, so the strip gets its width here; it is the same as the
        // window's, which the width gate test relies on.
        m_header->setGeometry(0, 0, width, 40);
        m_window->show();
        // A failed ASSERT returns from show() only and the calling test goes on. m_header is
        // already set by then.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), 5000));
        QApplication::processEvents();
    }
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, and replaced on each show().
    EditorHeader *m_header = nullptr;
    EhCalls m_calls;
};

TEST_F(EditorHeaderTest, AWindowOf500PixelsShowsNothingAndOf501ShowsTheStrip) {
    struct Case {
        int width;
        bool shown;
    };
    for (const Case c : {Case{500, false}, Case{501, true}}) {
        show(inputs(), c.width);
        // isVisibleTo also takes hidden parents up to the window into account, so the check holds
        // whether the label itself or the strip around it is hidden.
        EXPECT_EQ(m_header->titleLabel()->isVisibleTo(m_window.get()), c.shown) << c.width;
    }
}

TEST_F(EditorHeaderTest, TheTitleLabelShowsTheTrimmedTitleAndATapStartsTheEdit) {
    struct Case {
        QString title;
        QString shown;
        QString tip;
    };
    // A null title and one of blanks both fall back to the placeholder and the edit hint; only a
    // title with text left after trimming appears in the tooltip.
    const Case cases[] = {
        {QString(), QStringLiteral("Untitled Note"), QStringLiteral("Click to edit")},
        {QStringLiteral("   "), QStringLiteral("Untitled Note"), QStringLiteral("Click to edit")},
        {QStringLiteral("  Hello world  "), QStringLiteral("Hello world"), QStringLiteral("View title: Hello world")},
    };
    for (const Case &c : cases) {
        EditorHeaderInputs in = inputs();
        in.title = c.title;
        show(std::move(in));
        EXPECT_EQ(m_header->titleLabel()->text(), c.shown);
        EXPECT_EQ(m_header->titleLabel()->toolTip(), c.tip);
    }
    // This clicks the header of the last case, the only one still alive.
    QTest::mouseClick(m_header->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(m_calls.startEdit, 1);

    // Editing: Enter commits and hands the keyboard to the editor.
    EditorHeaderInputs editing = inputs();
    editing.isEditingTitle = true;
    show(std::move(editing));
    ASSERT_TRUE(m_header->titleField());
    // The field gets the keyboard through the event loop, so a key sent at once could arrive too
    // early.
    ASSERT_TRUE(waitUntil([&] { return m_header->titleField()->hasFocus(); }));
    QTest::keyClick(m_header->titleField(), Qt::Key_Return);
    // Comparing the whole list also rules out a second commit, for instance one caused by the
    // field losing focus.
    EXPECT_EQ(m_calls.commits, QList<bool>{true});
}

TEST_F(EditorHeaderTest, TheBacklinkCounterAndTheTagChips) {
    struct Case {
        qint64 backlinks;
        QString tip; // empty: no counter
    };
    const Case cases[] = {{0, QString()}, {1, QStringLiteral("1 note references this page")}, {2, QStringLiteral("2 notes reference this page")}};
    for (const Case &c : cases) {
        EditorHeaderInputs in = inputs();
        in.backlinkCount = c.backlinks;
        show(std::move(in));
        // part() gives null for a part that isn't shown, which is how the case of no backlinks is
        // recognised.
        HeaderGlyphButton *counter = m_header->part(QStringLiteral("editorHeaderBacklinks"));
        if (c.tip.isEmpty()) {
            EXPECT_FALSE(counter);
            continue;
        }
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->toolTip(), c.tip);
        QTest::mouseClick(counter, Qt::LeftButton);
    }
    // One click each for the counts 1 and 2; the case of 0 left the loop before its click.
    EXPECT_EQ(m_calls.backlinks, 2);

    struct TagCase {
        QStringList names;
        int chips;
        QString more; // tooltip of the "+" chip; empty: none
    };
    // At most two chips carry names. With a, b and c the third goes behind a chip that reads +1
    // and names c in its tooltip.
    const TagCase tagCases[] = {
        {{QStringLiteral("a"), QStringLiteral("b")}, 2, QString()},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 2, QStringLiteral("c")},
        {{}, 0, QString()},
    };
    for (const TagCase &c : tagCases) {
        EditorHeaderInputs in = inputs();
        in.tagNames = c.names;
        show(std::move(in));
        // The search covers the whole window, which is new for each case, so no chips of the
        // previous case are counted.
        EXPECT_EQ(int(m_window->findChildren<HeaderGlyphButton *>(QStringLiteral("editorHeaderTag")).size()), c.chips);
        HeaderGlyphButton *more = m_header->part(QStringLiteral("editorHeaderTagMore"));
        // A missing chip is compared as an empty string, so one check covers both its absence and
        // its tooltip.
        EXPECT_EQ(more ? more->toolTip() : QString(), c.more);
        if (more)
            EXPECT_EQ(more->look().text, QStringLiteral("+1"));
        HeaderGlyphButton *add = m_header->part(QStringLiteral("editorHeaderAddTag"));
        EXPECT_EQ(bool(add), c.names.isEmpty());
        // The add button exists only without tags; otherwise the first tag chip is clicked. Both
        // lead to the same callback, hence three calls for three cases.
        QTest::mouseClick(add ? add : m_window->findChildren<HeaderGlyphButton *>(QStringLiteral("editorHeaderTag")).front(),
                          Qt::LeftButton);
    }
    EXPECT_EQ(m_calls.tags, 3);
}

TEST_F(EditorHeaderTest, MenuEntriesFollowTheCallbacksAndTheMode) {
    struct Case {
        const char *label;
        bool all;
        bool wysiwyg;
        bool previewing;
        QStringList values;
    };
    // Pin, lock and reminder follow their callbacks, and print appears in every case. Preview
    // depends on the mode alone: its callback is set in the rich cases too, yet they don't list
    // it. The order of the values is checked as well.
    const Case cases[] = {
        {"rich, all", true, true, false, {"pin", "lock", "reminder", "print"}},
        {"source, all", true, false, false, {"pin", "lock", "reminder", "print", "preview"}},
        {"child window, rich", false, true, false, {"print"}},
        {"child window, source", false, false, true, {"print", "preview"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EditorHeaderInputs in = inputs(c.all);
        in.isWysiwyg = c.wysiwyg;
        in.isPreviewing = c.previewing;
        show(std::move(in));
        QStringList values;
        for (const auto &[value, label] : m_header->menuEntries())
            values << value;
        EXPECT_EQ(values, c.values);
        if (!c.wysiwyg) {
            // Runs the entry directly, without opening a menu.
            m_header->runMenuValue(QStringLiteral("preview"));
            // The callback gets the opposite of the current state: true in the second case, false
            // in the fourth.
            EXPECT_EQ(m_calls.previews.last(), !c.previewing);
            // The label still follows the preview state passed in, since the recorded call doesn't
            // change the header's inputs.
            EXPECT_EQ(m_header->menuEntries().back().second,
                      c.previewing ? QStringLiteral("Return to Edit") : QStringLiteral("Preview Mode"));
        }
        // Without a date callback the tooltip has one line.
        HeaderGlyphButton *date = m_header->part(QStringLiteral("editorHeaderDate"));
        ASSERT_TRUE(date);
        EXPECT_EQ(date->toolTip().contains(QLatin1Char('\n')), c.all);
    }
}

TEST_F(EditorHeaderTest, AnUnpinnedNoteShowsThePinOnlyWhileThePointerIsOverTheRightControls) {
    show(inputs());
    EXPECT_FALSE(m_header->part(QStringLiteral("editorHeaderPin")));
    QWidget *right = m_window->findChild<QWidget *>(QStringLiteral("editorHeaderRight"));
    ASSERT_TRUE(right);
    // The event goes to the container of the right controls, because hovering is tracked there and
    // not on the pin, which doesn't exist yet.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), right->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(right, &enter);
    ASSERT_TRUE(waitUntil([&] { return m_header->part(QStringLiteral("editorHeaderPin")) != nullptr; }));
    HeaderGlyphButton *pin = m_header->part(QStringLiteral("editorHeaderPin"));
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Pin Note"));
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(m_calls.pin, 1);

    // A pinned note in a child window: the pin shows, disabled.
    EditorHeaderInputs child = inputs(false);
    child.isPinned = true;
    show(std::move(child));
    HeaderGlyphButton *shownPin = m_header->part(QStringLiteral("editorHeaderPin"));
    ASSERT_TRUE(shownPin);
    EXPECT_FALSE(shownPin->isEnabled());
    EXPECT_EQ(shownPin->toolTip(), QStringLiteral("Unpin Note"));
}

TEST_F(EditorHeaderTest, ANoteWithoutACreationTimeShowsItsLastChange) {
    EditorHeaderInputs in = inputs(false);
    const QDateTime updated = QDateTime::fromMSecsSinceEpoch(1767225600000);
    in.note->setUpdated(updated);
    // With no creation time left, the header has to fall back to the time set above. Both changes
    // must come before show(), which moves the inputs into the header.
    in.note->meta().createdMs.reset();
    show(std::move(in));
    HeaderGlyphButton *date = m_header->part(QStringLiteral("editorHeaderDate"));
    ASSERT_TRUE(date);
    // The label stays the same for the fallback. The expected text uses the same formatter, so the
    // time zone doesn't matter, and the exact match works because without a date callback the
    // tooltip has just this line.
    EXPECT_EQ(date->toolTip(), QStringLiteral("Created at: ") + dateText(updated));
}

} // namespace
} // namespace zd
