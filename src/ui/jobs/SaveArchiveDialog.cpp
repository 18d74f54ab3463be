#include "SaveArchiveDialog.h"

#include <algorithm>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ArchiveEdit.h"
#include "CoreText.h"
#include "NumberText.h"
#include "Platform.h"

namespace {

constexpr int kBarSteps = 1000;

} // namespace

TSaveArchiveDialog::TSaveArchiveDialog(TPlatform& Platform, QWidget* Owner)
    : TJobDialog(Platform, Owner, QStringLiteral("SaveArchiveDialog")) {
    setWindowTitle(QStringLiteral("Save archive"));
    placeControls(false, false);
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
}

void TSaveArchiveDialog::setJob(const TArchiveEdit* Edit, std::string Output) {
    edit_ = Edit;
    output_ = std::move(Output);
    outcome_ = {};
    showJobText(QStringLiteral("Saving \"") + QDir::toNativeSeparators(FromCore(output_)) + u'"');
    currentFileLabel->clear();
    done_ = total_ = 0;
    progressBar->setValue(0);
    counterLabel->clear();
}

void TSaveArchiveDialog::clearJob() {
    edit_ = nullptr;
}

void TSaveArchiveDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (running_) return;
    startOnceShown([this] { start(); });
}

void TSaveArchiveDialog::start() {
    if (running_ || !edit_) return;
    outcome_ = {};
    outcome_.Ran = true;
    done_ = total_ = 0;
    stopRequested = false;
    running_ = true;
    placeControls(false, true);
    progressBar->setValue(0);
    lastTick_ = platform_.GetTickCount();
    runJob(
        [this] {
            const TPackProgress progress = [this](std::uint64_t Done, std::uint64_t Total) {
                done_ = Done;
                total_ = Total;
                reportProgress(lastTick_, false);
                return !stopRequested;
            };
            std::string error;
            outcome_.Written = edit_->Save(output_, threads_, progress, outcome_.Report, error);
            outcome_.Stopped = !outcome_.Written && (outcome_.Report.stopped || stopRequested);
            if (!outcome_.Written && !outcome_.Stopped) outcome_.Error = std::move(error);
            reportProgress(lastTick_, true);
        },
        [this] {
            running_ = false;
            showProgress();
            placeControls(false, false);
        },
        [] {});
    if (!closeRequested()) QDialog::done(outcome_.Written ? Accepted : Rejected);
    finishRun();
}

void TSaveArchiveDialog::showProgress() {
    counterLabel->setText(QStringLiteral("Written ") + FormatSize(static_cast<std::int64_t>(done_)) +
                          QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(total_)));
    progressBar->setValue(
        total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
}
