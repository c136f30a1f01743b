#pragma once
// The canonical JSON form of a note document and its content hash: key order, timestamps,
// schema version numbers, empty values and sub-micro differences in real numbers do not
// count, so two saves of the same content hash alike.
#include "utils/json_util.h"

#include <QByteArray>
#include <QString>

namespace zd {

class CanonicalSerializer {
public:
    CanonicalSerializer() = delete;

    // "sha256:" and the lower-case hex digest of the canonical JSON text of the object.
    // Raises FormatError for a value JSON cannot express (NaN, infinity).
    // The text is handed to the digest as it is written, never held whole.
    static QString computeHash(const Json &object);
    // computeHash of a copy of `object` whose member `key` is `value` (set in place of the
    // object's own or added), without making the copy. Raises FormatError for a value
    // that is not an object.
    static QString computeHashWithMember(const Json &object, const char *key, const Json &value);
    // A new object in canonical form: members sorted by UTF-16 code units, timestamp and
    // schema keys and default values left out, nested values canonical.
    static Json canonicalize(const Json &object);
    // A new array in canonical form, order and every element kept.
    static Json canonicalizeList(const Json &array);
    // The number rounded through fixed text with six decimals; magnitudes from 10^21 on
    // are kept as they are.
    static double normalizeDouble(double value);
    static bool isTimestampField(const QString &key);
    static bool isSchemaMetadataField(const QString &key);
    // Null, empty text, an empty array or an empty object.
    static bool isDefaultValue(const Json &value);

    // The compact JSON text the hash is taken over (UTF-8): integers in plain decimal, real
    // numbers as the shortest text that reads back the same (".0" when integral, exponent
    // form from 10^21 on), text escaped as standard JSON writers do.
    static QByteArray writeCanonicalText(const Json &value);
    // One real number as writeCanonicalText writes it.
    static QByteArray writeDouble(double value);
};

} // namespace zd
