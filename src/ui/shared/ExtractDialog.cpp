#include "ExtractDialog.h"

#include <algorithm>
#include <new>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Artwork.h"
#include "BackgroundWork.h"
#include "ExtractOne.h"
#include "NumberText.h"
#include "ShowErrors.h"
#include "platform/Platform.h"

namespace {

QString FromCore(std::string_view Text) {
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

// The closing box lists this many failures in its details at most.
constexpr std::size_t kListedErrors = 500;

} // namespace

ExtractDialog::ExtractDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(Platform) {
    setObjectName(QStringLiteral("ExtractDialog"));
    setWindowTitle(QStringLiteral("Extract"));
    setFont(FormFont(11));
    setFixedSize(428, 173);

    jobLabel = new QLabel(this);
    jobLabel->setGeometry(8, 8, 412, 14);
    outputFolderLabel = new QLabel(QStringLiteral("Output folder"), this);
    outputFolderLabel->move(8, 35);
    outputFolderLabel->adjustSize();
    outputFolderEdit = new QLineEdit(this);
    outputFolderEdit->setGeometry(8, 51, 331, 21);
    browseButton = MakeButton(QStringLiteral("Browse"), {345, 49, 75, 25}, this);
    currentFileLabel = new QLabel(this);
    currentFileLabel->setGeometry(8, 83, 412, 14);
    progressBar = new QProgressBar(this);
    progressBar->setGeometry(8, 97, 412, 25);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    counterLabel = new QLabel(this);
    counterLabel->setGeometry(8, 125, 412, 14);
    extractButton = MakeButton(QStringLiteral("Extract"), {176, 140, 75, 25}, this);
    stopButton = MakeButton(QStringLiteral("Stop"), {176, 140, 75, 25}, this);
    stopButton->hide();
    closeButton = MakeButton(QStringLiteral("Close"), {345, 140, 75, 25}, this);
    setTabOrder(outputFolderEdit, browseButton);
    setTabOrder(browseButton, extractButton);
    setTabOrder(extractButton, closeButton);

    connect(outputFolderEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
        std::lock_guard<std::mutex> guard(shared_);
        outputFolder_ = Text.toStdString();
    });
    connect(browseButton, &QPushButton::clicked, this, &ExtractDialog::browseForOutputFolder);
    connect(extractButton, &QPushButton::clicked, this, &ExtractDialog::startExtraction);
    connect(stopButton, &QPushButton::clicked, this, &ExtractDialog::requestStop);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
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
    jobText_ = jobWhat_.isEmpty()
                   ? QString()
                   : jobWhat_ + QStringLiteral(", ") + FormatCount(files, "file", "files");
    // A long folder path keeps its start and its end in sight.
    jobLabel->setText(
        jobLabel->fontMetrics().elidedText(jobText_, Qt::ElideMiddle, jobLabel->width()));
    jobLabel->setToolTip(jobText_);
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
    // The picker starts where the user went last, else at home.
    const QString start = !lastFolderUsed_.isEmpty() && QFileInfo(lastFolderUsed_).isDir()
                              ? lastFolderUsed_
                              : QDir::homePath();
    if (std::optional<QString> folder =
            platform_.BrowseForFolder(this, QStringLiteral("Please specify a directory"), start)) {
        outputFolderEdit->setText(*folder);
        lastFolderUsed_ = *folder;
    }
}

std::string ExtractDialog::outputFolder() {
    std::lock_guard<std::mutex> guard(shared_);
    return outputFolder_;
}

void ExtractDialog::waitWhilePicking() {
    std::unique_lock<std::mutex> guard(shared_);
    pickerClosed_.wait(guard, [this] { return !picking_; });
}

void ExtractDialog::requestStop() {
    stopRequested = true;
}

void ExtractDialog::resetProgress() {
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

void ExtractDialog::done(int Result) {
    if (running_) {
        // A run for a drag has no other use: closing gives it up.
        if (dragRun_) stopRequested = true;
        closeRequested_ = true;
        closeResult_ = Result;
        return;
    }
    dragRunPending_ = false;
    resetProgress();
    QDialog::done(Result);
}

void ExtractDialog::extractOnShow(const QString& Folder) {
    dragFolder_ = Folder;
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
    failedCount = 0;
    stopRequested = false;
    errors_.clear();
    unlistedErrors_ = 0;
    lastName_.clear();
    lastFailed_ = false;

    if (!QFileInfo(outputFolderEdit->text()).isDir()) {
        platform_.ShowMessage(
            {QStringLiteral("Output directory must exists!"), TMessageIcon::Warning, {}});
        return;
    }
    std::size_t total = files_.size();
    for (const TBSAFolder* folder : folders_)
        total += folder->Files.size();
    if (total == 0) {
        platform_.ShowMessage({QStringLiteral("No files to export!"), TMessageIcon::Warning, {}});
        return;
    }
    // The bar and the counter texts count in int; a larger run is refused
    // rather than shown wrong.
    if (total > static_cast<std::size_t>(INT32_MAX)) {
        platform_.ShowMessage(
            {QStringLiteral("Too many files to export!"), TMessageIcon::Warning, {}});
        return;
    }
    totalToExtract = static_cast<int>(total);
    if (!dragRun_) {
        lastFolderUsed_ = outputFolderEdit->text();
        emit outputFolderUsed(lastFolderUsed_);
    }

    progressBar->setRange(0, totalToExtract);
    progressBar->setValue(0);
    extractButton->hide();
    closeButton->hide();
    stopButton->show();
    running_ = true;
    // The run works on its own copy of the job; the dialog's thread keeps
    // handling events until it ends.
    const TBSAFolders folders = folders_;
    const std::vector<const TBSAFile*> files = files_;
    const std::vector<std::string> places = places_;
    // However the run ends, its last display shows what it did, and the
    // dialog is idle again before the closing box.
    const auto finish = [this] {
        showProgress();
        stopButton->hide();
        extractButton->show();
        closeButton->show();
    };
    ShowingErrors(platform_, [&] {
        try {
            RunTracked(work_, [&] {
                if (!folders.empty())
                    extractFolders(folders);
                else
                    extractFiles(files, places);
            });
        } catch (...) {
            finish();
            throw;
        }
        finish();
        wroteAll_ =
            dragRun_ && !stopRequested && failedCount == 0 && writtenCount == totalToExtract;
        if (stopRequested) {
            // A drag given up needs no word: the user asked for it.
            if (!dragRun_) platform_.ShowMessage(QStringLiteral("Canceled"));
        } else if (failedCount == 0) {
            // A drag goes on at once.
            if (!dragRun_) platform_.ShowMessage(QStringLiteral("Complete"));
        } else {
            platform_.ShowMessage(FailuresMessage(static_cast<std::size_t>(failedCount),
                                                  static_cast<std::size_t>(totalToExtract), errors_,
                                                  static_cast<std::size_t>(unlistedErrors_)));
        }
    });
    stopRequested = false;
    currentFolder = nullptr;
    running_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        done(closeResult_);
    }
}

void ExtractDialog::noteFailure(int Files, const std::string& Line) {
    failedCount += Files;
    if (errors_.size() < kListedErrors)
        errors_.push_back(Line);
    else
        ++unlistedErrors_;
}

void ExtractDialog::extractFolders(const TBSAFolders& Folders) {
    // Each folder's files are written by a pool of threads in the order of
    // their data (folders of small files by one: only decoding gets faster
    // with more threads); they are still reported here one by one in folder
    // order. A damaged entry fails that file alone.
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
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
            true, folder->SuggestedJobs(jobs));
        if (failure) std::rethrow_exception(failure);
        // A folder whose directory could not be made reports none of its
        // files; all of them count as not extracted.
        if (!result.Success && extractedCount == reportedBefore && !folder->Files.empty())
            noteFailure(static_cast<int>(folder->Files.size()), result.ErrorMsg);
    }
}

void ExtractDialog::extractFiles(const std::vector<const TBSAFile*>& Files,
                                 const std::vector<std::string>& Places) {
    std::string target = outputFolder();
    if (!target.empty() && target.back() != '/') target += '/';
    TBSAExtractResult result;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        waitWhilePicking();
        if (stopRequested) break;
        ExtractIntoFolder(*Files[i], i < Places.size() ? target + Places[i] : target, result);
        reportExtracted(*Files[i], result);
    }
}

void ExtractDialog::showProgress() {
    QString counter = QStringLiteral("Extracted ") + QString::number(writtenCount) +
                      QStringLiteral(" of ") + QString::number(totalToExtract) +
                      QStringLiteral(" files");
    if (failedCount > 0)
        counter += QStringLiteral(", ") + QString::number(failedCount) + QStringLiteral(" failed");
    counterLabel->setText(counter);
    if (!lastName_.empty())
        currentFileLabel->setText(
            QStringLiteral("File \"") + FromCore(lastName_) +
            (lastFailed_ ? QStringLiteral("\" not extracted") : QStringLiteral("\" extracted")));
    progressBar->setValue(std::min(writtenCount + failedCount, totalToExtract));
}

void ExtractDialog::reportExtracted(const TBSAFile& File, const TBSAExtractResult& Result) {
    ++extractedCount;
    if (Result.Success)
        ++writtenCount;
    else
        noteFailure(1, FailureLine(File, Result.ErrorMsg));
    lastName_ = File.Name;
    lastFailed_ = !Result.Success;
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - lastExtractTick) > 30 ||
        extractedCount == totalToExtract) {
        // The run waits while the dialog shows where it is; a Stop clicked
        // meanwhile ends it after this file.
        const std::function<void()> show = [&] {
            showProgress();
            platform_.ProcessMessages();
            lastExtractTick = platform_.GetTickCount();
        };
        if (work_)
            work_->OnOwner(show);
        else
            show();
    }
    waitWhilePicking();
    if (stopRequested && currentFolder) currentFolder->StopExtract();
}
