/*
 * Turns "a/x.enc" into "x"; a value lacking either the ending or a separator is returned
 * unchanged.
 */
#include "models/note/legacy_resource_id.h"
#include "utils/file_names.h"

namespace zd {

QString resourceIdFromLegacyStoragePath(const QString &value) {
    if (!value.endsWith(QStringLiteral(".enc")) ||
        !(value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))))
        return value;
    return lastPathSegment(value).chopped(4);
}

} // namespace zd
