#include "PackDialog.h"

#include <algorithm>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include "CoreText.h"
#include "NumberText.h"
#include "Platform.h"

namespace {

// The bar counts bytes in this many steps.
constexpr int kBarSteps = 1000;

QString Leaf(const std::string& Path) {
    const std::size_t cut = Path.rfind('/');
    return FromCore(cut == std::string::npos ? Path : Path.substr(cut + 1));
}

} // namespace

TPackDialog::TPackDialog(TPlatform& Platform, QWidget* Owner)
    : TJobDialog(Platform, Owner, QStringLiteral("PackDialog")) {
    setWindowTitle(QStringLiteral("New archive"));
    placeControls(false, false);
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
}

void TPackDialog::setJob(TPackSource Source, TPackPlan Plan) {
    source_ = std::move(Source);
    plan_ = std::move(Plan);
    outcome_ = {};
    std::uint64_t bytes = 0;
    for (const TPackFile& file : source_.files)
        bytes += file.size;
    showJobText(QStringLiteral("Packing ") +
                FormatCount(static_cast<std::int64_t>(source_.files.size()), "file", "files") +
                QStringLiteral(" (") + FormatSize(static_cast<std::int64_t>(bytes)) +
                QStringLiteral(") from \"") + QDir::toNativeSeparators(FromCore(source_.root)) +
                u'"');
    QStringList names;
    for (const TPackArchive& archive : plan_.archives)
        names << u'"' + Leaf(archive.path) + u'"';
    const QString into = QStringLiteral("Into ") + names.join(QStringLiteral(", "));
    currentFileLabel->setText(currentFileLabel->fontMetrics().elidedText(
        into, Qt::ElideMiddle, currentFileLabel->width()));
    currentFileLabel->setToolTip(into);
    done_ = total_ = 0;
    progressBar->setValue(0);
    counterLabel->clear();
}

void TPackDialog::clearJob() {
    source_ = {};
    plan_ = {};
}

void TPackDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (running_) return;
    // The run starts once the dialog is up; a dialog closed before then
    // writes nothing.
    startOnceShown([this] { start(); });
}

void TPackDialog::start() {
    if (running_ || plan_.archives.empty()) return;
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
            outcome_.Written =
                WritePack(source_, plan_, threads_, progress, outcome_.Report, error);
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

void TPackDialog::showProgress() {
    counterLabel->setText(QStringLiteral("Packed ") + FormatSize(static_cast<std::int64_t>(done_)) +
                          QStringLiteral(" of ") + FormatSize(static_cast<std::int64_t>(total_)));
    progressBar->setValue(
        total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
}
