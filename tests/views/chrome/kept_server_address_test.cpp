// What is kept of the address an address field reports: the loaded text when only trailing
// slashes or blanks differ (its keychain entry is found under it), the report otherwise, and
// for fields stored at every change the last valid address while the field holds a refused one.
#include "views/chrome/kept_server_address.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct KeptCase {
    const char *reported;
    const char *loaded;
    const char *kept;
};

class KeptServerAddressTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptServerAddressTest, KeepsTheLoadedSpellingOfTheSameAddress) {
    const KeptCase c = GetParam();
    EXPECT_EQ(keptServerAddress(QString::fromUtf8(c.reported), QString::fromUtf8(c.loaded)), QString::fromUtf8(c.kept));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptServerAddressTest,
    ::testing::Values(
        // The field trimmed a stored address: the stored text stays.
        KeptCase{"https://dav.example.com/remote.php/dav", "https://dav.example.com/remote.php/dav/",
                 "https://dav.example.com/remote.php/dav/"},
        KeptCase{"https://dav.example.com", "https://dav.example.com//", "https://dav.example.com//"},
        KeptCase{"https://dav.example.com/dav", " https://dav.example.com/dav/ ", " https://dav.example.com/dav/ "},
        // Anything else the user changed is the new address.
        KeptCase{"https://dav.example.com/remote.php/da", "https://dav.example.com/remote.php/dav/",
                 "https://dav.example.com/remote.php/da"},
        KeptCase{"http://dav.example.com/dav", "https://dav.example.com/dav/", "http://dav.example.com/dav"},
        KeptCase{"https://new.example.com/dav", "", "https://new.example.com/dav"},
        KeptCase{"", "https://dav.example.com/", ""}, KeptCase{"", "", ""}));

TEST(KeptServerAddressTrimTest, BlanksAroundHostAndPathGoAndOnlyBlanksAreNoAddress) {
    const struct {
        const char *reported;
        const char *trimmed;
    } cases[] = {
        {"https:// dav.example.com/dav/ ", "https://dav.example.com/dav/"},
        {"http://  192.168.1.5 ", "http://192.168.1.5"},
        {"https://   ", ""},
        {"", ""},
        {"https://ftp://x", "https://ftp://x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimmedServerAddress(QString::fromUtf8(c.reported)), QString::fromUtf8(c.trimmed)) << c.reported;
}

TEST(KeptServerAddressStoreTest, ARefusedAddressLeavesTheLastValidOneStored) {
    KeptServerAddress kept(QStringLiteral("https://dav.example.com/dav/"));
    // Typing "ftp://x" after clearing the field: the valid steps are stored as they come, the
    // refused ones put back the address from before the edit.
    EXPECT_EQ(kept.storedFor(QString()), QString());
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://ftp:/")), QStringLiteral("https://ftp:/"));
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://ftp://x")), QStringLiteral("https://dav.example.com/dav/"));
    kept.left(QStringLiteral("https://ftp://x"));
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://ftp://y")), QStringLiteral("https://dav.example.com/dav/"));

    // Leaving the field with a valid address makes it the one to fall back to.
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://other.example.com")), QStringLiteral("https://other.example.com"));
    kept.left(QStringLiteral("https://other.example.com"));
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://file:///etc")), QStringLiteral("https://other.example.com"));
    // The loaded address keeps its spelling whenever it comes back.
    EXPECT_EQ(kept.storedFor(QStringLiteral("https://dav.example.com/dav")), QStringLiteral("https://dav.example.com/dav/"));
}

} // namespace
} // namespace zd
