#pragma once
// Conversions between JSON values and the plain values (QVariant) that cross between
// windows: null, booleans, integers, doubles, strings, byte arrays, lists and string-keyed
// maps.
#include "utils/json_util.h"

#include <QVariant>

namespace zd {

// Byte strings become byte arrays.
QVariant plainFromJson(const Json &value);
// Byte arrays become JSON byte strings. Raises FormatError for a value of another kind.
Json jsonFromPlain(const QVariant &value);

} // namespace zd
