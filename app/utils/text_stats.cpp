/*
 * Text helpers for word counts, digit grouping and shortening. Counting and shortening both treat
 * a surrogate pair as one character, since QString indexes UTF-16 units.
 */
#include "utils/text_stats.h"


namespace zd {
namespace {

bool countsAsWord(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return true;
    default:
        // The iteration mark 々 and the prolonged sound mark ー belong to no one script.
        return c == 0x3005 || c == 0x30FC;
    }
}

} // namespace

int countWords(const QString &text) {
    int words = 0;
    bool inRun = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isSpace(c)) {
            inRun = false;
        } else if (countsAsWord(c)) {
            // Such a character is a word by itself and ends the current run, so "ab漢字c" counts 4:
            // ab, 漢, 字 and c.
            ++words;
            inRun = false;
        } else if (!inRun) {
            ++words;
            inRun = true;
        }
    }
    return words;
}

QString groupedNumber(qint64 value) {
    // Zero and negative values all give "0", so no minus sign reaches the grouping.
    if (value < 1)
        return QStringLiteral("0");
    const QString digits = QString::number(value);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes wherever a multiple of three digits remains: 1234567 gets one at i = 1 and
        // i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

QString leftOnCodePoint(const QString &text, qsizetype units) {
    if (units <= 0)
        return QString();
    if (text.size() <= units)
        return text;
    // Reading at(units) is in range because the text is longer than units here. A cut inside a
    // pair drops its first half too, so the result can be one unit shorter.
    if (text.at(units - 1).isHighSurrogate() && text.at(units).isLowSurrogate())
        --units;
    return text.left(units);
}

} // namespace zd
