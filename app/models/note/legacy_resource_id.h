#pragma once
// The resource id a stored record names: older records kept the attachment's storage path.
#include <QString>

namespace zd {

// A legacy storage path ("…/name.enc") becomes its last component without ".enc".
QString resourceIdFromLegacyStoragePath(const QString &value);

} // namespace zd
