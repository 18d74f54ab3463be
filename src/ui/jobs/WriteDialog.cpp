// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteDialog.h"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>

#include "NumberText.h"
#include "Platform.h"

namespace {

// The bar counts bytes in this many steps.
constexpr int kBarSteps = 1000;

} // namespace

TWriteDialog::TWriteDialog(TPlatform& Platform, QWidget* Owner, const QString& Name,
                           const QString& Title, const QString& Counter)
    : TJobDialog(Platform, Owner, Name), counter_(Counter) {
    setWindowTitle(Title);
    placeControls(false, false);
    // The range is fixed steps instead of bytes because QProgressBar counts in int, which large
    // archives would overflow.
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
}

void TWriteDialog::resetRun() {
    outcome_ = {};
    done_ = total_ = 0;
    progressBar->setValue(0);
    counterLabel->clear();
}

void TWriteDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A window can get a show event again while its run is going; that must not schedule a second
    // start.
    if (running_) return;
    // The run starts once the dialog is up; a dialog closed before then
    // writes nothing.
    startOnceShown([this] { start(); });
}

void TWriteDialog::start() {
    // Returning here leaves the previous outcome untouched, so Ran alone does not prove that this
    // call ran anything.
    if (running_ || !hasJob()) return;
    outcome_ = {};
    outcome_.Ran = true;
    done_ = total_ = 0;
    // Cleared before the job starts, or a stop left over from the last run would make the first
    // progress call return false.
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
            outcome_.Written = write(threads_, progress, outcome_.Report, error);
            // Success wins over a late Stop: if write returns true, the run counts as written even
            // with stopRequested set. An error text is kept only for a failure that nobody asked
            // for.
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
    // The qualified call bypasses any override of done. It is skipped when a close has already
    // been requested.
    if (!closeRequested()) QDialog::done(outcome_.Written ? Accepted : Rejected);
    finishRun();
}

void TWriteDialog::showProgress() {
    counterLabel->setText(counter_ + u' ' + FormatSize(static_cast<std::int64_t>(done_)) +
                          QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(total_)));
    // Multiplying before dividing keeps the fraction: 3 of 4 bytes gives 3000 / 4 = 750 steps. The
    // min holds the bar at 1000 if done_ runs past total_, and a total of zero, as before the
    // first progress call, shows an empty bar.
    progressBar->setValue(
        total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
}
