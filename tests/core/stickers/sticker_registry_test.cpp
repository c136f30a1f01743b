/*
 * Checks which packs the sticker registry lists, how it finds a sticker by id and how it orders
 * packs by favourites or by score. Each test builds its own fixture, so recents start in a fresh
 * folder and no test sees another's usage. The score test goes from pure scoring to recorded
 * usage: what it writes through the recents service changes the order the registry returns next,
 * so its steps can't be swapped. Whole orders are compared as lists of pack ids, so a missing or
 * extra pack fails as well as a wrong place.
 */
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "core/stickers/sticker_pack_registry.h"

#include "support/qcoro_wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

QStringList packIds(const QList<StickerPack> &packs) {
    QStringList out;
    for (const StickerPack &p : packs)
        out << p.id;
    return out;
}

// A registry over a disabled library (no keychain) and recents bound to a temporary vault.
struct RegistryFixture {
    // Declaration order matters: the library takes the support path and the keychain's address,
    // and the registry takes pointers to library and recents. Members are destroyed in reverse, so
    // the registry goes before the objects it points to.
    QTemporaryDir vault;
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    MaterialLibraryService library{support.path(), &keychain};
    RecentUsageService recents;
    StickerPackRegistry registry{&library, &recents};
    RegistryFixture() { recents.init(vault.path()); }
};

} // namespace

TEST(StickerPackRegistry, ListsPacksAndFindsSpecs) {
    RegistryFixture f;
    EXPECT_EQ(packIds(f.registry.allPacks()), (QStringList{"builtin.stickers", "builtin.stamps", "builtin.tape",
                                                          "builtin.stickyNotes", "builtin.inky", "user.library"}));
    const auto tape = f.registry.findSpecByResourceId("tape-pink-hearts");
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->packId, QStringLiteral("builtin.tape"));
    EXPECT_EQ(f.registry.findSpecByResourceId("fl-pencil")->packId, QStringLiteral("builtin.stickers"));
    EXPECT_FALSE(f.registry.findSpecByResourceId("user-0b0e6f0c-1f59-4b61-9d0f-6a8a3e2a4b11"));
    EXPECT_FALSE(f.registry.findSpecByResourceId("nothing"));
    const auto byKind = f.registry.builtInResourceIdsByKind();
    // Exact sizes of the built-in packs: adding or removing a built-in item means changing the
    // number here.
    EXPECT_EQ(byKind.at(PackKind::stickers).size(), 94);
    EXPECT_EQ(byKind.at(PackKind::stamps).size(), 34);
    EXPECT_EQ(byKind.at(PackKind::tape).size(), 13);
    EXPECT_EQ(byKind.at(PackKind::stickyNotes).size(), 4);
    EXPECT_EQ(byKind.at(PackKind::stickers).last(), "ink-cat-crying");
}

struct FavouriteCase {
    QStringList favourites;
    QStringList expected;
};

class StickerFavourites : public ::testing::TestWithParam<FavouriteCase> {};

TEST_P(StickerFavourites, FavouritesFirstInTheirOrder) {
    RegistryFixture f;
    EXPECT_EQ(packIds(f.registry.orderedByFavorites(GetParam().favourites)), GetParam().expected);
}

// Unknown ids are ignored, and the remaining packs keep the default order. In the third case tape
// is listed twice and its last place counts, so stamps comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StickerFavourites,
    ::testing::Values(
        FavouriteCase{{"builtin.tape", "builtin.stamps"},
                      {"builtin.tape", "builtin.stamps", "builtin.stickers", "builtin.stickyNotes", "builtin.inky", "user.library"}},
        FavouriteCase{{"nope", "none"},
                      {"builtin.stickers", "builtin.stamps", "builtin.tape", "builtin.stickyNotes", "builtin.inky", "user.library"}},
        FavouriteCase{{"builtin.tape", "builtin.stamps", "builtin.tape"},
                      {"builtin.stamps", "builtin.tape", "builtin.stickers", "builtin.stickyNotes", "builtin.inky", "user.library"}}));

TEST(StickerPackRegistry, ScoresMixRecentUseFavouritesAndRank) {
    RegistryFixture f;
    const QStringList plain = packIds(zd::test::wait(f.registry.orderedByScore({})));
    EXPECT_EQ(plain, (QStringList{"builtin.stickers", "builtin.stamps", "builtin.tape", "builtin.stickyNotes",
                                  "builtin.inky", "user.library"}));

    const QList<StickerPack> packs = f.registry.allPacks();
    // With one matching recent id, the pack at index 0 scores 140 and the one at index 1 scores
    // 130, so the earlier place gives 10 more. The user library gets -1 even as a favourite with a
    // recent id.
    EXPECT_EQ(StickerPackRegistry::packScore(packs[1], {}, {"stamp-done"}), 130);
    EXPECT_EQ(StickerPackRegistry::packScore(packs[2], {"builtin.tape"}, {}), 70);
    EXPECT_EQ(StickerPackRegistry::packScore(packs[0], {}, {"sticker-star"}), 140);
    EXPECT_EQ(StickerPackRegistry::packScore(packs[5], {"user.library"}, {"user-x"}), -1);

    ASSERT_TRUE(zd::test::wait(f.recents.recordUsage("stamp-done")));
    EXPECT_EQ(packIds(zd::test::wait(f.registry.orderedByScore({}))).first(), "builtin.stamps");
    // Stamps with a recent item stays ahead of the favourite tape, which in turn passes stickers.
    const QStringList tapeFavourite = packIds(zd::test::wait(f.registry.orderedByScore({"builtin.tape", "user.library"})));
    EXPECT_EQ(tapeFavourite.mid(0, 3), (QStringList{"builtin.stamps", "builtin.tape", "builtin.stickers"}));
    EXPECT_EQ(tapeFavourite.last(), "user.library");
    ASSERT_TRUE(zd::test::wait(f.recents.recordUsage("sticker-star")));
    ASSERT_TRUE(zd::test::wait(f.recents.recordUsage("sticker-heart")));
    EXPECT_EQ(packIds(zd::test::wait(f.registry.orderedByScore({"builtin.tape"}))).first(), "builtin.stickers");
}
