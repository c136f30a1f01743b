/*
 * Turns epoch milliseconds into the short phrases the agenda shows, in Chinese, German or English.
 * formatHumanTime joins a day word from dayPart with a time of day from timePart, both read in the
 * local time zone. formatOverdueTime counts elapsed time instead and hands times that have not
 * passed yet to formatHumanTime. The caller passes the current time in, so a page can word its
 * entries against one instant.
 */
#include "main/agenda/agenda_time.h"

#include "utils/date_display.h"

#include <QDateTime>
#include <QLocale>

namespace zd {

namespace {

QString pickFor(AgendaLanguage language, const char16_t *en, const char16_t *de, const char16_t *zh) {
    switch (language) {
    case AgendaLanguage::chinese:
        return QString::fromUtf16(zh);
    case AgendaLanguage::german:
        return QString::fromUtf16(de);
    case AgendaLanguage::english:
        break;
    }
    return QString::fromUtf16(en);
}

// Compares calendar dates, not hours: 23:59 today and 00:01 tomorrow are one day apart. Weekday
// names stop at six days ahead because the seventh would carry today's own name; farther days, and
// those before yesterday, get a date.
QString dayPart(const QDateTime &t, const QDateTime &now, AgendaLanguage language) {
    const qint64 d = now.date().daysTo(t.date());
    if (d == 0)
        return pickFor(language, u"Today", u"Heute", u"今天");
    if (d == 1)
        return pickFor(language, u"Tomorrow", u"Morgen", u"明天");
    if (d == -1)
        return pickFor(language, u"Yesterday", u"Gestern", u"昨天");
    if (d >= 2 && d <= 6)
        return shortWeekdayName(t.date().dayOfWeek(), language);
    const QDate date = t.date();
    const QString m = QString::number(date.month());
    const QString day = QString::number(date.day());
    const QString y = QString::number(date.year());
    // The year appears only when it differs from the current one: 9 March gives 3/9 in English and
    // 9.3. in German, with a year 2031/3/9 and 9.3.2031.
    const bool thisYear = date.year() == now.date().year();
    switch (language) {
    case AgendaLanguage::chinese:
        return thisYear ? m + QChar(u'月') + day + QChar(u'日') : y + QChar(u'年') + m + QChar(u'月') + day + QChar(u'日');
    case AgendaLanguage::german:
        return thisYear ? day + u'.' + m + u'.' : day + u'.' + m + u'.' + y;
    case AgendaLanguage::english:
        break;
    }
    return thisYear ? m + u'/' + day : y + u'/' + m + u'/' + day;
}

QString timePart(const QDateTime &t, AgendaLanguage language) {
    if (language != AgendaLanguage::chinese)
        return timeText(t);
    const int h = t.time().hour();
    const QString period = h < 6 ? QStringLiteral("凌晨") : h < 12 ? QStringLiteral("上午") : h < 18 ? QStringLiteral("下午") : QStringLiteral("晚上");
    // Hours 0 and 12 both read as 12, so 00:05 becomes 凌晨 12:05 and 13:05 becomes 下午 1:05.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return period + u' ' + QString::number(h12) + u':' + QStringLiteral("%1").arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

AgendaLanguage agendaLanguage() {
    switch (QLocale(displayLocale()).language()) {
    case QLocale::Chinese:
        return AgendaLanguage::chinese;
    case QLocale::German:
        return AgendaLanguage::german;
    default:
        return AgendaLanguage::english;
    }
}

QString shortWeekdayName(int weekday, AgendaLanguage language) {
    static const char16_t *const en[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    static const char16_t *const de[] = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
    static const char16_t *const zh[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
    // Clamping keeps the index within the seven names: 0 reads as Monday, 9 as Sunday.
    const int i = qBound(1, weekday, 7) - 1;
    return pickFor(language, en[i], de[i], zh[i]);
}

QString formatHumanTime(qint64 timeMs, qint64 nowMs, bool isAllDay) {
    const AgendaLanguage language = agendaLanguage();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timeMs);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QString day = dayPart(t, now, language);
    if (isAllDay)
        return day;
    return day + u' ' + timePart(t, language);
}

QString formatOverdueTime(qint64 timeMs, qint64 nowMs) {
    if (timeMs >= nowMs)
        return formatHumanTime(timeMs, nowMs, false);
    const qint64 elapsed = nowMs - timeMs;
    // Whole units only, rounded down: 59 minutes 59 seconds is 59m, 90 minutes is 1h and 47 hours
    // is 1d.
    const qint64 minutes = elapsed / 60'000;
    const AgendaLanguage language = agendaLanguage();
    // Chinese puts the overdue word before the number, the other two after it.
    const auto form = [language](qint64 n, const char16_t *en, const char16_t *de, const char16_t *zh) {
        const QString num = QString::number(n);
        if (language == AgendaLanguage::chinese)
            return QStringLiteral("过期 ") + num + u' ' + QString::fromUtf16(zh);
        return num + QString::fromUtf16(language == AgendaLanguage::german ? de : en);
    };
    if (minutes <= 59)
        return form(minutes, u"m overdue", u" Min. überfällig", u"分钟");
    const qint64 hours = elapsed / 3'600'000;
    if (hours <= 23)
        return form(hours, u"h overdue", u" Std. überfällig", u"小时");
    return form(elapsed / 86'400'000, u"d overdue", u" Tg. überfällig", u"天");
}

} // namespace zd
