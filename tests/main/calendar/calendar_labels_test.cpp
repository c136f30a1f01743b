// Day keys, month names, US holidays and the lunar labels under a day number, with the
// cache that keeps them.
#include "main/calendar/calendar_labels.h"

#include "theme/color_scheme.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Sets the shared display locale for one scope. The destructor puts back en_US, not the locale
// that was set before, so a guard inside another guard would leave en_US for the rest of the outer
// scope.
struct LabelLocale {
    explicit LabelLocale(const char *name) { setDisplayLocale(QString::fromLatin1(name)); }
    ~LabelLocale() { setDisplayLocale(QStringLiteral("en_US")); }
};

} // namespace

TEST(CalendarDayKey, PadsMonthAndDayButNeverTheYear) {
    // A year below 1000 keeps its own length, so keys compared as text follow date order only
    // among years of equal length: "987-03-05" sorts after "2024-11-20".
    EXPECT_EQ(calendarDayKey(QDate(987, 3, 5)), QStringLiteral("987-03-05"));
    EXPECT_EQ(calendarDayKey(QDate(2024, 11, 20)), QStringLiteral("2024-11-20"));
    EXPECT_EQ(calendarDayKey(QDate(2024, 1, 9)), QStringLiteral("2024-01-09"));
}

TEST(LocalizedMonthName, FollowsTheInterfaceLanguage) {
    struct Case {
        const char *locale;
        int month;
        const char *name;
    };
    // German September is the four-letter "Sept." with its period, so cutting names to three
    // letters would not pass. French June is expected as the English "Jun", and the months 0 and
    // 13, outside the year, come back as their bare numbers.
    const Case cases[] = {{"en_US", 1, "Jan"},  {"en_US", 9, "Sep"},   {"de_DE", 3, "März"}, {"de_DE", 9, "Sept."},
                          {"zh_CN", 12, "12月"}, {"fr_FR", 6, "Jun"},  {"en_US", 0, "0"},    {"de_DE", 13, "13"}};
    for (const Case &c : cases) {
        LabelLocale scope(c.locale);
        EXPECT_EQ(localizedMonthName(c.month), QString::fromUtf8(c.name)) << c.locale << " " << c.month;
    }
}

TEST(CalColors, AreTheSchemeColoursAtTheirOpacities) {
    ColorScheme scheme;
    scheme.onSurface = QColor(10, 20, 30);
    scheme.primary = QColor(200, 100, 50);
    // rgb() leaves the alpha out, so colour and opacity are checked apart. The opacity gets a
    // tolerance because QColor stores it as an integer.
    EXPECT_EQ(CalColors::cellHover(scheme).rgb(), scheme.onSurface.rgb());
    EXPECT_NEAR(CalColors::cellHover(scheme).alphaF(), 0.06, 0.01);
    EXPECT_NEAR(CalColors::noteCreated(scheme).alphaF(), 0.3, 0.01);
    EXPECT_EQ(CalColors::todayFill(scheme).rgb(), scheme.primary.rgb());
    EXPECT_NEAR(CalColors::todayFill(scheme).alphaF(), 0.08, 0.01);
}

TEST(UsHoliday, TakesTheFirstMatchingRule) {
    struct Case {
        QDate date;
        const char *label; // null: none
    };
    // Fixed dates stay on their day even at a weekend: 11 November 2023 is a Saturday. The null
    // rows sit a week off a floating holiday. Memorial Day is the last Monday of May, not the
    // fourth: in 2027 the 24th is the fourth and gives nothing, the 31st is the fifth and matches.
    const Case cases[] = {
        {{2024, 1, 1}, "New Year"},    {{2024, 2, 14}, "Valentine"}, {{2024, 3, 17}, "St.Patrick"},
        {{2022, 6, 19}, "Juneteenth"}, // also the third Sunday of June 2022
        {{2024, 7, 4}, "July 4"},      {{2024, 10, 31}, "Halloween"}, {{2024, 11, 11}, "Veterans"},
        {{2023, 11, 11}, "Veterans"},  {{2024, 12, 24}, "Xmas Eve"},  {{2024, 12, 25}, "Christmas"},
        {{2024, 12, 31}, "NewYearEve"}, {{2024, 1, 15}, "MLK Day"},   {{2024, 1, 22}, nullptr},
        {{2024, 2, 19}, "Presidents"}, {{2024, 5, 12}, "Mother's"},   {{2024, 5, 5}, nullptr},
        {{2024, 5, 27}, "Memorial"},   {{2027, 5, 31}, "Memorial"},   {{2027, 5, 24}, nullptr},
        {{2024, 6, 16}, "Father's"},   {{2024, 9, 2}, "Labor Day"},   {{2024, 9, 9}, nullptr},
        {{2024, 10, 14}, "Columbus"},  {{2024, 11, 28}, "ThanksGv"},  {{2024, 11, 21}, nullptr},
        {{2024, 8, 8}, nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> label = usHoliday(c.date);
        // The streamed text is evaluated only when the check fails, so the label is not
        // dereferenced while it is empty.
        if (c.label)
            EXPECT_EQ(label.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.label)) << c.date.toString(Qt::ISODate).toStdString();
        else
            EXPECT_FALSE(label.has_value()) << c.date.toString(Qt::ISODate).toStdString() << " " << label->toStdString();
    }
}

TEST(CalendarDayLabel, PicksHolidayFestivalTermMonthOrDay) {
    struct Case {
        QDate date;
        bool lunar;
        bool us;
        const char *label;
    };
    // A US holiday wins over the lunar text when both switches are on: 25 December 2024 gives
    // "Christmas", and "廿五" with the lunar switch alone. Lunar days count from the new year on 10
    // February 2024, which makes 29 February day 20.
    const Case cases[] = {
        {{2024, 2, 10}, true, false, "春节"},   // first day of the lunar year, not 正月
        {{2024, 2, 9}, true, false, "除夕"},    // last day of the twelfth month
        {{2019, 2, 4}, true, false, "除夕"},    // 立春 falls on it too; the festival comes first
        {{2024, 2, 24}, true, false, "元宵节"},
        {{2024, 6, 10}, true, false, "端午节"},
        {{2024, 9, 17}, true, false, "中秋节"},
        {{2024, 2, 4}, true, false, "立春"},
        {{2024, 2, 19}, true, false, "雨水"},
        {{2024, 3, 20}, true, false, "春分"},
        {{2024, 4, 4}, true, false, "清明"},
        {{2024, 6, 21}, true, false, "夏至"},   // 04:51 in China, still 20 June in UTC
        {{2024, 12, 21}, true, false, "冬至"},
        {{2020, 5, 23}, true, false, "闰四月"}, // first day of a leap fourth month
        {{2024, 3, 10}, true, false, "二月"},
        {{2024, 12, 1}, true, false, "冬月"},
        {{2024, 12, 31}, true, false, "腊月"},
        {{2024, 2, 11}, true, false, "初二"},
        {{2024, 2, 20}, true, false, "十一"},
        {{2024, 2, 29}, true, false, "二十"},
        {{2024, 3, 1}, true, false, "廿一"},
        {{2024, 12, 25}, true, true, "Christmas"},
        {{2024, 12, 26}, false, true, ""},     // US only: a day without a holiday is empty
        {{2024, 12, 25}, true, false, "廿五"},
        {{2024, 2, 10}, false, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(computeCalendarDayLabel(c.date, c.lunar, c.us), QString::fromUtf8(c.label))
            << c.date.toString(Qt::ISODate).toStdString();
}

TEST(CalendarLabelCache, EmptiesOnlyWhenTheNextKeyWouldPassTheBound) {
    CalendarLabelCache cache;
    // With both switches off the answer is empty and takes no key.
    EXPECT_EQ(cache.text(QDate(2024, 12, 25), false, false), QString());
    EXPECT_EQ(cache.size(), 0);
    const QDate start(2000, 1, 1);
    // The days run from 1 January 2000 to 23 August 2001. Those without a holiday take a key as
    // well, otherwise the size could not reach 601.
    for (int i = 0; i < 601; ++i)
        cache.text(start.addDays(i), false, true);
    EXPECT_EQ(cache.size(), 601);
    // A key already held answers without growing.
    EXPECT_EQ(cache.text(start, false, true), QStringLiteral("New Year"));
    EXPECT_EQ(cache.size(), 601);
    cache.text(QDate(2024, 12, 25), false, true);
    // The 602nd key empties the cache first and is then stored itself, which leaves one entry and
    // not none.
    EXPECT_EQ(cache.size(), 1);
    // The switches are part of the key.
    EXPECT_EQ(cache.text(QDate(2024, 12, 25), true, false), QStringLiteral("廿五"));
    EXPECT_EQ(cache.size(), 2);
}
