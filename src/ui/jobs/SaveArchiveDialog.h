// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a changed archive: what is written at the top, then the bar, the
// bytes written so far and Stop of every dialog that writes archives (see
// TWriteDialog). Stop, or closing the dialog, leaves the archive as it was.
#pragma once

#include <string>

#include "WriteDialog.h"

class TArchiveEdit;

class TSaveArchiveDialog : public TWriteDialog {
    Q_OBJECT
  public:
    TSaveArchiveDialog(TPlatform& Platform, QWidget* Owner);

    // What the next run writes, and where; the edit stays the caller's.
    void setJob(const TArchiveEdit* Edit, std::string Output);
    void clearJob();
    const std::string& output() const { return output_; }

  protected:
    bool hasJob() const override { return edit_ != nullptr; }
    bool write(unsigned Threads, const TPackProgress& Progress, TPackReport& Report,
               std::string& Error) override;

  private:
    const TArchiveEdit* edit_ = nullptr;
    std::string output_;
};
