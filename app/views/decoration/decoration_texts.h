#pragma once
// The decoration views' own texts, chosen by the current locale: Chinese and German have
// their own forms, every other language (French included) shows the English one.
#include <QLocale>
#include <QString>

namespace zd {

inline QString decorationText(const char16_t *english, const char16_t *chinese, const char16_t *german) {
    switch (QLocale().language()) {
    case QLocale::Chinese:
        return QString::fromUtf16(chinese);
    case QLocale::German:
        return QString::fromUtf16(german);
    default:
        return QString::fromUtf16(english);
    }
}

} // namespace zd
