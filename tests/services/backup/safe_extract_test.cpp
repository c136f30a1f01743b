/*
 * Checks how safeExtractPath turns an archive entry name into an absolute path below the target,
 * or refuses it. The table runs names against one fixed absolute target; the last test covers a
 * relative target, an embedded NUL and the root folder as target. Only paths are computed, so the
 * folders named here need not exist.
 */
#include "services/backup/safe_extract.h"

#include <gtest/gtest.h>

#include <QDir>

namespace zd {
namespace {

struct SafePathCase {
    const char *entry;
    const char *expected; // relative to the target; nullptr: refused
};

class SafeExtractPathTest : public ::testing::TestWithParam<SafePathCase> {};

TEST_P(SafeExtractPathTest, MapsInsideOrRefuses) {
    const SafePathCase c = GetParam();
    const QString target = QStringLiteral("/srv/target/vault");
    const std::optional<QString> got = safeExtractPath(target, QString::fromUtf8(c.entry));
    if (!c.expected) {
        EXPECT_FALSE(got.has_value()) << c.entry << " -> " << got.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(got.has_value()) << c.entry;
    EXPECT_EQ(got->toStdString(), (target + u'/' + QString::fromUtf8(c.expected)).toStdString());
}

// "a/.." is refused because it resolves to the target itself, while "a/../b" stays inside.
// "../vault2/x" resolves to /srv/target/vault2/x, which begins with the target's text, so a prefix
// check without the separator would let it through. A letter before the colon is taken as a drive;
// the digit in "1:x" is not.
INSTANTIATE_TEST_SUITE_P(Table, SafeExtractPathTest,
                         ::testing::Values(SafePathCase{"", nullptr}, SafePathCase{"/etc/x", nullptr},
                                           SafePathCase{"\\etc\\x", nullptr}, SafePathCase{"C:x", nullptr},
                                           SafePathCase{"c:/x", nullptr}, SafePathCase{"a/../../x", nullptr},
                                           SafePathCase{".", nullptr}, SafePathCase{"..", nullptr},
                                           SafePathCase{"a/..", nullptr}, SafePathCase{"../vault2/x", nullptr},
                                           SafePathCase{"a/b.txt", "a/b.txt"}, SafePathCase{"a\\b.txt", "a/b.txt"},
                                           SafePathCase{"a/./b", "a/b"}, SafePathCase{"a/../b", "b"},
                                           SafePathCase{"1:x", "1:x"}));

TEST(SafeExtractPath, RelativeTargetIsMadeAbsoluteAndNulRefused) {
    const std::optional<QString> got = safeExtractPath(QStringLiteral("rel"), QStringLiteral("x/y"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->toStdString(), QDir::cleanPath(QDir::currentPath() + QStringLiteral("/rel/x/y")).toStdString());
    // The NUL is added as a QChar because a literal would end there if read as a C string.
    EXPECT_FALSE(safeExtractPath(QStringLiteral("/t"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
    // The root already ends in a slash, so adding another for the inside check would give "//" and
    // refuse every entry.
    ASSERT_TRUE(safeExtractPath(QStringLiteral("/"), QStringLiteral("etc/x")).has_value());
    EXPECT_EQ(safeExtractPath(QStringLiteral("/"), QStringLiteral("etc/x"))->toStdString(), "/etc/x");
}

} // namespace
} // namespace zd
