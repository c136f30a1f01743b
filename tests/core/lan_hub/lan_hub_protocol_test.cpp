// The checks both ends of the LAN hub apply to vault ids, paths and entity tags, and the
// sliding window that limits each peer.
#include "core/lan_hub/lan_hub_protocol.h"
#include "core/lan_hub/sliding_window_limiter.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::lan_hub;

// Each row goes through isValidLanHubVaultId. 128 characters pass and 129 fail, names made only of
// dots fail while ".a" passes, and a space, a slash or a letter outside ASCII is refused. A
// missing id and an empty one are separate rows because the argument is optional.
TEST(LanHubProtocol, VaultIds) {
    const struct {
        std::optional<QString> id;
        bool valid;
    } cases[] = {
        {QStringLiteral("a"), true},
        {QStringLiteral("Vault_1.backup-2"), true},
        {QString(128, QLatin1Char('x')), true},
        {QString(129, QLatin1Char('x')), false},
        {QStringLiteral(""), false},
        {std::nullopt, false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("..."), false},
        {QStringLiteral(".a"), true},
        {QStringLiteral("x y"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("ä"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidLanHubVaultId(c.id), c.valid) << c.id.value_or(QStringLiteral("<none>")).toStdString();
}

// The rows with a doubled, leading or trailing slash would each give an empty segment, and all are
// refused, as are "." and ".." segments. A segment that merely starts with a dot, as in
// ".hidden/x", passes. The length limit lies between 1024 and 1025 characters.
TEST(LanHubProtocol, RelativePaths) {
    const struct {
        std::optional<QString> path;
        bool safe;
    } cases[] = {
        {QStringLiteral("notes/a.json.enc"), true},
        {QStringLiteral("index.json"), true},
        {QStringLiteral(".hidden/x"), true},
        {QStringLiteral("notes//a"), false},
        {QStringLiteral("./a"), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral("/a"), false},
        {QStringLiteral("notes/../x"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("c:x"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a") + QChar(127), false},
        {QString(1024, QLatin1Char('a')), true},
        {QString(1025, QLatin1Char('a')), false},
        {QStringLiteral(""), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSafeLanHubRelPath(c.path), c.safe) << c.path.value_or(QStringLiteral("<none>")).toStdString();
    // Listing is more lenient than file access: an empty or missing path is accepted here, though
    // isSafeLanHubRelPath refuses both. A path that is given must still not climb out.
    EXPECT_TRUE(isSafeLanHubListPath(QString()));
    EXPECT_TRUE(isSafeLanHubListPath(std::nullopt));
    EXPECT_FALSE(isSafeLanHubListPath(QStringLiteral("../x")));
}

TEST(LanHubProtocol, TagsAndIfMatch) {
    // SHA-256 of "abc".
    EXPECT_EQ(lanHubIndexTag(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral(" \"abc\" ")), QStringLiteral("abc"));
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("W/\"abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("W/ \"abc\"")), QStringLiteral("abc"));
    // A lone quote is no pair, so it stays as it is, while an empty pair below leaves nothing and
    // counts as no tag.
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("\"\"")), std::nullopt);
    EXPECT_EQ(lanHubUnquoteTag(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(lanHubUnquoteTag(std::nullopt), std::nullopt);
}

TEST(SlidingWindowLimiter, AdmitsUpToTheMaximumWithinTheWindow) {
    SlidingWindowLimiter limiter(10'000, 3);
    const qint64 t0 = 1'000'000;
    EXPECT_TRUE(limiter.allow(QStringLiteral("a"), t0));
    EXPECT_TRUE(limiter.allow(QStringLiteral("a"), t0 + 2000));
    EXPECT_TRUE(limiter.allow(QStringLiteral("a"), t0 + 4000));
    EXPECT_FALSE(limiter.allow(QStringLiteral("a"), t0 + 5000));
    // The oldest leaves at t0 + 10000 (a time equal to the cutoff still counts).
    EXPECT_EQ(limiter.retryAfterSeconds(QStringLiteral("a"), t0 + 5000), 5);
    // 500 ms remain until t0 + 10000, and they are rounded up to a whole second, never down to 0.
    EXPECT_EQ(limiter.retryAfterSeconds(QStringLiteral("a"), t0 + 9500), 1);
    EXPECT_FALSE(limiter.allow(QStringLiteral("a"), t0 + 10'000));
    // The cutoff is now t0 + 1, so the entry at t0 drops out, and those at 2000 and 4000 leave
    // room for a third. This also shows that refused calls use no budget: had the tries at 5000
    // and 10000 been stored, this one would fail.
    EXPECT_TRUE(limiter.allow(QStringLiteral("a"), t0 + 10'001));
    // Other keys have their own budget; an unknown key's retry is 1.
    EXPECT_TRUE(limiter.allow(QStringLiteral("b"), t0 + 5000));
    EXPECT_EQ(limiter.retryAfterSeconds(QStringLiteral("zzz"), t0), 1);
    limiter.reset();
    EXPECT_EQ(limiter.keyCount(), 0);
}

TEST(SlidingWindowLimiter, ANewKeyIsRefusedWhile32OthersAreActive) {
    // A budget of 300 per key keeps that limit out of play, so a refusal below can only come from
    // the number of keys.
    SlidingWindowLimiter limiter(10'000, 300);
    const qint64 t0 = 5'000'000;
    // Peer i is last seen at t0 + i, so the keys go quiet one after another, 1 ms apart.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(limiter.allow(QStringLiteral("peer%1").arg(i), t0 + i));
    EXPECT_FALSE(limiter.allow(QStringLiteral("peer32"), t0 + 100));
    EXPECT_EQ(limiter.keyCount(), 32) << "a refused key is not kept";
    EXPECT_EQ(limiter.retryAfterSeconds(QStringLiteral("peer32"), t0 + 100), 1);
    EXPECT_TRUE(limiter.allow(QStringLiteral("peer0"), t0 + 200)) << "known keys go on";
    // Once peer1 has been quiet for the whole window there is room.
    EXPECT_TRUE(limiter.allow(QStringLiteral("peer32"), t0 + 1 + 10'001));
}
