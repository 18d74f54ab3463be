// SPDX-License-Identifier: GPL-3.0-or-later
// The part the dialogs that write archives share (a new archive from a
// folder, a changed archive saved): a bar, the bytes written so far and a
// Stop button. The run starts once the dialog is up, compresses on every
// usable CPU while one thread writes, and closes the dialog when it ends;
// Stop, or closing the dialog, ends it with nothing written. The window
// reads the outcome afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "JobDialog.h"
#include "Packer.h"

class TPlatform;

class TWriteDialog : public TJobDialog {
    Q_OBJECT
  public:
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

    // Runs the job set (showing the dialog does it).
    void start();

  protected:
    // Counter is the word before the bytes written: "Packed", "Written".
    TWriteDialog(TPlatform& Platform, QWidget* Owner, const QString& Name, const QString& Title,
                 const QString& Counter);
    // Forgets the last outcome and progress: a new job is set.
    void resetRun();
    // Whether a job is set.
    virtual bool hasJob() const = 0;
    // Writes the job on the run's thread, as WritePack does.
    virtual bool write(unsigned Threads, const TPackProgress& Progress, TPackReport& Report,
                       std::string& Error) = 0;

    void showEvent(QShowEvent* Event) override;
    void showProgress() override;

  private:
    QString counter_;
    unsigned threads_ = 0;
    TOutcome outcome_;

    // Where the run stands. Written on the run's thread; read on the
    // dialog's thread while the run waits for a display, and after it.
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t lastTick_ = 0;
};
