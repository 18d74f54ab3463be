// Saving a changed archive, laid out as the other long jobs: what is written
// at the top, a bar, the bytes written so far and a Stop button. The run
// starts once the dialog is up and closes the dialog when it ends; Stop, or
// closing the dialog, ends it with nothing written and the archive as it
// was. The window reads the outcome afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "JobDialog.h"
#include "Packer.h"

class TArchiveEdit;
class TPlatform;

class TSaveArchiveDialog : public TJobDialog {
    Q_OBJECT
  public:
    TSaveArchiveDialog(TPlatform& Platform, QWidget* Owner);

    // What the next run writes, and where; the edit stays the caller's.
    void setJob(const TArchiveEdit* Edit, std::string Output);
    void clearJob();
    // Threads that compress new files: 0 for one per core.
    void setThreads(unsigned Threads) { threads_ = Threads; }

    struct TOutcome {
        bool Ran = false;
        bool Written = false;
        bool Stopped = false;
        std::string Error; // when neither
        TPackReport Report;
    };
    const TOutcome& outcome() const { return outcome_; }
    const std::string& output() const { return output_; }

    // Runs the job set (showing the dialog does it).
    void start();

  protected:
    void showEvent(QShowEvent* Event) override;
    void showProgress() override;

  private:
    const TArchiveEdit* edit_ = nullptr;
    std::string output_;
    unsigned threads_ = 0;
    TOutcome outcome_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t lastTick_ = 0;
};
