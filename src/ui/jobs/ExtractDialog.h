// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction dialog: the user names an output folder, clicks Extract,
// and watches the files go by with a bar and a Stop button. A run extracts
// either folders (each under its own path below the output folder) or single
// files (straight into the output folder). The files are written on a
// thread of its own while the dialog stays live; each progress display, and
// each question about a file that is there already, is shown on the
// dialog's thread while the run waits for it (see TJobDialog).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bsa.h"
#include "JobDialog.h"

class TPlatform;

class ExtractDialog : public TJobDialog {
    Q_OBJECT
  public:
    ExtractDialog(TPlatform& Platform, QWidget* Owner);

    // What the next run extracts, and the words that name it at the top of
    // the dialog ("Folder: meshes (with subfolders)"), which the number of
    // files follows; each replaces the other.
    void setFolders(const TBSAFolders& Folders, const QString& What = {});
    // Places, if given, names for each file the folder below the output
    // folder that it goes into (which must exist); else all go straight in.
    void setFiles(const std::vector<const TBSAFile*>& Files, const QString& What = {},
                  const std::vector<std::string>& Places = {});
    // Forgets both, for when the archive they belong to goes.
    void clearJob();
    const TBSAFolders& foldersToExtract() const { return folders_; }
    const std::vector<const TBSAFile*>& filesToExtract() const { return files_; }

    // ---- Run state ---------------------------------------------------------------
    // Written by the run's thread; the dialog's thread reads them during a
    // progress display (when the run waits) and after the run.
    int totalToExtract = 0;
    int extractedCount = 0; // files reported so far, written or not
    int writtenCount = 0;
    // Files left as they were, being there already.
    int skippedCount = 0;
    // Files not written: those reported as failed and those of folders
    // whose directory could not be made.
    int failedCount = 0;
    std::uint32_t lastExtractTick = 0; // kept from run to run
    TBSAFolder* currentFolder = nullptr;

    // ---- Commands ------------------------------------------------------------------
    // Puts a folder used before (in an earlier run of the program) in the
    // output folder box; the folder picker starts there too.
    void setOutputFolder(const QString& Folder);
    void browseForOutputFolder();
    void startExtraction();
    void resetProgress();
    // Called on the run's thread after each file.
    void reportExtracted(const TBSAFile& File, const TBSAExtractResult& Result);

    // For the copies a drag offers: the next time the dialog is shown it
    // extracts its job into Folder at once, with the output folder fixed,
    // and closes itself when the run ends. Its closing box comes only for
    // failures.
    // The run converts as Conversions says (a drag follows its window's
    // setting, not the check boxes).
    void extractOnShow(const QString& Folder, const TConvertOptions& Conversions = {});
    // Whether that run wrote every file (it ran, was not stopped and nothing
    // failed).
    bool wroteAll() const { return wroteAll_; }
    // Whether the last run ended with every file written or left as the
    // user answered: not stopped, none failed.
    bool succeeded() const { return succeeded_; }

  signals:
    // A run starts writing into Folder (an existing folder).
    void outputFolderUsed(const QString& Folder);

  protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void showProgress() override;
    // A close forgets a drag's run still to start, and the progress shown.
    void closing() override;

  private:
    void extractFolders(const TBSAFolders& Folders, const TEntryConverter* Converter);
    void extractFiles(const std::vector<const TBSAFile*>& Files,
                      const std::vector<std::string>& Places, const TEntryConverter* Converter);
    // The run that extractOnShow asked for.
    void extractForDrag();
    // Counts the file as not written, for the reason given.
    void noteFailure(int Files, const std::string& Line);
    // The number of files to extract, or none (with a message) when the
    // run cannot start.
    std::optional<int> checkRun();
    // Asks whether to make the output folder when nothing is there by its
    // name, and makes it; true when it now exists. A failure is told here.
    bool offerToCreateOutputFolder();
    bool creationFailed_ = false;
    // Runs the job set: the dialog's controls as for a run, the files
    // written on the run's thread, the closing box after.
    void runExtraction();
    void showJob();
    // The output folder as outputFolderEdit holds it now, for the run's thread.
    std::string outputFolder();
    // The run's thread waits here while the folder picker is open.
    void waitWhilePicking();

    TBSAFolders folders_;
    std::vector<const TBSAFile*> files_;
    std::vector<std::string> places_;
    QString jobWhat_;
    std::string lastName_; // the file reported last
    TFileOutcome lastOutcome_ = TFileOutcome::Written;
    std::mutex shared_;
    std::condition_variable pickerClosed_;
    std::string outputFolder_; // outputFolderEdit's text, kept current
    bool picking_ = false;
    // extractOnShow: where to, whether the run is still to start, and
    // whether one runs now.
    QString dragFolder_;
    bool dragRunPending_ = false;
    TConvertOptions dragConversions_;
    bool dragRun_ = false;
    bool wroteAll_ = false;
    bool succeeded_ = false;
};
