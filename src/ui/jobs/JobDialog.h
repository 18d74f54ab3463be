// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog both windows run their long jobs in, laid out as the
// extraction dialog always was: a line naming the job, the output folder
// with Browse (for jobs that write files), the current file, a bar, a
// counter, and Extract, Stop and Close. The job runs on a thread of its own
// while the dialog stays live; each progress display is shown on the
// dialog's thread while the run waits for it; a close during a run stops
// it as Stop does and closes the dialog once it has ended; a box tells how
// the run ended. A file that is already where the run writes one is
// replaced or left as the user answers, asked on the dialog's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "EntryConvert.h"
#include "SafeOutput.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBackgroundWork;
class TPlatform;

class TJobDialog : public QDialog {
    Q_OBJECT
  public:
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
    // The conversions on the way out, in a row of their own for the
    // extraction jobs (see placeControls).
    QCheckBox* toPngBox = nullptr;
    QCheckBox* toWavBox = nullptr;
    QCheckBox* splitFuzBox = nullptr;

    // What the check boxes ask for; the next run takes them as it starts.
    TConvertOptions conversions() const;
    void setConversions(const TConvertOptions& Options);

    // Set by Stop; the run ends after the file under way.
    std::atomic<bool> stopRequested{false};
    void requestStop() { stopRequested = true; }
    bool running() const { return running_; }
    // What the dialog says it will do.
    QString jobText() const { return jobText_; }

  public slots:
    // A close while a run goes on stops it, as Stop does, and closes the
    // dialog once the run has ended.
    void done(int Result) override;

  protected:
    TJobDialog(TPlatform& Platform, QWidget* Owner, const QString& Name);

    // Places the controls; without the output folder its row is hidden and
    // the rows below it move up. While Running, Stop stands in Extract's
    // place; a job without an output folder always shows Stop, in Close's.
    // With Conversions (and the output folder), the conversions' check
    // boxes come in a row above the buttons.
    void placeControls(bool WithOutputFolder, bool Running, bool WithConversions = false);
    // Names the job at the top; a long text keeps its start and its end in
    // sight, and is whole in the tooltip.
    void showJobText(const QString& Text);
    // The folder picker, titled Title, from the folder used last (else
    // home); the folder picked goes into the output folder box.
    void pickOutputFolder(const QString& Title);
    // How the file shown last fared.
    enum class TFileOutcome { Written, Failed, Skipped };
    // Shows "Extracted W of T files, S skipped, F failed", the last file
    // and the bar.
    void showExtracted(std::uint64_t Written, std::uint64_t Total, std::uint64_t Skipped,
                       std::uint64_t Failed, const std::string& Current, TFileOutcome Outcome);
    // From the run's thread: what to do with the file Display names, which
    // is there already. Asked on the dialog's thread while the run waits,
    // unless Replace all or Skip all was answered earlier in the run; Stop
    // also stops the run, as the Stop button does.
    TExisting askAboutExisting(const std::string& Display);
    // Forgets Replace all and Skip all; before each run.
    void forgetExistingAnswers() { existingForAll_.reset(); }
    // From the run's thread: shows the progress on the dialog's thread
    // (and lets it paint) unless the last display was within 30 ms; always
    // when Force.
    void reportProgress(std::uint32_t& LastTick, bool Force);
    // From the run's thread: shows the progress on the dialog's thread and
    // lets it paint, then notes the time in LastTick.
    void showOnOwner(std::uint32_t& LastTick);
    virtual void showProgress() = 0;
    // Runs Work on a thread of its own, the dialog live meanwhile; Idle runs
    // once it has ended, however it ended, and then Outcome. What either
    // throws ends up in a message box.
    void runJob(const std::function<void()>& Work, const std::function<void()>& Idle,
                const std::function<void()>& Outcome);
    // The box that ends a run: "Canceled", "Complete" (neither when Quiet)
    // or the failures; the files that did not convert (notes_) are named in
    // its details, and get a box of their own even when Quiet.
    void sayHowRunEnded(std::size_t Failed, std::size_t Total, bool Quiet);
    // The run has ended: a close asked for meanwhile happens now.
    void finishRun();
    bool closeRequested() const { return closeRequested_; }
    // Runs Start once the dialog is up (from showEvent); a close before
    // then forgets it.
    void startOnceShown(std::function<void()> Start);
    // What a close does besides closing, when no run goes on.
    virtual void closing() {}

    // One line per failure of the run, the first few hundred.
    struct TFailures {
        std::vector<std::string> Lines;
        std::size_t Unlisted = 0;
        void Add(std::string Line);
        void Clear();
    };

    TPlatform& platform_;
    TFailures failures_;
    // One line per file written as it is because it did not convert.
    TFailures notes_;
    QString jobText_;
    QString lastFolderUsed_; // picked or extracted into during this run of the program
    bool running_ = false;
    TBackgroundWork* work_ = nullptr;

  private:
    // Replace all or Skip all, for the rest of the run; the run's thread's.
    std::optional<TExisting> existingForAll_;
    bool startPending_ = false;
    bool closeRequested_ = false;
    int closeResult_ = 0;
};
