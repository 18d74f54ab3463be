// The extraction dialog: the user names an output folder, clicks Extract,
// and watches the files go by with a bar and a Stop button. A run extracts
// either folders (each under its own path below the output folder) or single
// files (straight into the output folder).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "bsa.h"

class QLabel;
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
    int TotalToExtract = 0;
    int ExtractedCount = 0;
    std::uint32_t LastExtractTick = 0; // kept from run to run
    bool StopRequested = false;
    TBSAFolder* CurrentFolder = nullptr;

    // ---- Commands ------------------------------------------------------------------
    void Button1Click();
    void ExtractButtonClick();
    void StopButtonClick();
    void FormClose();
    void ExtractProgress(std::string_view Name, const TBSAExtractResult& Result);

    bool Running() const { return running_; }

  public slots:
    // A close while a run goes on waits for the run to end.
    void done(int Result) override;

  private:
    void ExtractFolders();
    void ExtractFiles();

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
};
