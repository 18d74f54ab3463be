// The About dialog.
#pragma once

#include <QDialog>

class TPlatform;

class TAboutFrm : public QDialog {
    Q_OBJECT
  public:
    TAboutFrm(TPlatform& Platform, QWidget* Owner);

  private:
    TPlatform& platform_;
};
