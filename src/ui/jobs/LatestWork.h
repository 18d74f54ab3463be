// SPDX-License-Identifier: GPL-3.0-or-later
// A worker thread for a view where only the latest request counts: each
// job posted replaces the one still waiting, a result that a later request
// has overtaken is dropped, and the result that counts is shown on the
// view's thread (the thread this is made on). What a job holds is released
// on the worker, before the view hears of the result; the destructor (or
// Stop) waits for the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "WakeUp.h"

template <typename TJob, typename TResult>
class TLatestWork {
  public:
    // Whether the job under way is still the latest (a check that locks).
    using TCurrent = std::function<bool()>;
    // On the worker: makes the result of Job, checking Current before each
    // long step.
    using TDo = std::function<TResult(TJob& Job, const TCurrent& Current)>;
    // On the view's thread: shows the result of the latest request.
    using TShow = std::function<void(TResult Result)>;

    TLatestWork(TDo Do, TShow Show)
        : do_(std::move(Do)), show_(std::move(Show)), done_([this] { showDone(); }) {}
    ~TLatestWork() { Stop(); }
    TLatestWork(const TLatestWork&) = delete;
    TLatestWork& operator=(const TLatestWork&) = delete;

    // Starts the worker; once the view is ready for results.
    void Start() { worker_ = std::thread([this] { work(); }); }
    // Drops the work under way and waits for the worker to end.
    void Stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard guard(lock_);
            quit_ = true;
            job_.reset();
            ++latest_;
        }
        wake_.notify_all();
        worker_.join();
    }

    // On the view's thread: Job replaces any job still waiting.
    void Post(TJob Job) {
        {
            std::lock_guard guard(lock_);
            pendingGeneration_ = ++latest_;
            job_.emplace(std::move(Job), pendingGeneration_);
        }
        wake_.notify_one();
    }
    // On the view's thread: drops the work still to do and any result on
    // its way; nothing is pending then.
    void Drop() {
        std::lock_guard guard(lock_);
        job_.reset();
        result_.reset();
        pendingGeneration_ = shownGeneration_ = ++latest_;
    }
    // Drop, then waits until the worker does no job.
    void Quiesce() {
        std::unique_lock guard(lock_);
        job_.reset();
        result_.reset();
        pendingGeneration_ = shownGeneration_ = ++latest_;
        idle_.wait(guard, [this] { return !working_; });
    }
    // Whether the latest request has yet to show.
    bool Pending() const { return pendingGeneration_ != shownGeneration_; }

  private:
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return quit_ || job_; });
            if (quit_) return;
            std::optional<std::pair<TJob, std::uint64_t>> job = std::move(job_);
            job_.reset();
            const std::uint64_t generation = job->second;
            working_ = true;
            guard.unlock();

            const TCurrent current = [this, generation] {
                std::lock_guard check(lock_);
                return latest_ == generation;
            };
            TResult result = do_(job->first, current);
            job.reset(); // what it holds goes on this thread, before the view hears

            guard.lock();
            if (latest_ == generation) {
                result_.emplace(std::move(result), generation);
                done_.Wake();
            }
            working_ = false;
            idle_.notify_all();
        }
    }

    // On the view's thread: shows the result the worker left, unless a
    // later request has superseded it.
    void showDone() {
        std::optional<std::pair<TResult, std::uint64_t>> done;
        {
            std::lock_guard guard(lock_);
            done = std::move(result_);
            result_.reset();
        }
        if (!done || done->second != pendingGeneration_) return; // superseded
        shownGeneration_ = done->second;
        show_(std::move(done->first));
    }

    TDo do_;
    TShow show_;

    // The worker's side.
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<std::pair<TJob, std::uint64_t>> job_;
    std::optional<std::pair<TResult, std::uint64_t>> result_; // for the view to show
    bool working_ = false;
    bool quit_ = false;
    std::uint64_t latest_ = 0; // the generation wanted; older work is dropped
    std::thread worker_;

    // The view's side.
    std::uint64_t pendingGeneration_ = 0;
    std::uint64_t shownGeneration_ = 0;
    TWakeUp done_;
};
