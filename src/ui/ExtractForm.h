// The extraction dialog: the user names an output folder, clicks Extract,
// and watches the files go by with a bar and a Stop button. A run extracts
// either folders (each under its own path below the output folder) or single
// files (straight into the output folder). The files are written on a
// thread of its own while the dialog stays live; each progress display is
// shown on the dialog's thread while the run waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "bsa.h"

class QLabel;
class TBackgroundWork;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TPlatform;

class TExtractFrm : public QDialog {
    Q_OBJECT
  public:
    TExtractFrm(TPlatform& Platform, QWidget* Owner);

    // What the next run extracts; each replaces the other.
    void SetFolders(const TBSAFolders& Folders);
    void SetFiles(const std::vector<const TBSAFile*>& Files);
    // Forgets both, for when the archive they belong to goes.
    void ClearJob();
    const TBSAFolders& FoldersToExtract() const { return folders_; }
    const std::vector<const TBSAFile*>& FilesToExtract() const { return files_; }

    // ---- Controls --------------------------------------------------------------
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ExtractButton = nullptr;
    QPushButton* StopButton = nullptr;

    // ---- Run state ---------------------------------------------------------------
    // Written by the run's thread; the dialog's thread reads them during a
    // progress display (when the run waits) and after the run.
    int TotalToExtract = 0;
    int ExtractedCount = 0;
    std::uint32_t LastExtractTick = 0; // kept from run to run
    std::atomic<bool> StopRequested{false};
    TBSAFolder* CurrentFolder = nullptr;

    // ---- Commands ------------------------------------------------------------------
    void Button1Click();
    void ExtractButtonClick();
    void StopButtonClick();
    void FormClose();
    // Called on the run's thread after each file.
    void ExtractProgress(std::string_view Name, const TBSAExtractResult& Result);

    bool Running() const { return running_; }

  public slots:
    // A close while a run goes on waits for the run to end.
    void done(int Result) override;

  private:
    void ExtractFolders(const TBSAFolders& Folders);
    void ExtractFiles(const std::vector<const TBSAFile*>& Files);
    // The output folder as Edit1 holds it now, for the run's thread.
    std::string OutputFolder();
    // The run's thread waits here while the folder picker is open.
    void WaitWhilePicking();

    TPlatform& platform_;
    TBSAFolders folders_;
    std::vector<const TBSAFile*> files_;
    bool running_ = false;
    bool closeRequested_ = false;
    int closeResult_ = 0;
    // Files of the run that were not written, and the first reason why.
    int failed_ = 0;
    std::string firstError_;
    int reportedInFolder_ = 0;
    TBackgroundWork* work_ = nullptr;
    std::mutex shared_;
    std::condition_variable pickerClosed_;
    std::string outputFolder_; // Edit1's text, kept current
    bool picking_ = false;
};
