// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataOpenDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Artwork.h"
#include "WindowParts.h"
#include "Platform.h"

namespace {

// The games in the order the command line names them.
constexpr std::string_view kGameOrder[] = {"sse",      "skyrim", "fo4", "starfield",
                                           "oblivion", "fo3",    "fonv"};

// Passes the length along because a string_view need not end in a zero.
QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

TDataOpenDialog::TDataOpenDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      platform_(Platform) {
    setObjectName(QStringLiteral("DataOpenDialog"));
    setWindowTitle(QStringLiteral("Open Data folder"));
    setFont(FormFont(11));

    TFormGrid form(this);
    QGridLayout* grid = form.Grid();
    dataFolderEdit = form.AddFolderRow(0, QStringLiteral("&Data folder:"), dataFolderButton);
    dataFolderEdit->setMinimumWidth(320);

    gameCombo = new QComboBox(this);
    // The first entry is the one selected at the start and carries TGameId::Unknown, which
    // options() passes on when the user picks no game.
    gameCombo->addItem(QStringLiteral("Recognised from the folder"),
                       static_cast<int>(TGameId::Unknown));
    for (std::string_view shortName : kGameOrder) {
        const TGameProfile* game = FindGameProfile(shortName);
        // A name without a profile gets no entry, so positions in the list need not match
        // kGameOrder. That is why each entry carries its game's id as data.
        if (!game) continue;
        QString text = FromCore(game->Name);
        if (!game->Exact) text += QStringLiteral(" (best-effort)");
        gameCombo->addItem(text, static_cast<int>(game->Id));
    }
    form.AddRow(1, QStringLiteral("&Game:"), gameCombo);

    myGamesEdit = form.AddFolderRow(2, QStringLiteral("&Ini files folder:"), myGamesButton);
    myGamesEdit->setPlaceholderText(QStringLiteral("Found automatically"));
    myGamesEdit->setToolTip(QStringLiteral(
        "The folder with the game's ini files: Documents\\My Games\\<game>, also under Proton"));

    appDataEdit = form.AddFolderRow(3, QStringLiteral("&Plugins.txt folder:"), appDataButton);
    appDataEdit->setPlaceholderText(QStringLiteral("Found automatically"));
    appDataEdit->setToolTip(
        QStringLiteral("The folder with Plugins.txt: AppData\\Local\\<game>, also under Proton"));

    instanceEdit = form.AddFolderRow(4, QStringLiteral("&Mod manager instance:"), instanceButton);
    instanceEdit->setPlaceholderText(QStringLiteral("None: the mods are in Data"));
    instanceEdit->setToolTip(QStringLiteral(
        "A Mod Organizer instance (the folder with ModOrganizer.ini, mods and profiles) whose "
        "enabled mods overlay Data"));
    profileCombo = new QComboBox(this);
    profileCombo->setToolTip(QStringLiteral("The instance's profile whose mod list is read"));
    form.AddRow(5, QStringLiteral("P&rofile:"), profileCombo);
    instanceError = new QLabel(this);
    instanceError->setObjectName(QStringLiteral("instanceError"));
    instanceError->setTextFormat(Qt::PlainText);
    instanceError->setWordWrap(true);
    instanceError->setStyleSheet(QStringLiteral("color: #b01c1c;"));
    instanceError->hide();
    // Placed by hand in row 6, between the profile in row 5 and the buttons in row 7, under the
    // edits and across two columns. The row numbers have to be kept in step when a row is added.
    grid->addWidget(instanceError, 6, 1, 1, 2);

    const TFormGrid::TButtons buttons = form.AddButtons(7, QStringLiteral("Open"));
    openButton = buttons.Default;
    cancelButton = buttons.Cancel;

    connect(dataFolderButton, &QPushButton::clicked, this, [this] {
        browseInto(dataFolderEdit, QStringLiteral("Choose the game's Data folder"));
    });
    // textChanged comes at every keystroke and also after setText(), so typing, browsing and
    // setDataFolder() all lead to the same handler.
    connect(dataFolderEdit, &QLineEdit::textChanged, this, &TDataOpenDialog::dataFolderEdited);
    connect(instanceButton, &QPushButton::clicked, this, [this] {
        // setText() does not emit editingFinished, so the profiles have to be listed here after a
        // folder is picked.
        if (browseInto(instanceEdit, QStringLiteral("Choose the mod manager's instance")))
            listProfiles(true);
    });
    // Typing lists the profiles only when the edit is left or Enter is pressed, not at every
    // keystroke.
    connect(instanceEdit, &QLineEdit::editingFinished, this, [this] { listProfiles(false); });
    // Brings the profile list into its disabled state for an empty instance. It must be forced, as
    // listedInstance_ and the edit are both empty now and would count as unchanged.
    listProfiles(true);
    connect(myGamesButton, &QPushButton::clicked, this, [this] {
        browseInto(myGamesEdit, QStringLiteral("Choose the folder of the game's ini files"));
    });
    connect(appDataButton, &QPushButton::clicked, this, [this] {
        browseInto(appDataEdit, QStringLiteral("Choose the folder of Plugins.txt"));
    });
    connect(openButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Call this before setInstanceFolder(): a different Data folder clears the instance. When
// textChanged has already handled the new text, the direct call finds the folder unchanged and
// returns.
void TDataOpenDialog::setDataFolder(const QString& Folder) {
    dataFolderEdit->setText(Folder);
    dataFolderEdited();
}

void TDataOpenDialog::dataFolderEdited() {
    // Compares cleaned paths, so adding a slash to the end of "C:/Games/Data" does not count as
    // another folder and the other edits keep their text.
    const QString folder = QDir::cleanPath(dataFolder());
    if (folder == shownDataFolder_) return;
    shownDataFolder_ = folder;
    // The ini files, Plugins.txt and the instance of another install would
    // build this one's view from the wrong files.
    myGamesEdit->clear();
    appDataEdit->clear();
    // Also empties the profile list, which clearing the edit alone would not do. The game chosen
    // is left as it is.
    setInstanceFolder({});
}

void TDataOpenDialog::setInstanceFolder(const QString& Folder) {
    instanceEdit->setText(Folder);
    listProfiles(true);
}

QString TDataOpenDialog::instanceFolder() const {
    return instanceEdit->text().trimmed();
}

// Fills the profile list from the instance named in the edit and records that instance in
// listedInstance_, which options() compares later. Always skips the test for an unchanged
// instance. An empty instance leaves the list empty and disabled, with no error shown.
void TDataOpenDialog::listProfiles(bool Always) {
    const QString instance = instanceFolder();
    // Leaving the edit unchanged keeps the profile chosen.
    if (!Always && instance == listedInstance_) return;
    listedInstance_ = instance;
    profileCombo->clear();
    instanceError->clear();
    instanceError->hide();
    if (instance.isEmpty()) {
        profileCombo->setEnabled(false);
        return;
    }
    const TInstanceProfiles profiles = ListInstanceProfiles(instance.toStdString());
    for (const std::string& name : profiles.Names)
        profileCombo->addItem(FromCore(name));
    // MatchFixedString ignores case. If the instance's selected profile is not among the names,
    // the index is -1 and the first profile stays current.
    const int selected = profileCombo->findText(FromCore(profiles.Selected), Qt::MatchFixedString);
    if (selected >= 0) profileCombo->setCurrentIndex(selected);
    profileCombo->setEnabled(profileCombo->count() > 0);
    // Tested apart from the names, so profiles that were found stay usable beside an error
    // message.
    if (!profiles.Error.empty()) {
        instanceError->setText(FromCore(profiles.Error));
        instanceError->show();
    }
}

QString TDataOpenDialog::dataFolder() const {
    return dataFolderEdit->text().trimmed();
}

// Overwrites the game, the folders and the profile in Base and returns the rest as it came. Empty
// edits give empty strings, also where Base held a value.
TDataFolderOptions TDataOpenDialog::options(TDataFolderOptions Base) const {
    Base.Game = static_cast<TGameId>(gameCombo->currentData().toInt());
    Base.MyGamesFolder = myGamesEdit->text().trimmed().toStdString();
    Base.AppDataFolder = appDataEdit->text().trimmed().toStdString();
    Base.InstanceFolder = instanceFolder().toStdString();
    // A profile listed from another instance than the one named now is
    // left to the instance's own choice.
    Base.ProfileName = !Base.InstanceFolder.empty() && instanceFolder() == listedInstance_
                           ? profileCombo->currentText().toStdString()
                           : std::string();
    return Base;
}

// Returns true only when a folder was picked; on a cancel or an empty answer the edit keeps its
// text. The instance button relies on this to list the profiles anew only after a choice.
bool TDataOpenDialog::browseInto(QLineEdit* Edit, const QString& Title) {
    const QString current = Edit->text().trimmed();
    // The browser opens at the edit's own folder if it exists, else at the Data folder if that
    // exists, else at the home folder.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current
                          : QFileInfo(dataFolder()).isDir()                ? dataFolder()
                                                                           : QDir::homePath();
    const std::optional<QString> folder = platform_.BrowseForFolder(this, Title, start);
    if (!folder || folder->isEmpty()) return false;
    Edit->setText(*folder);
    return true;
}
