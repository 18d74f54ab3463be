// The Data folder view's long jobs, each with a bar, a counter and a Stop
// button, looking as the extraction dialog does:
// - checking conflicts: the contents of every conflict whose sizes agree
//   are hashed; the run starts when the dialog shows and the dialog closes
//   when it ends;
// - extracting: the user names an output folder and clicks Extract; the
//   winning version of each path is written below it, and the dialog stays
//   open with the outcome.
// The work runs on a thread of its own while the dialog stays live; each
// progress display is shown on the dialog's thread while the run waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

#include "DataFolder.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBackgroundWork;
class TPlatform;

class TDataJobDialog : public QDialog {
    Q_OBJECT
  public:
    enum class TJob { None, Check, Extract };

    TDataJobDialog(TPlatform& Platform, QWidget* Owner);

    // Hashes the unknown conflicts of Data (which must outlive the run).
    void setCheckJob(TDataFolder* Data);
    // Writes the winners of Paths below the output folder, at their paths
    // with BaseFolder cut from their front. What names them at the top of
    // the dialog ("Folder: textures (with subfolders)"); the number of files
    // follows.
    void setExtractJob(const TDataFolder* Data, std::vector<std::uint32_t> Paths,
                       std::string BaseFolder, const QString& What);
    void clearJob();
    TJob job() const { return job_; }
    const std::vector<std::uint32_t>& pathsToExtract() const { return paths_; }
    QString jobText() const { return jobText_; }
    // What the last check did.
    const THashOutcome& checkOutcome() const { return outcome_; }

    // ---- Controls --------------------------------------------------------------
    QLabel* jobLabel = nullptr;
    QLabel* outputFolderLabel = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QLabel* currentFileLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* counterLabel = nullptr;
    QPushButton* extractButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;

    // ---- Commands ------------------------------------------------------------------
    void browseForOutputFolder();
    // Runs the job set; for a check, showing the dialog does it.
    void start();
    void requestStop() { stopRequested_ = true; }
    bool running() const { return running_; }

  public slots:
    // A close while a run goes on stops it and waits for it to end.
    void done(int Result) override;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void placeControls();
    void showJob();
    void check();
    void extract();
    // Shows where the run stands; on the dialog's thread.
    void showProgress();
    // Shows it from the run's thread, at most every 30 ms unless Last.
    void reportProgress(bool Last);

    TPlatform& platform_;
    TJob job_ = TJob::None;
    TDataFolder* checkData_ = nullptr;
    const TDataFolder* extractData_ = nullptr;
    std::vector<std::uint32_t> paths_;
    std::string baseFolder_;
    QString jobWhat_;
    QString jobText_;
    QString lastFolderUsed_;
    bool running_ = false;
    bool startPending_ = false;
    bool closeRequested_ = false;
    int closeResult_ = 0;
    std::atomic<bool> stopRequested_{false};
    TBackgroundWork* work_ = nullptr;

    // Where the run stands. Written on the run's thread; read on the
    // dialog's thread while the run waits for a display, and after it.
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::size_t written_ = 0;
    std::size_t failed_ = 0;
    std::string current_;
    bool currentFailed_ = false;
    std::uint32_t lastTick_ = 0;
    std::vector<std::string> errors_; // the first few hundred
    std::size_t unlistedErrors_ = 0;
    THashOutcome outcome_;
};
