#include "ExtractForm.h"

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

TExtractFrm::TExtractFrm(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), platform_(Platform) {
    setObjectName(QStringLiteral("ExtractFrm"));
    setWindowTitle(QStringLiteral("Extract"));
    setFont(FormFont(11));
    setFixedSize(428, 153);

    Label3 = new QLabel(QStringLiteral("Output folder"), this);
    Label3->move(8, 15);
    Label3->adjustSize();
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(8, 31, 331, 21);
    Button1 = MakeButton(QStringLiteral("Browse"), {345, 29, 75, 25}, this);
    Label2 = new QLabel(this);
    Label2->setGeometry(8, 63, 412, 14);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(8, 77, 412, 25);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Label1 = new QLabel(this);
    Label1->setGeometry(8, 105, 412, 14);
    ExtractButton = MakeButton(QStringLiteral("Extract"), {176, 120, 75, 25}, this);
    StopButton = MakeButton(QStringLiteral("Stop"), {176, 120, 75, 25}, this);
    StopButton->hide();
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, ExtractButton);

    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& Text) {
        std::lock_guard<std::mutex> guard(shared_);
        outputFolder_ = Text.toStdString();
    });
    connect(Button1, &QPushButton::clicked, this, &TExtractFrm::Button1Click);
    connect(ExtractButton, &QPushButton::clicked, this, &TExtractFrm::ExtractButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TExtractFrm::StopButtonClick);
}

void TExtractFrm::SetFolders(const TBSAFolders& Folders) {
    folders_ = Folders;
    files_.clear();
}

void TExtractFrm::SetFiles(const std::vector<const TBSAFile*>& Files) {
    files_ = Files;
    folders_.clear();
}

void TExtractFrm::ClearJob() {
    folders_.clear();
    files_.clear();
    CurrentFolder = nullptr;
}

void TExtractFrm::Button1Click() {
    // A run waits while the picker is open, so that the folder picked is
    // where the next folder of the run goes.
    {
        std::lock_guard<std::mutex> guard(shared_);
        picking_ = true;
    }
    struct TPicked {
        TExtractFrm& frm;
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
        Edit1->setText(*folder);
}

std::string TExtractFrm::OutputFolder() {
    std::lock_guard<std::mutex> guard(shared_);
    return outputFolder_;
}

void TExtractFrm::WaitWhilePicking() {
    std::unique_lock<std::mutex> guard(shared_);
    pickerClosed_.wait(guard, [this] { return !picking_; });
}

void TExtractFrm::StopButtonClick() { StopRequested = true; }

void TExtractFrm::FormClose() {
    ProgressBar1->setValue(0);
    Label1->clear();
    Label2->clear();
}

void TExtractFrm::done(int Result) {
    if (running_) {
        closeRequested_ = true;
        closeResult_ = Result;
        return;
    }
    FormClose();
    QDialog::done(Result);
}

void TExtractFrm::ExtractButtonClick() {
    if (running_) return;
    TotalToExtract = 0;
    ExtractedCount = 0;
    StopRequested = false;
    failed_ = 0;
    firstError_.clear();

    if (!QFileInfo(Edit1->text()).isDir()) {
        platform_.ShowMessage(QStringLiteral("Output directory must exists!"));
        return;
    }
    std::size_t total = files_.size();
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
    TotalToExtract = static_cast<int>(total);

    ProgressBar1->setRange(0, TotalToExtract);
    ProgressBar1->setValue(0);
    ExtractButton->hide();
    StopButton->show();
    running_ = true;
    // The run works on its own copy of the job; the dialog's thread keeps
    // handling events until it ends.
    const TBSAFolders folders = folders_;
    const std::vector<const TBSAFile*> files = files_;
    ShowingErrors(platform_, [&] {
        RunTracked(work_, [&] {
            if (!folders.empty())
                ExtractFolders(folders);
            else
                ExtractFiles(files);
        });
        if (StopRequested) {
            platform_.ShowMessage(QStringLiteral("Canceled"));
        } else if (failed_ == 0) {
            platform_.ShowMessage(QStringLiteral("Complete"));
        } else {
            platform_.ShowMessage(QStringLiteral("Complete with errors: ") + QString::number(failed_) +
                                  QStringLiteral(" of ") + QString::number(TotalToExtract) +
                                  QStringLiteral(" files were not extracted\n") +
                                  FromCore(firstError_));
        }
    });
    ExtractButton->show();
    StopButton->hide();
    StopRequested = false;
    CurrentFolder = nullptr;
    running_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        done(closeResult_);
    }
}

void TExtractFrm::ExtractFolders(const TBSAFolders& Folders) {
    // Each folder's files are written by a pool of threads in the order of
    // their data; they are still reported here one by one in folder order.
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (TBSAFolder* folder : Folders) {
        WaitWhilePicking();
        if (StopRequested) break;
        CurrentFolder = folder;
        reportedInFolder_ = 0;
        // The output folder as it reads now: a change during the run sends
        // the folders not yet started there.
        // Nothing thrown by the display may pass through the extracting
        // threads: it ends the folder after this file and is thrown here.
        std::exception_ptr failure;
        const TBSAExtractResult result = folder->Extract(
            OutputFolder(), true,
            [&](const std::string& Name, int, TBSAExtractResult& FileResult) {
                if (failure) return;
                try {
                    ExtractProgress(Name, FileResult);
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

void TExtractFrm::ExtractFiles(const std::vector<const TBSAFile*>& Files) {
    std::string target = OutputFolder();
    if (!target.empty() && target.back() != '/') target += '/';
    TBSAExtractResult result;
    for (const TBSAFile* file : Files) {
        WaitWhilePicking();
        if (StopRequested) break;
        if (file->Name.empty() || !IsSafeArchivePath(file->Name)) {
            result.Success = false;
            result.ErrorMsg = "Unsafe path \"" + file->ArchivePath() + "\"";
        } else {
            file->ExtractTo(target + ToNativePath(file->Name), result);
        }
        ExtractProgress(file->Name, result);
    }
}

void TExtractFrm::ExtractProgress(std::string_view Name, const TBSAExtractResult& Result) {
    ++ExtractedCount;
    ++reportedInFolder_;
    if (!Result.Success) {
        ++failed_;
        if (firstError_.empty()) firstError_ = Result.ErrorMsg;
    }
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - LastExtractTick) > 30 ||
        ExtractedCount == TotalToExtract) {
        // The run waits while the dialog shows where it is; a Stop clicked
        // meanwhile ends it after this file.
        const std::function<void()> show = [&] {
            Label1->setText(QStringLiteral("Extracted ") + QString::number(ExtractedCount) +
                            QStringLiteral(" of ") + QString::number(TotalToExtract) +
                            QStringLiteral(" files"));
            Label2->setText(QStringLiteral("File \"") + FromCore(Name) +
                            QStringLiteral("\" extracted"));
            ProgressBar1->setValue(ExtractedCount);
            platform_.ProcessMessages();
            LastExtractTick = platform_.GetTickCount();
        };
        if (work_)
            work_->OnOwner(show);
        else
            show();
    }
    WaitWhilePicking();
    if (StopRequested && CurrentFolder) CurrentFolder->StopExtract();
}
