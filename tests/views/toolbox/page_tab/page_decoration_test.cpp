// The decoration segment driven with real clicks: the layer switch, the density limit and
// the favourite packs, each stored in the scope shown.
#include "page_tab_fixture.h"

#include "core/stickers/sticker_pack_registry.h"

#include <QCheckBox>

using namespace zd;
using namespace zd::test;

namespace {

// Clicks the chips and switches of the decoration segment and reads back what the pane was told to
// store. Each test opens the tab, moves to the segment and finds widgets by object name. Changes
// land in the pane's notes, kinds or settings list, depending on the scope shown, and the last
// entry holds the state after the latest click. Pack ids are taken from the registry, so no test
// names a particular pack.
class PageDecorationTest : public PageTabFixture {
protected:
    void SetUp() override {
        for (const StickerPack &p : StickerPackRegistry::instance().allPacks())
            packIds << p.id;
        // The tests use the first three ids. A fatal failure in SetUp keeps the test body from
        // running, so the indexing stays in range.
        ASSERT_GE(packIds.size(), 3);
    }
    QStringList packIds;
};

} // namespace

TEST_F(PageDecorationTest, TheDensityIsStoredOnlyWhereItDiffersFromTheDefault) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentDecoration));
    EXPECT_TRUE(find(QStringLiteral("decoDensity_unlimited"))->property("selected").toBool());
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("decoDensity_normal")));
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_EQ(jsonOf(pane.notes.last()), R"({"decoration_density":"normal"})");
    // The chip is looked up on each try and may be missing for a moment while the tab takes in the
    // stored change.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("decoDensity_normal")) &&
                                        find(QStringLiteral("decoDensity_normal"))->property("selected").toBool(); }));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("decoDensity_normal")));
    EXPECT_EQ(pane.notes.size(), 1) << "the selected chip changes nothing";
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("decoDensity_unlimited")));
    ASSERT_EQ(pane.notes.size(), 2);
    // Unlimited is the default, so choosing it removes the stored density and leaves the override
    // empty instead of writing the value out.
    EXPECT_TRUE(pane.notes.last().isEmpty());

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("decorationSwitch")));
    EXPECT_EQ(jsonOf(pane.notes.last()), R"({"show_decorations":false})");
}

TEST_F(PageDecorationTest, PacksAreAppendedInTheOrderChosenAndDeselectingRemovesEveryCopy) {
    NoteStyleOverride note;
    // The first pack is listed twice; one click on it has to take out both copies and leave just
    // the second pack.
    note.favoritePackIds = QStringList{packIds[0], packIds[1], packIds[0]};
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), std::nullopt, note)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentDecoration));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pack_") + packIds[0]));
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_EQ(pane.notes.last().favoritePackIds, std::optional<QStringList>(QStringList{packIds[1]}));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pack_") + packIds[2]));
    // Choosing the first pack again puts it at the end, not back in its old place: second, third,
    // first.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pack_") + packIds[0]));
    EXPECT_EQ(pane.notes.last().favoritePackIds,
              std::optional<QStringList>(QStringList({packIds[1], packIds[2], packIds[0]})));
}

TEST_F(PageDecorationTest, TheKindStartsFromItsOwnPacksAndTheGlobalScopeStoresOnlyPacks) {
    AppSettings g = plainGlobal();
    g.globalFavoritePackIds = {packIds[0]};
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentDecoration));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_kind")));
    // The pack chosen globally is not shown as selected for the kind, so the click below stores
    // the new pack alone.
    EXPECT_FALSE(find(QStringLiteral("pack_") + packIds[0])->property("selected").toBool());
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pack_") + packIds[1]));
    ASSERT_EQ(pane.kinds.size(), 1);
    ASSERT_TRUE(pane.kinds.last().has_value());
    EXPECT_EQ(jsonOf(*pane.kinds.last()), "{\"favorite_pack_ids\":[\"" + packIds[1].toStdString() + "\"]}");

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    EXPECT_TRUE(find(QStringLiteral("pack_") + packIds[0])->property("selected").toBool());
    EXPECT_FALSE(find(QStringLiteral("decorationSwitch"))->isEnabled()) << "the settings have no layer switch";
    EXPECT_FALSE(find(QStringLiteral("decoDensity_normal"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pack_") + packIds[2]));
    ASSERT_EQ(pane.settings.size(), 1);
    // The global scope appends to its own list, and the pack chosen for the kind does not turn up
    // in it.
    EXPECT_EQ(pane.settings.last().globalFavoritePackIds, QStringList({packIds[0], packIds[2]}));
}
