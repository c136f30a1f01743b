#pragma once
// Asking for a library bound on its first call before a task that needs it begins, so that a
// library the system lacks is a clear error of that task instead of the end of the process.
#include "utils/errors.h"
#include "utils/first_call/first_call_library.h"

namespace zd {

// Opens `library` (once); throws StateError "<what> is unavailable: <reason>" when it cannot be.
inline void requireFirstCallLibrary(ZdFirstCallLibrary &library, const QString &what) {
    const std::string why = openFirstCallLibrary(library);
    if (!why.empty())
        throw StateError(QStringLiteral("%1 is unavailable: %2").arg(what, QString::fromStdString(why)));
}

} // namespace zd
