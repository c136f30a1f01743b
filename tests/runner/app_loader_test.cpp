// The host's loader of the App library: once the library is loaded, its relocation records,
// dead from then on, are no longer resident, and its entry point is there.
#include "host/app_loader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

namespace {

// How many of the pages of [start, start + size) are mapped into this process.
int residentPages(const void *start, qsizetype size) {
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!pagemap.open(QIODevice::ReadOnly))
        return -1;
    const auto page = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
    const quintptr first = reinterpret_cast<quintptr>(start) / page;
    const quintptr last = (reinterpret_cast<quintptr>(start) + quintptr(size) - 1) / page;
    int resident = 0;
    for (quintptr p = first; p <= last; ++p) {
        quint64 entry = 0;
        if (!pagemap.seek(qint64(p * 8)) || pagemap.read(reinterpret_cast<char *>(&entry), 8) != 8)
            return -1;
        if (entry >> 63)
            ++resident;
    }
    return resident;
}

} // namespace

TEST(AppLoader, TheLoadedLibrarysRelocationRecordsAreNotKeptResident) {
    zd::host::AppLoader loader;
    ASSERT_TRUE(loader.load({QStringLiteral(ZD_APP_LIBRARY_FILE)})) << qPrintable(loader.errorString());
    const auto [records, size] = loader.relocationRecords();
    ASSERT_NE(records, nullptr);
    // The App library's tables of virtual functions alone need tens of thousands of records.
    EXPECT_GT(size, 100'000);
    EXPECT_GT(loader.releasedRelocationBytes(), size - 2 * ::sysconf(_SC_PAGESIZE));
    const int pages = int(size / ::sysconf(_SC_PAGESIZE));
    const int resident = residentPages(records, size);
    ASSERT_GE(resident, 0) << "no /proc/self/pagemap";
    // Only the partly covered pages at either end may stay.
    EXPECT_LE(resident, 2) << resident << " of " << pages << " pages resident";
}

TEST(AppLoader, AMissingLibraryReleasesNothing) {
    zd::host::AppLoader loader;
    EXPECT_FALSE(loader.load({QStringLiteral("/nonexistent/libzodozad_app.so")}));
    EXPECT_EQ(loader.releasedRelocationBytes(), 0);
    EXPECT_EQ(loader.relocationRecords().first, nullptr);
}
