/*
 * Unpacks a job, either whole folders or single files, into a chosen output folder while showing
 * progress. The job is set first; startExtraction checks it and runs extractFolders or
 * extractFiles on a background thread. Both pass finished files to reportExtracted, which counts
 * them and has the dialog's thread update the widgets. The output folder's text and the state of
 * the folder picker are shared between the threads under shared_. Stop and close requests made
 * during a run are only noted, and the run or its end acts on them.
 */
#include "ExtractDialog.h"

#include <algorithm>
#include <new>
#include <thread>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "Artwork.h"
#include "ShowErrors.h"
#include "BackgroundWork.h"
#include "platform/Platform.h"

namespace {

QString FromCore(std::string_view Text) {
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QPushButton* MakeButton(const QString& Caption, QRect Place, QWidget* Parent) {
    auto* button = new QPushButton(Caption, Parent);
    button->setGeometry(Place);
    // As in the dialog's design: Enter presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

ExtractDialog::ExtractDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), platform_(Platform) {
    setObjectName(QStringLiteral("ExtractDialog"));
    setWindowTitle(QStringLiteral("Extract"));
    setFont(FormFont(11));
    setFixedSize(428, 153);

    outputFolderLabel = new QLabel(QStringLiteral("Output folder"), this);
    outputFolderLabel->move(8, 15);
    outputFolderLabel->adjustSize();
    outputFolderEdit = new QLineEdit(this);
    outputFolderEdit->setGeometry(8, 31, 331, 21);
    browseButton = MakeButton(QStringLiteral("Browse"), {345, 29, 75, 25}, this);
    currentFileLabel = new QLabel(this);
    currentFileLabel->setGeometry(8, 63, 412, 14);
    progressBar = new QProgressBar(this);
    progressBar->setGeometry(8, 77, 412, 25);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    counterLabel = new QLabel(this);
    counterLabel->setGeometry(8, 105, 412, 14);
    extractButton = MakeButton(QStringLiteral("Extract"), {176, 120, 75, 25}, this);
    // Stop takes the same place as Extract; startExtraction swaps which of the two is visible.
    stopButton = MakeButton(QStringLiteral("Stop"), {176, 120, 75, 25}, this);
    stopButton->hide();
    setTabOrder(outputFolderEdit, browseButton);
    setTabOrder(browseButton, extractButton);

    // The run's thread may not read the edit field, so each change is copied to a string that
    // outputFolder() can return under the lock.
    connect(outputFolderEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
        std::lock_guard<std::mutex> guard(shared_);
        outputFolder_ = Text.toStdString();
    });
    connect(browseButton, &QPushButton::clicked, this, &ExtractDialog::browseForOutputFolder);
    connect(extractButton, &QPushButton::clicked, this, &ExtractDialog::startExtraction);
    connect(stopButton, &QPushButton::clicked, this, &ExtractDialog::requestStop);
}

// A job is either folders or files: setting one clears the other, and startExtraction relies on
// that when it picks the function to run.
void ExtractDialog::setFolders(const TBSAFolders& Folders) {
    folders_ = Folders;
    files_.clear();
}

void ExtractDialog::setFiles(const std::vector<const TBSAFile*>& Files) {
    files_ = Files;
    folders_.clear();
}

void ExtractDialog::clearJob() {
    folders_.clear();
    files_.clear();
    currentFolder = nullptr;
}

void ExtractDialog::browseForOutputFolder() {
    // A run waits while the picker is open, so that the folder picked is
    // where the next folder of the run goes.
    {
        std::lock_guard<std::mutex> guard(shared_);
        picking_ = true;
    }
    // The destructor releases the run even when the picker throws; otherwise waitWhilePicking
    // would block for good. It runs after setText below, so the new folder is already stored when
    // the run goes on.
    struct TPicked {
        ExtractDialog& frm;
        ~TPicked() {
            {
                std::lock_guard<std::mutex> guard(frm.shared_);
                frm.picking_ = false;
            }
            frm.pickerClosed_.notify_all();
        }
    } picked{*this};
    if (std::optional<QString> folder =
            platform_.BrowseForFolder(this, QStringLiteral("Please specify a directory")))
        outputFolderEdit->setText(*folder);
}

std::string ExtractDialog::outputFolder() {
    std::lock_guard<std::mutex> guard(shared_);
    return outputFolder_;
}

// For the run's thread only. The dialog's thread would wait here for a picker that it has to close
// itself.
void ExtractDialog::waitWhilePicking() {
    std::unique_lock<std::mutex> guard(shared_);
    pickerClosed_.wait(guard, [this] { return !picking_; });
}

void ExtractDialog::requestStop() { stopRequested = true; }

void ExtractDialog::resetProgress() {
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

// Closing during a run would take the dialog away from under it, so the result is kept and
// startExtraction calls this again at the end. The run itself is not stopped by a close.
void ExtractDialog::done(int Result) {
    if (running_) {
        closeRequested_ = true;
        closeResult_ = Result;
        return;
    }
    resetProgress();
    QDialog::done(Result);
}

void ExtractDialog::startExtraction() {
    // The dialog handles events during a run, so a second start could arrive before the first has
    // returned.
    if (running_) return;
    totalToExtract = 0;
    extractedCount = 0;
    stopRequested = false;
    failed_ = 0;
    firstError_.clear();

    if (!QFileInfo(outputFolderEdit->text()).isDir()) {
        platform_.ShowMessage(QStringLiteral("Output directory must exists!"));
        return;
    }
    std::size_t total = files_.size();
    // One of the two lists is empty, so this counts the job's files: folders of 3 and 5 files give
    // 8.
    for (const TBSAFolder* folder : folders_) total += folder->Files.size();
    if (total == 0) {
        platform_.ShowMessage(QStringLiteral("No files to export!"));
        return;
    }
    // The bar and the counter texts count in int; a larger run is refused
    // rather than shown wrong.
    if (total > static_cast<std::size_t>(INT32_MAX)) {
        platform_.ShowMessage(QStringLiteral("Too many files to export!"));
        return;
    }
    totalToExtract = static_cast<int>(total);

    progressBar->setRange(0, totalToExtract);
    progressBar->setValue(0);
    extractButton->hide();
    stopButton->show();
    running_ = true;
    // The run works on its own copy of the job; the dialog's thread keeps
    // handling events until it ends.
    const TBSAFolders folders = folders_;
    // Only pointers are copied, so the files they point to must stay alive until the run ends.
    const std::vector<const TBSAFile*> files = files_;
    ShowingErrors(platform_, [&] {
        RunTracked(work_, [&] {
            if (!folders.empty())
                extractFolders(folders);
            else
                extractFiles(files);
        });
        // RunTracked has joined the worker by now, so the counts and the error text can be read
        // without a lock. A stop takes precedence over errors; with 2 failures in 10 files the
        // last branch says "2 of 10" and adds the first error's text.
        if (stopRequested) {
            platform_.ShowMessage(QStringLiteral("Canceled"));
        } else if (failed_ == 0) {
            platform_.ShowMessage(QStringLiteral("Complete"));
        } else {
            platform_.ShowMessage(QStringLiteral("Complete with errors: ") + QString::number(failed_) +
                                  QStringLiteral(" of ") + QString::number(totalToExtract) +
                                  QStringLiteral(" files were not extracted\n") +
                                  FromCore(firstError_));
        }
    });
    extractButton->show();
    stopButton->hide();
    stopRequested = false;
    currentFolder = nullptr;
    running_ = false;
    // running_ must be false by now, or done would only note the request again instead of closing.
    if (closeRequested_) {
        closeRequested_ = false;
        done(closeResult_);
    }
}

void ExtractDialog::extractFolders(const TBSAFolders& Folders) {
    // Each folder's files are written by a pool of threads in the order of
    // their data; they are still reported here one by one in folder order.
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (TBSAFolder* folder : Folders) {
        waitWhilePicking();
        // Tested after the wait, so a stop requested before or during it keeps the next folder
        // from starting.
        if (stopRequested) break;
        currentFolder = folder;
        reportedInFolder_ = 0;
        // The output folder as it reads now: a change during the run sends
        // the folders not yet started there.
        // Nothing thrown by the display may pass through the extracting
        // threads: it ends the folder after this file and is thrown here.
        std::exception_ptr failure;
        const TBSAExtractResult result = folder->Extract(
            outputFolder(), true,
            [&](const std::string& Name, int, TBSAExtractResult& FileResult) {
                // Further files may still be reported after StopExtract; they are ignored so that
                // the first exception is the one thrown.
                if (failure) return;
                try {
                    reportExtracted(Name, FileResult);
                } catch (...) {
                    failure = std::current_exception();
                    folder->StopExtract();
                }
            },
            false, jobs);
        if (failure) std::rethrow_exception(failure);
        // A folder whose directory could not be made reports none of its
        // files; all of them count as not extracted.
        if (!result.Success && reportedInFolder_ == 0 && !folder->Files.empty()) {
            failed_ += static_cast<int>(folder->Files.size());
            if (firstError_.empty()) firstError_ = result.ErrorMsg;
        }
    }
}

void ExtractDialog::extractFiles(const std::vector<const TBSAFile*>& Files) {
    // Read once, so a folder picked during the run does not redirect the remaining single files.
    // The separator is added only where missing: "out" becomes "out/", and "out/" stays.
    std::string target = outputFolder();
    if (!target.empty() && target.back() != '/') target += '/';
    TBSAExtractResult result;
    for (const TBSAFile* file : Files) {
        waitWhilePicking();
        if (stopRequested) break;
        // The name comes from the archive and becomes part of a path on disk. One that is empty or
        // fails the check is reported as a failure without being extracted, and the loop goes on
        // with the next file.
        if (file->Name.empty() || !IsSafeArchivePath(file->Name)) {
            result.Success = false;
            result.ErrorMsg = "Unsafe path \"" + file->ArchivePath() + "\"";
        } else {
            file->ExtractTo(target + ToNativePath(file->Name), result);
        }
        reportExtracted(file->Name, result);
    }
}

// Runs outside the dialog's thread during a run, so it touches widgets only through OnOwner. The
// counters have no lock and rely on the calls coming one at a time.
void ExtractDialog::reportExtracted(std::string_view Name, const TBSAExtractResult& Result) {
    ++extractedCount;
    ++reportedInFolder_;
    if (!Result.Success) {
        ++failed_;
        if (firstError_.empty()) firstError_ = Result.ErrorMsg;
    }
    // Limits updates to one per more than 30 ticks, except that the file completing the total is
    // shown regardless. The 32-bit unsigned difference survives a counter wrap: from 4,294,967,290
    // to 30 it gives 36.
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - lastExtractTick) > 30 ||
        extractedCount == totalToExtract) {
        // The run waits while the dialog shows where it is; a Stop clicked
        // meanwhile ends it after this file.
        const std::function<void()> show = [&] {
            counterLabel->setText(QStringLiteral("Extracted ") + QString::number(extractedCount) +
                            QStringLiteral(" of ") + QString::number(totalToExtract) +
                            QStringLiteral(" files"));
            currentFileLabel->setText(QStringLiteral("File \"") + FromCore(Name) +
                            QStringLiteral("\" extracted"));
            progressBar->setValue(extractedCount);
            platform_.ProcessMessages();
            // Taken after the drawing and event handling, so their time does not count towards the
            // next interval.
            lastExtractTick = platform_.GetTickCount();
        };
        // OnOwner returns only when show has ended, so the references it captures stay valid.
        if (work_)
            work_->OnOwner(show);
        else
            show();
    }
    waitWhilePicking();
    // currentFolder is null when single files are extracted; that loop tests stopRequested itself.
    if (stopRequested && currentFolder) currentFolder->StopExtract();
}
