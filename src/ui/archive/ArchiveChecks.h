// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window's checks: File > Verify reads every entry of the open
// archive in a job dialog (a bar, a counter, Stop) and lists what is
// damaged in a table; File > Compare with archive... compares the open
// archive with another and lists every path with its status, filtered by
// status, a changed file opening in the compare view with its two versions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

#include "ArchiveDiff.h"
#include "JobDialog.h"
#include "Verify.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TBSA;
class TCompareView;
class TPlatform;

// A long job on an archive: starts once the dialog shows, closes itself
// when the job ends (Stop ends it early).
class TArchiveCheckDialog : public TJobDialog {
    Q_OBJECT
  public:
    TArchiveCheckDialog(TPlatform& Platform, QWidget* Owner);

    // The work runs on a thread of its own; it reports through progress()
    // and looks at stopRequested. Counter makes the counter's text.
    using TWork = std::function<void(TArchiveCheckDialog& Dialog)>;
    using TCounter = std::function<QString(std::uint64_t Done, std::uint64_t Total)>;
    void setJob(const QString& Title, const QString& What, TWork Work, TCounter Counter);
    // From the run's thread.
    void progress(std::uint64_t Done, std::uint64_t Total, bool Last = false);
    // True when the last work ran to its end, stopped or not (what it
    // threw is said in a box).
    bool ran() const { return ran_; }

  protected:
    void showEvent(QShowEvent* Event) override;
    void showProgress() override;

  private:
    void start();
    TWork work_;
    TCounter counter_;
    std::uint64_t done_ = 0, total_ = 0;
    std::uint32_t lastTick_ = 0;
    bool ran_ = false;
};

// What Verify found: a line of counts and a table of the damaged entries.
class TVerifyResultDialog : public QDialog {
    Q_OBJECT
  public:
    TVerifyResultDialog(const QString& ArchiveName, const TVerifyResult& Result, QWidget* Parent);
    QLabel* summaryLabel = nullptr;
    QTableWidget* table = nullptr; // path, reason
    QPushButton* closeButton = nullptr;
};

// The paths of two archives with their status.
class TArchiveDiffWindow : public QDialog {
    Q_OBJECT
  public:
    explicit TArchiveDiffWindow(QWidget* Parent = nullptr);
    ~TArchiveDiffWindow() override;

    // Shows the comparison of A (the open archive) with B; the window
    // keeps both archives for the compare view.
    void setDiff(std::shared_ptr<const TBSA> A, std::shared_ptr<const TBSA> B, TArchiveDiff Diff);
    const TArchiveDiff& diff() const { return diff_; }

    // ---- Controls ------------------------------------------------------------------
    QLabel* summaryLabel = nullptr;
    // One per status, in TDiffStatus's order: shows the paths of that status.
    QCheckBox* filterBoxes[4] = {};
    QTableWidget* table = nullptr; // status, path, size in A, size in B
    QPushButton* compareButton = nullptr;
    TCompareView* compareView = nullptr;

    // ---- Commands ------------------------------------------------------------------
    // Fills the table with the paths whose status is shown.
    void fillTable();
    // Opens the compare view on the row's two versions; false when the row
    // is not a path both archives hold.
    bool compareRow(int Row);

  private:
    std::shared_ptr<const TBSA> a_, b_;
    TArchiveDiff diff_;
    std::vector<std::size_t> rows_; // the entry each row shows
};
