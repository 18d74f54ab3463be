// SPDX-License-Identifier: GPL-3.0-or-later
// What "Open Data folder..." asks besides the folder: the game whose rules
// apply (recognised from the folder unless chosen), when they are not where
// the game keeps them the folder of the ini files and the folder of
// Plugins.txt (both found automatically when left empty, and again whenever
// the Data folder changes: they belong to one install), and a mod manager's
// instance whose mods overlay Data, with the profile to read (the one the
// instance selects unless chosen).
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
    // Plugins.txt folder, instance and profile); the other options are left
    // as they are.
    TDataFolderOptions options(TDataFolderOptions Base = {}) const;
    // Sets the instance folder and lists its profiles in the picker, the
    // one the instance selects chosen ("" clears both).
    void setInstanceFolder(const QString& Folder);
    // The instance's folder as the picker last listed it.
    QString instanceFolder() const;

    // ---- Controls --------------------------------------------------------------
    QLineEdit* dataFolderEdit = nullptr;
    QPushButton* dataFolderButton = nullptr;
    QComboBox* gameCombo = nullptr;
    QLineEdit* myGamesEdit = nullptr;
    QPushButton* myGamesButton = nullptr;
    QLineEdit* appDataEdit = nullptr;
    QPushButton* appDataButton = nullptr;
    QLineEdit* instanceEdit = nullptr;
    QPushButton* instanceButton = nullptr;
    QComboBox* profileCombo = nullptr;
    // Why the instance's profiles could not be listed; hidden when they were.
    QLabel* instanceError = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* cancelButton = nullptr;

  private:
    // The folder picker for Edit, started at its folder (or home); true
    // when a folder was chosen.
    bool browseInto(QLineEdit* Edit, const QString& Title);
    // The Data folder's text changed: folders chosen for another one go.
    void dataFolderEdited();
    // Lists the profiles of the instance the edit names: Always, or when
    // it names another one than the picker lists.
    void listProfiles(bool Always);

    TPlatform& platform_;
    QString shownDataFolder_; // the Data folder the other folders were chosen with
    QString listedInstance_;  // the instance the picker lists
};
