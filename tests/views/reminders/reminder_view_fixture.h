#pragma once
// The reminder views' tests: an interface language, a window that hosts chips and dialogs,
// and a clock set to a chosen local moment.
#include "l10n/localization_scope.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include "support/wait_until.h"

#include <QDateTime>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace zd::test {

class ReminderViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLanguage("en");
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // The views go while the texts and the clock they read still exist.
        // One at a time: a view may take others with it.
        while (QWidget *child = window.findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        S::resetForTesting();
        setDisplayLocale(QStringLiteral("en_US"));
    }
    void useLanguage(const char *code) {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
        setDisplayLocale(QString::fromLatin1(code) == QLatin1String("zh")   ? QStringLiteral("zh_CN")
                         : QString::fromLatin1(code) == QLatin1String("de") ? QStringLiteral("de_DE")
                                                                           : QStringLiteral("en_US"));
    }
    void setNow(const QDate &date, const QTime &time) { clock.setNow(QDateTime(date, time).toMSecsSinceEpoch()); }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(clock.nowMs()); }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Replaces a line's text by typing, as the user does.
    template <typename Field>
    static void retype(Field *field, const QString &text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<QObject> l10nRoot;
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(10, 23, 45)).toMSecsSinceEpoch()};
    QWidget window;
};

} // namespace zd::test
