// Application facts: the version line shown to the user and the build date label.
#include "config/app_config.h"

#include "utils/date_display.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace zd;

namespace {

// AppConfig keeps its facts in static state, so the three stages build on one another: a set
// application version is read back, a cleared one is replaced, and a testing override goes over
// both. The display line is compared with its parts, so this check holds for whatever stage and
// build number the library has.
TEST(AppConfig, InitReadsTheVersionAndFormatsTheDisplayLine) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    zd::test::wait(AppConfig::init());
    EXPECT_EQ(AppConfig::version(), QStringLiteral("2.4.1"));
    EXPECT_EQ(AppConfig::displayVersion(),
              QStringLiteral("2.4.1 (Stage: ") + AppConfig::stage() + QStringLiteral(", Build ") + AppConfig::buildNumber() +
                  QLatin1Char(')'));

    QCoreApplication::setApplicationVersion(QString());
    zd::test::wait(AppConfig::init());
    EXPECT_FALSE(AppConfig::version().isEmpty()); // the version the library was built as

    // The override takes a version and a build number but no stage, so the literal Beta here pins
    // the stage itself.
    AppConfig::setForTesting(QStringLiteral("1.0.0"), QStringLiteral("87"));
    EXPECT_EQ(AppConfig::displayVersion(), QStringLiteral("1.0.0 (Stage: Beta, Build 87)"));
}

TEST(AppConfig, BuildDateAndItsLabel) {
    EXPECT_TRUE(AppConfig::buildDate().isValid());
    // A build stamped in a time zone ahead of the local one can carry tomorrow's date, hence one
    // day of slack.
    EXPECT_LE(AppConfig::buildDate(), QDate::currentDate().addDays(1));
    setDisplayLocale(QStringLiteral("en_US"));
    EXPECT_EQ(AppConfig::buildDatePrefix(), QStringLiteral("Build Date:"));
    EXPECT_EQ(AppConfig::buildDateText(), dateText(AppConfig::buildDate()));
    setDisplayLocale(QStringLiteral("de_DE"));
    EXPECT_EQ(AppConfig::buildDatePrefix(), QStringLiteral("Build-Datum:"));
    setDisplayLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(AppConfig::buildDatePrefix(), QStringLiteral("编译日期:"));
    // The display locale outlives the test, so the Chinese set above is cleared before other tests
    // run.
    setDisplayLocale(QString());
}

} // namespace
