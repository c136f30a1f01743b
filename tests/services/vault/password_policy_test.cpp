// New-password rules, the strength rating, the hint check and the common-password list.
#include "services/vault/password_policy.h"
#include "support/qcoro_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x94\x91"); // one code point, two UTF-16 units

// The rows show which rule is reported when several apply: blank before short, short before a
// missing confirmation, and that before a mismatch. The row with "abc" between blanks is nine
// characters long and still too short, so blanks at the ends do not count towards the length.
TEST(PasswordPolicy, NewPasswordErrorFirstMatchWins) {
    struct Case {
        QString password, confirmation;
        std::optional<QString> message;
    };
    const QList<Case> cases{
        {QStringLiteral("        "), {}, QStringLiteral("Please enter vault password")},
        {QStringLiteral("   abc   "), {}, QStringLiteral("Minimum 8 characters required")},
        {QStringLiteral("1234567"), QStringLiteral("1234567"), QStringLiteral("Minimum 8 characters required")},
        {QStringLiteral("abcdefgh"), QStringLiteral("   "), QStringLiteral("Please confirm your password")},
        {QStringLiteral("abcdefgh"), {}, QStringLiteral("Please confirm your password")},
        {QStringLiteral("abcdefgh"), QStringLiteral("ABCDEFGH"), QStringLiteral("Passwords do not match")},
        {QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"), std::nullopt},
        // Seven code points of which four lie outside the basic plane: 11 UTF-16 units, too short.
        {kEmoji.repeated(4) + QStringLiteral("abc"), kEmoji.repeated(4) + QStringLiteral("abc"),
         QStringLiteral("Minimum 8 characters required")},
        {kEmoji.repeated(4) + QStringLiteral("abcd"), kEmoji.repeated(4) + QStringLiteral("abcd"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(newPasswordError(c.password, c.confirmation), c.message) << c.password.toStdString();
}

// The rows sit on both sides of the two limits: 11 code points are weak, 12 to 14 medium, 15 and
// up strong. Counting UTF-16 units would rate 14 emojis, 28 units, as strong. A common password is
// weak even at 40 characters.
TEST(PasswordPolicy, LengthCountsCodePointsAndStrengthFollowsIt) {
    EXPECT_EQ(passwordLength(kEmoji + QStringLiteral("a")), 2);
    EXPECT_EQ(passwordLength(QString(QChar(0xD83D))), 1); // a lone surrogate is one
    struct Case {
        QString password;
        bool common;
        PasswordStrength strength;
    };
    const QList<Case> cases{
        {QStringLiteral("a").repeated(11), false, PasswordStrength::weak},
        {QStringLiteral("a").repeated(12), false, PasswordStrength::medium},
        {QStringLiteral("a").repeated(14), false, PasswordStrength::medium},
        {QStringLiteral("a").repeated(15), false, PasswordStrength::strong},
        {kEmoji.repeated(15), false, PasswordStrength::strong},
        {kEmoji.repeated(14), false, PasswordStrength::medium}, // 28 units, 14 code points
        {QStringLiteral("a").repeated(40), true, PasswordStrength::weak},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evaluatePasswordStrength(c.password, c.common), c.strength) << c.password.size();
}

// Two rules are at work: containment in either direction, where a hint found in the password needs
// at least four units, and runs of digits, which are taken whole from the hint. The run in "born
// 123456" is 123456, so "pw123400", which shares only 1234 with it, is not similar.
TEST(PasswordPolicy, HintSimilarity) {
    struct Case {
        const char *password, *hint;
        bool similar;
    };
    const QList<Case> cases{
        {"secret1234x", "", false},
        {"secret1234x", "secret1234x", true},
        {"abc", "my abc pass", true},              // hint contains the password
        {"horsebattery", "horse", true},           // password contains a hint of 5 units
        {"horsebattery", "bat", false},            // shorter than 4 units
        {"pass2024word", "year 2024", true},       // four digits occurring together
        {"pass20x24word", "year 2024", false},
        {"pw123456", "born 123456", true},         // the whole six-digit run
        {"pw123400", "born 123456", false},        // only part of the run
        {"pw1234zz", "code 123456", false},        // the run is 123456, not 1234
        {"Horsebattery", "HORSE", false},          // case-sensitive
    };
    for (const auto &c : cases)
        EXPECT_EQ(isHintTooSimilar(QString::fromUtf8(c.password), QString::fromUtf8(c.hint)), c.similar)
            << c.password << " / " << c.hint;
}

class CommonPasswords : public ::testing::Test {
protected:
    // The list is one instance for the whole process, so it is reset after each test; entries
    // loaded here would otherwise still answer in the next.
    void TearDown() override { CommonPasswordList::instance().resetForTesting(); }
    QTemporaryDir dir;
};

TEST_F(CommonPasswords, LoadsOnceSharedByWaitersAndIgnoresCase) {
    const QString file = dir.filePath(QStringLiteral("common.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Covers what the loader must cope with: blanks around an entry, empty lines, a line holding a
    // single tab and a line that ends in a carriage return.
    f.write("  Password1  \n\n\t\nqwertyuiop\r\niloveyou123\n");
    f.close();
    auto &list = CommonPasswordList::instance();
    list.resetForTesting();
    list.setAssetPathForTesting(file);
    EXPECT_FALSE(list.contains(QStringLiteral("password1"))); // not loaded yet
    // Both loads are asked for before either is awaited, so the second call may meet a load still
    // under way and has to complete as well.
    auto first = list.ensureLoaded();
    auto second = list.ensureLoaded();
    wait(std::move(first));
    wait(std::move(second));
    EXPECT_TRUE(list.isLoaded());
    // Entries are trimmed and compared without regard to case, whereas a query keeps its blanks.
    EXPECT_TRUE(list.contains(QStringLiteral("PASSWORD1")));
    EXPECT_TRUE(list.contains(QStringLiteral("QwertyUiop")));
    EXPECT_FALSE(list.contains(QStringLiteral(" password1"))); // not trimmed
    EXPECT_FALSE(list.contains(QString()));
    // "A" and " a " become the same entry, so the set holds it once.
    EXPECT_EQ(parseCommonPasswordList(QStringLiteral("A\n a \nb\n\n")), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // Later changes of the file are not read again.
    ASSERT_TRUE(QFile::remove(file));
    // With the file removed, a second reading would find nothing, so the entry found below must
    // come from memory.
    wait(list.ensureLoaded());
    EXPECT_TRUE(list.contains(QStringLiteral("iloveyou123")));
}

// A missing file is no error here: the wait returns normally and isLoaded turns true, so a caller
// is not left waiting for a list.
TEST_F(CommonPasswords, MissingAssetLeavesAnEmptyListThatCountsAsLoaded) {
    auto &list = CommonPasswordList::instance();
    list.resetForTesting();
    list.setAssetPathForTesting(dir.filePath(QStringLiteral("absent.txt")));
    wait(list.ensureLoaded());
    EXPECT_TRUE(list.isLoaded());
    EXPECT_FALSE(list.contains(QStringLiteral("password")));
    // Eight characters are weak by length alone, so the empty list does not change this rating.
    EXPECT_EQ(evaluatePasswordStrength(QStringLiteral("password"), list.contains(QStringLiteral("password"))),
              PasswordStrength::weak);
}


#ifdef ZD_COMMON_PASSWORDS_ASSET
// The list the build makes from the installed word list: comment lines dropped, only entries
// of 8 or more characters, lower-cased, so the rating flags the passwords people really pick.
TEST_F(CommonPasswords, BuiltListFlagsWellKnownPasswordsOfEightOrMore) {
    const QString asset = QStringLiteral(ZD_COMMON_PASSWORDS_ASSET);
    QFile f(asset);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << asset.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(text.contains(QLatin1String("#!comment")));
    // Empty parts are skipped because the text after a final newline would otherwise count as an
    // entry of length 0 and fail the check.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_GE(passwordLength(line), 8) << line.toStdString();
        EXPECT_EQ(line, line.toLower()) << line.toStdString();
    }
    auto &list = CommonPasswordList::instance();
    list.resetForTesting();
    list.setAssetPathForTesting(asset);
    wait(list.ensureLoaded());
    for (const char *common : {"password1", "12345678", "PASSWORD1", "iloveyou"})
        EXPECT_TRUE(list.contains(QString::fromLatin1(common))) << common;
    EXPECT_FALSE(list.contains(QStringLiteral("123456"))); // shorter than 8: never kept
    EXPECT_FALSE(list.contains(QStringLiteral("correct horse battery staple")));
    // Nine characters are already weak by length, so this rating would be the same without the
    // match in the list.
    EXPECT_EQ(evaluatePasswordStrength(QStringLiteral("password1"), list.contains(QStringLiteral("password1"))),
              PasswordStrength::weak);
}
#endif

} // namespace
