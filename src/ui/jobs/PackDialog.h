// Writing the archives of a new archive from a folder, laid out as the
// other long jobs: what is packed into what at the top, a bar, the bytes
// packed so far and a Stop button. The run starts once the dialog is up,
// compresses on every usable CPU while one thread writes (see WritePack),
// and closes the dialog when it ends; Stop, or closing the dialog, ends it
// with nothing written. The window reads the outcome afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "JobDialog.h"
#include "Packer.h"

class TPlatform;

class TPackDialog : public TJobDialog {
    Q_OBJECT
  public:
    TPackDialog(TPlatform& Platform, QWidget* Owner);

    // What the next run writes (the dialog keeps both until the next job).
    void setJob(TPackSource Source, TPackPlan Plan);
    // Lets go of the folder and the plan; the outcome stays.
    void clearJob();
    // Threads that compress: 0 for one per usable CPU (UsableCpus).
    void setThreads(unsigned Threads) { threads_ = Threads; }

    // How the last run ended.
    struct TOutcome {
        bool Ran = false;
        bool Written = false; // every archive is complete and in place
        bool Stopped = false;
        std::string Error; // when neither
        TPackReport Report;
    };
    const TOutcome& outcome() const { return outcome_; }
    const TPackPlan& plan() const { return plan_; }

    // Runs the job set (showing the dialog does it).
    void start();

  protected:
    void showEvent(QShowEvent* Event) override;
    void showProgress() override;

  private:
    TPackSource source_;
    TPackPlan plan_;
    unsigned threads_ = 0;
    TOutcome outcome_;

    // Where the run stands. Written on the run's thread; read on the
    // dialog's thread while the run waits for a display, and after it.
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t lastTick_ = 0;
};
