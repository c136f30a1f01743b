#pragma once
// Texts of the sync engine in the application's language (German, Chinese, else English).
#include <QLocale>
#include <QString>

namespace zd::sync {

inline QString localized(const QString &en, const QString &de, const QString &zh) {
    switch (QLocale().language()) {
    case QLocale::German:
        return de;
    case QLocale::Chinese:
        return zh;
    default:
        return en;
    }
}

} // namespace zd::sync
