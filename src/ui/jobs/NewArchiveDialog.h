// SPDX-License-Identifier: GPL-3.0-or-later
// File > "New archive from folder...": the folder to pack, the game the
// archive is for (which picks the format, its version and codec), the
// archive to write, compression, and the options the game's format offers
// (a textures archive for BA2 games, embedded names for BSA 104 and 105,
// numbered archives above the game's size limit). Pack reads the folder and
// plans the archives on a thread of its own, the dialog live meanwhile; a
// folder or an archive that cannot be used is told here and the dialog
// stays, so that the user can change it. Writing is the pack dialog's.
#pragma once

#include <QDialog>

#include "Packer.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TPlatform;

class TNewArchiveDialog : public QDialog {
    Q_OBJECT
  public:
    TNewArchiveDialog(TPlatform& Platform, QWidget* Owner);

    // ---- Controls --------------------------------------------------------------
    QLineEdit* sourceEdit = nullptr;
    QPushButton* sourceButton = nullptr;
    QComboBox* gameCombo = nullptr; // each item's data is the game's short name
    QLineEdit* outputEdit = nullptr;
    QPushButton* outputButton = nullptr;
    QComboBox* compressionCombo = nullptr; // 0 compressed, 1 stored
    QCheckBox* texturesCheck = nullptr;    // BA2 games: a textures (DX10) archive
    QCheckBox* embedNamesCheck = nullptr;  // BSA 104 and 105
    QCheckBox* splitCheck = nullptr;
    QPushButton* packButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // Chooses the game by its short name (sse, fo4...); false when unknown.
    bool setGame(const QString& ShortName);
    // What the controls ask for.
    TPackRequest request() const;

    // Once accepted: the folder as read and the archives planned for it,
    // which the caller takes.
    TPackSource takeSource() { return std::move(source_); }
    TPackPlan takePlan() { return std::move(plan_); }

    // ---- Commands ------------------------------------------------------------------
    void browseForSource();
    void browseForOutput();
    // Pack: checks the choices, reads the folder, plans the archives and
    // asks before replacing an archive; accepts once all is well.
    void pack();

  public slots:
    // A close while the folder is read takes effect once it has been.
    void done(int Result) override;

  private:
    // The options the chosen game's format has; the archive's extension follows the game.
    void gameChosen();
    const TPackGame* chosenGame() const;
    // False (with a message) when the archives Plan writes replace files the
    // user does not want replaced.
    bool confirmReplacing(const TPackPlan& Plan);

    TPlatform& platform_;
    std::vector<TPackGame> games_;
    TPackSource source_;
    TPackPlan plan_;
    bool reading_ = false;
    bool closeAsked_ = false;
    int closeResult_ = Rejected;
};
