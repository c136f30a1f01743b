#pragma once
// The canvas's own texts, chosen by the current locale: English unless it is Chinese or
// German; French shows English unless a French form is given.
#include <QLocale>
#include <QString>

namespace zd {

inline QString canvasText(const char16_t *english, const char16_t *chinese, const char16_t *german,
                          const char16_t *french = nullptr) {
    switch (QLocale().language()) {
    case QLocale::Chinese:
        return QString::fromUtf16(chinese);
    case QLocale::German:
        return QString::fromUtf16(german);
    case QLocale::French:
        return QString::fromUtf16(french ? french : english);
    default:
        return QString::fromUtf16(english);
    }
}

} // namespace zd
