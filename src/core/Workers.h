// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared out over threads while the calling thread reports progress.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

// Calls Work(i) once for every i below Count, on up to Jobs threads (0:
// UsableCpus), each thread taking the next i as it is free; meanwhile the
// calling thread calls Report about every 100 ms. Where no thread can be
// started (or one is enough), Work runs on the calling thread, with Report
// between items. Stop (may be null) ends the run before the next item.
// Returns once every thread has ended; Work must not throw.
void ForEachOnThreads(std::size_t Count, unsigned Jobs, const std::function<void(std::size_t)>& Work,
                      const std::function<void()>& Report, const std::atomic<bool>* Stop);
