#pragma once

#include <QString>
#include <QStringList>

namespace zd {

// The folders the App's own font faces are looked for in, first match first: the folder named by
// the environment variable `overrideVariable` (when set), the "fonts" folder beside the App
// library, then the one beside the program.
QStringList appFontFolderCandidates(const char *overrideVariable);

} // namespace zd
