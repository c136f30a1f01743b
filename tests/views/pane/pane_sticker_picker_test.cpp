// "Decorations" in the editor pane, tried as a user would with real events: the insert button's
// item and "/deco" in the slash menu open the sticker picker, the chosen sticker is placed on
// the page and stored in the note's decorations, and it comes first under "Recently used" the
// next time; the command "editor.insertDecoration" opens it too. The picker is given the note's favourite packs, paper and note.
#include "support/english_texts.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/slash_menu.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/pane_sticker_picker.h"
#include "views/pane/rich_body.h"
#include "views/stickers/recently_used_section.h"
#include "views/stickers/sticker_picker_dialog.h"

#include "core/commands/command_registry.h"
#include "core/stickers/recent_usage_service.h"
#include "pane_window_test.h"
#include "support/qcoro_wait.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Drives the sticker picker of a real pane with mouse and key events and checks the outcome in the
// pane's decoration list, in the note's stored JSON and in the recent-usage service. The helpers
// carry the shared steps: openFromInsertButton() brings the picker up, visibleTile() finds
// something to press, tap() picks it and stored() reads back what was saved. The recent-usage
// service is a singleton, so SetUp binds it to a temporary folder and TearDown releases it. The
// tests open the pane themselves, which lets the last one give the note a style beforehand.
class PaneStickerPicker : public test::PaneWindowTest {
protected:
    PaneStickerPicker() : PaneWindowTest(QStringLiteral("Trip")) {}
    // Held in an optional so that the texts exist from after the base SetUp until after the base
    // TearDown, not for the fixture's whole life.
    std::optional<test::EnglishTexts> m_texts;
    QTemporaryDir m_recentsFolder;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
        // The open vault's recent stickers, as the vault session binds them.
        RecentUsageService::instance().init(m_recentsFolder.path());
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave a menu open, so it is closed before the
        // base class takes its part down.
        dismissFrostedMenu();
        RecentUsageService::instance().dispose();
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    // Reads what was saved, not what is in memory. The order matters: the pane's pending saves go
    // first, then the note service's writes, and then the cached JSON is dropped so that the read
    // cannot be answered from it. A note without decorations gives an empty array and an
    // unreadable one a null value; both report size 0.
    Json stored() {
        QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearPrimaryJsonCache(m_note.record.id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
        return doc ? doc->get()["meta"].value("decorations", Json::array()) : Json();
    }
    // Null stands for "no picker" and for "a picker that is hidden but not deleted yet", so
    // waiting for null means waiting until it is closed on screen.
    StickerPickerShell *picker() const {
        auto *shell = m_window->findChild<StickerPickerShell *>();
        return shell && shell->isVisible() ? shell : nullptr;
    }
    // Matches the accessible name exactly and skips hidden widgets. It gives null while no menu is
    // open, so it can be polled right after the click that opens one.
    static QWidget *menuRow(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    // An ASSERT in here only ends the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void openFromInsertButton() {
        InsertMenuButton *button = m_pane->inserting().insertButton();
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget *item = nullptr;
        // The condition also stores the row it found, so the click below goes to the same widget
        // that ended the wait.
        ASSERT_TRUE(waitUntil([&] { return (item = menuRow(QStringLiteral("Decorations"))) != nullptr; }));
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "the picker opens";
    }
    // Polls until a tile below `in` is shown and returns the first one in child order. When the
    // time runs out it returns null, which the callers assert on.
    StickerTile *visibleTile(QWidget *in) {
        StickerTile *tile = nullptr;
        waitUntil([&] {
            for (StickerTile *t : in->findChildren<StickerTile *>())
                if (t->isVisibleTo(m_window))
                    return (tile = t) != nullptr;
            return false;
        });
        return tile;
    }
    void tap(StickerTile *tile) {
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    }
};

TEST_F(PaneStickerPicker, DecorationsPlacesTheChosenStickerAndRemembersIt) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_window->resize(900, 760);
    ASSERT_NO_FATAL_FAILURE(openFromInsertButton());
    StickerTile *tile = visibleTile(picker());
    ASSERT_TRUE(tile);
    // Copied before the tap, because the tile belongs to the picker and the pick closes that.
    const QString id = tile->spec().resourceId;
    tap(tile);
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; })) << "the pick closes the picker";
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 1; }));
    const Decoration placed = m_pane->decorations().decorations().first();
    EXPECT_EQ(placed.resourceId, id);
    EXPECT_FALSE(placed.id.isEmpty());
    const Json decorations = stored();
    ASSERT_EQ(decorations.size(), 1u) << decorations.dump();
    EXPECT_EQ(decorations[0].value("resource_id", std::string()), id.toStdString());
    // The same id in memory and in the JSON shows that it is this very decoration that was saved,
    // not just one with the same sticker.
    EXPECT_EQ(decorations[0].value("id", std::string()), placed.id.toStdString());

    // Next time the pick is first under "Recently used", and the picker opens there.
    ASSERT_NO_FATAL_FAILURE(openFromInsertButton());
    RecentlyUsedSection *recent = nullptr;
    // The section can be found before its entries have a value, so the wait asks for both; the
    // lines below dereference the optional.
    ASSERT_TRUE(waitUntil([&] {
        recent = picker()->findChild<RecentlyUsedSection *>();
        return recent && recent->isVisible() && recent->entries().has_value();
    }));
    ASSERT_FALSE(recent->entries()->isEmpty());
    EXPECT_EQ(recent->entries()->first().spec.resourceId, id);
    // Searched inside the section and not in the whole picker, so the tile pressed next is a
    // recent one and has to match the first entry.
    StickerTile *again = visibleTile(recent);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->spec().resourceId, id);
    tap(again);
    // Picking the same sticker again adds a second decoration beside the first; 1 + 1 gives 2 here
    // and in the stored note.
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 2; }));
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(PaneStickerPicker, TheSlashMenuOpensThePickerAndADismissalPlacesNothing) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_window->resize(900, 760);
    m_pane->body()->focusAtEnd();
    QApplication::processEvents();
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("/deco"));
    // Not waited for: the menu has to be open once the typed keys have been delivered.
    ASSERT_TRUE(m_pane->body()->editor()->slashMenu().isOpen());
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    // Choosing the item also takes the typed query out of the note.
    EXPECT_FALSE(m_pane->body()->shownText().contains(QStringLiteral("/deco")));
    // The press lands 3 pixels from the corner of the picker's route and has to dismiss it without
    // a pick.
    QTest::mouseClick(DialogRoute::of(picker()), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; }));
    // Lets queued events run, so that a sticker placed late would still be caught by the checks
    // below.
    QApplication::processEvents();
    EXPECT_TRUE(m_pane->decorations().decorations().isEmpty());
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(QCoro::waitFor(RecentUsageService::instance().getRecent()).isEmpty());
}

TEST_F(PaneStickerPicker, TheInsertDecorationCommandOpensThePicker) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_window->resize(900, 760);
    m_window->activateWindow();
    // Keyboard focus only takes effect in an active window, so activation is waited for before the
    // pane asks for the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    // The pane's commands are bound once the keyboard is inside it.
    m_pane->setFocus();
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("editor.insertDecoration")));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    StickerTile *tile = visibleTile(picker());
    ASSERT_TRUE(tile);
    tap(tile);
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 1; }));
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(PaneStickerPicker, ThePickerGetsTheNotesPacksPaperAndText) {
    NoteStyleOverride style;
    style.favoritePackIds = QStringList{QStringLiteral("builtin.stamps")};
    // Set before the pane opens, so that the pane starts with a note that already has its
    // favourite pack.
    m_note.entry->meta().styleOverride = style;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    m_window->resize(900, 760);
    m_pane->body()->focusAtEnd();
    QApplication::processEvents();
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("By the sea"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->shownText().contains(QStringLiteral("By the sea")); }));
    // Built directly from the pane, so the inputs can be compared one by one before the real
    // picker is opened further down.
    const StickerPickerInputs in = paneStickerPickerInputs(*m_pane);
    EXPECT_EQ(in.favoritePackIds.value(0), QStringLiteral("builtin.stamps"));
    EXPECT_EQ(in.noteTitle, QStringLiteral("Trip"));
    EXPECT_EQ(in.noteKind, QStringLiteral("note"));
    ASSERT_TRUE(in.noteContent);
    EXPECT_TRUE(in.noteContent->contains(QStringLiteral("By the sea")));
    EXPECT_EQ(in.paperColorHex, hexOfColor(m_pane->paperColor()));
    // The favourite pack is the first tab the picker opens on.
    ASSERT_NO_FATAL_FAILURE(openFromInsertButton());
    // The shell can be visible before its panel or the selected tab is there, and the next line
    // dereferences both.
    ASSERT_TRUE(waitUntil([&] { return picker()->panel() && picker()->panel()->selectedTab(); }));
    EXPECT_EQ(*picker()->panel()->selectedTab(), QStringLiteral("builtin.stamps"));
}

} // namespace
} // namespace zd
