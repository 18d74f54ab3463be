// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the archives of a new archive from a folder: what is packed into
// what at the top, then the bar, the bytes packed so far and Stop of every
// dialog that writes archives (see TWriteDialog and WritePack).
#pragma once

#include "Packer.h"
#include "WriteDialog.h"

class TPackDialog : public TWriteDialog {
    Q_OBJECT
  public:
    TPackDialog(TPlatform& Platform, QWidget* Owner);

    // What the next run writes (the dialog keeps both until the next job).
    void setJob(TPackSource Source, TPackPlan Plan);
    // Lets go of the folder and the plan; the outcome stays.
    void clearJob();
    const TPackPlan& plan() const { return plan_; }

  protected:
    bool hasJob() const override { return !plan_.archives.empty(); }
    bool write(unsigned Threads, const TPackProgress& Progress, TPackReport& Report,
               std::string& Error) override;

  private:
    TPackSource source_;
    TPackPlan plan_;
};
