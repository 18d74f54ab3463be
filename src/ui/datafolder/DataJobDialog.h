// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder view's long jobs, each with a bar, a counter and a Stop
// button, looking as the extraction dialog does:
// - checking conflicts: the contents of every conflict whose sizes agree
//   are hashed; the run starts when the dialog shows and the dialog closes
//   when it ends;
// - extracting: the user names an output folder and clicks Extract; the
//   winning version of each path is written below it (a file there
//   already is replaced or left as the user answers), and the dialog stays
//   open with the outcome.
// The work runs on a thread of its own while the dialog stays live; each
// progress display is shown on the dialog's thread while the run waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "JobDialog.h"

class TPlatform;

class TDataJobDialog : public TJobDialog {
    Q_OBJECT
  public:
    enum class TJob { None, Check, Extract };

    TDataJobDialog(TPlatform& Platform, QWidget* Owner);

    // Hashes the unknown conflicts of Data (which must outlive the run) on
    // Jobs threads (0: the CPUs the process may use, UsableCpus).
    void setCheckJob(TDataFolder* Data, unsigned Jobs = 0);
    // Writes the winners of Paths below the output folder, at their paths
    // with BaseFolder cut from their front. What names them at the top of
    // the dialog ("Folder: textures (with subfolders)"); the number of files
    // follows.
    void setExtractJob(const TDataFolder* Data, std::vector<std::uint32_t> Paths,
                       std::string BaseFolder, const QString& What);
    void clearJob();
    TJob job() const { return job_; }
    const std::vector<std::uint32_t>& pathsToExtract() const { return paths_; }
    // What the last check did.
    const THashOutcome& checkOutcome() const { return outcome_; }

    // ---- Commands ------------------------------------------------------------------
    void browseForOutputFolder();
    // Runs the job set; for a check, showing the dialog does it.
    void start();

  protected:
    void showEvent(QShowEvent* Event) override;
    // Shows where the run stands; on the dialog's thread.
    void showProgress() override;

  private:
    // Places the controls for the job, and titles the dialog.
    void placeForJob();
    void showJob();
    void check();
    void extract();
    // Counts a path that was not written.
    void noteFailure(const TMergedPath& Path, const std::string& Reason);
    // Shows where the run stands from the run's thread, at most every 30 ms
    // unless Last.
    void reportProgress(bool Last) { TJobDialog::reportProgress(lastTick_, Last); }

    TJob job_ = TJob::None;
    TDataFolder* checkData_ = nullptr;
    unsigned checkJobs_ = 0;
    const TDataFolder* extractData_ = nullptr;
    std::vector<std::uint32_t> paths_;
    std::string baseFolder_;
    QString jobWhat_;

    // Where the run stands. Written on the run's thread; read on the
    // dialog's thread while the run waits for a display, and after it.
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::size_t written_ = 0;
    std::size_t skipped_ = 0; // left as they were, being there already
    std::size_t failed_ = 0;
    std::string current_;
    TFileOutcome currentOutcome_ = TFileOutcome::Written;
    std::uint32_t lastTick_ = 0;
    THashOutcome outcome_;
};
