#pragma once
// The open-source notices the application shows on its licences page: the native
// libraries' notices, the Mermaid diagram library and the bundled Noto fonts.
#include <QList>
#include <QStringList>
#include <functional>

namespace zd {

struct LicenseEntry {
    QStringList packages;
    QString text;
};

// The native libraries' notices as (name, licence text); none until they are listed.
using NativeLicenseSource = std::function<QList<LicenseEntry>()>;

// The collector's notices in order: the native ones, Mermaid, then the three fonts.
QList<LicenseEntry> collectOpenSourceNotices(const NativeLicenseSource &natives = {});

// The process-wide list of notice collectors that the licences page reads.
class LicenseRegistry {
public:
    using Collector = std::function<QList<LicenseEntry>()>;
    static void addCollector(Collector collector);
    static QList<LicenseEntry> entries();
    static void resetForTesting();
};

} // namespace zd
