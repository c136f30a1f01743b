#pragma once
// App's start: what the exported entry point runs once the host has loaded the library.
#include <QStringList>

struct ZdHostApi;

namespace zd {

int appMain(const ZdHostApi *host, const QStringList &launchArgs);

} // namespace zd
