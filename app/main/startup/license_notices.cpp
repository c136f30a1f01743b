/*
 * Keeps a process-wide list of notice collectors and joins what they return into one list on
 * request.
 */
#include "main/startup/license_notices.h"

#include <vector>

namespace zd {

namespace {

std::vector<LicenseRegistry::Collector> &licenseCollectors() {
    static std::vector<LicenseRegistry::Collector> list;
    return list;
}

} // namespace

QList<LicenseEntry> collectOpenSourceNotices() { return openSourceLicenseEntries(shippedOpenSourceNotices()); }

void LicenseRegistry::addCollector(Collector collector) { licenseCollectors().push_back(std::move(collector)); }

QList<LicenseEntry> LicenseRegistry::entries() {
    QList<LicenseEntry> out;
    // Collectors run again on every call, in the order they were added; nothing is cached and
    // duplicates stay.
    for (const auto &collect : licenseCollectors())
        out += collect();
    return out;
}

void LicenseRegistry::resetForTesting() { licenseCollectors().clear(); }

} // namespace zd
