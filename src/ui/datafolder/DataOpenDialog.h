// What "Open Data folder..." asks besides the folder: the game whose rules
// apply (recognised from the folder unless chosen) and, when they are not
// where the game keeps them, the folder of the ini files and the folder of
// Plugins.txt. Both folders are found automatically when left empty.
#pragma once

#include <QDialog>

#include "DataFolder.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPlatform;

class TDataOpenDialog : public QDialog {
    Q_OBJECT
  public:
    TDataOpenDialog(TPlatform& Platform, QWidget* Owner);

    // The Data folder the options are for; the dialog shows it and lets the
    // user pick another.
    void setDataFolder(const QString& Folder);
    QString dataFolder() const;
    // The choices as the Data folder index takes them (game, ini folder,
    // Plugins.txt folder); the other options are left as they are.
    TDataFolderOptions options(TDataFolderOptions Base = {}) const;

    // ---- Controls --------------------------------------------------------------
    QLineEdit* dataFolderEdit = nullptr;
    QPushButton* dataFolderButton = nullptr;
    QComboBox* gameCombo = nullptr;
    QLineEdit* myGamesEdit = nullptr;
    QPushButton* myGamesButton = nullptr;
    QLineEdit* appDataEdit = nullptr;
    QPushButton* appDataButton = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* cancelButton = nullptr;

  private:
    // The folder picker for Edit, started at its folder (or home).
    void browseInto(QLineEdit* Edit, const QString& Title);

    TPlatform& platform_;
};
