// The licences page's search as typed ("m", "mi", "mit", back to empty) over 3,000 generated
// entries, timed against ten times the same over 300: the search compares each entry's
// prepared text once per key stroke, so the ratio stays near 1 (goal at most 1.3).
#include "ui/licenses/oss_licenses_page.h"

#include "support/ratio_reporter.h"

#include <QApplication>

#include <chrono>
#include <cstring>

namespace {

using namespace zd;

// The fixed seed gives each run the same entries, and the 300-entry list equals the first 300 of
// the 3,000.
QList<LicenseItem> generatedItems(int count) {
    static const char *const kTypes[] = {"MIT", "Apache 2.0", "BSD-3", "ISC", "LGPL", "Custom"};
    QList<LicenseItem> items;
    quint32 seed = 2027;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        LicenseItem item;
        item.name = QStringLiteral("pkg-%1-%2").arg(i).arg(seed % 9973);
        item.description = QStringLiteral("A generated package number %1 for the search, used by nothing").arg(i);
        item.licenseType = QString::fromLatin1(kTypes[seed % 6]);
        item.licenseText = QStringLiteral("licence text");
        item.isDirect = i % 7 == 0;
        items.append(std::move(item));
    }
    return items;
}

// Ending on the empty query leaves the page ready for the next pass, so passes can follow one
// another on one page.
double typeQueries(OssLicensesPage &page, int &sink) {
    const auto start = std::chrono::steady_clock::now();
    for (const char *query : {"m", "mi", "mit", "mi", "m", ""}) {
        page.onSearch(QString::fromLatin1(query));
        sink += page.filteredCount();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 15;
    // atoi gives 0 for text without a number and max raises that to 1, so --rounds=abc runs with
    // 1.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    constexpr int kSmall = 300;
    OssLicensesPage small(generatedItems(kSmall), true);
    OssLicensesPage large(generatedItems(10 * kSmall), true);
    small.resize(760, 560);
    large.resize(760, 560);
    int sink = 0;
    bench::InterleavedRatio ratio("search over 3000 entries", "10 x search over 300 entries");
    ratio.run([&] { return typeQueries(large, sink); },
              [&] {
                  // Ten passes of six queries over 300 entries cover 18,000 entries, as one pass
                  // over 3,000 does, so equal cost per entry gives a ratio of 1.
                  double total = 0;
                  for (int i = 0; i < 10; ++i)
                      total += typeQueries(small, sink);
                  return total;
              },
              3, rounds);
    ratio.print(1.3);
    // A sum of 0 means that no query left an entry on either page, which fails the run.
    return sink > 0 ? 0 : 1;
}
