// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExtractDialog.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "CoreText.h"
#include "Cpus.h"
#include "ExtractOne.h"
#include "NumberText.h"
#include "Platform.h"
#include "Text.h"

ExtractDialog::ExtractDialog(TPlatform& Platform, QWidget* Owner)
    : TJobDialog(Platform, Owner, QStringLiteral("ExtractDialog")) {
    setWindowTitle(QStringLiteral("Extract"));
    placeControls(true, false, true);
    progressBar->setValue(0);
    connect(outputFolderEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
        std::lock_guard<std::mutex> guard(shared_);
        outputFolder_ = Text.toStdString();
    });
    connect(browseButton, &QPushButton::clicked, this, &ExtractDialog::browseForOutputFolder);
    connect(extractButton, &QPushButton::clicked, this, &ExtractDialog::startExtraction);
    // Enter in the output folder box starts the run, as Extract does.
    connect(outputFolderEdit, &QLineEdit::returnPressed, this, &ExtractDialog::startExtraction);
}

void ExtractDialog::keyPressEvent(QKeyEvent* Event) {
    // Escape during a run stops it, as Stop does; the dialog stays.
    if (running_ && Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        requestStop();
        Event->accept();
        return;
    }
    TJobDialog::keyPressEvent(Event);
}

void ExtractDialog::setFolders(const TBSAFolders& Folders, const QString& What) {
    folders_ = Folders;
    files_.clear();
    places_.clear();
    jobWhat_ = What;
    showJob();
}

void ExtractDialog::setFiles(const std::vector<const TBSAFile*>& Files, const QString& What,
                             const std::vector<std::string>& Places) {
    files_ = Files;
    places_ = Places;
    folders_.clear();
    jobWhat_ = What;
    showJob();
}

void ExtractDialog::clearJob() {
    folders_.clear();
    files_.clear();
    places_.clear();
    jobWhat_.clear();
    showJob();
    currentFolder = nullptr;
}

void ExtractDialog::showJob() {
    std::int64_t files = static_cast<std::int64_t>(files_.size());
    for (const TBSAFolder* folder : folders_)
        files += static_cast<std::int64_t>(folder->Files.size());
    showJobText(jobWhat_.isEmpty()
                    ? QString()
                    : jobWhat_ + QStringLiteral(", ") + FormatCount(files, "file", "files"));
}

void ExtractDialog::setOutputFolder(const QString& Folder) {
    outputFolderEdit->setText(Folder);
    lastFolderUsed_ = Folder;
}

void ExtractDialog::browseForOutputFolder() {
    // A run waits while the picker is open, so that the folder picked is
    // where the next folder of the run goes.
    {
        std::lock_guard<std::mutex> guard(shared_);
        picking_ = true;
    }
    struct TPicked {
        ExtractDialog& dialog;
        ~TPicked() {
            {
                std::lock_guard<std::mutex> guard(dialog.shared_);
                dialog.picking_ = false;
            }
            dialog.pickerClosed_.notify_all();
        }
    } picked{*this};
    pickOutputFolder(QStringLiteral("Please specify a directory"));
}

std::string ExtractDialog::outputFolder() {
    std::lock_guard<std::mutex> guard(shared_);
    return outputFolder_;
}

void ExtractDialog::waitWhilePicking() {
    std::unique_lock<std::mutex> guard(shared_);
    pickerClosed_.wait(guard, [this] { return !picking_; });
}

void ExtractDialog::resetProgress() {
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

void ExtractDialog::closing() {
    dragRunPending_ = false;
    resetProgress();
}

void ExtractDialog::extractOnShow(const QString& Folder, const TConvertOptions& Conversions) {
    dragFolder_ = Folder;
    dragConversions_ = Conversions;
    dragRunPending_ = true;
    wroteAll_ = false;
}

void ExtractDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Started from the event loop, once the dialog is on the screen.
    if (dragRunPending_) QTimer::singleShot(0, this, &ExtractDialog::extractForDrag);
}

void ExtractDialog::extractForDrag() {
    if (!dragRunPending_ || !isVisible()) return;
    dragRunPending_ = false;
    // The folder is fixed for this run; the user's own comes back after it.
    struct TRestore {
        ExtractDialog& dialog;
        QString folder = dialog.outputFolderEdit->text();
        ~TRestore() {
            dialog.dragRun_ = false;
            dialog.outputFolderEdit->setText(folder);
            dialog.outputFolderEdit->setReadOnly(false);
            dialog.browseButton->setEnabled(true);
        }
    } restore{*this};
    outputFolderEdit->setText(dragFolder_);
    outputFolderEdit->setReadOnly(true);
    browseButton->setEnabled(false);
    dragRun_ = true;
    startExtraction();
    if (isVisible()) done(wroteAll_ ? QDialog::Accepted : QDialog::Rejected);
}

void ExtractDialog::startExtraction() {
    if (running_) return;
    totalToExtract = 0;
    extractedCount = 0;
    writtenCount = 0;
    skippedCount = 0;
    failedCount = 0;
    stopRequested = false;
    forgetExistingAnswers();
    failures_.Clear();
    notes_.Clear();
    lastName_.clear();
    lastOutcome_ = TFileOutcome::Written;
    succeeded_ = false;
    const std::optional<int> total = checkRun();
    if (!total) return;
    totalToExtract = *total;
    if (!dragRun_) {
        lastFolderUsed_ = outputFolderEdit->text();
        emit outputFolderUsed(lastFolderUsed_);
    }
    runExtraction();
    currentFolder = nullptr;
    running_ = false;
    finishRun();
}

bool ExtractDialog::offerToCreateOutputFolder() {
    const QString text = outputFolderEdit->text();
    if (text.isEmpty()) return false;
    const QFileInfo info(text);
    // Something else by that name (or a link to nothing) is not replaced.
    struct stat st {};
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) return false;
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    if (!platform_.AskYesNo({QStringLiteral("Output folder ") + QuotedName(folder) +
                                 QStringLiteral(" does not exist.\nCreate it?"),
                             TMessageIcon::None,
                             {}}))
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    if (error || !QFileInfo(folder).isDir()) {
        const int reason = error ? error.value() : ENOTDIR;
        platform_.ShowMessage({QStringLiteral("Output directory must exists!\n") +
                                   FromCore(WithReason("Can't create folder " +
                                                           Quoted(folder.toStdString()),
                                                       reason)),
                               TMessageIcon::Warning,
                               {}});
        creationFailed_ = true;
        return false;
    }
    return true;
}

std::optional<int> ExtractDialog::checkRun() {
    if (!QFileInfo(outputFolderEdit->text()).isDir()) {
        creationFailed_ = false;
        // A folder that is not there yet is offered to be made (one
        // question); declined or failed, the run does not start.
        if (!offerToCreateOutputFolder()) {
            if (!creationFailed_)
                platform_.ShowMessage(
                    {QStringLiteral("Output directory must exists!"), TMessageIcon::Warning, {}});
            return std::nullopt;
        }
    }
    std::size_t total = files_.size();
    for (const TBSAFolder* folder : folders_)
        total += folder->Files.size();
    if (total == 0) {
        platform_.ShowMessage({QStringLiteral("No files to export!"), TMessageIcon::Warning, {}});
        return std::nullopt;
    }
    // The bar and the counter texts count in int; a larger run is refused
    // rather than shown wrong.
    if (total > static_cast<std::size_t>(INT32_MAX)) {
        platform_.ShowMessage(
            {QStringLiteral("Too many files to export!"), TMessageIcon::Warning, {}});
        return std::nullopt;
    }
    return static_cast<int>(total);
}

void ExtractDialog::runExtraction() {
    progressBar->setRange(0, totalToExtract);
    progressBar->setValue(0);
    extractButton->hide();
    closeButton->hide();
    stopButton->show();
    for (QCheckBox* box : {toPngBox, toWavBox, splitFuzBox})
        box->setEnabled(false);
    // The output folder is picked between runs, not during one.
    browseButton->setEnabled(false);
    running_ = true;
    // The run works on its own copy of the job; the dialog's thread keeps
    // handling events until it ends.
    const TBSAFolders folders = folders_;
    const std::vector<const TBSAFile*> files = files_;
    const std::vector<std::string> places = places_;
    const TExtractConverter converter =
        WindowConverter(dragRun_ ? dragConversions_ : conversions());
    const TEntryConverter* convert = converter.options().Any() ? &converter : nullptr;
    runJob(
        [&] {
            if (!folders.empty())
                extractFolders(folders, convert);
            else
                extractFiles(files, places, convert);
        },
        // However the run ends, its last display shows what it did, and the
        // dialog is idle again before the closing box.
        [this] {
            showProgress();
            stopButton->hide();
            extractButton->show();
            closeButton->show();
            browseButton->setEnabled(!dragRun_);
            for (QCheckBox* box : {toPngBox, toWavBox, splitFuzBox})
                box->setEnabled(true);
        },
        [this] {
            wroteAll_ = dragRun_ && !stopRequested && failedCount == 0 && skippedCount == 0 &&
                        writtenCount == totalToExtract;
            succeeded_ =
                !stopRequested && failedCount == 0 && writtenCount + skippedCount == totalToExtract;
            // A drag given up needs no word (the user asked for it), and one
            // that wrote all goes on at once.
            sayHowRunEnded(static_cast<std::size_t>(failedCount),
                           static_cast<std::size_t>(totalToExtract), dragRun_);
        });
}

void ExtractDialog::noteFailure(int Files, const std::string& Line) {
    failedCount += Files;
    failures_.Add(Line);
}

void ExtractDialog::extractFolders(const TBSAFolders& Folders, const TEntryConverter* Converter) {
    // Each folder's files are written by a pool of threads in the order of
    // their data (folders of small files by one: only decoding gets faster
    // with more threads); they are still reported here one by one in folder
    // order. A damaged entry fails that file alone.
    const unsigned jobs = UsableCpus();
    for (TBSAFolder* folder : Folders) {
        waitWhilePicking();
        if (stopRequested) break;
        currentFolder = folder;
        const int reportedBefore = extractedCount;
        // The output folder as it reads now: a change during the run sends
        // the folders not yet started there.
        // Nothing thrown by the display may pass through the extracting
        // threads: it ends the folder after this file and is thrown here.
        std::exception_ptr failure;
        const TBSAExtractResult result = folder->Extract(
            outputFolder(), true,
            [&](const std::string&, int Index, TBSAExtractResult& FileResult) {
                if (failure) return;
                try {
                    reportExtracted(folder->Files[static_cast<std::size_t>(Index)], FileResult);
                } catch (...) {
                    failure = std::current_exception();
                    folder->StopExtract();
                }
            },
            true, folder->SuggestedJobs(jobs),
            [this](const std::string& Display) { return askAboutExisting(Display); }, Converter);
        if (failure) std::rethrow_exception(failure);
        // A folder whose directory could not be made reports none of its
        // files; all of them count as not extracted.
        if (!result.Success && extractedCount == reportedBefore && !folder->Files.empty())
            noteFailure(static_cast<int>(folder->Files.size()), result.ErrorMsg);
    }
}

void ExtractDialog::extractFiles(const std::vector<const TBSAFile*>& Files,
                                 const std::vector<std::string>& Places,
                                 const TEntryConverter* Converter) {
    std::string target = outputFolder();
    if (!target.empty() && target.back() != '/') target += '/';
    TBSAExtractResult result;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        waitWhilePicking();
        if (stopRequested) break;
        bool stop = false;
        ExtractIntoFolder(
            *Files[i], i < Places.size() ? target + Places[i] : target, result,
            [&](const std::string& Display) {
                const TExisting existing = askAboutExisting(Display);
                stop = existing == TExisting::Stop;
                return existing;
            },
            Converter);
        // Stop, answered about this file, ends the run before it.
        if (stop) break;
        reportExtracted(*Files[i], result);
    }
}

void ExtractDialog::showProgress() {
    showExtracted(static_cast<std::uint64_t>(writtenCount),
                  static_cast<std::uint64_t>(totalToExtract),
                  static_cast<std::uint64_t>(skippedCount), static_cast<std::uint64_t>(failedCount),
                  lastName_, lastOutcome_);
}

void ExtractDialog::reportExtracted(const TBSAFile& File, const TBSAExtractResult& Result) {
    ++extractedCount;
    if (Result.Success)
        ++writtenCount;
    else if (Result.Skipped)
        ++skippedCount;
    else
        noteFailure(1, FailureLine(File, Result.ErrorMsg));
    if (!Result.Note.empty()) notes_.Add(Printable(File.ArchivePath()) + ": " + Result.Note);
    lastName_ = File.Name;
    lastOutcome_ = Result.Success   ? TFileOutcome::Written
                   : Result.Skipped ? TFileOutcome::Skipped
                                    : TFileOutcome::Failed;
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - lastExtractTick) > 30 ||
        extractedCount == totalToExtract)
        showOnOwner(lastExtractTick);
    waitWhilePicking();
    if (stopRequested && currentFolder) currentFolder->StopExtract();
}
