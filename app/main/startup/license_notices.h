#pragma once
// The toolkit's licence registry: the notices the licences page and the about box read. At
// start-up the one collector of the shipped notices joins it (core/oss gathers them from
// the file the build writes).
#include "core/oss/open_source_notices.h"

#include <QList>
#include <functional>

namespace zd {

// Every notice this build ships, as licence entries: the native ones, then the packages.
QList<LicenseEntry> collectOpenSourceNotices();

// The process-wide list of notice collectors that the licences page reads.
class LicenseRegistry {
public:
    using Collector = std::function<QList<LicenseEntry>()>;
    static void addCollector(Collector collector);
    static QList<LicenseEntry> entries();
    static void resetForTesting();
};

} // namespace zd
