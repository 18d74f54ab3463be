// SPDX-License-Identifier: GPL-3.0-or-later
// File > "New archive from folder...": a folder written by the test is
// packed for each kind of game, the new archive opens in the window and
// lists the files with their contents; Stop (or closing the progress
// dialog) midway leaves nothing on disk; a folder or archive that cannot be
// used is told in a box while the choices stay open; an archive already
// there is replaced only when the user says so; a failure while writing is
// told and leaves nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "NewArchiveDialog.h"
#include "PackDialog.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// Creates the missing parent folders first, because opening a stream for writing does not. Binary
// mode keeps each line break a single byte, so the file holds exactly content. A file already at
// path is overwritten, which failureWhileWritingIsTold uses to shorten one.
void Put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The standard fixes the sequence mt19937 gives for a seed, so the same n and seed yield the same
// bytes on every run. Each character takes the low eight bits of one draw.
std::string Noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Appends whole 40-byte lines until there are at least n bytes, then cuts to exactly n. Text(3000)
// is 75 full lines; Text(100001) grows to 2501 lines, 100040 bytes, and loses the last 39.
std::string Text(std::size_t n) {
    std::string s;
    while (s.size() < n)
        s += "iron helmet, steel boots, glass cuirass\n";
    s.resize(n);
    return s;
}

// A mod's folder, "Mod", below a folder of its own: a mesh that
// compresses, a sound (always stored), a texture that does not compress,
// and a plugin directly in it, which is not packed.
struct TModFolder {
    // Must stay the first member: src is built from it, and members are initialized in the order
    // of their declaration.
    TempDir dir;
    const std::string src = dir / "Mod";
    // The keys are paths as the archive gives them, with backslashes, so the whole map can be
    // compared with what Contents() returns. The plugin is left out because it must not reach the
    // archive.
    std::map<std::string, std::string> files = {
        {"meshes\\armor\\helmet.nif", Text(20000)},
        {"sound\\fx\\hit.wav", Text(3000)},
        {"textures\\armor\\helmet.tga", Noise(5000, 1)},
    };
    TModFolder() {
        for (const auto& [path, content] : files) {
            std::string rel = path;
            // On disk the folders need forward slashes: "sound\fx\hit.wav" is written as
            // "sound/fx/hit.wav".
            std::replace(rel.begin(), rel.end(), '\\', '/');
            Put(src + "/" + rel, content);
        }
        // Lies directly in the source folder, so packsAndOpens expects it to be named in a box
        // instead of packed.
        Put(src + "/Mod.esp", "plugin");
    }
    QString Src() const { return Q(src); }
    QString At(const std::string& name) const { return Q(dir / name); }
    // Every archive-like file beside the mod's folder, hidden ones too.
    QStringList Written() const {
        // Folders are not asked for, so "Mod" itself does not show up, and the listing does not go
        // into it. An empty list therefore means that no archive and no temporary file was left
        // beside it.
        return QDir(Q(dir.path())).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

// Files and contents of the window's archive, by path.
std::map<std::string, std::string> Contents(const MainWindow& window) {
    // The window must have an archive open, so callers check currentArchive first. Since the map
    // sorts by path, the order of files inside the archive does not affect a comparison.
    std::map<std::string, std::string> out;
    for (TBSAFolder* folder : window.currentArchive->getFolders())
        for (TBSAFile& file : folder->Files) {
            TBSAExtractResult result;
            file.Extract(result);
            // A file that fails to extract is kept with its error in angle brackets as the
            // content, so the comparison with the expected files fails instead of the entry going
            // missing.
            out[file.ArchivePath()] = result.Success
                                          ? std::string(result.Data.begin(), result.Data.end())
                                          : "<" + result.ErrorMsg + ">";
        }
    return out;
}

// The choices as a test sets them: the game, then the source and archive.
struct TChoices {
    // The game's short code as setGame() takes it, not the name shown in the list. The tests fill
    // this struct by position, so the order of the fields matters.
    QString game = QStringLiteral("sse");
    QString source;
    QString output;
    bool textures = false;
};

// The game goes first because changing it rewrites the archive's extension and enables or disables
// the textures box. With "fo4" set after "Mod.bsa", the name would turn into "Mod.ba2" and the
// case of a wrong extension could not be reached. A failed QVERIFY here leaves only this helper,
// not the calling test.
void Fill(TNewArchiveDialog& dialog, const TChoices& choices) {
    QVERIFY(dialog.setGame(choices.game));
    dialog.sourceEdit->setText(choices.source);
    dialog.outputEdit->setText(choices.output);
    dialog.texturesCheck->setChecked(choices.textures);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the one it is named after. Every row builds its own window, and its own folder where it
// needs one, so no row depends on another.
class TestNewArchive : public QObject {
    Q_OBJECT
  private slots:
    void menuItem();
    void packsAndOpens_data();
    void packsAndOpens();
    void stopLeavesNothing_data();
    void stopLeavesNothing();
    void unusableChoicesAreTold_data();
    void unusableChoicesAreTold();
    void replacesOnlyWhenTold_data();
    void replacesOnlyWhenTold();
    void failureWhileWritingIsTold();
    void gameSetsTheOptions();
};

void TestNewArchive::menuItem() {
    TWindow w;
    QCOMPARE(w.main->newArchiveAction->text(), QStringLiteral("&New archive from folder..."));
    QCOMPARE(w.main->newArchiveAction->shortcut().toString(), QStringLiteral("Ctrl+N"));
    // Cancelled at once: nothing asked of the desktop, nothing written.
    w.platform.OnModal = [](QDialog* dialog) {
        qobject_cast<TNewArchiveDialog*>(dialog)->cancelButton->click();
    };
    // Returns only after OnModal has dismissed the dialog, so the checks below see the finished
    // state.
    w.main->newArchiveAction->trigger();
    QCOMPARE(w.platform.ModalDialogs, 1);
    QVERIFY(w.platform.Messages.isEmpty());
    QVERIFY(!w.main->busy());
}

void TestNewArchive::packsAndOpens_data() {
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("extension");
    // The version is the number expected in the new archive's header. It tells apart games that
    // share an extension: three rows give .bsa, with 105, 104 and 103.
    QTest::addColumn<int>("version");
    QTest::newRow("Skyrim Special Edition") << "sse"
                                            << ".bsa" << 105;
    QTest::newRow("Skyrim") << "skyrim"
                            << ".bsa" << 104;
    QTest::newRow("Oblivion") << "oblivion"
                              << ".bsa" << 103;
    QTest::newRow("Fallout 4") << "fo4"
                               << ".ba2" << 1;
    QTest::newRow("Starfield") << "starfield"
                               << ".ba2" << 2;
}

void TestNewArchive::packsAndOpens() {
    QFETCH(QString, game);
    QFETCH(QString, extension);
    QFETCH(int, version);
    TModFolder f;
    TWindow w;
    // Queued before the menu item is triggered; the click on sourceButton below takes it as the
    // user's choice of folder.
    w.platform.FolderAnswers.push_back(f.Src());
    QString suggested, job, into;
    int progressShown = 0;
    // Counts only calls made during the run, so a count above zero shows that the window kept
    // handling messages while packing.
    w.platform.OnProcessMessages = [&] {
        if (w.main->packDialog()->running()) ++progressShown;
    };
    // Has every progress report shown, so even this run of three small files is seen by the
    // counter.
    w.platform.TickStep = 100;
    // Called once for each dialog: first for the choices, then for the progress of the run. A
    // failed check inside leaves only the lambda, so the test goes on to the checks after the
    // trigger.
    w.platform.OnModal = [&](QDialog* dialog) {
        if (auto* choices = qobject_cast<TNewArchiveDialog*>(dialog)) {
            QVERIFY(choices->setGame(game));
            choices->sourceButton->click();
            // The archive is suggested beside the folder, named after it.
            suggested = choices->outputEdit->text();
            choices->packButton->click();
            return;
        }
        auto* progress = qobject_cast<TPackDialog*>(dialog);
        QVERIFY(progress);
        // Read before QTRY_VERIFY below lets events run, so the job and its target must already be
        // set when the dialog appears.
        job = progress->jobText();
        into = progress->currentFileLabel->toolTip();
        // The run starts once the dialog is up, and closes it when done.
        QTRY_VERIFY(!progress->isVisible());
    };
    w.main->newArchiveAction->trigger();

    QCOMPARE(w.platform.FolderPickerTitles, QStringList{"Choose the folder to pack"});
    QCOMPARE(suggested, f.At("Mod" + extension.toStdString()));
    QCOMPARE(w.platform.ModalDialogs, 2);
    // Only the beginning and end are compared; the text between the parentheses is left open. The
    // count is 3 because the plugin is not among the packed files.
    QVERIFY2(job.startsWith(QStringLiteral("Packing 3 files (")), qPrintable(job));
    QVERIFY2(job.endsWith(QStringLiteral(") from \"") + f.Src() + u'"'), qPrintable(job));
    QCOMPARE(into, QStringLiteral("Into \"Mod") + extension + u'"');
    QVERIFY(progressShown > 0);
    // Exactly one file beside the source folder: the archive is in place and no temporary file
    // remains.
    QCOMPARE(f.Written(), QStringList{QStringLiteral("Mod") + extension});

    // The new archive is open, with every file as it was.
    QVERIFY(w.main->currentArchive);
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.At("Mod" + extension.toStdString()));
    QCOMPARE(static_cast<int>(w.main->currentArchive->getHeader().version), version);
    QCOMPARE(DumpTree(*w.main), QStringLiteral("Mod") + extension +
                                    QStringLiteral("[meshes[armor*],sound[fx*],textures[armor*]]"));
    ClickNode(*w.main, {"meshes", "armor"});
    QCOMPARE(DumpList(*w.main).size(), 1);
    // Only the name column is compared, up to the separator; the other columns are left open.
    QVERIFY(DumpList(*w.main).front().startsWith(QStringLiteral("helmet.nif|")));
    // Compares the paths and bytes of all files at once, so a missing, extra or altered file fails
    // here.
    QVERIFY(Contents(*w.main) == f.files);
    // The plugin stayed out, and the box says so.
    QCOMPARE(w.platform.Messages,
             QStringList{"Not packed, being directly in the source folder: Mod.esp"});
    QCOMPARE(w.platform.Boxes.front().Icon, TMessageIcon::Information);
    QVERIFY(!w.main->busy());
}

void TestNewArchive::stopLeavesNothing_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Stop") << false;
    QTest::newRow("closing the dialog") << true;
}

void TestNewArchive::stopLeavesNothing() {
    QFETCH(bool, byClosing);
    TModFolder f;
    // Adds 40 files of 100000 to 100039 bytes, about 4 MB in all, so that the run has enough work
    // to be caught midway.
    for (int i = 0; i < 40; ++i)
        Put(f.src + "/meshes/many/m" + std::to_string(i) + ".nif",
            Text(100000 + static_cast<std::size_t>(i)));
    TWindow w;
    w.platform.TickStep = 100; // every progress report is shown
    bool stopped = false;
    w.platform.OnProcessMessages = [&] {
        TPackDialog* progress = w.main->packDialog();
        if (!progress->running() || stopped) return;
        // Set before the dialog is touched: if closing or stopping handles messages again, this
        // hook returns at once and the run is asked to stop only once.
        stopped = true;
        if (byClosing)
            progress->close();
        else
            progress->stopButton->click();
    };
    w.platform.OnModal = [&](QDialog* dialog) {
        if (auto* choices = qobject_cast<TNewArchiveDialog*>(dialog)) {
            Fill(*choices, {QStringLiteral("sse"), f.Src(), f.At("Mod.bsa")});
            choices->packButton->click();
            return;
        }
        // Keeps handling events until the run has closed its dialog; returning earlier would let
        // the checks below look at an unfinished run.
        QTRY_VERIFY(!dialog->isVisible());
    };
    w.main->newArchiveAction->trigger();

    // Guards the checks below: it fails if the hook never met a running pack.
    QVERIFY(stopped);
    QCOMPARE(w.platform.ModalDialogs, 2);
    QVERIFY(w.main->packDialog()->outcome().Stopped);
    QCOMPARE(w.platform.Messages, QStringList{"Packing stopped; nothing was written"});
    // Not the archive, nor a temporary file of it.
    QCOMPARE(f.Written(), QStringList());
    QVERIFY(!w.main->currentArchive);
    QVERIFY(!w.main->busy());
}

namespace {

enum class TUnusable {
    NoSource,
    NoArchive,
    MissingSource,
    NothingToPack,
    ArchiveInsideSource,
    MissingArchiveFolder,
    NotAnArchiveName,
    OtherGamesArchive,
    TexturesArchiveOfOtherFiles,
};

} // namespace

void TestNewArchive::unusableChoicesAreTold_data() {
    // The enum travels as an int, a type QTest can store in a column without registration, and is
    // cast back in the test's switch.
    QTest::addColumn<int>("kind");
    QTest::newRow("no source folder") << int(TUnusable::NoSource);
    QTest::newRow("no archive") << int(TUnusable::NoArchive);
    QTest::newRow("a source folder that is not there") << int(TUnusable::MissingSource);
    QTest::newRow("nothing below the folder's folders") << int(TUnusable::NothingToPack);
    QTest::newRow("the archive inside the source") << int(TUnusable::ArchiveInsideSource);
    QTest::newRow("the archive's folder is not there") << int(TUnusable::MissingArchiveFolder);
    QTest::newRow("neither .bsa nor .ba2") << int(TUnusable::NotAnArchiveName);
    QTest::newRow("a .bsa for Fallout 4") << int(TUnusable::OtherGamesArchive);
    QTest::newRow("a textures archive of meshes") << int(TUnusable::TexturesArchiveOfOtherFiles);
}

void TestNewArchive::unusableChoicesAreTold() {
    QFETCH(int, kind);
    TModFolder f;
    // The messages about an archive inside the source and about a textures archive name the
    // resolved path, which differs from the typed one when the temporary folder is reached through
    // a symbolic link. The other messages repeat the path as typed.
    const QString real = QFileInfo(f.Src()).canonicalFilePath();
    // Starts from choices that would work; each case spoils only what its message is about.
    TChoices choices{QStringLiteral("sse"), f.Src(), f.At("Mod.bsa")};
    QString expected;
    switch (TUnusable(kind)) {
    case TUnusable::NoSource:
        choices.source.clear();
        expected = QStringLiteral("Choose the folder to pack");
        break;
    case TUnusable::NoArchive:
        // Blanks alone count as no archive chosen.
        choices.output = QStringLiteral("  ");
        expected = QStringLiteral("Choose the archive to write");
        break;
    case TUnusable::MissingSource:
        choices.source = f.At("Nowhere");
        expected = QStringLiteral("Folder \"") + choices.source +
                   QStringLiteral("\" cannot be read: No such file or directory");
        break;
    case TUnusable::NothingToPack:
        choices.source = f.At("Loose");
        // The folder exists and is readable, but its only file lies directly in it, so nothing is
        // left to pack.
        Put(f.dir / "Loose/only.esp", "plugin");
        expected = QStringLiteral("Folder \"") + choices.source +
                   QStringLiteral("\" holds no files below its folders to pack");
        break;
    case TUnusable::ArchiveInsideSource:
        // The folder "meshes" exists, so the place inside the source is the only reason to refuse.
        choices.output = f.Src() + QStringLiteral("/meshes/Mod.bsa");
        expected =
            QStringLiteral("The archive cannot be written inside the folder being packed (\"") +
            real + QStringLiteral("\")");
        break;
    case TUnusable::MissingArchiveFolder:
        choices.output = f.At("Nowhere/Mod.bsa");
        expected = QStringLiteral("Folder \"") + f.At("Nowhere") +
                   QStringLiteral("\" cannot be used: No such file or directory");
        break;
    case TUnusable::NotAnArchiveName:
        choices.output = f.At("Mod.zip");
        expected = QStringLiteral("The archive \"") + choices.output +
                   QStringLiteral("\" must be named .bsa or .ba2");
        break;
    case TUnusable::OtherGamesArchive:
        // The archive's name stays "Mod.bsa", since Fill() enters it after choosing the game.
        choices.game = QStringLiteral("fo4");
        expected = QStringLiteral("Fallout 4 loads .ba2 archives, not .bsa");
        break;
    case TUnusable::TexturesArchiveOfOtherFiles:
        choices.game = QStringLiteral("fo4");
        // The extension suits Fallout 4 here, so the check of the contents is reached, and it
        // stops at the mesh.
        choices.output = f.At("Mod.ba2");
        choices.textures = true;
        expected = QStringLiteral("A textures archive holds only .dds files, not \"") + real +
                   QStringLiteral("/meshes/armor/helmet.nif\"");
        break;
    }
    TWindow w;
    bool stayed = false;
    w.platform.OnModal = [&](QDialog* dialog) {
        auto* dlg = qobject_cast<TNewArchiveDialog*>(dialog);
        QVERIFY(dlg);
        Fill(*dlg, choices);
        dlg->packButton->click();
        // The choices stay for the user to change, every control usable again.
        stayed = dlg->isVisible() && dlg->packButton->isEnabled() && dlg->sourceEdit->isEnabled();
        // The refused choices leave the dialog open, so it has to be cancelled for the trigger to
        // return.
        dlg->cancelButton->click();
    };
    w.main->newArchiveAction->trigger();

    QVERIFY(stayed);
    QCOMPARE(w.platform.Messages, QStringList{expected});
    QCOMPARE(w.platform.Boxes.front().Icon, TMessageIcon::Warning);
    QCOMPARE(w.platform.ModalDialogs, 1); // no progress dialog
    QCOMPARE(f.Written(), QStringList());
    QVERIFY(!w.main->currentArchive);
}

void TestNewArchive::replacesOnlyWhenTold_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestNewArchive::replacesOnlyWhenTold() {
    QFETCH(bool, yes);
    TModFolder f;
    // Not a real archive, just known bytes: the "No" row compares them afterwards to show the file
    // was not touched.
    Put(f.dir / "Mod.bsa", "an older archive");
    TWindow w;
    w.platform.YesNoAnswers.push_back(yes);
    bool stayed = false;
    w.platform.OnModal = [&](QDialog* dialog) {
        if (auto* choices = qobject_cast<TNewArchiveDialog*>(dialog)) {
            Fill(*choices, {QStringLiteral("sse"), f.Src(), f.At("Mod.bsa")});
            choices->packButton->click();
            // Pack asks its question within the click, so by now the answer has taken effect: "No"
            // leaves the choices open, to be cancelled here, while "Yes" has already closed them.
            stayed = choices->isVisible();
            if (stayed) choices->cancelButton->click();
            return;
        }
        QTRY_VERIFY(!dialog->isVisible());
    };
    w.main->newArchiveAction->trigger();

    QCOMPARE(w.platform.Questions,
             QStringList{QStringLiteral("File \"") + f.At("Mod.bsa") +
                         QStringLiteral("\" already exists.\nReplace it with the new archive?")});
    QCOMPARE(stayed, !yes);
    // "Yes" goes on from the choices to the progress dialog; "No" never gets that far.
    QCOMPARE(w.platform.ModalDialogs, yes ? 2 : 1);
    if (yes) {
        QVERIFY(w.main->currentArchive);
        QVERIFY(Contents(*w.main) == f.files);
    } else {
        QCOMPARE(ReadAll(f.At("Mod.bsa")), QByteArray("an older archive"));
        QVERIFY(!w.main->currentArchive);
    }
}

void TestNewArchive::failureWhileWritingIsTold() {
    TModFolder f;
    TWindow w;
    w.platform.OnModal = [&](QDialog* dialog) {
        if (auto* choices = qobject_cast<TNewArchiveDialog*>(dialog)) {
            Fill(*choices, {QStringLiteral("sse"), f.Src(), f.At("Mod.bsa")});
            // The click reads the folder while hit.wav still has 3000 bytes. Packing starts only
            // with the progress dialog, after this call returns, so the 11 bytes written next no
            // longer match what was read.
            choices->packButton->click();
            // The folder changes between reading it and packing it.
            Put(f.src + "/sound/fx/hit.wav", "shorter now");
            return;
        }
        QTRY_VERIFY(!dialog->isVisible());
    };
    w.main->newArchiveAction->trigger();

    const QString real = QFileInfo(f.Src()).canonicalFilePath();
    QCOMPARE(w.platform.Messages,
             QStringList{QStringLiteral("File \"") + real +
                         QStringLiteral("/sound/fx/hit.wav\" changed while being packed")});
    // A failed run is shown as an error, whereas choices refused before the run give a warning.
    QCOMPARE(w.platform.Boxes.front().Icon, TMessageIcon::Error);
    QCOMPARE(f.Written(), QStringList());
    QVERIFY(!w.main->currentArchive);
}

void TestNewArchive::gameSetsTheOptions() {
    TWindow w;
    TNewArchiveDialog* dialog = w.main->newArchiveDialog();
    // The games the command line knows, in its order.
    QStringList games;
    // The item data holds the short codes that setGame() takes; the visible text holds the full
    // names.
    for (int i = 0; i < dialog->gameCombo->count(); ++i)
        games << dialog->gameCombo->itemData(i).toString();
    QCOMPARE(games, QStringList({"sse", "skyrim", "fo4", "starfield", "oblivion", "fo3", "fonv"}));
    QCOMPARE(dialog->gameCombo->currentText(), QStringLiteral("Skyrim Special Edition"));

    // What choosing the game must lead to: whether the textures and embedded names boxes can be
    // used, and the archive's path with its extension adjusted.
    struct TRow {
        const char* game;
        bool textures, embedNames;
        const char* output;
    };
    // Nothing is packed in this test, so the paths need not exist.
    dialog->outputEdit->setText(QStringLiteral("/x/Mod.bsa"));
    // All rows act on the same dialog, so each starts from the extension the last one left: .ba2,
    // .bsa, .ba2, .bsa and again .bsa. "fonv" must stay last, because the request below expects
    // that game and its embedded names.
    for (const TRow& row :
         {TRow{"fo4", true, false, "/x/Mod.ba2"}, TRow{"sse", false, true, "/x/Mod.bsa"},
          TRow{"starfield", true, false, "/x/Mod.ba2"},
          TRow{"oblivion", false, false, "/x/Mod.bsa"}, TRow{"fonv", false, true, "/x/Mod.bsa"}}) {
        QVERIFY(dialog->setGame(QString::fromLatin1(row.game)));
        QCOMPARE(dialog->texturesCheck->isEnabled(), row.textures);
        QCOMPARE(dialog->embedNamesCheck->isEnabled(), row.embedNames);
        QCOMPARE(dialog->outputEdit->text(), QString::fromLatin1(row.output));
    }
    // What the controls ask for.
    dialog->sourceEdit->setText(QStringLiteral("/x/Mod"));
    dialog->embedNamesCheck->setChecked(true);
    // The second entry is the one that turns compression off, as the request shows below.
    dialog->compressionCombo->setCurrentIndex(1);
    dialog->splitCheck->setChecked(true);
    TPackRequest r = dialog->request();
    QCOMPARE(Q(r.game), QStringLiteral("fonv"));
    QCOMPARE(Q(r.source), QStringLiteral("/x/Mod"));
    QCOMPARE(Q(r.output), QStringLiteral("/x/Mod.bsa"));
    QVERIFY(r.embedNames && !r.compress && r.split);
    // With the textures box unchecked, the format is left to be settled automatically.
    QVERIFY(r.format == TPackRequest::Format::Auto);
    // A game without embedded names drops the choice.
    QVERIFY(dialog->setGame(QStringLiteral("fo4")));
    dialog->texturesCheck->setChecked(true);
    r = dialog->request();
    // The box was checked for the earlier game, yet the request must not carry that over to a game
    // that cannot use it.
    QVERIFY(!r.embedNames);
    QVERIFY(r.format == TPackRequest::Format::Textures);
    QCOMPARE(Q(r.output), QStringLiteral("/x/Mod.ba2"));
}

QTEST_MAIN(TestNewArchive)
#include "NewArchiveTest.moc"
