/*
 * Drives the small widgets around a new-password field one at a time: strength meter, match line,
 * hint field and common-password notice. Each test builds one widget, feeds it through setters or
 * key presses where it takes input, then reads back what a user would see. Inner labels and fields
 * are looked up by object name, so those names are part of what the tests rely on.
 */
#include "views/vault/new_password_fields.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;

namespace {

QString codePoints(int n) {
    // Letters and one character outside the basic plane, which counts once.
    QString text = QString::fromUcs4(U"\U0001F511");
    // The first character takes two UTF-16 units, so the text holds size() - 1 code points. For 11
    // the loop stops at size 12: one pair and ten letters.
    while (text.size() - 1 < n)
        text += QLatin1Char('a' + text.size() % 26);
    return text;
}

TEST(PasswordStrengthIndicatorTest, RatesByCodePointsAndFillsTheMeter) {
    PasswordStrengthIndicator indicator;
    struct Case {
        int length;
        const char *label;
        double fill;
    };
    // Counting UTF-16 units instead would fail here: 11 code points are 12 units and would rate
    // Medium, and 14 are 15 units and would rate Strong.
    for (const Case &c : {Case{11, "Weak", 0.33}, Case{12, "Medium", 0.66}, Case{14, "Medium", 0.66},
                          Case{15, "Strong", 1.0}}) {
        const QString password = codePoints(c.length);
        ASSERT_EQ(password.toUcs4().size(), c.length);
        indicator.setPassword(password, false);
        EXPECT_EQ(indicator.findChild<QLabel *>(QStringLiteral("pwd_strength_label"))->text(), QLatin1String(c.label))
            << c.length;
        EXPECT_DOUBLE_EQ(passwordStrengthFill(indicator.level()), c.fill);
    }
    // The second argument marks the password as common, which outweighs length: these 27
    // characters would otherwise be Strong.
    indicator.setPassword(QStringLiteral("a much longer common phrase"), true);
    EXPECT_EQ(indicator.labelText(), QStringLiteral("Weak"));
}

TEST(PasswordStrengthIndicatorTest, ColoursAreTheStatusColoursReadableOnTheContainer) {
    PasswordStrengthIndicator indicator;
    const ColorScheme scheme = schemeOf(&indicator);
    const QColor weak = passwordStrengthColor(scheme, PasswordStrength::weak);
    const QColor medium = passwordStrengthColor(scheme, PasswordStrength::medium);
    const QColor strong = passwordStrengthColor(scheme, PasswordStrength::strong);
    EXPECT_NE(weak, medium);
    EXPECT_NE(medium, strong);
    indicator.setPassword(codePoints(15), false);
    EXPECT_EQ(indicator.findChild<QLabel *>(QStringLiteral("pwd_strength_label"))->palette().color(QPalette::WindowText),
              strong);
}

TEST(PasswordMatchIndicatorTest, ComparesExactlyAndHidesForAnEmptyConfirmation) {
    PasswordMatchIndicator match;
    // Rows are password, confirmation and expected text; an empty text also means a hidden line.
    // Case and a trailing blank both matter, so neither side may be folded or trimmed.
    const std::vector<std::tuple<QString, QString, QString>> table{
        {QStringLiteral("Secret99"), QString(), QString()},
        {QStringLiteral("Secret99"), QStringLiteral("Secret99"), QStringLiteral("Match")},
        {QStringLiteral("Secret99"), QStringLiteral("secret99"), QStringLiteral("Mismatch")},
        {QStringLiteral("Secret99"), QStringLiteral("Secret99 "), QStringLiteral("Mismatch")},
    };
    for (const auto &[password, confirmation, shown] : table) {
        match.setTexts(password, confirmation);
        EXPECT_EQ(match.text(), shown) << confirmation.toStdString();
        EXPECT_EQ(match.isVisibleTo(match.parentWidget()) || !match.isHidden(), !shown.isEmpty());
    }
}

TEST(PasswordHintFieldTest, TakesAtMost200CharactersAndWarnsOnlyWhenTold) {
    PasswordHintField hint;
    hint.show();
    QStringList changes;
    int submits = 0;
    QObject::connect(&hint, &PasswordHintField::changed, [&](const QString &t) { changes << t; });
    QObject::connect(&hint, &PasswordHintField::submitted, [&] { ++submits; });
    auto *field = hint.findChild<QLineEdit *>(QStringLiteral("pwd_hint_field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("e.g.: Graduation year + pet name"));
    QTest::keyClicks(field, QString(210, QLatin1Char('x')));
    EXPECT_EQ(field->text().size(), 200);
    // One change for each accepted key: the last 10 of the 210 keys alter nothing and must send no
    // signal.
    EXPECT_EQ(changes.size(), 200);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(hint.findChild<QLabel *>(QStringLiteral("pwd_hint_note"))->isVisible());
    EXPECT_FALSE(hint.warningShown());
    hint.setWarningShown(true);
    EXPECT_TRUE(hint.warningShown());
    // Read-only must stop the keyboard too, or Backspace would leave 199 characters.
    hint.setReadOnly(true);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), 200);
}

TEST(PasswordCommonNoticeTest, SaysWhyWithAnEmDash) {
    PasswordCommonNotice notice;
    EXPECT_EQ(notice.findChild<QLabel *>(QStringLiteral("pwd_common_notice"))->text(),
              QStringLiteral("This password is very common \u2014 a phrase only you would use is safer"));
}

} // namespace
