#include "main/startup/license_notices.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(LicenseNotices, NativeNoticesComeFirstThenMermaidThenTheFonts) {
    const auto entries = collectOpenSourceNotices([] {
        return QList<LicenseEntry>{{{QStringLiteral("libargon2")}, QStringLiteral("CC0")}};
    });
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].packages, QStringList{QStringLiteral("libargon2")});
    EXPECT_EQ(entries[1].packages, QStringList{QStringLiteral("Mermaid")});
    EXPECT_TRUE(entries[1].text.contains(QStringLiteral("The MIT License")));
    EXPECT_EQ(entries[2].packages, (QStringList{QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans"),
                                                QStringLiteral("Noto Emoji")}));
    EXPECT_TRUE(entries[2].text.contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")));
    EXPECT_TRUE(entries[2].text.contains(QStringLiteral("TERMINATION")));
}

TEST(LicenseNotices, RegistryCollectsFromEveryCollector) {
    LicenseRegistry::resetForTesting();
    EXPECT_TRUE(LicenseRegistry::entries().isEmpty());
    LicenseRegistry::addCollector([] { return collectOpenSourceNotices(); });
    EXPECT_EQ(LicenseRegistry::entries().size(), 2);
    LicenseRegistry::resetForTesting();
}
