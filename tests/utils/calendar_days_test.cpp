// The quick ISO form of a local time against Qt's own, over instants on both sides of the
// daylight-saving changes, before 1970, at milliseconds and at the ends of days and years.
#include "utils/calendar_days.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace zd;

TEST(IsoLocalWithMs, MatchesQtsOwnFormInEveryZone) {
    const QByteArray saved = qgetenv("TZ");
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC", "Pacific/Chatham"}) {
        qputenv("TZ", zone);
        tzset();
        const qint64 starts[] = {
            QDateTime(QDate(2024, 3, 31), QTime(0, 0), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch(),
            QDateTime(QDate(2024, 11, 3), QTime(0, 0), QTimeZone("America/New_York")).toMSecsSinceEpoch(),
            QDateTime(QDate(1969, 12, 31), QTime(23, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
            QDateTime(QDate(1900, 2, 28), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
            QDateTime(QDate(2099, 12, 31), QTime(22, 0), QTimeZone::utc()).toMSecsSinceEpoch(),
        };
        int compared = 0;
        for (const qint64 start : starts)
            for (qint64 step = 0; step < 6 * 3'600'000; step += 7 * 60'000 + 123) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(start + step, Qt::LocalTime);
                ASSERT_EQ(isoLocalWithMs(local), local.toString(Qt::ISODateWithMs)) << zone << " " << start + step;
                ASSERT_EQ(isoLocalWithMs(start + step), local.toString(Qt::ISODateWithMs)) << zone << " " << start + step;
                ++compared;
            }
        EXPECT_GT(compared, 200);
    }
    // Other time specs keep Qt's form.
    const QDateTime utc = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15, 7), QTimeZone::utc());
    EXPECT_EQ(isoLocalWithMs(utc), utc.toString(Qt::ISODateWithMs));
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}
