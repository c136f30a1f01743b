/*
 * Turns a metadata map into one line of text.
 */
#include "codec_test_support.h"

#include <nlohmann/json.hpp>

namespace zd::test {

QString dumpMeta(const QVariantMap &m) {
    QStringList parts;
    // QVariantMap iterates in key order, so no sort is needed.
    for (auto it = m.begin(); it != m.end(); ++it) {
        const QVariant &v = it.value();
        QString value;
        // Tombstones get a fixed mark and skip the JSON conversion.
        if (isSpatialTombstone(v))
            value = QStringLiteral("<tombstone>");
        else
            value = QString::fromStdString(variantToJson(v).dump());
        parts << it.key() + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace zd::test
