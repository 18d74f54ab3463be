// SPDX-License-Identifier: GPL-3.0-or-later
// Long work (loading an archive, reading a folder's sizes, extracting) runs
// on a thread of its own while the window goes on painting and handling
// input. The window's thread waits for it in an event loop; the work asks
// that thread for anything that touches the window (a progress display) and
// waits for the answer, so the two never run window code at the same time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

class QEventLoop;
class TPlatform;

// Counts one piece of work a window is busy with, for as long as it lives.
class TBusyScope {
  public:
    explicit TBusyScope(int& Depth) : depth_(Depth) { ++depth_; }
    ~TBusyScope() { --depth_; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

  private:
    int& depth_;
};
class TBackgroundWork;

// What the window's thread and the work's thread share. It lives as long as
// either needs it, so work that was abandoned can still reach it.
class TWorkLink {
  public:
    // From the work's thread: runs Task on the thread that called Run and
    // waits until it has ended; what Task throws is thrown again here. On
    // the calling thread itself, or outside a run, Task runs at once. Once
    // the work has been abandoned, Task is skipped.
    void OnOwner(const std::function<void()>& Task);

  private:
    friend class TBackgroundWork;
    std::mutex lock_;
    std::condition_variable answered_;
    const std::function<void()>* task_ = nullptr;
    bool taskTaken_ = false;
    bool taskDone_ = false;
    std::exception_ptr taskError_;
    bool finished_ = false;
    bool running_ = false;
    bool abandoned_ = false;
    std::thread::id owner_;
    TBackgroundWork* receiver_ = nullptr; // wakes the owner; none once abandoned
};

class TBackgroundWork : public QObject {
    Q_OBJECT
  public:
    TBackgroundWork();
    ~TBackgroundWork() override;
    TBackgroundWork(const TBackgroundWork&) = delete;
    TBackgroundWork& operator=(const TBackgroundWork&) = delete;

    // Runs Work on a new thread and returns true when it has ended;
    // meanwhile the calling thread first runs Meanwhile, if given, then
    // handles its events. What Work (or Meanwhile) throws is thrown again
    // here, on the calling thread, once Work has ended. One run at a time.
    // Returns false, at once, when the run is abandoned: Work then goes on
    // alone, so it must own (or share) everything it uses.
    bool Run(std::function<void()> Work, const std::function<void()>& Meanwhile = nullptr);

    // The same as TWorkLink::OnOwner.
    void OnOwner(const std::function<void()>& Task) { link_->OnOwner(Task); }
    // For work that must outlive the run when abandoned.
    std::shared_ptr<TWorkLink> Link() const { return link_; }

    // From the calling thread, while Run waits: Run returns false at once
    // and nothing the work does afterwards reaches this thread (its
    // OnOwner tasks are skipped, what it throws is dropped). Nothing
    // happens when the work has already finished.
    void Abandon();

    // Abandoned work still going on, in the whole program.
    static int AbandonedRunning();
    // Waits until no abandoned work is going on.
    static void WaitForAbandoned();

  signals:
    // The work's thread has a task for the owner, or has finished.
    void Pending();

  private:
    void Serve();

    std::shared_ptr<TWorkLink> link_;
    QEventLoop* loop_ = nullptr;
};

// Runs Work as TBackgroundWork::Run does, with Current pointing at the run
// while it lasts (so that progress displays can reach the owner's thread).
bool RunTracked(TBackgroundWork*& Current, std::function<void()> Work,
                const std::function<void()>& Meanwhile = nullptr);

// What a window's load on a worker uses to reach the window: each display
// runs on the window's thread, which then paints, and is skipped once the
// load is abandoned.
class TLoadReport {
  public:
    TLoadReport(std::shared_ptr<TWorkLink> Link, TPlatform& Platform);
    // A progress display, unless the last one was shown within 50 ms.
    void Progress(const std::function<void()>& Show);
    // A step of the load, always shown.
    void Step(const std::function<void()>& Show);

  private:
    std::shared_ptr<TWorkLink> link_;
    TPlatform& platform_;
    // The tick of the last progress display; read on the loading thread,
    // written on the window's thread while the load waits.
    std::uint32_t lastTick_;
};

// Runs Load on a worker while the window stays live and handles its
// events, with Current pointing at the run meanwhile; what Load throws
// comes out here. Returns false when the load was abandoned (the program
// is ending): it then goes on alone, so Load must own (or share)
// everything it uses, and reach the window only through the report.
bool RunLoad(TPlatform& Platform, TBackgroundWork*& Current,
             std::function<void(TLoadReport&)> Load);

// Marks a window as loading for as long as it lives.
class TLoadingScope {
  public:
    explicit TLoadingScope(bool& Loading) : loading_(Loading) { loading_ = true; }
    ~TLoadingScope() { loading_ = false; }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

  private:
    bool& loading_;
};

// Runs Work on its own thread as TBackgroundWork::Run does, for work that
// needs nothing from the owner's thread.
void RunInBackground(std::function<void()> Work, const std::function<void()>& Meanwhile = nullptr);
