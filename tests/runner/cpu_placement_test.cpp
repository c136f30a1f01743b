// Start-up helper threads are kept off the CPU of the thread that makes them, so they run
// beside it instead of taking its time slices.
#include "abi/cpu_placement.h"
#include "host/font_preload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

using zd::host::FontPreload;

namespace {

std::set<int> cpusOf(const cpu_set_t &set) {
    std::set<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.insert(cpu);
    return cpus;
}

cpu_set_t setOf(const std::set<int> &cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// The first `count` CPUs this process may run on (fewer when it may run on fewer).
std::set<int> allowedCpus(std::size_t count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return {};
    std::set<int> cpus;
    for (int cpu : cpusOf(allowed))
        if (cpus.size() < count)
            cpus.insert(cpu);
    return cpus;
}

// Runs `step` on a thread of its own bound to `cpus` (the test's own thread keeps its CPUs);
// false when the binding failed or the step did not end within ten seconds.
bool runBoundTo(const std::set<int> &cpus, std::function<void()> step) {
    auto done = std::make_shared<std::promise<bool>>();
    auto ended = done->get_future();
    std::thread([cpus, step = std::move(step), done] {
        const cpu_set_t set = setOf(cpus);
        if (sched_setaffinity(0, sizeof(set), &set) != 0) {
            done->set_value(false);
            return;
        }
        step();
        done->set_value(true);
    }).detach();
    return ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready && ended.get();
}

} // namespace

TEST(CpuPlacement, KeepsAThreadOffTheCallersCpuWhenTheCallerHasAnother) {
    struct Case {
        std::size_t callerCpus;
        int result;
        std::size_t threadCpus; // how many CPUs the placed thread may run on
    };
    const Case cases[] = {
        {2, 0, 1},      // the other CPU only
        {1, ENOENT, 1}, // nowhere else to go: left as it was
    };
    if (allowedCpus(2).size() < 2)
        GTEST_SKIP() << "needs two CPUs";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.callerCpus);
        const std::set<int> callerCpus = allowedCpus(c.callerCpus);
        int result = -1;
        std::set<int> placed;
        ASSERT_TRUE(runBoundTo(callerCpus, [&] {
            std::binary_semaphore release(0);
            std::thread helper([&release] { release.acquire(); });
            result = zd_keep_thread_off_this_cpu(helper.native_handle());
            cpu_set_t set;
            if (pthread_getaffinity_np(helper.native_handle(), sizeof(set), &set) == 0)
                placed = cpusOf(set);
            release.release();
            helper.join();
        }));
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(placed.size(), c.threadCpus);
        EXPECT_TRUE(std::includes(callerCpus.begin(), callerCpus.end(), placed.begin(), placed.end()));
    }
}

TEST(CpuPlacement, TheFontWorkerRunsOffTheCpuOfTheThreadThatMadeIt) {
    const std::set<int> callerCpus = allowedCpus(2);
    if (callerCpus.size() < 2)
        GTEST_SKIP() << "needs two CPUs";
    std::vector<int> workerCpus;
    ASSERT_TRUE(runBoundTo(callerCpus, [&] {
        // The reading holds the worker until the CPUs are read.
        std::binary_semaphore release(0);
        FontPreload fonts([&release] { release.acquire(); });
        workerCpus = fonts.workerCpus();
        release.release();
        fonts.join();
        EXPECT_TRUE(fonts.workerCpus().empty()); // ended
    }));
    ASSERT_EQ(workerCpus.size(), 1u);
    EXPECT_TRUE(callerCpus.count(workerCpus.front()));
}
