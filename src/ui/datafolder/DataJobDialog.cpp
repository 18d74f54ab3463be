// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataJobDialog.h"

#include <algorithm>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "CoreText.h"
#include "ExtractOne.h"
#include "NumberText.h"
#include "Platform.h"
#include "Text.h"

namespace {

// The bar of a check counts bytes in this many steps.
constexpr int kBarSteps = 1000;

} // namespace

TDataJobDialog::TDataJobDialog(TPlatform& Platform, QWidget* Owner)
    : TJobDialog(Platform, Owner, QStringLiteral("DataJobDialog")) {
    // With no job set yet, job_ is None, which placeForJob() treats like an extraction, so the
    // dialog starts with the output folder shown and the title "Extract".
    placeForJob();
    connect(browseButton, &QPushButton::clicked, this, &TDataJobDialog::browseForOutputFolder);
    connect(extractButton, &QPushButton::clicked, this, &TDataJobDialog::start);
}

// Works from job_ and running_ as they stand, so the callers change those first and call this
// after. Showing the output folder and enabling the controls both follow from them.
void TDataJobDialog::placeForJob() {
    // A check has no output folder, and its rows move up.
    const bool extracting = job_ != TJob::Check;
    setWindowTitle(extracting ? QStringLiteral("Extract") : QStringLiteral("Check conflicts"));
    placeControls(extracting, running_, extracting);
}

// A null Data is accepted: the text then counts 0 conflicts and check() returns before running
// anything. The extraction's pointer and paths are dropped, so that only one job's data is held at
// a time.
void TDataJobDialog::setCheckJob(TDataFolder* Data, unsigned Jobs) {
    job_ = TJob::Check;
    checkData_ = Data;
    checkJobs_ = Jobs;
    extractData_ = nullptr;
    paths_.clear();
    const std::size_t unknown = Data ? Data->Counts().Unknown : 0;
    jobWhat_ = QStringLiteral("Comparing the contents of ") +
               FormatCount(static_cast<std::int64_t>(unknown), "conflict", "conflicts") +
               QStringLiteral(" whose sizes agree");
    placeForJob();
    showJob();
}

void TDataJobDialog::setExtractJob(const TDataFolder* Data, std::vector<std::uint32_t> Paths,
                                   std::string BaseFolder, const QString& What) {
    job_ = TJob::Extract;
    extractData_ = Data;
    checkData_ = nullptr;
    paths_ = std::move(Paths);
    baseFolder_ = std::move(BaseFolder);
    // The count comes from paths_, as Paths has been moved from by now. With "Folder: textures"
    // and 12 paths the text ends in ", 12 files"; an empty What stays empty and shows no count.
    jobWhat_ = What.isEmpty()
                   ? What
                   : What + QStringLiteral(", ") +
                         FormatCount(static_cast<std::int64_t>(paths_.size()), "file", "files");
    placeForJob();
    showJob();
}

// Lets go of both data pointers. It does not stop a run under way, which works on the pointer it
// copied when it began. With the job None, start() runs neither check() nor extract().
void TDataJobDialog::clearJob() {
    job_ = TJob::None;
    checkData_ = nullptr;
    extractData_ = nullptr;
    paths_.clear();
    jobWhat_.clear();
    showJob();
}

// Resets only what is displayed. The counters behind it are reset by start().
void TDataJobDialog::showJob() {
    showJobText(jobWhat_);
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

void TDataJobDialog::browseForOutputFolder() {
    pickOutputFolder(QStringLiteral("Choose the output folder"));
}

void TDataJobDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // An extraction waits for its button. The test of running_ keeps a dialog that is shown again
    // during a check from asking for a second one.
    if (job_ != TJob::Check || running_) return;
    // The check starts once the dialog is up; a dialog closed before then
    // runs nothing.
    startOnceShown([this] { start(); });
}

// Resets the state both jobs share before any work begins, while no run is using it, then hands
// over to the job. The jobs can return early, on a missing folder for instance, and finishRun() is
// called then too.
void TDataJobDialog::start() {
    if (running_) return;
    done_ = total_ = 0;
    written_ = skipped_ = failed_ = 0;
    current_.clear();
    currentOutcome_ = TFileOutcome::Written;
    failures_.Clear();
    // Both jobs pass the address of this flag to their work, so a stop left over from the run
    // before would carry over into this one.
    stopRequested = false;
    forgetExistingAnswers();
    if (job_ == TJob::Check)
        check();
    else if (job_ == TJob::Extract)
        extract();
    finishRun();
}

// Hashes the conflicts through runJob(), which takes the work, the step that shows its end, and a
// last step left empty here. The work captures locals by reference and outcome_ is read right
// after the call, so this relies on runJob() returning only when the work has ended.
void TDataJobDialog::check() {
    if (!checkData_) return;
    outcome_ = {};
    running_ = true;
    placeForJob();
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
    lastTick_ = platform_.GetTickCount();
    TDataFolder* data = checkData_;
    runJob(
        [&] {
            outcome_ = data->HashConflicts(
                [&](std::uint64_t Done, std::uint64_t Total, std::string_view Current) {
                    done_ = Done;
                    total_ = Total;
                    current_ = Current;
                    reportProgress(false);
                },
                &stopRequested, checkJobs_);
            // Forces a last display, since the progress just before it may have been held back by
            // the time limit between displays.
            reportProgress(true);
        },
        [this] {
            running_ = false;
            showProgress();
            placeForJob();
        },
        [] {});
    // The dialog's result tells the caller how the check went: Rejected after a stop, Accepted
    // otherwise. When a close was already requested, it is not closed a second time here.
    if (!closeRequested()) QDialog::done(outcome_.Stopped ? Rejected : Accepted);
}

// Checks the folder first and the list of paths second, with a message for either. The folder is
// remembered and running_ set only after both pass, so a refused start leaves the dialog as it
// was.
void TDataJobDialog::extract() {
    if (!extractData_) return;
    if (!QFileInfo(outputFolderEdit->text()).isDir()) {
        platform_.ShowMessage(
            {QStringLiteral("Output directory must exists!"), TMessageIcon::Warning, {}});
        return;
    }
    if (paths_.empty()) {
        platform_.ShowMessage({QStringLiteral("No files to export!"), TMessageIcon::Warning, {}});
        return;
    }
    lastFolderUsed_ = outputFolderEdit->text();
    total_ = paths_.size();
    running_ = true;
    placeForJob();
    // The bar takes an int, so a count above INT32_MAX is capped to it.
    progressBar->setRange(0, static_cast<int>(std::min<std::size_t>(paths_.size(), INT32_MAX)));
    progressBar->setValue(0);
    lastTick_ = platform_.GetTickCount();
    const TDataFolder* data = extractData_;
    // The run works on copies of the paths, the base folder and the destination, so a change to
    // the members or to the edit while it goes on does not reach it.
    const std::vector<std::uint32_t> paths = paths_;
    const std::string destination = outputFolderEdit->text().toStdString();
    const std::string base = baseFolder_;
    notes_.Clear();
    const TExtractConverter converter = WindowConverter(conversions());
    // The converter is passed as null when no conversion is chosen. It is a local the work points
    // to, so it has to live until runJob() returns.
    const TEntryConverter* convert = converter.options().Any() ? &converter : nullptr;
    runJob(
        [&] {
            const TDataExtractResult result = data->ExtractPaths(
                paths, destination, base,
                [&](std::uint32_t Path, std::size_t Done, std::size_t,
                    const TDataExtractResult& File) {
                    const TMergedPath& path = data->Paths()[Path];
                    done_ = Done;
                    current_ = path.Name;
                    // Success is tested before Skipped, here and in the counting below, so each
                    // report adds one to exactly one of written_, skipped_ and failed_.
                    currentOutcome_ = File.Success   ? TFileOutcome::Written
                                      : File.Skipped ? TFileOutcome::Skipped
                                                     : TFileOutcome::Failed;
                    if (File.Success)
                        ++written_;
                    else if (File.Skipped)
                        ++skipped_;
                    else
                        noteFailure(path, File.ErrorMsg);
                    // A note is kept whatever the outcome, so a file that was written can leave
                    // one too.
                    if (!File.Note.empty()) notes_.Add(Printable(path.Path) + ": " + File.Note);
                    reportProgress(false);
                },
                &stopRequested,
                [this](const std::string& Display) { return askAboutExisting(Display); }, convert);
            // A run that failed before any file (the output folder could
            // not be opened) counts every file as not written.
            if (!result.Success && written_ + skipped_ + failed_ == 0) {
                // With 40 paths this gives 40 files not written but a single line with the reason.
                failed_ = paths.size();
                failures_.Lines.push_back(result.ErrorMsg);
            }
            reportProgress(true);
        },
        [this] {
            running_ = false;
            showProgress();
            placeForJob();
        },
        [&] { sayHowRunEnded(failed_, paths.size(), false); });
}

// Runs on the run's thread, from the progress callback. A reason that already quotes the file's
// name is kept as it is; otherwise the path goes in front, as in "textures\a.dds: " followed by
// the reason.
void TDataJobDialog::noteFailure(const TMergedPath& Path, const std::string& Reason) {
    ++failed_;
    failures_.Add(QuotesFile(Reason, Path.Name) ? Reason
                                                : Printable(Path.Path) + ": " + Reason);
}

void TDataJobDialog::showProgress() {
    if (job_ == TJob::Check) {
        counterLabel->setText(
            QStringLiteral("Compared ") + FormatSize(static_cast<std::int64_t>(done_)) +
            QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(total_)));
        const QString current = PrintableName(current_);
        currentFileLabel->setText(currentFileLabel->fontMetrics().elidedText(
            current, Qt::ElideMiddle, currentFileLabel->width()));
        // Scales bytes to the bar's steps: 300 of 1200 bytes gives 300 * 1000 / 1200 = 250. The
        // minimum keeps the bar within its range if more is done than the total said, and a total
        // of 0 is kept out of the division. The product is computed in 64 bits, as byte counts can
        // exceed an int.
        progressBar->setValue(
            total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
        return;
    }
    showExtracted(written_, total_, skipped_, failed_, current_, currentOutcome_);
}
