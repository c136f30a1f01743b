// Multi-selection in the library pane, driven by clicks on the title tiles: the toolbar over
// the list comes and goes with the mode, counts what is selected, and its buttons invert the
// displayed notes, select the whole vault and leave the mode.
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "ui/library/library_list_body.h"
#include "ui/library/multi_select_toolbar.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;

namespace multi_select_test {

const qint64 kNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, int minutesAgo, bool hidden = false) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->enc = true;
    meta->hidden = hidden;
    meta->updatedMs = kNow - qint64(minutesAgo) * 60'000;
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/") + id + QStringLiteral(".md.enc"), meta, QString());
}

// A shown sidebar with the list body in its pane, over five notes (one of them hidden):
// a1 "apple one", b "banana", a2 "apple two", c "cherry", h "apple hidden".
struct MultiSelectFixture {
    ManualClock clock{kNow};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    LibrarySidebar *sidebar = nullptr;
    LibraryListBody *body = nullptr;

    MultiSelectFixture() {
        setDisplayLocale(QStringLiteral("en_US"));
        listMode = ListMode::titles;
        state.setVaultFolder(QStringLiteral("/vault"));
        sidebar = new LibrarySidebar(controls, {});
        LibraryListBodyHooks hooks;
        hooks.vaultOpen = [] { return true; };
        hooks.now = [] { return QDateTime::fromMSecsSinceEpoch(kNow); };
        body = new LibraryListBody(state, hooks, sidebar->libraryPane());
        sidebar->listBodySlot()->addWidget(body, 1);
        QObject::connect(&state, &HomePageState::rebuilt, body, &LibraryListBody::rebuild);
        state.setNotes({note(QStringLiteral("a1"), QStringLiteral("apple one"), 1),
                        note(QStringLiteral("b"), QStringLiteral("banana"), 2),
                        note(QStringLiteral("a2"), QStringLiteral("apple two"), 3),
                        note(QStringLiteral("c"), QStringLiteral("cherry"), 4),
                        note(QStringLiteral("h"), QStringLiteral("apple hidden"), 5, true)});
        sidebar->resize(1100, 700);
        sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar));
    }
    ~MultiSelectFixture() {
        delete sidebar;
        listMode = ListMode::titles;
        setDisplayLocale(QString());
    }

    QStringList shownIds() const {
        QStringList out;
        for (const auto &n : body->titles())
            out << n->id();
        return out;
    }
    void click(const QString &id, Qt::KeyboardModifiers mods = {}) {
        const int row = int(shownIds().indexOf(id));
        ASSERT_GE(row, 0) << id.toStdString();
        const QRect r = body->rowRect(row);
        QTest::mouseClick(body->titlesView()->viewport(), Qt::LeftButton, mods, QPoint(r.center().x() + 40, r.center().y()));
    }
    QStringList selectedIds() const {
        QStringList out;
        for (const QString &path : state.selectedNotePaths())
            out << HomePageLibrary::noteIdFromPath(path);
        out.sort();
        return out;
    }
    MultiSelectToolbar *toolbar() const { return sidebar->multiSelectToolbar(); }
    bool toolbarShown() const { return toolbar() && toolbar()->isVisible(); }
    QString countShown() const { return toolbar() ? toolbar()->shownCountText() : QString(); }
};

} // namespace multi_select_test

using namespace multi_select_test;

// Ctrl+Click starts the mode and the toolbar with its count; Shift+Click adds a range; the
// toolbar sits between the mode tabs and the list.
TEST(LibraryMultiSelect, ClicksOnTilesShowTheToolbarWithTheCount) {
    MultiSelectFixture f;
    ASSERT_EQ(f.shownIds(), (QStringList{"a1", "b", "a2", "c"}));
    EXPECT_FALSE(f.toolbar());
    f.click(QStringLiteral("b"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    EXPECT_EQ(f.countShown(), QStringLiteral("Selected: 1 item"));
    EXPECT_TRUE(f.toolbar()->hintLabel()->isVisible());
    EXPECT_EQ(f.toolbar()->hintLabel()->text(), QStringLiteral("Shift+Click for range · Ctrl+Click to add/remove"));
    QWidget *modeRow = f.sidebar->findChild<QWidget *>(QStringLiteral("listModeRow"));
    EXPECT_GT(f.toolbar()->y(), modeRow->y());
    EXPECT_LE(f.toolbar()->geometry().bottom(), f.body->y());

    MultiSelectToolbar *first = f.toolbar();
    f.click(QStringLiteral("c"), Qt::ControlModifier);
    EXPECT_EQ(f.toolbar(), first) << "the same toolbar counts on";
    EXPECT_EQ(f.countShown(), QStringLiteral("Selected: 2 items"));
    // From the anchor c up to a1: the range adds a1, b, a2.
    f.click(QStringLiteral("a1"), Qt::ShiftModifier);
    EXPECT_EQ(f.selectedIds(), (QStringList{"a1", "a2", "b", "c"}));
    EXPECT_EQ(f.countShown(), QStringLiteral("Selected: 4 items"));
}

// Removing the only selected note leaves the mode and the toolbar goes with it.
TEST(LibraryMultiSelect, RemovingTheOnlySelectedNoteHidesTheToolbar) {
    MultiSelectFixture f;
    f.click(QStringLiteral("a2"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    f.click(QStringLiteral("a2"), Qt::ControlModifier);
    EXPECT_FALSE(f.state.isMultiSelectMode());
    EXPECT_FALSE(f.toolbarShown());
    QTest::qWait(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f.toolbar()) << "the toolbar is dropped, not kept hidden";
    // A plain click now opens (no hooks here) and selects nothing.
    f.click(QStringLiteral("b"));
    EXPECT_FALSE(f.state.isMultiSelectMode());
    EXPECT_FALSE(f.toolbar());
}

// Select All takes every note of the vault, also the hidden one and those a search leaves
// out; Invert then deselects only the notes in view; Exit ends the mode.
TEST(LibraryMultiSelect, ToolbarButtonsDoWhatTheySay) {
    MultiSelectFixture f;
    f.click(QStringLiteral("b"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    QTest::mouseClick(f.toolbar()->invertButton(), Qt::LeftButton);
    EXPECT_EQ(f.selectedIds(), (QStringList{"a1", "a2", "c"})) << "the displayed notes flipped; the hidden one untouched";
    EXPECT_EQ(f.countShown(), QStringLiteral("Selected: 3 items"));

    QTest::mouseClick(f.toolbar()->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(f.state.isMultiSelectMode());
    EXPECT_TRUE(f.state.selectedNotePaths().isEmpty());
    EXPECT_FALSE(f.toolbarShown());

    f.state.setSearchText(QStringLiteral("apple"));
    ASSERT_EQ(f.shownIds(), (QStringList{"a1", "a2"}));
    f.click(QStringLiteral("a1"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    QTest::mouseClick(f.toolbar()->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(f.selectedIds(), (QStringList{"a1", "a2", "b", "c", "h"}));
    EXPECT_EQ(f.countShown(), QStringLiteral("Selected: 5 items")) << "the vault's note count";
    QTest::mouseClick(f.toolbar()->invertButton(), Qt::LeftButton);
    EXPECT_EQ(f.selectedIds(), (QStringList{"b", "c", "h"})) << "only the notes in view deselected";
    EXPECT_TRUE(f.toolbarShown());

    // Inverting the last notes in view away ends the mode when nothing stays selected.
    f.state.setSearchText(QString());
    f.state.exitMultiSelectMode();
    f.click(QStringLiteral("c"), Qt::ControlModifier);
    f.state.setSearchText(QStringLiteral("cherry"));
    ASSERT_EQ(f.shownIds(), (QStringList{"c"}));
    QTest::mouseClick(f.toolbar()->invertButton(), Qt::LeftButton);
    EXPECT_FALSE(f.state.isMultiSelectMode());
    EXPECT_FALSE(f.toolbarShown());
}

// The hint fades 3 s after the toolbar first shows (the page's clock), and shows again for a
// new round of multi-selection.
TEST(LibraryMultiSelect, HintFadesOnThePageClockAndReturnsNextTime) {
    MultiSelectFixture f;
    f.click(QStringLiteral("a1"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    f.clock.advance(2'000);
    f.click(QStringLiteral("b"), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.toolbar()->hintOpacity(), 1.0);
    f.clock.advance(1'000);
    EXPECT_DOUBLE_EQ(f.toolbar()->hintOpacity(), 0.0) << "3 s after it first showed, not after the last change";
    f.clock.advance(600);
    EXPECT_FALSE(f.toolbar()->hintLabel()->isVisible());

    QTest::mouseClick(f.toolbar()->exitButton(), Qt::LeftButton);
    f.click(QStringLiteral("c"), Qt::ControlModifier);
    ASSERT_TRUE(f.toolbarShown());
    EXPECT_TRUE(f.toolbar()->hintLabel()->isVisible());
    EXPECT_DOUBLE_EQ(f.toolbar()->hintOpacity(), 1.0);
}

// On the home page the toolbar heads the library's own list, and a Control+Click there shows it.
TEST(LibraryMultiSelect, TheHomePageShowsTheToolbarOverItsList) {
    setDisplayLocale(QStringLiteral("de_DE"));
    ManualClock clock(kNow);
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.state().setNotes({note(QStringLiteral("a"), QStringLiteral("alpha"), 1), note(QStringLiteral("b"), QStringLiteral("beta"), 2)});
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    LibraryListBody *list = page.libraryList();
    ASSERT_EQ(list->titles().size(), 2);
    const QRect second = list->rowRect(1);
    QTest::mouseClick(list->titlesView()->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    QPointer<MultiSelectToolbar> bar = page.sidebar()->multiSelectToolbar();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(bar->shownCountText(), QStringLiteral("Ausgewählt: 1 Eintrag"));
    EXPECT_TRUE(page.sidebar()->libraryPane()->isAncestorOf(bar));
    QTest::mouseClick(bar->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(bar->shownCountText(), QStringLiteral("Ausgewählt: 2 Einträge"));
    QTest::mouseClick(bar->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(page.state().isMultiSelectMode());
    EXPECT_TRUE(!bar || !bar->isVisible());
    EXPECT_FALSE(page.sidebar()->multiSelectToolbar());
    setDisplayLocale(QString());
}
