#include "DataJobDialog.h"

#include <algorithm>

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

QPushButton* MakeButton(const QString& Caption, QWidget* Parent) {
    auto* button = new QPushButton(Caption, Parent);
    // As in the extraction dialog: Enter presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The closing box lists this many failures in its details at most.
constexpr std::size_t kListedErrors = 500;
// The bar of a check counts bytes in this many steps.
constexpr int kBarSteps = 1000;

} // namespace

TDataJobDialog::TDataJobDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(Platform) {
    setObjectName(QStringLiteral("DataJobDialog"));
    setFont(FormFont(11));

    jobLabel = new QLabel(this);
    outputFolderLabel = new QLabel(QStringLiteral("Output folder"), this);
    outputFolderEdit = new QLineEdit(this);
    browseButton = MakeButton(QStringLiteral("Browse"), this);
    currentFileLabel = new QLabel(this);
    progressBar = new QProgressBar(this);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    counterLabel = new QLabel(this);
    extractButton = MakeButton(QStringLiteral("Extract"), this);
    stopButton = MakeButton(QStringLiteral("Stop"), this);
    closeButton = MakeButton(QStringLiteral("Close"), this);
    setTabOrder(outputFolderEdit, browseButton);
    setTabOrder(browseButton, extractButton);
    setTabOrder(extractButton, closeButton);
    placeControls();

    connect(browseButton, &QPushButton::clicked, this, &TDataJobDialog::browseForOutputFolder);
    connect(extractButton, &QPushButton::clicked, this, &TDataJobDialog::start);
    connect(stopButton, &QPushButton::clicked, this, &TDataJobDialog::requestStop);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDataJobDialog::placeControls() {
    // The extraction dialog's places; a check has no output folder, and its
    // rows move up.
    const bool extracting = job_ != TJob::Check;
    const int shift = extracting ? 0 : 48;
    setWindowTitle(extracting ? QStringLiteral("Extract") : QStringLiteral("Check conflicts"));
    setFixedSize(428, 173 - shift);
    jobLabel->setGeometry(8, 8, 412, 14);
    outputFolderLabel->move(8, 35);
    outputFolderLabel->adjustSize();
    outputFolderEdit->setGeometry(8, 51, 331, 21);
    browseButton->setGeometry(345, 49, 75, 25);
    for (QWidget* w :
         {static_cast<QWidget*>(outputFolderLabel), static_cast<QWidget*>(outputFolderEdit),
          static_cast<QWidget*>(browseButton)})
        w->setVisible(extracting);
    currentFileLabel->setGeometry(8, 83 - shift, 412, 14);
    progressBar->setGeometry(8, 97 - shift, 412, 25);
    counterLabel->setGeometry(8, 125 - shift, 412, 14);
    extractButton->setGeometry(176, 140 - shift, 75, 25);
    stopButton->setGeometry(extracting ? 176 : 345, 140 - shift, 75, 25);
    closeButton->setGeometry(345, 140 - shift, 75, 25);
    extractButton->setVisible(extracting && !running_);
    closeButton->setVisible(extracting && !running_);
    stopButton->setVisible(running_ || !extracting);
}

void TDataJobDialog::setCheckJob(TDataFolder* Data) {
    job_ = TJob::Check;
    checkData_ = Data;
    extractData_ = nullptr;
    paths_.clear();
    const std::size_t unknown = Data ? Data->Counts().Unknown : 0;
    jobWhat_ = QStringLiteral("Comparing the contents of ") +
               FormatCount(static_cast<std::int64_t>(unknown), "conflict", "conflicts") +
               QStringLiteral(" whose sizes agree");
    placeControls();
    showJob();
}

void TDataJobDialog::setExtractJob(const TDataFolder* Data, std::vector<std::uint32_t> Paths,
                                   std::string BaseFolder, const QString& What) {
    job_ = TJob::Extract;
    extractData_ = Data;
    checkData_ = nullptr;
    paths_ = std::move(Paths);
    baseFolder_ = std::move(BaseFolder);
    jobWhat_ = What.isEmpty()
                   ? What
                   : What + QStringLiteral(", ") +
                         FormatCount(static_cast<std::int64_t>(paths_.size()), "file", "files");
    placeControls();
    showJob();
}

void TDataJobDialog::clearJob() {
    job_ = TJob::None;
    checkData_ = nullptr;
    extractData_ = nullptr;
    paths_.clear();
    jobWhat_.clear();
    showJob();
}

void TDataJobDialog::showJob() {
    jobText_ = jobWhat_;
    jobLabel->setText(
        jobLabel->fontMetrics().elidedText(jobText_, Qt::ElideMiddle, jobLabel->width()));
    jobLabel->setToolTip(jobText_);
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

void TDataJobDialog::browseForOutputFolder() {
    const QString start = !lastFolderUsed_.isEmpty() && QFileInfo(lastFolderUsed_).isDir()
                              ? lastFolderUsed_
                              : QDir::homePath();
    if (std::optional<QString> folder =
            platform_.BrowseForFolder(this, QStringLiteral("Choose the output folder"), start)) {
        outputFolderEdit->setText(*folder);
        lastFolderUsed_ = *folder;
    }
}

void TDataJobDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (job_ != TJob::Check || running_) return;
    // The check starts once the dialog is up; a dialog closed before then
    // runs nothing.
    startPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!std::exchange(startPending_, false) || !isVisible()) return;
        start();
    });
}

void TDataJobDialog::done(int Result) {
    startPending_ = false;
    if (running_) {
        stopRequested_ = true;
        closeRequested_ = true;
        closeResult_ = Result;
        return;
    }
    QDialog::done(Result);
}

void TDataJobDialog::start() {
    if (running_) return;
    done_ = total_ = 0;
    written_ = failed_ = 0;
    current_.clear();
    currentFailed_ = false;
    errors_.clear();
    unlistedErrors_ = 0;
    stopRequested_ = false;
    if (job_ == TJob::Check)
        check();
    else if (job_ == TJob::Extract)
        extract();
    if (closeRequested_) {
        closeRequested_ = false;
        QDialog::done(closeResult_);
    }
}

void TDataJobDialog::check() {
    if (!checkData_) return;
    outcome_ = {};
    running_ = true;
    placeControls();
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
    lastTick_ = platform_.GetTickCount();
    TDataFolder* data = checkData_;
    ShowingErrors(platform_, [&] {
        struct TIdle {
            TDataJobDialog& dialog;
            ~TIdle() {
                dialog.running_ = false;
                dialog.showProgress();
                dialog.placeControls();
            }
        } idle{*this};
        RunTracked(work_, [&] {
            outcome_ = data->HashConflicts(
                [&](std::uint64_t Done, std::uint64_t Total, std::string_view Current) {
                    done_ = Done;
                    total_ = Total;
                    current_ = Current;
                    reportProgress(false);
                },
                &stopRequested_);
            reportProgress(true);
        });
    });
    if (!closeRequested_) QDialog::done(outcome_.Stopped ? Rejected : Accepted);
}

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
    placeControls();
    progressBar->setRange(0, static_cast<int>(std::min<std::size_t>(paths_.size(), INT32_MAX)));
    progressBar->setValue(0);
    lastTick_ = platform_.GetTickCount();
    const TDataFolder* data = extractData_;
    const std::vector<std::uint32_t> paths = paths_;
    const std::string destination = outputFolderEdit->text().toStdString();
    const std::string base = baseFolder_;
    ShowingErrors(platform_, [&] {
        {
            struct TIdle {
                TDataJobDialog& dialog;
                ~TIdle() {
                    dialog.running_ = false;
                    dialog.showProgress();
                    dialog.placeControls();
                }
            } idle{*this};
            RunTracked(work_, [&] {
                const TDataExtractResult result = data->ExtractPaths(
                    paths, destination, base,
                    [&](std::uint32_t Path, std::size_t Done, std::size_t,
                        const TDataExtractResult& File) {
                        const TMergedPath& path = data->Paths()[Path];
                        done_ = Done;
                        current_ = path.Name;
                        currentFailed_ = !File.Success;
                        if (File.Success) {
                            ++written_;
                        } else {
                            ++failed_;
                            std::string line = QuotesFile(File.ErrorMsg, path.Name)
                                                   ? File.ErrorMsg
                                                   : std::string(path.Path) + ": " + File.ErrorMsg;
                            if (errors_.size() < kListedErrors)
                                errors_.push_back(std::move(line));
                            else
                                ++unlistedErrors_;
                        }
                        reportProgress(false);
                    },
                    &stopRequested_);
                // A run that failed before any file (the output folder could
                // not be opened) counts every file as not written.
                if (!result.Success && written_ + failed_ == 0) {
                    failed_ = paths.size();
                    errors_.push_back(result.ErrorMsg);
                }
                reportProgress(true);
            });
        }
        if (stopRequested_) {
            platform_.ShowMessage(QStringLiteral("Canceled"));
        } else if (failed_ == 0) {
            platform_.ShowMessage(QStringLiteral("Complete"));
        } else {
            platform_.ShowMessage(FailuresMessage(static_cast<std::size_t>(failed_),
                                                  static_cast<std::size_t>(paths.size()), errors_,
                                                  static_cast<std::size_t>(unlistedErrors_)));
        }
    });
    stopRequested_ = false;
}

void TDataJobDialog::reportProgress(bool Last) {
    if (!Last && static_cast<std::uint32_t>(platform_.GetTickCount() - lastTick_) <= 30) return;
    const std::function<void()> show = [this] {
        showProgress();
        platform_.ProcessMessages();
        lastTick_ = platform_.GetTickCount();
    };
    if (work_)
        work_->OnOwner(show);
    else
        show();
}

void TDataJobDialog::showProgress() {
    if (job_ == TJob::Check) {
        counterLabel->setText(
            QStringLiteral("Compared ") + FormatSize(static_cast<std::int64_t>(done_)) +
            QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(total_)));
        const QString current = FromCore(current_);
        currentFileLabel->setText(currentFileLabel->fontMetrics().elidedText(
            current, Qt::ElideMiddle, currentFileLabel->width()));
        progressBar->setValue(
            total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
        return;
    }
    QString counter = QStringLiteral("Extracted ") + QString::number(written_) +
                      QStringLiteral(" of ") + QString::number(total_) + QStringLiteral(" files");
    if (failed_ > 0)
        counter += QStringLiteral(", ") + QString::number(failed_) + QStringLiteral(" failed");
    counterLabel->setText(counter);
    if (!current_.empty())
        currentFileLabel->setText(
            QStringLiteral("File \"") + FromCore(current_) +
            (currentFailed_ ? QStringLiteral("\" not extracted") : QStringLiteral("\" extracted")));
    progressBar->setValue(static_cast<int>(std::min<std::uint64_t>(written_ + failed_, INT32_MAX)));
}
