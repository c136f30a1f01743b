#pragma once
// Maps an archive entry name to a file path inside a target folder, refusing every name that
// would land elsewhere.
#include <QString>

#include <optional>

namespace zd {

// The absolute, normalised path of `entryName` inside `targetFolder`, or nothing when the name
// is empty, absolute, carries a drive prefix or a NUL, or resolves to the folder itself or to a
// place outside it. "\" counts as "/".
std::optional<QString> safeExtractPath(const QString &targetFolder, const QString &entryName);

} // namespace zd
