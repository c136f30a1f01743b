#pragma once
// The graph screens' texts come in English, Chinese and German; every other interface
// language shows the English one.
#include <QString>

namespace zd {

inline QString graphPick(const QString &lang, const char *en, const char *zh, const char *de) {
    if (lang.startsWith(QLatin1String("zh")))
        return QString::fromUtf8(zh);
    if (lang.startsWith(QLatin1String("de")))
        return QString::fromUtf8(de);
    return QString::fromUtf8(en);
}

} // namespace zd
