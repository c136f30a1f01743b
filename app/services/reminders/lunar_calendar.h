#pragma once
// The Chinese lunar calendar, through ICU's "chinese" calendar. Conversions are strict:
// a lunar date that does not exist (a leap month the year lacks, a 30th day of a 29-day
// month) gives none, checked by converting the result back.
#include <QDate>
#include <optional>

namespace zd {

struct LunarDate {
    int era = 0;  // ICU's 60-year cycle
    int year = 0; // 1 … 60 within the cycle
    int month = 0; // 1 … 12
    bool isLeapMonth = false;
    int day = 0;   // 1 … 30
    bool operator==(const LunarDate &) const = default;
};

std::optional<LunarDate> solarToLunar(const QDate &date);
std::optional<QDate> lunarToSolar(const LunarDate &lunar);
// The same lunar month and day one lunar year later (the cycle rolls over after year 60).
LunarDate nextLunarYear(LunarDate lunar);

} // namespace zd
