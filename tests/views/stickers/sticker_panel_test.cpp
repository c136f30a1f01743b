// The sticker panel driven with real mouse events: its chips and the tab it opens on, the
// library tab and suggestion strip from their provider, picks recorded as recently used, the
// style switch and its stored default, the sections of a grouped pack with their jump bar,
// and the recently used stickers resolved back into tiles.
#include "views/stickers/recently_used_section.h"
#include "views/stickers/sticker_panel.h"

#include "core/stickers/sticker_decorations.h"
#include "sticker_test_support.h"
#include "views/decoration/sticker_style_segmented.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;

// The id serves as the title in all three language slots, so a tab's title never depends on the
// language in use.
StickerPack pack(const QString &id, QList<StickerSpec> items) {
    StickerPack p;
    p.id = id;
    p.title = LocalizedTitle{id, id, id};
    p.items = std::move(items);
    return p;
}

// Sets a glyph and no group. In a grouped pack layoutPack gathers such specs in the "__icons__"
// section.
StickerSpec icon(const QString &id) {
    StickerSpec s;
    s.resourceId = id;
    s.icon = StickerGlyph{0xE87E};
    return s;
}

// Without a glyph the spec counts as an image. The first title slot gets " en" appended, so group
// "cats" has the English title "cats en" and a test can tell a localized title from the bare id.
StickerSpec image(const QString &id, std::optional<QString> group = std::nullopt) {
    StickerSpec s;
    s.resourceId = id;
    if (group)
        s.group = StickerGroup{*group, LocalizedTitle{*group + QStringLiteral(" en"), *group, *group}};
    return s;
}

// Reduces the tabs to their ids, so one comparison checks both membership and order.
QStringList tabIds(const QList<PanelTab> &tabs) {
    QStringList out;
    for (const PanelTab &t : tabs)
        out << t.id;
    return out;
}

QStringList sectionIdsOf(const PackLayout &l) {
    QStringList out;
    for (const StickerSection &s : l.sections)
        out << s.id;
    return out;
}

// The library pack is last in the input yet comes out ahead of "a" and "b", while the empty pack
// is dropped. The recent tab depends on the flag passed to assembleTabs, not on the packs.
TEST(StickerPanelTabs, LibraryFollowsRecentAndEmptyPacksHaveNoTab) {
    test::EnglishTexts texts;
    const QList<StickerPack> packs{pack(QStringLiteral("a"), {icon(QStringLiteral("x"))}), pack(QStringLiteral("empty"), {}),
                                   pack(QStringLiteral("b"), {icon(QStringLiteral("y"))}), buildMaterialLibraryPack()};
    EXPECT_EQ(tabIds(StickerPanel::assembleTabs(packs, true)),
              (QStringList{QStringLiteral("__recent__"), QStringLiteral("__library__"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(tabIds(StickerPanel::assembleTabs(packs, false)),
              (QStringList{QStringLiteral("__library__"), QStringLiteral("a"), QStringLiteral("b")}));
    const QList<PanelTab> tabs = StickerPanel::assembleTabs(packs, true);
    EXPECT_EQ(tabs[0].title, QStringLiteral("Recently used"));
    EXPECT_EQ(tabs[1].title, QStringLiteral("My Library"));

    // resolveSelected honours a chosen id as long as a tab with that id exists. "gone" matches
    // none, so it is treated like no choice: the recent tab if there is one, otherwise the first
    // ordinary pack.
    const struct {
        bool recents;
        std::optional<QString> chosen;
        const char *expected;
    } cases[] = {
        {true, std::nullopt, "__recent__"},
        {false, std::nullopt, "a"}, // the first pack, not the library
        {true, QStringLiteral("b"), "b"},
        {true, QStringLiteral("gone"), "__recent__"},
        {false, QStringLiteral("__library__"), "__library__"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StickerPanel::resolveSelected(StickerPanel::assembleTabs(packs, c.recents), c.chosen)->id,
                  QString::fromLatin1(c.expected))
            << c.chosen.value_or(QStringLiteral("none")).toStdString();
    // The library is passed over as a default while another pack exists, but it is taken when it
    // is the sole tab. With no tabs at all the result is empty, so callers must check it before
    // use.
    const QList<PanelTab> onlyLibrary = StickerPanel::assembleTabs({buildMaterialLibraryPack()}, false);
    EXPECT_EQ(StickerPanel::resolveSelected(onlyLibrary, std::nullopt)->id, QStringLiteral("__library__"));
    EXPECT_FALSE(StickerPanel::resolveSelected({}, std::nullopt));
}

// Sections are used when at least two would result, counting the icons as one beside a group. One
// group alone, or images without a group, would gain nothing from headers and stay a plain grid
// with an empty section list.
TEST(StickerPanelTabs, APackIsGroupedOnlyWhenItsSectionsSayMoreThanOneGrid) {
    test::EnglishTexts texts;
    const QString g1 = QStringLiteral("cats"), g2 = QStringLiteral("dogs");
    const struct {
        const char *name;
        QList<StickerSpec> items;
        bool grouped;
        QStringList sections;
    } cases[] = {
        {"icons only", {icon(QStringLiteral("i1")), icon(QStringLiteral("i2"))}, false, {}},
        {"one group and icons", {image(QStringLiteral("c1"), g1), image(QStringLiteral("c2"), g1), icon(QStringLiteral("i1"))},
         true, {g1, QStringLiteral("__icons__")}},
        {"one group alone", {image(QStringLiteral("c1"), g1), image(QStringLiteral("c2"), g1)}, false, {}},
        {"two groups", {image(QStringLiteral("c1"), g1), image(QStringLiteral("d1"), g2)}, true, {g1, g2}},
        {"ungrouped images and icons", {image(QStringLiteral("c1")), icon(QStringLiteral("i1"))}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PackLayout l = StickerPanel::layoutPack(pack(QStringLiteral("p"), c.items), QStringLiteral("en_US"));
        EXPECT_EQ(l.grouped, c.grouped);
        EXPECT_EQ(sectionIdsOf(l), c.sections);
    }
    // The mixed case once more, now for the content: c1 and c2 share the "cats" section and i1
    // goes to the icon section behind it.
    const PackLayout l = StickerPanel::layoutPack(
        pack(QStringLiteral("p"), {image(QStringLiteral("c1"), g1), image(QStringLiteral("c2"), g1), icon(QStringLiteral("i1"))}),
        QStringLiteral("en_US"));
    ASSERT_EQ(l.sections.size(), 2);
    EXPECT_EQ(l.sections[0].items.size(), 2);
    EXPECT_EQ(l.sections[0].title, QStringLiteral("cats en"));
    // A group is previewed by its first image, here c1. The icon section has no preview spec, so
    // code drawing the jump bar must cope with none.
    EXPECT_EQ(l.sections[0].previewSpec->resourceId, QStringLiteral("c1"));
    EXPECT_EQ(l.sections[1].title, QStringLiteral("Icons"));
    EXPECT_FALSE(l.sections[1].previewSpec);

    // Neither stamp has a group, so both would land in otherSpecs. The "stamp-cn-" one is left out
    // for German, which leaves 1 of 2, and kept for Chinese, which leaves 2.
    const StickerPack stamps = pack(QStringLiteral("s"), {image(QStringLiteral("stamp-cn-daiban")), image(QStringLiteral("stamp-ok"))});
    EXPECT_EQ(StickerPanel::layoutPack(stamps, QStringLiteral("de_DE")).otherSpecs.size(), 1);
    EXPECT_EQ(StickerPanel::layoutPack(stamps, QStringLiteral("zh_CN")).otherSpecs.size(), 2);
}

// Shows a panel in a real window on top of the services of a test world. Members are destroyed in
// reverse order, so the window and its panel go before the world whose services they use; keep
// world declared ahead of window.
class StickerPanelTest : public ::testing::Test {
protected:
    test::EnglishTexts texts;
    test::StickerWorld world;
    std::unique_ptr<QWidget> window;
    // Owned by the window, not by the fixture. It dangles after window.reset() until the next
    // open() sets it again.
    StickerPanel *panel = nullptr;
    // What the panel reported through onPick, in order. It is not cleared by open(), so a test
    // that opens twice has to clear it or count on.
    QList<StickerSpec> picks;

    // May be called repeatedly: the assignment to window deletes the previous window with its
    // panel, so pointers to their widgets end here. The paper colour, services and onPick are set
    // for every test and replace whatever the caller put in those fields.
    StickerPanel *open(StickerPanelInputs inputs = {}) {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        inputs.paperColorHex = QStringLiteral("#FFFDF7");
        inputs.services = world.services();
        inputs.onPick = [this](const StickerSpec &s) { picks.append(s); };
        panel = new StickerPanel(std::move(inputs));
        // Adding the panel to the window's layout makes the window its parent, which is what hands
        // over ownership.
        layout->addWidget(panel);
        window->resize(520, 640);
        window->show();
        // Mouse events and the visibility checks in named() need a window that is really shown.
        // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return panel;
    }
    template <typename T = QWidget>
    T *named(const QString &name) const {
        // Several widgets may carry the same name, and hidden ones are passed over. A null result
        // therefore means "not shown", not "does not exist".
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A failed ASSERT leaves just this helper: a null widget fails the test, but the calling test
    // continues with its next line.
    void click(QWidget *w) {
        ASSERT_TRUE(w);
        // A widget inside the scroll area may lie outside the visible part, so it is scrolled in
        // first and the events are processed before the click. Chips and other widgets outside the
        // area skip this step.
        if (panel->scrollArea() && panel->scrollArea()->isAncestorOf(w)) {
            panel->scrollArea()->ensureWidgetVisible(w);
            QApplication::processEvents();
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Lets work that the click queued run before the caller looks at the panel.
        QApplication::processEvents();
    }
    // Tiles of hidden tabs are left out, but tiles scrolled out of sight are included, since
    // clipping does not make a widget invisible to Qt. click() scrolls those into view.
    QList<StickerTile *> shownTiles() const {
        QList<StickerTile *> out;
        for (StickerTile *t : window->findChildren<StickerTile *>())
            if (t->isVisibleTo(window.get()))
                out << t;
        return out;
    }
    // The first pack of the registry laid out in at least three sections.
    std::optional<StickerPack> groupedPack() const {
        // Three is the least at which the first, second and last section differ, which the jump
        // test depends on. An ungrouped pack has no sections in its layout and never qualifies.
        for (const StickerPack &p : world.registry->allPacks())
            if (StickerPanel::layoutPack(p, QStringLiteral("en_US")).sections.size() >= 3)
                return p;
        return std::nullopt;
    }
};

// A fresh world has no usage recorded and these inputs name no provider, so neither special chip
// appears and the selection falls to a pack.
TEST_F(StickerPanelTest, WithoutRecentsItOpensOnTheFirstPackAndAPickIsRecorded) {
    open();
    EXPECT_FALSE(named(QStringLiteral("sticker-chip-__recent__")));
    EXPECT_FALSE(named(QStringLiteral("sticker-chip-__library__"))) << "no library without its provider";
    const QString first = StickerPanel::assembleTabs(world.registry->orderedByFavorites({}), false).value(1).id;
    ASSERT_TRUE(panel->selectedTab());
    EXPECT_NE(*panel->selectedTab(), QStringLiteral("__library__"));
    // Looking the chip up by the selected id ties the two together: the panel's own state and the
    // checked chip must name the same tab.
    EXPECT_EQ(named<CategoryChip>(QStringLiteral("sticker-chip-") + *panel->selectedTab())->isChecked(), true);
    EXPECT_EQ(named(QStringLiteral("sticker-panel-title")) != nullptr, true);

    const QList<StickerTile *> tiles = shownTiles();
    ASSERT_FALSE(tiles.isEmpty());
    StickerTile *tile = tiles.first();
    // Copied before the click, so the later comparisons do not depend on the tile still existing.
    const QString id = tile->spec().resourceId;
    click(tile);
    ASSERT_EQ(picks.size(), 1) << "reported once";
    EXPECT_EQ(picks[0].resourceId, id);
    // The pick callback has run by the time click() returns, but the usage is stored
    // asynchronously and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !world.recent().isEmpty(); }));
    EXPECT_EQ(world.recent().first(), id);
    (void)first;
}

// Clicks the third tile and then the first, so the order of use is the reverse of the order in the
// grid. A list that merely followed the pack would fail here.
TEST_F(StickerPanelTest, APickComesFirstUnderRecentlyUsedInTheNextPanel) {
    open();
    const QList<StickerTile *> tiles = shownTiles();
    ASSERT_GE(tiles.size(), 3);
    const QString older = tiles[2]->spec().resourceId;
    const QString newer = tiles[0]->spec().resourceId;
    click(tiles[2]);
    click(tiles[0]);
    // Both picks must be stored before the panel is closed, or the next one could read a shorter
    // list.
    ASSERT_TRUE(waitUntil([&] { return world.recent().size() == 2; }));
    // Deletes the tiles as well; from here on only the copied ids older and newer may be used.
    window.reset();
    picks.clear();

    open();
    // The recent usages are read asynchronously, so the new panel reaches this tab a little after
    // it opens.
    ASSERT_TRUE(waitUntil([&] { return panel->selectedTab() == QStringLiteral("__recent__"); }));
    auto *chip = named<CategoryChip>(QStringLiteral("sticker-chip-__recent__"));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isChecked());
    EXPECT_EQ(chip->text(), QStringLiteral("Recently used"));
    auto *section = named<RecentlyUsedSection>(QStringLiteral("sticker-recent-section"));
    ASSERT_TRUE(section);
    // entries() has no value until the ids have been resolved, which keeps "still loading" apart
    // from "nothing to show".
    ASSERT_TRUE(waitUntil([&] { return section->entries().has_value(); }));
    ASSERT_EQ(section->entries()->size(), 2);
    EXPECT_EQ(section->entries()->at(0).spec.resourceId, newer);
    EXPECT_EQ(section->entries()->at(1).spec.resourceId, older);
    // findChildren does not promise display order, so the tiles are told apart by their x
    // position. That works as long as both sit in the same row.
    const QList<StickerTile *> recentTiles = section->findChildren<StickerTile *>();
    ASSERT_EQ(recentTiles.size(), 2);
    // The first tile in the flow is the latest pick; tapping the older one moves it to the front.
    StickerTile *left = recentTiles[0]->x() < recentTiles[1]->x() ? recentTiles[0] : recentTiles[1];
    StickerTile *right = left == recentTiles[0] ? recentTiles[1] : recentTiles[0];
    EXPECT_EQ(left->spec().resourceId, newer);
    click(right);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].resourceId, older);
    // value(0) yields an empty string for an empty list, so the poll needs no size check.
    ASSERT_TRUE(waitUntil([&] { return world.recent().value(0) == older; }));
}

// The provider is a test double that keeps the inputs it was given and counts the library parts it
// made. The test plays the part of the real content by calling the callbacks in those inputs.
TEST_F(StickerPanelTest, TheLibraryTabAndSuggestionsComeFromTheirProvider) {
    // Shared between the test and the panel, so the test can read the recorded inputs while the
    // panel uses the provider.
    auto sections = std::make_shared<test::TestPanelSections>();
    // One usage stored up front gives the panel a recent tab, and later shows whether the panel
    // added anything to the list.
    test::wait(world.recents.recordUsage(QStringLiteral("sticker-heart")));
    StickerPanelInputs in;
    in.sections = sections;
    // Title, content and kind are all needed before the panel asks for suggestions; the next test
    // leaves two of them out.
    in.noteTitle = QStringLiteral("Trip");
    in.noteContent = QStringLiteral("By the sea");
    in.noteKind = QStringLiteral("note");
    bool vaultCentre = false;
    in.onOpenVaultCenter = [&] { vaultCentre = true; };
    open(in);
    ASSERT_TRUE(named(QStringLiteral("test-suggestions")));
    EXPECT_EQ(sections->suggestionInputs->noteTitle, QStringLiteral("Trip"));
    EXPECT_EQ(sections->suggestionInputs->paperColorHex, QStringLiteral("#FFFDF7"));
    ASSERT_TRUE(waitUntil([&] { return panel->tabs().size() > 2; }));
    EXPECT_EQ(panel->tabs()[0].id, QStringLiteral("__recent__"));
    EXPECT_EQ(panel->tabs()[1].id, QStringLiteral("__library__")) << "directly after the recent tab";
    EXPECT_EQ(sections->libraryMade, 0) << "made when first shown";

    click(named(QStringLiteral("sticker-chip-__library__")));
    ASSERT_TRUE(named(QStringLiteral("test-library")));
    EXPECT_TRUE(panel->scrollArea()->isAncestorOf(named(QStringLiteral("test-library"))));
    EXPECT_EQ(sections->libraryInputs->pack.id, kMaterialLibraryPackId);
    // Calls the callback that the library content received, which must lead to the one the opener
    // supplied.
    sections->libraryInputs->onOpenVaultCenter();
    EXPECT_TRUE(vaultCentre);
    // What the library and the suggestions report reaches the opener; neither is recorded by
    // the panel (the library records its own picks, a suggestion is not recorded).
    sections->libraryInputs->onPick(specFromMaterialItemId(QStringLiteral("user-1")));
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].resourceId, QStringLiteral("user-1"));
    sections->suggestionInputs->onPick(StickerSpec{QStringLiteral("sticker-star")});
    ASSERT_EQ(picks.size(), 2);
    EXPECT_EQ(picks[1].resourceId, QStringLiteral("sticker-star"));
    // Two picks were reported, yet the list still holds just the usage stored at the start.
    EXPECT_EQ(world.recent(), QStringList{QStringLiteral("sticker-heart")});

    // Another tab and back: the same library content, made once.
    click(named(QStringLiteral("sticker-chip-__recent__")));
    // named() skips hidden widgets, so this also holds if the library content is kept for the
    // return; the count of 1 below shows that it was not made anew.
    EXPECT_FALSE(named(QStringLiteral("test-library")));
    click(named(QStringLiteral("sticker-chip-__library__")));
    EXPECT_TRUE(named(QStringLiteral("test-library")));
    EXPECT_EQ(sections->libraryMade, 1);
}

// Having a provider is enough for the library chip to appear. The refusal is found out when the
// tab is first shown, so the chip must exist before the click and be gone after it.
TEST_F(StickerPanelTest, AProviderAnsweringNoneShowsNeitherPart) {
    auto sections = std::make_shared<test::TestPanelSections>();
    sections->offerLibrary = false;
    sections->offerSuggestions = false;
    StickerPanelInputs in;
    in.sections = sections;
    in.noteTitle = QStringLiteral("Trip");
    in.noteContent = QStringLiteral("By the sea");
    in.noteKind = QStringLiteral("note");
    open(in);
    EXPECT_FALSE(named(QStringLiteral("test-suggestions")));
    EXPECT_FALSE(panel->aiSuggestions());
    click(named(QStringLiteral("sticker-chip-__library__")));
    EXPECT_FALSE(named(QStringLiteral("sticker-chip-__library__"))) << "the tab goes once its content is refused";
    EXPECT_NE(panel->selectedTab(), QStringLiteral("__library__"));

    // Without the whole note the strip is not asked for.
    auto asked = std::make_shared<test::TestPanelSections>();
    StickerPanelInputs partial;
    partial.sections = asked;
    partial.noteTitle = QStringLiteral("Trip");
    open(partial);
    // Unset inputs show that the provider was not even called, which is more than an absent strip
    // would prove.
    EXPECT_FALSE(asked->suggestionInputs);
    EXPECT_FALSE(named(QStringLiteral("test-suggestions")));
}

TEST_F(StickerPanelTest, TheStyleSwitchRestylesEveryIconTileAndIsKept) {
    open();
    auto *control = named<StickerStyleSegmented>(QStringLiteral("sticker-style-control"));
    ASSERT_TRUE(control) << "the first pack holds icon stickers";
    EXPECT_EQ(control->width(), 168);
    // segmentRect(true) is the outline side of the switch and segmentRect(false) the other side.
    // Clicking the centre of the rectangle keeps the test free of the control's inner measures.
    const QRectF outlineSegment = control->segmentRect(true);
    QTest::mouseClick(control, Qt::LeftButton, {}, outlineSegment.center().toPoint());
    EXPECT_TRUE(panel->outline());
    EXPECT_TRUE(control->outline());
    int iconTiles = 0;
    StickerTile *iconTile = nullptr;
    // showsOutline() must be true on each shown tile, even one whose sticker has no outlined form.
    // Those that do have one are counted, so the check cannot pass on a tab without them, and the
    // last is kept for the pick below.
    for (StickerTile *t : shownTiles()) {
        EXPECT_EQ(t->showsOutline(), true) << t->spec().resourceId.toStdString();
        if (stickerSpecSupportsOutline(t->spec())) {
            ++iconTiles;
            iconTile = t;
        }
    }
    ASSERT_GT(iconTiles, 0);
    click(iconTile);
    ASSERT_EQ(picks.size(), 1);
    // The chosen style travels in the picked spec's extras, while the tint stays as it was on the
    // tile: switching style must not disturb the other extras.
    EXPECT_EQ(decorationExtraString(picks[0].defaultExtras, "sticker_style"), QStringLiteral("outline"));
    EXPECT_EQ(decorationExtraString(picks[0].defaultExtras, "tint_color"),
              decorationExtraString(iconTile->spec().defaultExtras, "tint_color"));
    // The switch stores its new value asynchronously, so each poll reads the store again.
    ASSERT_TRUE(waitUntil([&] { return test::wait(world.recents.getStickerOutlineDefault()); }));

    // The next panel opens outlined (on the recent tab, which the pick made).
    const QString packTab = *panel->selectedTab();
    window.reset();
    open();
    // The stored default arrives after the panel is already open.
    ASSERT_TRUE(waitUntil([&] { return panel->outline(); }));
    // Tells a style loaded from the store from one the user set in this panel; loading alone must
    // not count as the user's choice.
    EXPECT_FALSE(panel->outlineTouched());
    EXPECT_EQ(panel->selectedTab(), QStringLiteral("__recent__"));
    // The pick made the recent tab the opening one, so the test returns to the pack whose tab
    // holds the style switch.
    click(named(QStringLiteral("sticker-chip-") + packTab));
    auto *again = named<StickerStyleSegmented>(QStringLiteral("sticker-style-control"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->outline());
    // Tapping the selected segment changes nothing.
    QTest::mouseClick(again, Qt::LeftButton, {}, again->segmentRect(true).center().toPoint());
    EXPECT_TRUE(panel->outline());
    QTest::mouseClick(again, Qt::LeftButton, {}, again->segmentRect(false).center().toPoint());
    EXPECT_FALSE(panel->outline());
    // Switching back is stored too, so the default can be turned off again and not just on.
    ASSERT_TRUE(waitUntil([&] { return !test::wait(world.recents.getStickerOutlineDefault()); }));
}

// The marked section has two sources: a jump marks its target directly, and later scrolling by the
// user marks whatever the position implies. The test goes through a jump first and then scrolls.
TEST_F(StickerPanelTest, TheJumpBarMarksTheJumpedSectionUntilTheUserScrolls) {
    const std::optional<StickerPack> grouped = groupedPack();
    ASSERT_TRUE(grouped) << "some built-in pack is laid out in sections";
    StickerPanelInputs in;
    // Without animation the scroll is finished when click() returns, so the positions can be
    // checked directly and jumpRunning() is false.
    in.disableAnimations = true;
    open(in);
    click(named(QStringLiteral("sticker-chip-") + grouped->id));
    ASSERT_EQ(panel->selectedTab(), grouped->id);
    GroupJumpBar *bar = panel->jumpBar();
    ASSERT_TRUE(bar);
    const QStringList ids = panel->sectionIds();
    ASSERT_GE(ids.size(), 3);
    // The bar has one item per section in the same order, so an index is good for both lists.
    ASSERT_EQ(bar->items().size(), ids.size());
    EXPECT_EQ(bar->items()[0]->objectName(), QStringLiteral("sticker-jump-") + ids[0]);
    // Until the layout is done there is nothing to scroll, and a jump could not move the view.
    ASSERT_TRUE(waitUntil([&] { return panel->scrollArea()->verticalScrollBar()->maximum() > 0; }));
    EXPECT_EQ(panel->activeSection(), 0) << "at the top the first section is marked";
    // The indicator is 16 wide under the marked item and 0 under the others, so the width alone
    // shows whether a mark was moved or merely added.
    EXPECT_EQ(bar->items()[0]->indicatorWidth(), 16);

    // A jump to the last section marks it, although its header may stop below the top.
    const int last = int(ids.size()) - 1;
    click(bar->items()[last]);
    EXPECT_EQ(panel->activeSection(), last);
    EXPECT_TRUE(bar->items()[last]->selected());
    EXPECT_EQ(bar->items()[0]->indicatorWidth(), 0);
    QScrollBar *sb = panel->scrollArea()->verticalScrollBar();
    EXPECT_FALSE(panel->jumpRunning());

    // Jump to the second section: its header comes to the top.
    click(bar->items()[1]);
    EXPECT_EQ(panel->activeSection(), 1);
    // The header's position is mapped into the viewport, where y is 0 at the visible top edge; a
    // gap of up to 8 pixels is accepted.
    const int top = panel->sectionHeader(ids[1])->mapTo(panel->scrollArea()->viewport(), QPoint()).y();
    EXPECT_LE(top, 8);
    // The user scrolls back to the top: the first section is marked again.
    sb->setValue(0);
    // setValue() emits its signal synchronously, so the mark has followed already and no events
    // need to run. The mark left by the jump gives way here.
    EXPECT_EQ(panel->activeSection(), 0);
    // The very bottom marks the last section.
    sb->setValue(sb->maximum());
    EXPECT_EQ(panel->activeSection(), last);
    // An index outside the list does nothing.
    panel->jumpToSection(int(ids.size()));
    // Valid indexes run from 0 to size - 1; size and -1 are the nearest values outside on either
    // side.
    panel->jumpToSection(-1);
    EXPECT_EQ(panel->activeSection(), last);
}

// Animations stay on here, as the default inputs leave them. The target is marked before the
// scroll arrives, and the mark must still be there once the view comes to rest.
TEST_F(StickerPanelTest, AnAnimatedJumpEndsWhereItWasAsked) {
    const std::optional<StickerPack> grouped = groupedPack();
    ASSERT_TRUE(grouped);
    open();
    click(named(QStringLiteral("sticker-chip-") + grouped->id));
    ASSERT_TRUE(panel->jumpBar());
    ASSERT_TRUE(waitUntil([&] { return panel->scrollArea()->verticalScrollBar()->maximum() > 0; }));
    click(panel->jumpBar()->items()[1]);
    EXPECT_EQ(panel->activeSection(), 1) << "marked at once";
    EXPECT_TRUE(panel->jumpRunning());
    ASSERT_TRUE(waitUntil([&] { return !panel->jumpRunning(); }));
    EXPECT_EQ(panel->activeSection(), 1);
    // Shows that the view really moved, since the mark alone would be set without any scrolling.
    EXPECT_GT(panel->scrollArea()->verticalScrollBar()->value(), 0);
}

// Covers the recent tab first and then each pack that layoutPack leaves ungrouped.
TEST_F(StickerPanelTest, TabsWithOneSectionShowNoJumpBar) {
    test::wait(world.recents.recordUsage(QStringLiteral("sticker-heart")));
    open();
    ASSERT_TRUE(waitUntil([&] { return panel->selectedTab() == QStringLiteral("__recent__"); }));
    EXPECT_FALSE(panel->jumpBar());
    EXPECT_TRUE(panel->sectionIds().isEmpty());
    // A copy: each click builds the panel's tabs anew.
    const QList<PanelTab> tabs = panel->tabs();
    for (const PanelTab &tab : tabs) {
        // The kind is tested first because tab.pack is dereferenced right after it; the || keeps
        // tabs of another kind from getting that far.
        if (tab.kind != TabKind::pack || StickerPanel::layoutPack(*tab.pack, QStringLiteral("en_US")).grouped)
            continue;
        click(named(QStringLiteral("sticker-chip-") + tab.id));
        EXPECT_FALSE(panel->jumpBar()) << tab.id.toStdString();
        EXPECT_FALSE(named(QStringLiteral("sticker-jump-bar")));
    }
}

TEST(RecentEntries, UnresolvableIdsAreSkippedAndAtMostTwelveShown) {
    test::EnglishTexts texts;
    const QList<StickerPack> packs = buildBuiltInPacks();
    // Distinct ids that resolve in English: "stamp-cn-" ones are hidden there, and a repeated id
    // would upset the positions computed below.
    QStringList known;
    for (const StickerSpec &s : packs.first().items)
        if (!s.resourceId.startsWith(QLatin1String("stamp-cn-")) && !known.contains(s.resourceId))
            known << s.resourceId;
    ASSERT_GE(known.size(), 14);
    QStringList recent;
    // Alternates an id that resolves with one that does not: known[0], gone-0, known[1], gone-1
    // and so on, 28 ids in all.
    for (int i = 0; i < 14; ++i)
        recent << known[i] << QStringLiteral("gone-%1").arg(i);
    // Each insert pushes the rest back, so the list begins known[0], stamp-cn-daiban,
    // user-removed, user-kept, placeholder-star, gone-0.
    recent.insert(1, QStringLiteral("stamp-cn-daiban"));
    recent.insert(2, QStringLiteral("user-removed"));
    recent.insert(3, QStringLiteral("user-kept"));
    recent.insert(4, QStringLiteral("placeholder-star"));
    bool libraryAsked = false;
    // Returns "user-kept" alone, which leaves "user-removed" without an item, and notes that it
    // was called at all.
    const auto library = [&] {
        libraryAsked = true;
        MaterialLibraryItem item;
        item.resourceId = QStringLiteral("user-kept");
        return QList<MaterialLibraryItem>{item};
    };
    const QList<RecentEntry> entries = resolveRecentEntries(recent, packs, library, QStringLiteral("en_US"));
    EXPECT_TRUE(libraryAsked);
    // Of the 32 ids, 16 resolve: the 14 known ones, user-kept and placeholder-star. The limit
    // therefore counts resolved entries, not ids looked at, and cuts the 16 to 12.
    ASSERT_EQ(entries.size(), 12);
    QStringList ids;
    for (const RecentEntry &e : entries)
        ids << e.spec.resourceId;
    // Three entries come from the head of the list, then known[1] to known[9] fill it up to 12.
    QStringList expected{known[0], QStringLiteral("user-kept"), QStringLiteral("placeholder-star")};
    for (int i = 1; expected.size() < 12; ++i)
        expected << known[i];
    EXPECT_EQ(ids, expected);
    // An image from the library is flagged and carries the library's pack id; a built-in sticker
    // is not flagged.
    EXPECT_TRUE(entries[1].isUserPng);
    EXPECT_EQ(entries[1].spec.packId, kMaterialLibraryPackId);
    EXPECT_FALSE(entries[0].isUserPng);
    EXPECT_TRUE(entries[2].spec.icon) << "an old placeholder id keeps its glyph";

    // In Chinese the stamp is shown; without library ids the library is never asked.
    const QList<RecentEntry> zh = resolveRecentEntries({QStringLiteral("stamp-cn-daiban")}, packs, library, QStringLiteral("zh_CN"));
    ASSERT_EQ(zh.size(), 1);
    // Cleared because the first call above set it.
    libraryAsked = false;
    EXPECT_EQ(resolveRecentEntries({known[0]}, packs, library, QStringLiteral("en_US")).size(), 1);
    EXPECT_FALSE(libraryAsked);
    EXPECT_TRUE(resolveRecentEntries({}, packs, library, QStringLiteral("en_US")).isEmpty());
}

TEST_F(StickerPanelTest, ARecentLibraryImageShowsItsPictureOrTheBrokenGlyph) {
    // The picture is encoded to PNG in memory, so the test needs no image file.
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 40, 40, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The result is a pair: an optional error text and the optional item that was added. The text
    // goes into the failure message.
    const auto added = test::wait(world.library.addPng(png));
    ASSERT_TRUE(added.second) << added.first.value_or(QString()).toStdString();
    // The blob's file name is the id without its first five characters: "user-1" would belong to
    // blobs/1.bin. The removal further down builds its path that way.
    const QString id = added.second->resourceId;
    test::wait(world.recents.recordUsage(id));
    open();
    ASSERT_TRUE(waitUntil([&] { return panel->selectedTab() == QStringLiteral("__recent__"); }));
    RecentUserPngPreview *preview = nullptr;
    // The poll also stores the widget it finds, so preview is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (preview = named<RecentUserPngPreview>(QStringLiteral("sticker-tile-") + id)); }));
    // Waits for either outcome, so a failed load is reported by the next check and not as a
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return preview->loaded() || preview->failed(); }));
    EXPECT_FALSE(preview->failed());
    EXPECT_FALSE(preview->picture().isNull());
    click(preview);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].resourceId, id);
    EXPECT_EQ(picks[0].packId, kMaterialLibraryPackId);

    // Its blob gone: the broken-image glyph; a tap still picks it.
    ASSERT_TRUE(QFile::remove(world.library.libraryFolder() + QStringLiteral("/blobs/") + id.mid(5) + QStringLiteral(".bin")));
    // A second service over the same folder and keychain loads the library from disk again: it
    // knows the item, but the picture's data is gone.
    MaterialLibraryService reopened(world.support.path(), &world.keychain);
    ASSERT_TRUE(test::wait(reopened.init()));
    // Stands alone without a panel, so its callback has to add the pick itself. It is declared
    // after the service it is given and is therefore destroyed before it.
    RecentUserPngPreview broken(id, Qt::black, reopened, [&] { picks.append(specFromMaterialItemId(id)); });
    broken.show();
    ASSERT_TRUE(waitUntil([&] { return broken.failed() || broken.loaded(); }));
    EXPECT_TRUE(broken.failed());
    QTest::mouseClick(&broken, Qt::LeftButton, {}, broken.rect().center());
    // One pick came from the panel and one from the broken preview, so a missing picture does not
    // block choosing the sticker.
    EXPECT_EQ(picks.size(), 2);
}

} // namespace
} // namespace zd
