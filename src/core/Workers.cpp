// SPDX-License-Identifier: GPL-3.0-or-later
#include "Workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Cpus.h"

// Worker threads draw indexes from one atomic counter until it reaches Count or Stop is set, while
// the calling thread waits on a condition variable and reports between waits. The number of
// running workers, guarded by the mutex, tells it when to leave. The joins come last because the
// workers use this function's locals.
void ForEachOnThreads(std::size_t Count, unsigned Jobs, const std::function<void(std::size_t)>& Work,
                      const std::function<void()>& Report, const std::atomic<bool>* Stop) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kReportEvery = std::chrono::milliseconds(100);
    if (!Jobs) Jobs = UsableCpus();
    // Count 3 with Jobs 8 gives 3; Count 0 gives 1, so no thread is started.
    Jobs = static_cast<unsigned>(std::clamp<std::size_t>(Count, 1, Jobs));
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable ended;
    unsigned running = 0;
    // here: the calling thread, which then also reports.
    auto take = [&](bool here) {
        auto last = Clock::now();
        for (;;) {
            if (Stop && Stop->load()) break;
            const std::size_t i = next.fetch_add(1);
            if (i >= Count) break;
            Work(i);
            if (here && Report && Clock::now() - last > kReportEvery) {
                Report();
                last = Clock::now();
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        if (--running == 0) ended.notify_all();
    };
    std::vector<std::thread> threads;
    if (Jobs > 1) {
        // Held while threads start, so none can count itself out before running is corrected: 8
        // wanted and 5 started leaves 5.
        std::lock_guard<std::mutex> guard(lock);
        running = Jobs;
        try {
            for (unsigned j = 0; j < Jobs; ++j)
                threads.emplace_back(take, false);
        } catch (const std::system_error&) {
            // Runs on the threads there are.
        }
        running -= Jobs - static_cast<unsigned>(threads.size());
    }
    if (threads.empty()) {
        running = 1;
        take(true);
        return;
    }
    std::unique_lock<std::mutex> guard(lock);
    while (running > 0) {
        // Released so that a slow Report does not hold up workers that are finishing.
        guard.unlock();
        if (Report) Report();
        guard.lock();
        ended.wait_for(guard, kReportEvery, [&] { return running == 0; });
    }
    guard.unlock();
    for (std::thread& t : threads)
        t.join();
}
