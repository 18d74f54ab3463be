// Long work (loading an archive, reading a folder's sizes, extracting) runs
// on a thread of its own while the window goes on painting and handling
// input. The window's thread waits for it in an event loop; the work asks
// that thread for anything that touches the window (a progress display) and
// waits for the answer, so the two never run window code at the same time.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <QObject>

class QEventLoop;

class TBackgroundWork : public QObject {
    Q_OBJECT
  public:
    TBackgroundWork();
    ~TBackgroundWork() override;
    TBackgroundWork(const TBackgroundWork&) = delete;
    TBackgroundWork& operator=(const TBackgroundWork&) = delete;

    // Runs Work on a new thread and returns when it has ended; meanwhile the
    // calling thread first runs Meanwhile, if given, then handles its
    // events. What Work (or Meanwhile) throws is thrown again here, on the
    // calling thread, once Work has ended. One run at a time.
    void Run(const std::function<void()>& Work, const std::function<void()>& Meanwhile = nullptr);

    // From the work's thread: runs Task on the thread that called Run and
    // waits until it has ended; what Task throws is thrown again here. On
    // the calling thread itself, or outside a run, Task runs at once.
    void OnOwner(const std::function<void()>& Task);

  signals:
    // The work's thread has a task for the owner, or has finished.
    void Pending();

  private:
    void Serve();

    std::mutex lock_;
    std::condition_variable answered_;
    const std::function<void()>* task_ = nullptr;
    bool taskDone_ = false;
    std::exception_ptr taskError_;
    bool finished_ = false;
    bool running_ = false;
    QEventLoop* loop_ = nullptr;
    std::thread::id owner_;
};

// Runs Work as TBackgroundWork::Run does, with Current pointing at the run
// while it lasts (so that progress displays can reach the owner's thread).
void RunTracked(TBackgroundWork*& Current, const std::function<void()>& Work,
                const std::function<void()>& Meanwhile = nullptr);

// Runs Work on its own thread as TBackgroundWork::Run does, for work that
// needs nothing from the owner's thread.
void RunInBackground(const std::function<void()>& Work,
                     const std::function<void()>& Meanwhile = nullptr);
