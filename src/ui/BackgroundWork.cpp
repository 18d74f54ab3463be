/*
 * Runs a function on a second thread while the calling thread handles events, and lets that
 * function hand tasks back. Run starts the worker and sits in a local event loop. OnOwner stores a
 * pointer to its task, emits Pending and blocks; Serve then runs the task, wakes the worker, and
 * ends the loop once the work is finished. The object must live on the thread that calls Run,
 * because queued signals are delivered there.
 */
#include "BackgroundWork.h"

#include <QEventLoop>

// Everything the two threads share goes through lock_: the Qt signal only
// wakes the owner up, it carries nothing.

TBackgroundWork::TBackgroundWork() {
    connect(this, &TBackgroundWork::Pending, this, &TBackgroundWork::Serve, Qt::QueuedConnection);
}

TBackgroundWork::~TBackgroundWork() = default;

void TBackgroundWork::Run(const std::function<void()>& Work, const std::function<void()>& Meanwhile) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = false;
        task_ = nullptr;
        running_ = true;
    }
    owner_ = std::this_thread::get_id();
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            Work();
        } catch (...) {
            // An exception leaving a thread's function would end the program. Run reads error only
            // after join, so it needs no lock.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            finished_ = true;
        }
        emit Pending();
    });

    QEventLoop loop;
    loop_ = &loop;
    std::exception_ptr meanwhileError;
    if (Meanwhile) {
        try {
            Meanwhile();
        } catch (...) {
            // Held back until the join: leaving now would destroy a running std::thread, which
            // terminates the program.
            meanwhileError = std::current_exception();
        }
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Tested before each exec because Meanwhile may have handled events itself and used up
            // the last Pending; the loop would then have nothing left to end it.
            if (finished_) break;
        }
        // Leaves when Serve sees the work finished, or early when the
        // application quits; the work is waited for either way.
        loop.exec();
    }
    loop_ = nullptr;
    worker.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
    }
    if (meanwhileError) std::rethrow_exception(meanwhileError);
    if (error) std::rethrow_exception(error);
}

void TBackgroundWork::OnOwner(const std::function<void()>& Task) {
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!running_ || std::this_thread::get_id() == owner_) {
            guard.unlock();
            Task();
            return;
        }
        task_ = &Task;
        taskDone_ = false;
        taskError_ = nullptr;
    }
    emit Pending();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The flag covers a task that ended before this wait began, as well as spurious wake-ups.
        answered_.wait(guard, [this] { return taskDone_; });
        error = std::exchange(taskError_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void TBackgroundWork::Serve() {
    const std::function<void()>* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Taking the pointer out keeps a nested Serve, reached when the task handles events, from
        // running the same task twice.
        task = std::exchange(task_, nullptr);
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
            std::lock_guard<std::mutex> guard(lock_);
            taskDone_ = true;
            taskError_ = error;
        }
        answered_.notify_all();
    }
    bool finished = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished = finished_;
    }
    if (finished && loop_) loop_->quit();
}

void RunTracked(TBackgroundWork*& Current, const std::function<void()>& Work,
                const std::function<void()>& Meanwhile) {
    TBackgroundWork work;
    Current = &work;
    // Declared after work, so Current is cleared before the run object is destroyed, also when Run
    // throws.
    struct TForget {
        TBackgroundWork*& current;
        ~TForget() { current = nullptr; }
    } forget{Current};
    work.Run(Work, Meanwhile);
}

void RunInBackground(const std::function<void()>& Work, const std::function<void()>& Meanwhile) {
    TBackgroundWork work;
    work.Run(Work, Meanwhile);
}
