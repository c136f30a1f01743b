/*
 * Tests the settings that differ between distribution channels: edition label, locked language,
 * feature switches and links. The functions ending in For take a channel, while the k functions
 * answer for the channel this binary was built as, so the first test holds only in a standard
 * build.
 */
#include "core/channel/distribution_channel.h"

#include <gtest/gtest.h>

using namespace zd;
using C = DistributionChannel;

TEST(DistributionChannel, StandardBuildIsGlobal) {
    EXPECT_EQ(kChannel(), C::global);
    EXPECT_FALSE(kLanguageLocked());
    EXPECT_FALSE(kEditionLabel().has_value());
    EXPECT_TRUE(kChannelConfig().interFontEnabled);
    EXPECT_FALSE(kChannelConfig().multiVaultCloudSync);
    EXPECT_TRUE(kTermsUrl().endsWith(QStringLiteral("/en/terms")));
    EXPECT_TRUE(kUpdateFeedUrl().endsWith(QStringLiteral("/releases/latest.json")));
}

TEST(DistributionChannel, EditionLabels) {
    // Global and play have no label at all, which is different from an empty one.
    EXPECT_FALSE(channelConfigFor(C::global).editionLabel.has_value());
    EXPECT_FALSE(channelConfigFor(C::play).editionLabel.has_value());
    EXPECT_EQ(channelConfigFor(C::student).editionLabel, QStringLiteral("学生版"));
    EXPECT_EQ(channelConfigFor(C::edu).editionLabel, QStringLiteral("教育机构版"));
    EXPECT_EQ(channelConfigFor(C::enterprise).editionLabel, QStringLiteral("企业版"));
    EXPECT_EQ(channelConfigFor(C::sc).editionLabel, QStringLiteral("简体中文版"));
}

TEST(DistributionChannel, ResellerEditionLocksChineseAndUsesItsOwnLinks) {
    const ChannelConfig &sc = channelConfigFor(C::sc);
    // Must stop here on failure, because the next line dereferences the locale.
    ASSERT_TRUE(sc.lockedLocale.has_value());
    EXPECT_EQ(sc.lockedLocale->language(), QLocale::Chinese);
    EXPECT_TRUE(sc.multiVaultCloudSync);
    EXPECT_FALSE(sc.interFontEnabled);
    const QString site = websiteUrlFor(C::sc);
    EXPECT_TRUE(site.endsWith(QStringLiteral("/daveruz")));
    // The links are built on the channel's own website address and have no "/en" part, unlike
    // those of the other channels.
    EXPECT_EQ(termsUrlFor(C::sc), site + QStringLiteral("/terms"));
    EXPECT_EQ(privacyUrlFor(C::sc), site + QStringLiteral("/privacy"));
    EXPECT_EQ(updateFeedUrlFor(C::sc), site + QStringLiteral("/releases/latest.json"));
    EXPECT_NE(supportEmailFor(C::sc), supportEmailFor(C::global));
}

TEST(DistributionChannel, EveryOtherChannelUsesTheMakersLinks) {
    // Every channel except sc, which has its own test. A new channel has to be added here by hand
    // to be covered.
    for (C c : {C::global, C::play, C::student, C::edu, C::enterprise}) {
        EXPECT_FALSE(channelConfigFor(c).lockedLocale.has_value());
        EXPECT_TRUE(termsUrlFor(c).endsWith(QStringLiteral("/en/terms")));
        EXPECT_TRUE(privacyUrlFor(c).endsWith(QStringLiteral("/en/privacy")));
        EXPECT_EQ(websiteUrlFor(c), websiteUrlFor(C::global));
        EXPECT_EQ(supportEmailFor(c), supportEmailFor(C::global));
        EXPECT_TRUE(channelConfigFor(c).interFontEnabled);
    }
}

TEST(DistributionChannel, NamesOfBuilds) {
    EXPECT_EQ(distributionChannelFromName(QStringLiteral("sc")), C::sc);
    EXPECT_EQ(distributionChannelFromName(QStringLiteral("enterprise")), C::enterprise);
    // Names are case sensitive, and an unknown name gives no value instead of falling back to
    // global.
    EXPECT_FALSE(distributionChannelFromName(QStringLiteral("Global")).has_value());
}
