// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundWork.h"

#include <QEventLoop>

#include "Platform.h"

// Everything the two threads share goes through the link's lock: the Qt
// signal only wakes the owner up, it carries nothing.

namespace {

// Abandoned work still running, in the whole program.
std::mutex gAbandonedLock;
std::condition_variable gAbandonedEnded;
int gAbandoned = 0;

} // namespace

void TWorkLink::OnOwner(const std::function<void()>& Task) {
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (abandoned_) return;
        if (!running_ || std::this_thread::get_id() == owner_) {
            guard.unlock();
            Task();
            return;
        }
        task_ = &Task;
        taskTaken_ = false;
        taskDone_ = false;
        taskError_ = nullptr;
        emit receiver_->Pending();
        // A task the owner has begun is waited for even when the work is
        // abandoned meanwhile: it runs on this thread's Task.
        answered_.wait(guard, [this] { return taskDone_ || (abandoned_ && !taskTaken_); });
        if (!taskDone_) {
            task_ = nullptr;
            return;
        }
        error = std::exchange(taskError_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

TBackgroundWork::TBackgroundWork() : link_(std::make_shared<TWorkLink>()) {
    connect(this, &TBackgroundWork::Pending, this, &TBackgroundWork::Serve, Qt::QueuedConnection);
}

TBackgroundWork::~TBackgroundWork() = default;

bool TBackgroundWork::Run(std::function<void()> Work, const std::function<void()>& Meanwhile) {
    TWorkLink& link = *link_;
    {
        std::lock_guard<std::mutex> guard(link.lock_);
        link.finished_ = false;
        link.abandoned_ = false;
        link.task_ = nullptr;
        link.running_ = true;
        link.owner_ = std::this_thread::get_id();
        link.receiver_ = this;
    }
    auto error = std::make_shared<std::exception_ptr>();
    std::thread worker([shared = link_, work = std::move(Work), error]() mutable {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds goes before its end is reported.
        work = nullptr;
        std::lock_guard<std::mutex> guard(shared->lock_);
        shared->finished_ = true;
        if (shared->abandoned_) {
            std::lock_guard<std::mutex> count(gAbandonedLock);
            --gAbandoned;
            gAbandonedEnded.notify_all();
            return;
        }
        *error = failure;
        emit shared->receiver_->Pending();
    });

    QEventLoop loop;
    loop_ = &loop;
    std::exception_ptr meanwhileError;
    if (Meanwhile) {
        try {
            Meanwhile();
        } catch (...) {
            meanwhileError = std::current_exception();
        }
    }
    bool abandoned = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(link.lock_);
            abandoned = link.abandoned_;
            if (link.finished_ || abandoned) break;
        }
        // Leaves when Serve sees the work finished, or early when the
        // application quits; the work is waited for either way, unless it
        // is abandoned.
        loop.exec();
    }
    loop_ = nullptr;
    {
        std::lock_guard<std::mutex> guard(link.lock_);
        link.running_ = false;
    }
    if (abandoned) {
        worker.detach();
        return false;
    }
    worker.join();
    if (meanwhileError) std::rethrow_exception(meanwhileError);
    if (*error) std::rethrow_exception(*error);
    return true;
}

void TBackgroundWork::Abandon() {
    {
        std::lock_guard<std::mutex> guard(link_->lock_);
        if (!link_->running_ || link_->finished_ || link_->abandoned_) return;
        link_->abandoned_ = true;
        link_->receiver_ = nullptr;
        std::lock_guard<std::mutex> count(gAbandonedLock);
        ++gAbandoned;
    }
    link_->answered_.notify_all();
    if (loop_) loop_->quit();
}

int TBackgroundWork::AbandonedRunning() {
    std::lock_guard<std::mutex> count(gAbandonedLock);
    return gAbandoned;
}

void TBackgroundWork::WaitForAbandoned() {
    std::unique_lock<std::mutex> count(gAbandonedLock);
    gAbandonedEnded.wait(count, [] { return gAbandoned == 0; });
}

void TBackgroundWork::Serve() {
    const std::function<void()>* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(link_->lock_);
        task = std::exchange(link_->task_, nullptr);
        if (task) link_->taskTaken_ = true;
    }
    if (task) {
        // Nothing thrown here may reach the event loop: it goes back to the
        // work's thread.
        std::exception_ptr error;
        try {
            (*task)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(link_->lock_);
            link_->taskDone_ = true;
            link_->taskError_ = error;
        }
        link_->answered_.notify_all();
    }
    bool over = false;
    {
        std::lock_guard<std::mutex> guard(link_->lock_);
        over = link_->finished_ || link_->abandoned_;
    }
    if (over && loop_) loop_->quit();
}

namespace {

// Points Current at a run for as long as it lives.
struct TTracked {
    TBackgroundWork& work;
    TBackgroundWork*& current;
    TTracked(TBackgroundWork& Work, TBackgroundWork*& Current) : work(Work), current(Current) {
        current = &work;
    }
    ~TTracked() { current = nullptr; }
};

} // namespace

bool RunTracked(TBackgroundWork*& Current, std::function<void()> Work,
                const std::function<void()>& Meanwhile) {
    TBackgroundWork work;
    TTracked tracked(work, Current);
    return work.Run(std::move(Work), Meanwhile);
}

TLoadReport::TLoadReport(std::shared_ptr<TWorkLink> Link, TPlatform& Platform)
    : link_(std::move(Link)), platform_(Platform), lastTick_(Platform.GetTickCount()) {}

void TLoadReport::Progress(const std::function<void()>& Show) {
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - lastTick_) <= 50) return;
    link_->OnOwner([&] {
        Show();
        platform_.ProcessMessages();
        lastTick_ = platform_.GetTickCount();
    });
}

void TLoadReport::Step(const std::function<void()>& Show) {
    link_->OnOwner([&] {
        Show();
        platform_.ProcessMessages();
    });
}

bool RunLoad(TPlatform& Platform, TBackgroundWork*& Current,
             std::function<void(TLoadReport&)> Load) {
    TBackgroundWork work;
    TTracked tracked(work, Current);
    // The report lives with the load, which may outlive this run.
    auto report = std::make_shared<TLoadReport>(work.Link(), Platform);
    return work.Run([report, load = std::move(Load)] { load(*report); },
                    [&Platform] { Platform.ProcessMessages(); });
}

void RunInBackground(std::function<void()> Work, const std::function<void()>& Meanwhile) {
    TBackgroundWork work;
    work.Run(std::move(Work), Meanwhile);
}
