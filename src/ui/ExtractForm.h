// The extraction dialog.
#pragma once

#include <QDialog>

class TPlatform;

class TExtractFrm : public QDialog {
    Q_OBJECT
  public:
    TExtractFrm(TPlatform& Platform, QWidget* Owner);

  private:
    TPlatform& platform_;
};
