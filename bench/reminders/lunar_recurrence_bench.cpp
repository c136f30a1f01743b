// The next lunar-yearly occurrence of a reminder against the two ICU conversions it cannot
// do without (solar date to lunar fields, lunar fields one year on back to a solar date),
// over the same dates in the same run. The worst shape is a series of dates on the 30th
// day of a lunar month, whose next year may lack that day.
#include "services/reminders/recurrence.h"
#include "support/ratio_reporter.h"
#include "utils/calendar_days.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdlib>
#include <unicode/ucal.h>

using namespace zd;

namespace {

UCalendar *rawCalendar() {
    static UCalendar *cal = [] {
        UErrorCode status = U_ZERO_ERROR;
        static const UChar utc[] = {u'U', u'T', u'C', 0};
        UCalendar *c = ucal_open(utc, -1, "zh@calendar=chinese", UCAL_DEFAULT, &status);
        ucal_setAttribute(c, UCAL_LENIENT, 0);
        return c;
    }();
    return cal;
}

// The two conversions alone: fields of the date, the same fields a year later back to a time.
qint64 rawTwoConversions(qint64 ms) {
    UCalendar *cal = rawCalendar();
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal, UDate(ms), &status);
    const int era = ucal_get(cal, UCAL_ERA, &status);
    const int year = ucal_get(cal, UCAL_YEAR, &status);
    const int month = ucal_get(cal, UCAL_MONTH, &status);
    const int leap = ucal_get(cal, UCAL_IS_LEAP_MONTH, &status);
    const int day = ucal_get(cal, UCAL_DATE, &status);
    ucal_clear(cal);
    ucal_set(cal, UCAL_ERA, year == 60 ? era + 1 : era);
    ucal_set(cal, UCAL_YEAR, year == 60 ? 1 : year + 1);
    ucal_set(cal, UCAL_MONTH, month);
    ucal_set(cal, UCAL_IS_LEAP_MONTH, leap);
    ucal_set(cal, UCAL_DATE, day);
    ucal_set(cal, UCAL_HOUR_OF_DAY, 12);
    status = U_ZERO_ERROR;
    return qint64(ucal_getMillis(cal, &status));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = std::getenv("ZD_BENCH_DATES") ? std::atoi(std::getenv("ZD_BENCH_DATES")) : 2000;
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 15;
    const bool worst = std::getenv("ZD_BENCH_WORST") != nullptr;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QList<qint64> starts;
    const QDate first(2000, 1, 1);
    for (int i = 0; starts.size() < count; ++i) {
        const QDate d = first.addDays(worst ? i : i * 7);
        starts.append(localDateTimeFromWallClock(d, QTime(9, 0)).toMSecsSinceEpoch());
    }
    bench::PairedSamples samples;
    qint64 sink = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    for (qint64 s : starts)
                        if (auto next = computeNextOccurrence(s, {}, {}, QStringLiteral("lunar_yearly")))
                            sink += next->toMSecsSinceEpoch() & 0xff;
                });
            },
            [&] {
                return bench::nanosecondsOf([&] {
                    for (qint64 s : starts)
                        sink += rawTwoConversions(s) & 0xff;
                });
            });
    std::printf("%d lunar yearly occurrences%s (checksum %lld)\n", count, worst ? ", every day in a row" : "",
                static_cast<long long>(sink % 7));
    bench::printMedianRatio(samples, "computeNextOccurrence lunar_yearly", "two raw ICU conversions");
    return 0;
}
