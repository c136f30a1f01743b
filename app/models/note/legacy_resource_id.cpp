#include "models/note/legacy_resource_id.h"

namespace zd {

QString resourceIdFromLegacyStoragePath(const QString &value) {
    if (!value.endsWith(QStringLiteral(".enc")) ||
        !(value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))))
        return value;
    QString last = value;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    return last.chopped(4);
}

} // namespace zd
