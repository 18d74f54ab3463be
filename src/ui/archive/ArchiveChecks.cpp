// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveChecks.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Bsa.h"
#include "CompareView.h"
#include "CoreText.h"
#include "NumberText.h"
#include "Platform.h"

namespace {

// The bar counts in this many steps.
constexpr int kBarSteps = 1000;

// The flags leave out ItemIsEditable, and the tooltip gives the whole text where a narrow column
// cuts it. The table that receives the item by setItem owns it.
QTableWidgetItem* Cell(const QString& Text) {
    auto* item = new QTableWidgetItem(Text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(Text);
    return item;
}

// An entry's uncompressed size for the table; "" when it has none there.
QString SizeText(const TBSAFile* File) {
    // A null File is a path that this side of the comparison does not hold. A negative RealSize
    // shows as "?" instead of a number.
    if (!File) return {};
    return File->RealSize >= 0 ? FormatSize(File->RealSize) : QStringLiteral("?");
}

} // namespace

// ---- The job dialog ------------------------------------------------------------------

TArchiveCheckDialog::TArchiveCheckDialog(TPlatform& Platform, QWidget* Owner)
    : TJobDialog(Platform, Owner, QStringLiteral("ArchiveCheckDialog")) {
    placeControls(false, false);
}

// Only stores the job and resets the display; showing the dialog starts it, so this must come
// before the show. Clearing the counts and ran_ lets one dialog serve several jobs in turn.
void TArchiveCheckDialog::setJob(const QString& Title, const QString& What, TWork Work,
                                 TCounter Counter) {
    setWindowTitle(Title);
    work_ = std::move(Work);
    counter_ = std::move(Counter);
    done_ = total_ = 0;
    ran_ = false;
    showJobText(What);
    progressBar->setRange(0, kBarSteps);
    progressBar->setValue(0);
    counterLabel->clear();
    currentFileLabel->clear();
}

void TArchiveCheckDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (running_ || !work_) return;
    startOnceShown([this] { start(); });
}

// Runs the stored work once. The first callback is the work itself, the second puts the controls
// back to their idle state and draws the last counts. The guard is repeated from showEvent because
// this is called through a callback.
void TArchiveCheckDialog::start() {
    if (running_ || !work_) return;
    stopRequested = false;
    running_ = true;
    placeControls(false, true);
    lastTick_ = platform_.GetTickCount();
    bool finished = false;
    runJob(
        [&] {
            work_(*this);
            // Reached only when the work returns. A work that throws skips it and leaves ran()
            // false, while one that returns early after Stop still counts as run.
            finished = true;
        },
        [this] {
            running_ = false;
            showProgress();
            placeControls(false, false);
        },
        [] {});
    ran_ = finished;
    // Frees whatever the work captured, and makes a later show do nothing until setJob gives a new
    // job.
    work_ = nullptr;
    finishRun();
    // A dialog already hidden, or asked to close, is not ended a second time here.
    if (!closeRequested() && isVisible()) QDialog::done(ran_ ? Accepted : Rejected);
}

// The counts are stored before reportProgress, so that a redraw it leads to reads the new pair.
void TArchiveCheckDialog::progress(std::uint64_t Done, std::uint64_t Total, bool Last) {
    done_ = Done;
    total_ = Total;
    reportProgress(lastTick_, Last);
}

void TArchiveCheckDialog::showProgress() {
    if (counter_) counterLabel->setText(counter_(done_, total_));
    // Scales to the bar's 1000 steps: 250 of 2000 gives 250 * 1000 / 2000 = 125. The test for 0
    // avoids a division by zero, and min keeps the bar at its end should Done pass Total. The
    // product fits 64 bits for counts up to about 1.8e16.
    progressBar->setValue(
        total_ == 0 ? 0 : static_cast<int>(std::min(done_, total_) * kBarSteps / total_));
}

// ---- What Verify found ------------------------------------------------------------------

TVerifyResultDialog::TVerifyResultDialog(const QString& ArchiveName, const TVerifyResult& Result,
                                         QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("VerifyResultDialog"));
    setWindowTitle(QStringLiteral("Verify: ") + ArchiveName);
    auto* layout = new QVBoxLayout(this);
    summaryLabel = new QLabel(this);
    QString summary =
        FormatCount(static_cast<std::int64_t>(Result.Entries), "entry", "entries") +
        QStringLiteral(", ") +
        FormatCount(static_cast<std::int64_t>(Result.Damaged.size()), "damaged", "damaged");
    // A stopped run also names Checked, so that a short list of damage is not read as a result for
    // the whole archive.
    if (Result.Stopped)
        summary += QStringLiteral(" (stopped after ") +
                   FormatCount(static_cast<std::int64_t>(Result.Checked), "entry", "entries") +
                   QStringLiteral(")");
    summaryLabel->setText(summary);
    layout->addWidget(summaryLabel);
    // One row for each damaged entry. The cells take their own text, so the dialog keeps no
    // reference to Result once it is built.
    table = new QTableWidget(static_cast<int>(Result.Damaged.size()), 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Path"), QStringLiteral("Reason")});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < table->rowCount(); ++r) {
        const TVerifyDamage& d = Result.Damaged[static_cast<std::size_t>(r)];
        table->setItem(r, 0, Cell(PrintableName(d.Path)));
        table->setItem(r, 1, Cell(PrintableName(d.Reason)));
    }
    table->horizontalHeader()->setStretchLastSection(true);
    // Done after the rows are filled, since the width is measured from the cells present; the last
    // column stretches over what remains.
    table->resizeColumnToContents(0);
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeButton = buttons->button(QDialogButtonBox::Close);
    // The Close button has the reject role, so the box reports it through rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 420);
}

// ---- The comparison ------------------------------------------------------------------

TArchiveDiffWindow::TArchiveDiffWindow(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ArchiveDiffWindow"));
    setWindowTitle(QStringLiteral("Compare archives"));
    auto* layout = new QVBoxLayout(this);
    summaryLabel = new QLabel(this);
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);
    auto* filters = new QHBoxLayout;
    const char* const names[4] = {"&Added", "&Removed", "&Changed", "&Same"};
    // k doubles as the TDiffStatus value, here, in setDiff and in fillTable. A change to that
    // enum's order needs both name arrays changed with it.
    for (int k = 0; k < 4; ++k) {
        filterBoxes[k] = new QCheckBox(QString::fromLatin1(names[k]), this);
        // Same paths are many and seldom wanted: hidden until asked for.
        filterBoxes[k]->setChecked(k != static_cast<int>(TDiffStatus::Same));
        // Connected after setChecked, so that setting up the boxes does not call fillTable while
        // table is still null.
        connect(filterBoxes[k], &QCheckBox::toggled, this, &TArchiveDiffWindow::fillTable);
        filters->addWidget(filterBoxes[k]);
    }
    filters->addStretch();
    compareButton = new QPushButton(QStringLiteral("C&ompare..."), this);
    // Push buttons in a QDialog are auto-default, and Enter would otherwise press this one.
    compareButton->setAutoDefault(false);
    filters->addWidget(compareButton);
    layout->addLayout(filters);
    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Path"),
                                      QStringLiteral("Size (this)"),
                                      QStringLiteral("Size (other)")});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(table);
    connect(table, &QTableWidget::cellDoubleClicked, this,
            [this](int Row, int) { compareRow(Row); });
    // currentRow() is -1 when no cell is current; compareRow refuses that.
    connect(compareButton, &QPushButton::clicked, this,
            [this] { compareRow(table->currentRow()); });
    compareView = new TCompareView(this);
    resize(820, 520);
}

// The members, a_ and b_ among them, are destroyed before the base class deletes the child
// compareView, so its reading has to end here.
TArchiveDiffWindow::~TArchiveDiffWindow() {
    // The compare view's worker reads the archives: it stops first.
    compareView->Clear();
    compareView->Quiesce();
}

// A and B must not be null. The view is stopped before anything is replaced, because its readers
// hold plain pointers to entries of the earlier archives. diff_ points into both archives too, so
// the three are replaced together.
void TArchiveDiffWindow::setDiff(std::shared_ptr<const TBSA> A, std::shared_ptr<const TBSA> B,
                                 TArchiveDiff Diff) {
    compareView->Clear();
    compareView->Quiesce();
    compareView->hide();
    a_ = std::move(A);
    b_ = std::move(B);
    diff_ = std::move(Diff);
    const QString left = PrintableName(a_->getFileName(false));
    const QString right = PrintableName(b_->getFileName(false));
    setWindowTitle(QStringLiteral("Compare ") + left + QStringLiteral(" with ") + right);
    const char* const names[4] = {"&Added", "&Removed", "&Changed", "&Same"};
    for (int k = 0; k < 4; ++k)
        filterBoxes[k]->setText(
            QString::fromLatin1(names[k]) +
            QStringLiteral(" (%1)").arg(diff_.Count(static_cast<TDiffStatus>(k))));
    QString summary =
        PrintableName(a_->getFileName(true)) + QStringLiteral(" against ") +
        PrintableName(b_->getFileName(true)) + QStringLiteral(": ") +
        (diff_.Differ() ? QStringLiteral("they differ") : QStringLiteral("they hold the same"));
    if (diff_.Stopped) summary += QStringLiteral(" (stopped: paths not compared show as changed)");
    if (const std::size_t errors = diff_.Errors())
        summary += QStringLiteral("; ") +
                   FormatCount(static_cast<std::int64_t>(errors), "file", "files") +
                   QStringLiteral(" could not be read");
    summaryLabel->setText(summary);
    // Called directly, as changing a box's text does not emit toggled. The boxes keep the checks
    // the user last gave them.
    fillTable();
}

// Works in two passes: rows_ collects the indexes of the entries to show, then table row r is
// filled from entry rows_[r]. With Added, Same, Changed and the Same box off, rows_ is {0, 2}, and
// row 1 shows entry 2.
void TArchiveDiffWindow::fillTable() {
    // A sorting table would move rows while items are being set, and compareRow relies on row r
    // still showing entry rows_[r].
    table->setSortingEnabled(false);
    rows_.clear();
    for (std::size_t i = 0; i < diff_.Entries.size(); ++i)
        if (filterBoxes[static_cast<int>(diff_.Entries[i].Status)]->isChecked()) rows_.push_back(i);
    table->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        const TDiffEntry& e = diff_.Entries[rows_[static_cast<std::size_t>(r)]];
        const std::string_view status = DiffStatusName(e.Status);
        table->setItem(
            r, 0, Cell(QString::fromLatin1(status.data(), static_cast<qsizetype>(status.size()))));
        QTableWidgetItem* path = Cell(PrintableName(e.Path));
        // Replaces the tooltip Cell set, so hovering over the path tells why the entry could not
        // be compared.
        if (!e.Error.empty()) path->setToolTip(PrintableName(e.Error));
        table->setItem(r, 1, path);
        table->setItem(r, 2, Cell(SizeText(e.Left)));
        table->setItem(r, 3, Cell(SizeText(e.Right)));
    }
}

bool TArchiveDiffWindow::compareRow(int Row) {
    if (Row < 0 || static_cast<std::size_t>(Row) >= rows_.size()) return false;
    const TDiffEntry& e = diff_.Entries[rows_[static_cast<std::size_t>(Row)]];
    // An added or removed path has an entry on one side only, so there is no pair to show.
    if (!e.Left || !e.Right) return false;
    // Shown first, so that the mip that fits its panes is chosen.
    compareView->show();
    compareView->raise();
    compareView->activateWindow();
    const QStringList versions = {PrintableName(a_->getFileName(false)),
                                  PrintableName(b_->getFileName(false))};
    // The archives live as long as the reads need them.
    std::shared_ptr<const TBSA> a = a_, b = b_;
    // Copied out of the entry because the readers may outlast diff_'s present contents. The
    // pointers stay valid through a and b, which the lambda captures beside them.
    const TBSAFile* left = e.Left;
    const TBSAFile* right = e.Right;
    compareView->SetVersions(
        FromCore(e.Path), versions,
        [a, b, left, right](int Version) -> TPreviewReader {
            // Version follows the order of versions: 0 is the open archive, 1 the other. Each
            // reader holds only the archive its own entry belongs to.
            const TBSAFile* file = Version == 0 ? left : right;
            std::shared_ptr<const TBSA> keep = Version == 0 ? a : b;
            return [keep, file](std::vector<std::uint8_t>& Bytes) -> std::string {
                // The limit is 1,073,741,824 bytes; a file of exactly that size is still read.
                if (file->RealSize > (std::int64_t{1} << 30))
                    return "The file is too large to compare";
                TBSAExtractResult result;
                // Failures are returned as text, and an empty string means success. bad_alloc
                // derives from std::exception, so it must be caught first to get its own message.
                try {
                    file->Extract(result);
                } catch (const std::bad_alloc&) {
                    return "Out of memory";
                } catch (const std::exception& x) {
                    return x.what();
                }
                if (!result.Success) return result.ErrorMsg;
                // Bytes is changed only on success; a failed read leaves the caller's buffer as it
                // was.
                Bytes = std::move(result.Data);
                return {};
            };
        },
        1);
    return true;
}
