// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewArchiveDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "Artwork.h"
#include "WindowParts.h"
#include "BackgroundWork.h"
#include "CoreText.h"
#include "ShowErrors.h"
#include "Platform.h"

namespace {

// Gathers the choices for a new archive, has the folder scanned and the archives planned, and
// keeps both results for the caller. gameChosen keeps the format's options and the output's
// extension in step with the game, and request turns the controls into the TPackRequest that pack
// works from. While the background thread reads, reading_ blocks a second pack and makes done put
// off a close. source_ and plan_ are filled just before accept, and taking them moves them out, so
// each is good for one take after acceptance.
QString Extension(const TPackGame& Game) {
    return Game.ba2 ? QStringLiteral(".ba2") : QStringLiteral(".bsa");
}

// A path as the core takes it: UTF-8, with '/' between folders.
std::string ToCore(const QString& Path) {
    // Trimming turns a field of blanks into an empty string, which pack refuses.
    return QDir::fromNativeSeparators(Path.trimmed()).toStdString();
}

} // namespace

TNewArchiveDialog::TNewArchiveDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      platform_(Platform), games_(PackGames()) {
    setObjectName(QStringLiteral("NewArchiveDialog"));
    setWindowTitle(QStringLiteral("New archive from folder"));
    setFont(FormFont(11));

    TFormGrid form(this);
    QGridLayout* grid = form.Grid();
    sourceEdit = form.AddFolderRow(0, QStringLiteral("&Source folder:"), sourceButton);
    sourceEdit->setMinimumWidth(320);
    sourceEdit->setToolTip(QStringLiteral(
        "The files in its folders (meshes, textures...) are packed; files directly in it are not"));

    gameCombo = new QComboBox(this);
    // Items go in by the order of games_, so a combo index is also an index into games_;
    // chosenGame depends on that.
    for (const TPackGame& game : games_)
        gameCombo->addItem(FromCore(game.name), FromCore(game.shortName));
    form.AddRow(1, QStringLiteral("&Game:"), gameCombo);

    outputEdit = form.AddFolderRow(2, QStringLiteral("&Archive:"), outputButton);

    compressionCombo = new QComboBox(this);
    // request reads the position and not the text, so this entry has to stay first.
    compressionCombo->addItem(QStringLiteral("Compressed (files that do not shrink are stored)"));
    compressionCombo->addItem(QStringLiteral("None (every file stored)"));
    compressionCombo->setToolTip(
        QStringLiteral("Sounds are always stored, as the games stream them"));
    form.AddRow(3, QStringLiteral("&Compression:"), compressionCombo);

    texturesCheck =
        new QCheckBox(QStringLiteral("&Textures archive (DX10, .dds files only)"), this);
    embedNamesCheck = new QCheckBox(QStringLiteral("&Embed file names"), this);
    splitCheck = new QCheckBox(
        QStringLiteral("S&plit into numbered archives above the game's size limit"), this);
    grid->addWidget(texturesCheck, 4, 1, 1, 2);
    grid->addWidget(embedNamesCheck, 5, 1, 1, 2);
    grid->addWidget(splitCheck, 6, 1, 1, 2);

    const TFormGrid::TButtons buttons = form.AddButtons(7, QStringLiteral("Pack"));
    packButton = buttons.Default;
    cancelButton = buttons.Cancel;

    connect(sourceButton, &QPushButton::clicked, this, &TNewArchiveDialog::browseForSource);
    connect(outputButton, &QPushButton::clicked, this, &TNewArchiveDialog::browseForOutput);
    connect(gameCombo, &QComboBox::currentIndexChanged, this, &TNewArchiveDialog::gameChosen);
    connect(packButton, &QPushButton::clicked, this, &TNewArchiveDialog::pack);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The items were added before the signal was connected, so the first game's options have to be
    // set by hand here.
    gameChosen();
}

const TPackGame* TNewArchiveDialog::chosenGame() const {
    const int index = gameCombo->currentIndex();
    // The index is -1 when nothing is chosen. The pointer stays good because games_ does not
    // change after construction.
    return index >= 0 && index < static_cast<int>(games_.size())
               ? &games_[static_cast<std::size_t>(index)]
               : nullptr;
}

bool TNewArchiveDialog::setGame(const QString& ShortName) {
    const int index = gameCombo->findData(ShortName);
    if (index < 0) return false;
    // A changed index signals gameChosen, so the options and the extension follow without a call
    // here. An unknown name has already returned and leaves the choice as it was.
    gameCombo->setCurrentIndex(index);
    return true;
}

void TNewArchiveDialog::gameChosen() {
    const TPackGame* game = chosenGame();
    if (!game) return;
    texturesCheck->setEnabled(game->ba2);
    // The tick is removed and not just greyed, so going to a BSA game and back leaves the box
    // empty.
    if (!game->ba2) texturesCheck->setChecked(false);
    const bool embeds = !game->ba2 && game->bsaVersion >= 104;
    embedNamesCheck->setEnabled(embeds);
    if (!embeds) embedNamesCheck->setChecked(false);
    // The archive takes the game's extension.
    const QString output = outputEdit->text().trimmed();
    const QString wanted = Extension(*game);
    const QString other = game->ba2 ? QStringLiteral(".bsa") : QStringLiteral(".ba2");
    // Only the other format's extension is swapped: "Armor.BA2" becomes "Armor.bsa" for a BSA
    // game, while a name ending in anything else is left as typed.
    if (output.endsWith(other, Qt::CaseInsensitive))
        outputEdit->setText(output.left(output.size() - other.size()) + wanted);
}

void TNewArchiveDialog::browseForSource() {
    const QString current = sourceEdit->text().trimmed();
    const QString start =
        !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
    const std::optional<QString> folder =
        platform_.BrowseForFolder(this, QStringLiteral("Choose the folder to pack"), start);
    if (!folder || folder->isEmpty()) return;
    sourceEdit->setText(QDir::toNativeSeparators(*folder));
    // The archive is suggested beside the folder, named after it.
    const TPackGame* game = chosenGame();
    const QFileInfo info(*folder);
    // A path already entered is kept. A drive's root has no file name to borrow, so it gives no
    // suggestion; D:/Mods/Armor with a BA2 game gives Armor.ba2 in D:/Mods.
    if (outputEdit->text().trimmed().isEmpty() && game && !info.fileName().isEmpty())
        outputEdit->setText(QDir::toNativeSeparators(info.absolutePath() + u'/' + info.fileName() +
                                                     Extension(*game)));
}

void TNewArchiveDialog::browseForOutput() {
    QString preset = outputEdit->text().trimmed();
    const TPackGame* game = chosenGame();
    if (preset.isEmpty()) {
        const QFileInfo source(sourceEdit->text().trimmed());
        // QFileInfo finds no file name in an empty path or in one ending with a slash, and both
        // fall back to the home folder.
        preset = source.fileName().isEmpty() ? QDir::homePath() + QStringLiteral("/New archive")
                                             : source.absolutePath() + u'/' + source.fileName();
        if (game) preset += Extension(*game);
    }
    const std::optional<QString> name = platform_.SaveFileDialog(this, preset);
    if (!name || name->isEmpty()) return;
    QString chosen = *name;
    // Either archive extension is accepted as chosen. Anything else gets the game's added, so
    // "Armor.v2" becomes "Armor.v2.bsa" for a BSA game.
    if (game && !chosen.endsWith(QStringLiteral(".bsa"), Qt::CaseInsensitive) &&
        !chosen.endsWith(QStringLiteral(".ba2"), Qt::CaseInsensitive))
        chosen += Extension(*game);
    outputEdit->setText(QDir::toNativeSeparators(chosen));
}

TPackRequest TNewArchiveDialog::request() const {
    TPackRequest r;
    r.source = ToCore(sourceEdit->text());
    r.output = ToCore(outputEdit->text());
    if (const TPackGame* game = chosenGame()) r.game = std::string(game->shortName);
    r.compress = compressionCombo->currentIndex() == 0;
    // A disabled box counts as unticked, so the result depends on request being called while the
    // controls are enabled.
    if (texturesCheck->isEnabled() && texturesCheck->isChecked())
        r.format = TPackRequest::Format::Textures;
    r.embedNames = embedNamesCheck->isEnabled() && embedNamesCheck->isChecked();
    r.split = splitCheck->isChecked();
    return r;
}

void TNewArchiveDialog::pack() {
    if (reading_) return;
    // Taken before the controls are disabled below; afterwards the textures and embedded names
    // options would both read as off.
    const TPackRequest r = request();
    auto refuse = [&](const QString& Text, QWidget* Field) {
        platform_.ShowMessage({Text, TMessageIcon::Warning, {}});
        if (Field) Field->setFocus(Qt::OtherFocusReason);
    };
    if (r.source.empty()) return refuse(QStringLiteral("Choose the folder to pack"), sourceEdit);
    if (r.output.empty()) return refuse(QStringLiteral("Choose the archive to write"), outputEdit);

    // Reading a large folder takes a while: it happens on a thread of its
    // own, the controls disabled meanwhile.
    auto source = std::make_shared<TPackSource>();
    auto plan = std::make_shared<TPackPlan>();
    auto error = std::make_shared<std::string>();
    auto ok = std::make_shared<bool>(false);
    reading_ = true;
    closeAsked_ = false;
    for (QWidget* w : findChildren<QWidget*>())
        w->setEnabled(false);
    cancelButton->setEnabled(true);
    setCursor(Qt::BusyCursor);
    ShowingErrors(platform_, [&] {
        RunInBackground([source, plan, error, ok, r] {
            *ok = ScanPackSource(r.source, *source, *error) && PlanPack(r, *source, *plan, *error);
        });
    });
    // Has to be false before accept below, which goes through done and would otherwise only be
    // noted as a close to come.
    reading_ = false;
    unsetCursor();
    for (QWidget* w : findChildren<QWidget*>())
        w->setEnabled(true);
    // The loop above enabled every control, including options the game's format lacks; this
    // switches those off again.
    gameChosen();
    // A close asked for during the reading comes before any error or question, which the user no
    // longer needs. QDialog::done is called with the result noted then.
    if (closeAsked_) {
        QDialog::done(closeResult_);
        return;
    }
    // The fault may lie in either path, so no field gets the focus; the dialog stays open with its
    // choices.
    if (!*ok) return refuse(FromCore(*error), nullptr);
    // A no returns before the results are moved into the members, and the user can pick another
    // output.
    if (!confirmReplacing(*plan)) return;
    source_ = std::move(*source);
    plan_ = std::move(*plan);
    accept();
}

bool TNewArchiveDialog::confirmReplacing(const TPackPlan& Plan) {
    QStringList existing;
    // Looks at every archive in the plan and not just the path typed, since a plan can hold
    // several. With none there already, no question is asked.
    for (const TPackArchive& archive : Plan.archives)
        if (QFileInfo::exists(FromCore(archive.path)))
            existing << QStringLiteral("\"") + QDir::toNativeSeparators(FromCore(archive.path)) +
                            QStringLiteral("\"");
    if (existing.isEmpty()) return true;
    const QString question =
        existing.size() == 1
            ? QStringLiteral("File ") + existing.front() +
                  QStringLiteral(" already exists.\nReplace it with the new archive?")
            : QStringLiteral("These files already exist: ") + existing.join(QStringLiteral(", ")) +
                  QStringLiteral(".\nReplace them with the new archives?");
    return platform_.AskYesNo({question, TMessageIcon::Warning, {}});
}

void TNewArchiveDialog::done(int Result) {
    // Cancel stays enabled during the reading and lands here; pack closes the dialog once the
    // worker is through.
    if (reading_) {
        closeAsked_ = true;
        closeResult_ = Result;
        return;
    }
    QDialog::done(Result);
}
