// SPDX-License-Identifier: GPL-3.0-or-later
// The list's and the tree's commands: the context menus' enabling, opening
// and saving one file, extracting selected files, and collecting folders
// for the extraction dialog.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

namespace {

// Keeps the order of the list, so a comparison with the result checks the order of the folders as
// well as which ones are there. The names come out as QStrings, which QCOMPARE can print when a
// test fails.
QStringList FolderNames(const TBSAFolders& folders) {
    QStringList names;
    for (const TBSAFolder* folder : folders) names << Q(folder->Name);
    return names;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads its columns with QFETCH under the names
// given to addColumn. Tests build their own window, so no selection, recorded message or dialog
// answer carries over. Where there is a TempDir it is declared before the window, so the window is
// destroyed while the archive's folder still exists.
class TestFileCommands : public QObject {
    Q_OBJECT

  private slots:
    void filesPopupEnabling_data();
    void filesPopupEnabling();
    void openWritesTemporaryFileAndHandsItOn();
    void openFailures_data();
    void openFailures();
    void noProgramForTheFile();
    void enterOpensTheFile();
    void openItemWithoutEntry();
    void saveAs_data();
    void saveAs();
    void saveAsCancelled();
    void extractSelectedFiles_data();
    void extractSelectedFiles();
    void extractWithoutSelection();

    void treePopupEnabling();
    void collectFolders_data();
    void collectFolders();
    void noSelectedFolder_data();
    void noSelectedFolder();
    void rightClickActsOnTheNodeUnderThePointer_data();
    void rightClickActsOnTheNodeUnderThePointer();
};

void TestFileCommands::filesPopupEnabling_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<bool>>("enabled"); // Open, Save As..., Extract selected file(s)
    // Open and Save As need exactly one selected file, while extraction takes one or more. The
    // three rows cover zero, one and several.
    QTest::newRow("none") << QList<int>{} << QList<bool>{false, false, false};
    QTest::newRow("one") << QList<int>{1} << QList<bool>{true, true, true};
    QTest::newRow("two") << QList<int>{0, 2} << QList<bool>{false, false, true};
}

// Runs the enabling three times on the same window, with the row's selection last, so the result
// can't come from the menu's initial state.
void TestFileCommands::filesPopupEnabling() {
    QFETCH(QList<int>, rows);
    QFETCH(QList<bool>, enabled);
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y", "z"})}));
    ClickNode(*w.main, {"a"});
    // Whatever the menu showed before, it is set anew from the selection.
    SelectRows(*w.main, {0, 1});
    w.main->enableFileListMenu();
    // The two selections before the tested one leave opposite states behind: two rows turn Open
    // and Save As off, one row turns them on again. The "none" and "two" rows then have to switch
    // actions off, not merely find them off.
    SelectRows(*w.main, {0});
    w.main->enableFileListMenu();
    SelectRows(*w.main, std::vector<int>(rows.begin(), rows.end()));
    w.main->enableFileListMenu();
    const QList<QAction*> items = w.main->fileListMenu->actions();
    QCOMPARE(items.size(), 5); // and a separator, then "Select all"
    // The first three actions stand in the same order as the "enabled" column.
    for (int i = 0; i < 3; ++i) QCOMPARE(items[i]->isEnabled(), enabled[i]);
    // "Select all" doesn't depend on the selection, so it is on even in the "none" row.
    QVERIFY(items[4]->isEnabled());
}

// Follows a file from the list to the platform's record of opened documents, then reads it back
// from disk. Two folders hold a same.txt with different content, so the content tells which entry
// was extracted.
void TestFileCommands::openWritesTemporaryFileAndHandsItOn() {
    testbsa::Options options;
    options.archiveFlags = 0x7;
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(
        dir, "t.bsa",
        {{"one", {{"same.txt", "first content", {}, {}, {}}, {"other.txt", "o", false, {}, {}}}},
         {"two", {{"same.txt", "second content", {}, {}, {}}}}},
        options));
    ClickNode(*w.main, {"one"});
    SelectRows(*w.main, {1}); // rows are sorted: other.txt, same.txt
    w.main->openSelectedFile();
    QCOMPARE(w.platform.OpenedDocuments.size(), 1);
    const QString opened = w.platform.OpenedDocuments[0];
    QVERIFY(opened.endsWith(QStringLiteral("/same.txt")));
    QCOMPARE(ReadAll(opened), QByteArray("first content"));

    // "Open" in the menu runs the same; an entry of the same name from
    // another folder replaces the file.
    ClickNode(*w.main, {"two"});
    SelectRows(*w.main, {0});
    w.main->openFileAction->trigger();
    QCOMPARE(w.platform.OpenedDocuments.size(), 2);
    // Both entries are written to one path. The content check that follows reads the first path
    // again and must now find the second folder's text.
    QCOMPARE(w.platform.OpenedDocuments[1], opened);
    QCOMPARE(ReadAll(opened), QByteArray("second content"));
    QVERIFY(w.platform.Messages.isEmpty());

    // With several selected, the first one counts.
    ClickNode(*w.main, {"one"});
    SelectRows(*w.main, {0, 1});
    w.main->openSelectedFile();
    QVERIFY(w.platform.OpenedDocuments.last().endsWith(QStringLiteral("/other.txt")));
    // With none, nothing happens.
    SelectRows(*w.main, {});
    w.main->openSelectedFile();
    // Two openings of same.txt and one of other.txt make three; the call without a selection must
    // not add a fourth.
    QCOMPARE(w.platform.OpenedDocuments.size(), 3);
    QVERIFY(w.platform.Messages.isEmpty());
}

// Each row damages the archive in a different place, and the exact message shows that the two
// cases are told apart.
void TestFileCommands::openFailures_data() {
    QTest::addColumn<bool>("corruptStream"); // else: data beyond the end of the file
    QTest::addColumn<QString>("message");
    QTest::newRow("damaged compressed data") << true << "a\\bad.dds: data error";
    QTest::newRow("data outside the archive") << false << "Data of \"bad.dds\" lies outside the archive";
}

// Builds the archive in memory instead of through WriteArchive, because its content has to be
// damaged before the window opens it. The damage must leave the folder list readable, since the
// test still clicks the folder and selects the file.
void TestFileCommands::openFailures() {
    QFETCH(bool, corruptStream);
    QFETCH(QString, message);
    testbsa::Folder folder{"a", {{"bad.dds", std::string(500, 'q'), true, {}, {}}}};
    // Forty equal bytes take the place of the compressed form of the 500-byte file, so the entry
    // is found but unpacking it fails.
    if (corruptStream) folder.files[0].stream = std::string(40, '\x55');
    testbsa::Options options;
    options.archiveFlags = 0x7;
    testbsa::Archive archive = testbsa::Build({folder}, options);
    // Cuts the last three bytes off the finished archive. The data of its only file then runs past
    // the end, although the entry itself can still be listed.
    if (!corruptStream) archive.bytes.resize(archive.bytes.size() - 3);
    TempDir dir;
    testbsa::WriteFile(dir / "t.bsa", archive.bytes);
    TWindow w;
    w.main->openArchive(QString::fromStdString(dir / "t.bsa"));
    ClickNode(*w.main, {"a"});
    SelectRows(*w.main, {0});
    w.main->openFileAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{message});
    QCOMPARE(w.platform.Boxes[0].Icon, TMessageIcon::Error);
    // A file that couldn't be extracted must not be handed to another program.
    QVERIFY(w.platform.OpenedDocuments.isEmpty());
    // The window goes on working.
    QVERIFY(!w.main->busy());
    ClickNode(*w.main, {"a"});
    QCOMPARE(DumpList(*w.main).size(), 1);
}

// A missing program is not an extraction failure: the file stays on disk and the message tells the
// user where, with the information icon instead of the error one.
void TestFileCommands::noProgramForTheFile() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("m", {"chair.nif"})}));
    ClickNode(*w.main, {"m"});
    SelectRows(*w.main, {0});
    // Has to be set before the file is opened, since it decides how the platform answers that
    // request.
    w.platform.HasProgramForDocuments = false;
    w.main->openSelectedFile();
    // The path is recorded even when no program takes the file, which gives the test the name it
    // needs for the expected message.
    QCOMPARE(w.platform.OpenedDocuments.size(), 1);
    const QString written = w.platform.OpenedDocuments[0];
    QCOMPARE(ReadAll(written), QByteArray("content of chair.nif"));
    QCOMPARE(w.platform.Messages,
             QStringList{"There is no program set to open \"chair.nif\".\n"
                         "The file was extracted to:\n" + written});
    QCOMPARE(w.platform.Boxes[0].Icon, TMessageIcon::Information);
}

// Qt reports the main Return key and the keypad's Enter as different keys, so each is pressed once
// and each must open the file.
void TestFileCommands::enterOpensTheFile() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("m", {"a.txt", "b.txt"})}));
    ClickNode(*w.main, {"m"});
    SelectRows(*w.main, {1});
    QTest::keyClick(w.main->fileList, Qt::Key_Return);
    QCOMPARE(w.platform.OpenedDocuments.size(), 1);
    QVERIFY(w.platform.OpenedDocuments[0].endsWith(QStringLiteral("/b.txt")));
    QTest::keyClick(w.main->fileList, Qt::Key_Enter);
    QCOMPARE(w.platform.OpenedDocuments.size(), 2);
}

// Puts an item that has only a caption straight into the model, with no archive open, to reach the
// case of a list row that has no archive file behind it.
void TestFileCommands::openItemWithoutEntry() {
    TWindow w;
    std::vector<TListItem> items(1);
    items[0].Caption = QStringLiteral("lost");
    w.main->fileListModel->SetItems(std::move(items));
    SelectRows(*w.main, {0});
    w.main->openSelectedFile();
    QCOMPARE(w.platform.Messages, QStringList{"Bad file data. Pease reopen folder or file"});
    // Save As quietly does nothing for such an item.
    w.main->saveSelectedFileAs();
    // No preset was recorded, so the save dialog was not even shown; the message count stays at
    // the one from opening.
    QVERIFY(w.platform.SaveDialogPresets.isEmpty());
    QCOMPARE(w.platform.Messages.size(), 1);
}

void TestFileCommands::saveAs_data() {
    QTest::addColumn<QString>("target"); // below the test folder
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("written");
    QTest::newRow("new file") << "copy.nif" << false << true;
    QTest::newRow("replaces without asking") << "copy.nif" << true << true;
    QTest::newRow("folder missing") << "no/such/copy.nif" << false << false;
}

// Drives Save As through its menu action with a prepared answer for the dialog, then compares the
// file on disk or the error message.
void TestFileCommands::saveAs() {
    QFETCH(QString, target);
    QFETCH(bool, existing);
    QFETCH(bool, written);
    testbsa::Options options;
    options.archiveFlags = 0x7;
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(
        dir, "t.bsa", {{"m", {{"chair.nif", std::string(3000, 'c'), {}, {}, {}}}}}, options));
    ClickNode(*w.main, {"m"});
    SelectRows(*w.main, {0});
    const QString path = QString::fromStdString(dir / target.toStdString());
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    // The answer must be queued before the action is triggered, because the dialog is answered
    // during that call.
    w.platform.SaveAnswers.push_back(path);
    w.main->saveFileAsAction->trigger();
    // The dialog proposes the entry's own name, whatever target is then chosen. The list has one
    // element, so the dialog was shown once.
    QCOMPARE(w.platform.SaveDialogPresets, QStringList{"chair.nif"});
    if (written) {
        QVERIFY(w.platform.Messages.isEmpty());
        // Comparing the whole content also shows that nothing of an existing file is left in it.
        QCOMPARE(ReadAll(path), QByteArray(3000, 'c'));
    } else {
        // The part after the colon is the system's text for a missing folder: Save As doesn't
        // create the folders of the path.
        QCOMPARE(w.platform.Messages, QStringList{"Can't create file \"" + path + "\": No such file or directory"});
        QVERIFY(!QFile::exists(path));
    }
}

void TestFileCommands::saveAsCancelled() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("m", {"a.nif"})}));
    ClickNode(*w.main, {"m"});
    SelectRows(*w.main, {0});
    // An empty optional stands for a dialog closed without choosing a file.
    w.platform.SaveAnswers.push_back(std::nullopt);
    w.main->saveSelectedFileAs();
    SelectRows(*w.main, {});
    w.main->saveSelectedFileAs(); // no selection: no dialog
    // Two calls but one preset: the first showed the dialog and was cancelled, the second never
    // got that far.
    QCOMPARE(w.platform.SaveDialogPresets, QStringList{"a.nif"});
    QVERIFY(w.platform.Messages.isEmpty());
    QCOMPARE(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
             QStringList{"t.bsa"});
}

// The row numbers count in the sorted list a.txt, b.txt, c.txt, so rows 0 and 2 mean a.txt and
// c.txt. The job text names the file when there is one and its folder when there are several.
void TestFileCommands::extractSelectedFiles_data() {
    QTest::addColumn<QString>("folder"); // of the archive's three files
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("job");
    QTest::newRow("two") << "deep\\folder" << QList<int>{0, 2} << QStringList{"a.txt", "c.txt"}
                         << "Selected files of deep\\folder, 2 files";
    QTest::newRow("one") << "deep\\folder" << QList<int>{1} << QStringList{"b.txt"}
                         << "File: deep\\folder\\b.txt, 1 file";
    // Named by the archive, as the tree's root is.
    QTest::newRow("two at the root") << "" << QList<int>{0, 2} << QStringList{"a.txt", "c.txt"}
                                     << "Selected files of t.bsa, 2 files";
    QTest::newRow("one at the root") << "" << QList<int>{1} << QStringList{"b.txt"}
                                     << "File: b.txt, 1 file";
}

void TestFileCommands::extractSelectedFiles() {
    QFETCH(QString, folder);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, written);
    QFETCH(QString, job);
    TempDir dir;
    TWindow w;
    // The names are given out of order, so the expected files match only if the list sorts them.
    const testbsa::Folder files = MakeFolder(folder.toStdString(), {"c.txt", "a.txt", "b.txt"});
    w.main->openArchive(WriteArchive(dir, "t.bsa", {files}));
    // The root is the empty path. It needs its own case because splitting an empty string gives a
    // list with one empty element, not an empty list.
    ClickNode(*w.main, folder.isEmpty() ? QStringList() : folder.split(u'\\'));
    SelectRows(*w.main, std::vector<int>(rows.begin(), rows.end()));
    w.main->enableFileListMenu();
    QVERIFY(w.main->extractFilesAction->isEnabled());
    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkdir(out));
    // Runs while the dialog is up, inside the trigger call below, so it must be set first. A
    // QCOMPARE that fails here leaves only this lambda; the failure is recorded, but the button is
    // then not clicked.
    w.platform.OnModal = [&](QDialog* dialog) {
        QCOMPARE(dialog, static_cast<QDialog*>(w.extract));
        QCOMPARE(w.extract->filesToExtract().size(), std::size_t(rows.size()));
        QCOMPARE(w.extract->jobText(), job);
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
    };
    w.main->extractFilesAction->trigger();
    QCOMPARE(w.platform.ModalDialogs, 1);
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    // Straight into the output folder, without the folder's path.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), written);
    QCOMPARE(ReadAll(out + "/" + written[0]), "content of " + written[0].toUtf8());
    QCOMPARE(w.extract->counterLabel->text(), QString()); // the dialog closed
}

// Calls the method directly, because the menu action is disabled when nothing is selected. The
// method has to guard against an empty selection by itself.
void TestFileCommands::extractWithoutSelection() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    ClickNode(*w.main, {"a"});
    w.main->extractSelectedFiles();
    QCOMPARE(w.platform.Messages, QStringList{"No files selected"});
    QCOMPARE(w.platform.ModalDialogs, 0);
}

void TestFileCommands::treePopupEnabling() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    // Opening an archive selects no node, so both commands start disabled.
    w.main->enableFolderTreeMenu();
    QVERIFY(!w.main->extractFolderAction->isEnabled());
    QVERIFY(!w.main->extractWithSubfoldersAction->isEnabled());
    // The empty path is the root node, which is enough to enable both commands.
    SelectNode(*w.main, NodeAt(*w.main, {}));
    w.main->enableFolderTreeMenu();
    QVERIFY(w.main->extractFolderAction->isEnabled());
    QVERIFY(w.main->extractWithSubfoldersAction->isEnabled());
}

// Each folder gets one file, so the file count in the job text equals the number of collected
// folders.
void TestFileCommands::collectFolders_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("node");
    QTest::addColumn<bool>("withSubfolders");
    QTest::addColumn<QStringList>("collected"); // empty: "Selected folder is empty!"
    QTest::addColumn<QString>("job");           // what the dialog says it extracts
    // The folders under "a" are split by "b" in this order. Collecting by the tree brings them
    // together: a\x, a\y, b.
    const QStringList axbay{"a\\x", "b", "a\\y"};
    QTest::newRow("root, with subfolders, pre-order")
        << axbay << QStringList{} << true << QStringList{"a\\x", "a\\y", "b"}
        << "Folder: t.bsa (with subfolders), 3 files";
    QTest::newRow("root alone") << axbay << QStringList{} << false << QStringList{} << "";
    // No folder named "a" is in the archive; the node exists only because a\x and a\y need a
    // parent. Alone it has nothing to extract.
    QTest::newRow("segment only, alone")
        << axbay << QStringList{"a"} << false << QStringList{} << "";
    QTest::newRow("segment only, with subfolders")
        << axbay << QStringList{"a"} << true << QStringList{"a\\x", "a\\y"}
        << "Folder: a (with subfolders), 2 files";
    QTest::newRow("one folder") << axbay << QStringList{"a", "y"} << false
                                << QStringList{"a\\y"} << "Folder: a\\y, 1 file";
    QTest::newRow("a folder's own files only")
        << QStringList{"a", "a\\b"} << QStringList{"a"} << false << QStringList{"a"}
        << "Folder: a, 1 file";
    // The deepest folder is given first, yet the parent must come before its children, and "z"
    // must stay out.
    QTest::newRow("a folder and those below it")
        << QStringList{"a\\b\\c", "a", "a\\b", "z"} << QStringList{"a"} << true
        << QStringList{"a", "a\\b", "a\\b\\c"} << "Folder: a (with subfolders), 3 files";
}

void TestFileCommands::collectFolders() {
    QFETCH(QStringList, folders);
    QFETCH(QStringList, node);
    QFETCH(bool, withSubfolders);
    QFETCH(QStringList, collected);
    QFETCH(QString, job);
    std::vector<testbsa::Folder> content;
    for (const QString& name : folders) content.push_back(MakeFolder(name.toStdString(), {"f"}));
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", content));
    SelectNode(*w.main, NodeAt(*w.main, node));
    QStringList shown;
    QString shownJob;
    // Reads the dialog's list and job text while it is open. The handler presses nothing, so no
    // files are extracted.
    w.platform.OnModal = [&](QDialog*) {
        shown = FolderNames(w.extract->foldersToExtract());
        shownJob = w.extract->jobText();
    };
    (withSubfolders ? w.main->extractWithSubfoldersAction : w.main->extractFolderAction)->trigger();
    // Checked in the main window for every row, including those where no dialog opens and the list
    // must be empty.
    QCOMPARE(FolderNames(w.main->foldersToExtract), collected);
    if (collected.isEmpty()) {
        QCOMPARE(w.platform.Messages, QStringList{"Selected folder is empty!"});
        QCOMPARE(w.platform.ModalDialogs, 0);
    } else {
        QVERIFY(w.platform.Messages.isEmpty());
        QCOMPARE(w.platform.ModalDialogs, 1);
        QCOMPARE(shown, collected);
        QCOMPARE(shownJob, job);
    }
}

void TestFileCommands::noSelectedFolder_data() {
    QTest::addColumn<bool>("withSubfolders");
    QTest::newRow("extract folder") << false;
    QTest::newRow("with subfolders") << true;
}

// The command is called directly, since the tree's menu disables it while no node is selected.
void TestFileCommands::noSelectedFolder() {
    QFETCH(bool, withSubfolders);
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    w.main->foldersToExtract = w.main->archiveFolders; // left from an earlier command
    w.main->extractSelectedFolder(withSubfolders);
    QCOMPARE(w.platform.Messages, QStringList{"No selected folder"});
    // The refused command must also clear the old list, or folders from an earlier command could
    // be mistaken for the current choice.
    QVERIFY(w.main->foldersToExtract.empty());
    QCOMPARE(w.platform.ModalDialogs, 0);
}

void TestFileCommands::rightClickActsOnTheNodeUnderThePointer_data() {
    QTest::addColumn<bool>("withSubfolders");
    QTest::newRow("extract folder") << false;
    QTest::newRow("with subfolders") << true;
}

// Sends a real context menu event to the tree and runs the command from inside the menu, to prove
// that the node under the pointer, not the one selected before, is acted on.
void TestFileCommands::rightClickActsOnTheNodeUnderThePointer() {
    QFETCH(bool, withSubfolders);
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(
        dir, "t.bsa", {MakeFolder("a", {"x"}), MakeFolder("b", {"y", "z"}), MakeFolder("b\\c", {"w"})}));
    w.main->show();
    // The tree must be laid out on screen before visualRect can give a position that really hits
    // the node.
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    // Selects a different node first; otherwise a right click that ignored the pointer could go
    // unnoticed.
    ClickNode(*w.main, {"a"});
    const QPoint overB =
        w.main->folderTree->visualRect(w.main->folderTreeModel->IndexFromNode(NodeAt(*w.main, {"b"})))
            .center();
    QStringList rowsSeen;
    // Stands in for the user choosing an item: it notes the list's rows at the moment the menu
    // opens, then triggers the action.
    w.platform.OnPopupMenu = [&](QMenu*) {
        rowsSeen = DumpList(*w.main);
        (withSubfolders ? w.main->extractWithSubfoldersAction : w.main->extractFolderAction)->trigger();
    };
    QString job;
    w.platform.OnModal = [&](QDialog*) { job = w.extract->jobText(); };
    QContextMenuEvent menu(QContextMenuEvent::Mouse, overB,
                           w.main->folderTree->viewport()->mapToGlobal(overB));
    // Goes to the viewport because the position is in its coordinates. sendEvent returns only
    // after the event is handled, so menu, command and dialog are over when the checks start.
    QApplication::sendEvent(w.main->folderTree->viewport(), &menu);
    // "a" has one file and "b" has two, so two rows can't be left over from the earlier click.
    QCOMPARE(rowsSeen.size(), 2); // b's files were listed before the menu opened
    QCOMPARE(w.main->selectedNode(), NodeAt(*w.main, {"b"}));
    QCOMPARE(FolderNames(w.main->foldersToExtract),
             withSubfolders ? QStringList({"b", "b\\c"}) : QStringList{"b"});
    // The two files of b and the one of b\c make three with subfolders; b alone gives two.
    QCOMPARE(job, withSubfolders ? QStringLiteral("Folder: b (with subfolders), 3 files")
                                 : QStringLiteral("Folder: b, 2 files"));
}

// Creates the QApplication the widgets need and runs the tests. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFileCommands)
#include "FileCommandsTest.moc"
