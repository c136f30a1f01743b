/*
 * Keeps one process-wide list of fallback families behind a mutex and appends those a font lacks.
 * Callers get a copy of the list, so a later `setFamilies` does not alter fonts already built.
 */
#include "theme/cjk_fallback.h"

#include <QMutex>

namespace zd::CjkFallback {
namespace {

QMutex &lock() {
    static QMutex m;
    return m;
}

QStringList &configured() {
    static QStringList list{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC"),
                            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK KR")};
    return list;
}

} // namespace

QStringList families() {
    QMutexLocker locker(&lock());
    return configured();
}

void setFamilies(const QStringList &list) {
    QMutexLocker locker(&lock());
    configured() = list;
}

QFont withQxCjkFallback(const QFont &style) {
    const QStringList extra = families();
    if (extra.isEmpty() || style.family().startsWith(QLatin1String("packages/")))
        return style;
    QStringList all = style.families();
    // Without this the font's own family would be missing from the new list and the first fallback
    // would replace it.
    if (all.isEmpty())
        all << style.family();
    bool added = false;
    for (const QString &family : extra) {
        // Checked against the growing list, so a family configured twice is added once.
        if (!all.contains(family)) {
            all << family;
            added = true;
        }
    }
    if (!added)
        return style;
    QFont out = style;
    out.setFamilies(all);
    return out;
}

} // namespace zd::CjkFallback
