// Functions of a library bound on their first call: the library is not loaded before, each
// call reaches it with its arguments whole, results and exceptions come back, first calls
// from many threads at once all land, and a library that cannot be opened is reported.
#include "utils/first_call/first_call_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct ProbeBig {
    long values[6];
};

extern "C" {
long probe_integers(long a, long b, long c, long d, long e, long f, long g, long h, long i, long j);
double probe_reals(double a, float b, double c, double d, double e, double f, double g, double h, double i, double j,
                   int k);
int probe_format(char *out, size_t size, const char *format, ...);
ProbeBig probe_big(long seed);
long probe_add(long a, long b);
}
namespace probe {
std::string greet(const std::string &name, int times);
}

ZD_DECLARE_FIRST_CALL_LIBRARY(probe);

namespace {

bool probeLoaded() {
    void *handle = dlopen(ZD_FIRST_CALL_LIBRARY(probe).soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Runs first: nothing of the library has been called yet.
TEST(FirstCallLibrary, CallsReachTheLibraryWithTheirArgumentsWhole) {
    ASSERT_FALSE(probeLoaded()) << "the library was loaded before any of its functions was called";

    EXPECT_EQ(probe_integers(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 385);
    EXPECT_TRUE(probeLoaded());
    // Bound now: the second call goes straight to the library.
    EXPECT_EQ(probe_integers(-1, 0, 0, 0, 0, 0, 0, 0, 0, 1L << 40), -1 + 10 * (1L << 40));

    EXPECT_DOUBLE_EQ(probe_reals(0.5, 1.25f, 1, 1, 1, 1, 1, 1, 1, 2.5, 3), 0.5 + 2.5 + 42 + 25 + 33);

    char text[64];
    EXPECT_EQ(probe_format(text, sizeof(text), "%d|%.2f|%s|%.1f", 7, 3.14159, "seven", -0.25), 17);
    EXPECT_STREQ(text, "7|3.14|seven|-0.2");

    const ProbeBig big = probe_big(3);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(big.values[k], 3 * (k + 1));

    EXPECT_EQ(probe::greet("ink", 2), "hello ink;hello ink;");
    try {
        (void)probe::greet("ink", -1);
        ADD_FAILURE() << "the library's exception did not come back through the stub";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "negative count for ink");
    }

    char error[256] = "";
    const auto *label = static_cast<const char *>(
        zd_first_call_data(&ZD_FIRST_CALL_LIBRARY(probe), "probe_label", error, sizeof(error)));
    ASSERT_NE(label, nullptr) << error;
    EXPECT_STREQ(label, "first-call probe");
    EXPECT_EQ(zd_first_call_data(&ZD_FIRST_CALL_LIBRARY(probe), "probe_nothing", error, sizeof(error)), nullptr);
    EXPECT_NE(std::strstr(error, "probe_nothing"), nullptr) << error;
}

TEST(FirstCallLibrary, FirstCallsFromManyThreadsAtOnceAllLand) {
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ready, &total] {
            // All start their first call together (or after 5 s, should a thread not start).
            ready.fetch_add(1);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ready.load() < kThreads && std::chrono::steady_clock::now() < giveUp) {
            }
            total.fetch_add(probe_add(t, 1000));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(total.load(), kThreads * 1000L + kThreads * (kThreads - 1) / 2);
}

TEST(FirstCallLibrary, ALibraryThatCannotBeOpenedIsReported) {
    static const char *const names[] = {"missing_function"};
    static void *targets[] = {nullptr};
    static ZdFirstCallLibrary missing{"libzd_no_such_library.so.9", names, targets, 1, nullptr};
    char error[512] = "";
    EXPECT_EQ(zd_first_call_open(&missing, error, sizeof(error)), 0);
    EXPECT_NE(std::strstr(error, "libzd_no_such_library.so.9"), nullptr) << error;
    EXPECT_NE(zd::openFirstCallLibrary(missing).find("libzd_no_such_library.so.9"), std::string::npos);
    error[0] = '\0';
    EXPECT_EQ(zd_first_call_data(&missing, "anything", error, sizeof(error)), nullptr);
    EXPECT_NE(error[0], '\0');
    // A call that cannot be bound ends the process with the reason rather than going nowhere.
    EXPECT_DEATH(zd_first_call_bind(&missing, 0), "cannot call into libzd_no_such_library.so.9");
    EXPECT_TRUE(zd::openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(probe)).empty());
}

} // namespace
