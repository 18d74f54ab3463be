// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the archive in the window: files dropped on a folder of the tree
// are added or replace, Delete and Rename change entries and folders, each
// change is marked in the list and the title until saved, Undo takes them
// back one by one; Save writes the archive as a job and loads it again,
// Stop leaves it as it was; closing or opening another archive asks
// whether to save, and Cancel keeps everything.
#include <filesystem>
#include <fstream>
#include <map>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "ArchiveEdit.h"
#include "FileText.h"
#include "Packer.h"
#include "SaveArchiveDialog.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// The parent folders are made first, because an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so the file is complete on disk when Put
// returns. Binary mode keeps the bytes as given, and a file already there is replaced.
void Put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Gives the same n bytes for the same seed, so a test can build the expected content again instead
// of keeping it. Each round adds 18 characters, the phrase and the seed.
std::string Words(std::size_t n, char seed) {
    std::string s;
    while (s.size() < n) s += std::string("iron steel glass ") + seed;
    // The loop stops at or past n, so the surplus is cut here: n = 20 gives 36 characters after
    // two rounds, of which 20 are kept.
    s.resize(n);
    return s;
}

// An archive packed from a folder written here: meshes\a.nif, meshes\b.nif,
// meshes\sub\c.nif and scripts\x.pex; loose files to add beside it.
struct TArchiveFixture {
    // Declared before archive, whose initializer already uses it: members are initialized in the
    // order they are declared.
    TempDir dir;
    std::string archive = dir / "a.bsa";
    // A big other than 0 is the size in bytes of meshes\b.nif. With 0 that file gets 4000 bytes,
    // the size the save test expects to find again.
    explicit TArchiveFixture(std::size_t big = 0) {
        Put(dir / "src/meshes/a.nif", Words(5000, 'a'));
        Put(dir / "src/meshes/b.nif", Words(big ? big : 4000, 'b'));
        Put(dir / "src/meshes/sub/c.nif", Words(3000, 'c'));
        Put(dir / "src/scripts/x.pex", Words(300, 'x'));
        // The loose files lie beside src, not in it, so the scan of src does not pack them.
        // loose/a.nif shares its name with a packed file and can replace it; new.nif has no
        // counterpart there.
        Put(dir / "loose/a.nif", "a new a");
        Put(dir / "loose/new.nif", "a new file");
        Put(dir / "loose/dir/inner/d.nif", "a folder's file");
        TPackRequest r;
        r.source = dir / "src";
        r.output = archive;
        r.version = 105;
        TPackSource source;
        TPackPlan plan;
        TPackReport report;
        std::string error;
        // Each step works on what the one before it filled in, and the first that fails ends the
        // chain with its reason in error. qFatal then ends the whole program, as no test here can
        // do without the archive.
        if (!ScanPackSource(r.source, source, error) || !PlanPack(r, source, plan, error) ||
            !WritePack(source, plan, 1, nullptr, report, error))
            qFatal("%s", error.c_str());
    }
    QString Loose(const std::string& rel) const { return QString::fromStdString(dir / ("loose/" + rel)); }
    QString Archive() const { return QString::fromStdString(archive); }
};

// Reads the archive from disk with a TBSA of its own, so the result does not depend on what the
// window holds. The keys are paths such as meshes\a.nif. An archive that does not load gives an
// empty map, which then fails a comparison with the expected files.
std::map<std::string, std::string> Contents(const std::string& path) {
    TBSA bsa;
    if (!bsa.Load(path).empty()) return {};
    std::map<std::string, std::string> out;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& file : folder->Files) out[file.ArchivePath()] = Text(file.Extract().Data);
    return out;
}

// Answers the rename dialog with Name.
void AnswerRename(TWindow& w, const QString& name) {
    // The name is captured by value, since the handler runs after this function has returned. The
    // handler stays in place until another is set, so call this before the action that opens the
    // dialog.
    w.platform.OnModal = [name](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        // A failed check leaves just this handler, with the dialog not accepted. That is also what
        // happens when a dialog without a nameEdit comes up.
        QVERIFY(edit);
        edit->setText(name);
        dialog->accept();
    };
}

// Lets the save dialog run to its end.
void LetSaveRun(TWindow& w) {
    // Takes the place of any rename answer set before, so it has to be called after the last
    // rename and before the save. Waiting in QTRY_VERIFY keeps events running, which lets the
    // dialog work and hide itself; after 60 seconds the test fails.
    w.platform.OnModal = [](QDialog* dialog) {
        QVERIFY(qobject_cast<TSaveArchiveDialog*>(dialog));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 60000);
    };
}

int RowOf(const MainWindow& window, const QString& caption) {
    const QStringList rows = DumpList(window);
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].section(u'|', 0, 0) == caption) return r;
    return -1;
}

// Keeps the order of the rows, so a comparison with a list of names checks how the window orders
// the files as well.
QStringList Names(const MainWindow& window) {
    QStringList names;
    for (const QString& row : DumpList(window)) names << row.section(u'|', 0, 0);
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The tests build their own archive and window, so they share no state.
class TestEditWindow : public QObject {
    Q_OBJECT
  private slots:
    void pendingChangesAreMarkedAndUndone();
    void dropOnAFolderOfTheTreeAdds();
    void saveWritesAndLoadsAgain();
    void stopLeavesTheArchiveAsItWas();
    void closingAsks_data();
    void closingAsks();
    void aChangeThatCannotBeMadeIsTold();
    void closingTheWindowAsks();
};

// Makes five changes of different kinds, checking list, tree and title on the way, then undoes
// them one at a time until the window looks as it did after opening.
void TestEditWindow::pendingChangesAreMarkedAndUndone() {
    TArchiveFixture f;
    TWindow w;
    w.main->openArchive(f.Archive());
    QVERIFY(w.main->currentArchive);
    const QString title = w.main->windowTitle();
    QVERIFY(!w.main->saveAction->isEnabled());
    QVERIFY(!w.main->undoAction->isEnabled());
    ClickNode(*w.main, {"meshes"});
    QCOMPARE(Names(*w.main), QStringList({"a.nif", "b.nif"}));

    // Added and replaced: a file at a new path and one at an existing path.
    w.main->addDroppedPaths({f.Loose("a.nif"), f.Loose("new.nif")}, NodeAt(*w.main, {"meshes"}));
    QCOMPARE(Names(*w.main), QStringList({"a.nif  (replaced)", "b.nif", "new.nif  (added)"}));
    QVERIFY(w.main->windowTitle().startsWith(u'*'));
    QVERIFY(w.main->windowTitle().contains(QStringLiteral("a.bsa")));
    QVERIFY(w.main->saveAction->isEnabled());
    const QModelIndex replaced = w.main->fileList->model()->index(RowOf(*w.main, "a.nif  (replaced)"), 0);
    QVERIFY(replaced.data(Qt::FontRole).value<QFont>().italic());
    // An unchanged file has no font of its own at all, rather than one that is not italic.
    QVERIFY(!w.main->fileList->model()->index(RowOf(*w.main, "b.nif"), 0).data(Qt::FontRole).isValid());

    // Renamed: the list's one selected file.
    SelectRows(*w.main, {RowOf(*w.main, "b.nif")});
    AnswerRename(w, QStringLiteral("b2.nif"));
    w.main->renameAction->trigger();
    QCOMPARE(Names(*w.main), QStringList({"a.nif  (replaced)", "b2.nif  (renamed)", "new.nif  (added)"}));

    // A folder renamed: the tree's selected folder, nothing selected in the list.
    ClickNode(*w.main, {"meshes", "sub"});
    // With a file selected, Rename would go to that file. Clearing the list's selection makes it
    // apply to the folder selected in the tree.
    SelectRows(*w.main, {});
    AnswerRename(w, QStringLiteral("moved"));
    w.main->renameAction->trigger();
    QCOMPARE(DumpTree(*w.main), QStringLiteral("a.bsa[meshes*[moved],scripts*]"));
    QCOMPARE(Names(*w.main), QStringList({"c.nif  (renamed)"}));

    // Deleted: the list's selected file.
    ClickNode(*w.main, {"scripts"});
    SelectRows(*w.main, {0});
    w.main->deleteAction->trigger();
    // x.pex was the one file in scripts, so deleting it takes the folder out of the tree too.
    QCOMPARE(DumpTree(*w.main), QStringLiteral("a.bsa[meshes*[moved]]"));
    // The drop of two files counts as two changes, one per file. With the renamed file, the
    // renamed folder and the deleted file that makes 2 + 1 + 1 + 1 = 5, and so five steps of Undo.
    QCOMPARE(w.main->archiveEdit()->Changes(), 5u);

    // Undo, change by change, back to the archive as it is.
    const QStringList trees = {"a.bsa[meshes*[moved],scripts*]", "a.bsa[meshes*[sub*],scripts*]",
                               "a.bsa[meshes*[sub*],scripts*]", "a.bsa[meshes*[sub*],scripts*]",
                               "a.bsa[meshes*[sub*],scripts*]"};
    // The newest change goes first: step one brings scripts back, step two turns moved into sub
    // again. The other three steps concern files in meshes, which the tree does not show, so its
    // text stays the same.
    for (const QString& tree : trees) {
        w.main->undoAction->trigger();
        QCOMPARE(DumpTree(*w.main), tree);
    }
    ClickNode(*w.main, {"meshes"});
    QCOMPARE(Names(*w.main), QStringList({"a.nif", "b.nif"}));
    QCOMPARE(w.main->windowTitle(), title);
    QVERIFY(!w.main->hasPendingChanges());
    QVERIFY(!w.main->undoAction->isEnabled());
    // Nothing was written meanwhile.
    QCOMPARE(w.platform.SaveQuestions, QStringList());
    QVERIFY(w.platform.Messages.isEmpty());
}

void TestEditWindow::dropOnAFolderOfTheTreeAdds() {
    TArchiveFixture f;
    TWindow w;
    // The window has to be shown, so that the tree is laid out and the folder has a rectangle to
    // drop on.
    w.main->show();
    w.main->openArchive(f.Archive());
    QVERIFY(w.main->currentArchive);
    ClickNode(*w.main, {"scripts"}); // selected: the drop goes where it falls, not here
    const QModelIndex meshes = w.main->folderTreeModel->IndexFromNode(NodeAt(*w.main, {"meshes"}));
    const QRect rect = w.main->folderTree->visualRect(meshes);
    QVERIFY(rect.isValid());
    // visualRect counts from the corner of the tree's viewport, while the events go to the main
    // window. The point has to be mapped, or the drop would land on another place.
    const QPoint at = w.main->folderTree->viewport()->mapTo(w.main.get(), rect.center());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(f.Loose("new.nif")), QUrl::fromLocalFile(f.Loose("dir"))});
    // The drag is played by hand with two events, enter and then drop, as a real drag would
    // deliver them. Both point to the same data, which lives on the stack until the test ends.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.main.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.main.get(), &drop);
    QVERIFY(drop.isAccepted());
    // Waits instead of checking at once, so the files may also be added after the drop event
    // itself has returned.
    QTRY_VERIFY(w.main->hasPendingChanges());
    // The dropped folder keeps its own structure: loose/dir/inner/d.nif becomes
    // meshes\dir\inner\d.nif, though dir holds no file directly.
    QCOMPARE(DumpTree(*w.main), QStringLiteral("a.bsa[meshes*[dir[inner],sub*],scripts*]"));
    ClickNode(*w.main, {"meshes", "dir", "inner"});
    QCOMPARE(Names(*w.main), QStringList({"d.nif  (added)"}));
    ClickNode(*w.main, {"meshes"});
    QCOMPARE(Names(*w.main), QStringList({"a.nif", "b.nif", "new.nif  (added)"}));
    // A dropped archive still opens as before, it is not added.
    QVERIFY(!w.main->busy());
}

void TestEditWindow::saveWritesAndLoadsAgain() {
    TArchiveFixture f;
    TWindow w;
    w.main->openArchive(f.Archive());
    QVERIFY(w.main->currentArchive);
    w.main->addDroppedPaths({f.Loose("a.nif"), f.Loose("new.nif")}, NodeAt(*w.main, {"meshes"}));
    ClickNode(*w.main, {"scripts"});
    SelectRows(*w.main, {0});
    w.main->deleteAction->trigger();
    ClickNode(*w.main, {"meshes"});
    SelectRows(*w.main, {RowOf(*w.main, "b.nif")});
    AnswerRename(w, QStringLiteral("weapons\\b2.nif")); // a path from the root
    w.main->renameAction->trigger();

    // The rename above has left its answer in OnModal, so the handler is changed before the save
    // dialog opens.
    LetSaveRun(w);
    QVERIFY(w.main->saveArchive());
    QCOMPARE(w.platform.Messages, QStringList());
    QVERIFY(!w.main->hasPendingChanges());
    QVERIFY(!w.main->windowTitle().startsWith(u'*'));
    // Loaded again: the tree is the archive's own.
    QCOMPARE(DumpTree(*w.main), QStringLiteral("a.bsa[meshes*[sub*],weapons*]"));
    const std::map<std::string, std::string> want = {
        {"meshes\\a.nif", "a new a"},
        {"meshes\\new.nif", "a new file"},
        {"meshes\\sub\\c.nif", Words(3000, 'c')},
        {"weapons\\b2.nif", Words(4000, 'b')},
    };
    // Comparing whole maps finds a missing, a changed and an extra file alike. The deleted
    // scripts\x.pex must be gone, and b.nif must be found only under its new path with its 4000
    // bytes unchanged.
    QVERIFY(Contents(f.archive) == want);
    // The save keeps the version the fixture packed the archive with.
    QCOMPARE(static_cast<int>(w.main->currentArchive->getHeader().version), 105);

    // Save As: a new archive, which the window shows from then on.
    ClickNode(*w.main, {"weapons"});
    SelectRows(*w.main, {0});
    w.main->deleteAction->trigger();
    const QString other = QString::fromStdString(f.dir / "b.bsa");
    // The answer to the file name question is queued beforehand, because saveArchiveAs asks for it
    // during the call.
    w.platform.SaveAnswers.push_back(other);
    LetSaveRun(w);
    QVERIFY(w.main->saveArchiveAs());
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), other);
    // The last deletion went into the new archive alone: the first still holds its four files, the
    // second has three, without weapons\b2.nif.
    QCOMPARE(Contents(f.archive).size(), 4u);
    QCOMPARE(Contents(other.toStdString()).size(), 3u);
}

void TestEditWindow::stopLeavesTheArchiveAsItWas() {
    // 40 << 20 is 41,943,040 bytes for b.nif, so that the save is still under way when Stop is
    // clicked.
    TArchiveFixture f(40 << 20);
    const QByteArray before = ReadAll(f.Archive());
    TWindow w;
    w.main->openArchive(f.Archive());
    w.main->addDroppedPaths({f.Loose("a.nif")}, NodeAt(*w.main, {"meshes"}));
    w.platform.TickStep = 100; // every progress report is shown
    bool stopped = false;
    w.platform.OnProcessMessages = [&] {
        TSaveArchiveDialog* dialog = w.main->saveArchiveDialog();
        // The handler can be called when no save is running, and again after the click. It waits
        // for a running save and clicks once; the flag also proves below that Stop was really
        // pressed.
        if (!dialog->running() || stopped) return;
        stopped = true;
        dialog->stopButton->click();
    };
    LetSaveRun(w);
    QVERIFY(!w.main->saveArchive());
    QVERIFY(stopped);
    QCOMPARE(w.platform.Messages, QStringList{"Saving stopped; the archive was left as it was"});
    QVERIFY(ReadAll(f.Archive()) == before);
    QVERIFY(w.main->hasPendingChanges());
    // Lists the files directly in the temporary folder; src and loose are folders and do not
    // appear. A half-written archive left behind by the stopped save would show up here.
    QCOMPARE(QDir(QString::fromStdString(f.dir.path())).entryList(QDir::Files), QStringList{"a.bsa"});
}

void TestEditWindow::closingAsks_data() {
    QTest::addColumn<int>("answer"); // TSaveAnswer
    QTest::addColumn<bool>("how");   // false: File > Close; true: opening another archive
    QTest::newRow("Cancel on Close") << int(TSaveAnswer::Cancel) << false;
    QTest::newRow("Discard on Close") << int(TSaveAnswer::Discard) << false;
    QTest::newRow("Save on Close") << int(TSaveAnswer::Save) << false;
    QTest::newRow("Cancel on Open") << int(TSaveAnswer::Cancel) << true;
    QTest::newRow("Discard on Open") << int(TSaveAnswer::Discard) << true;
}

void TestEditWindow::closingAsks() {
    QFETCH(int, answer);
    QFETCH(bool, how);
    TArchiveFixture f;
    const QByteArray before = ReadAll(f.Archive());
    const QString other = WriteArchive(f.dir, "other.bsa", {MakeFolder("x", {"y"})});
    TWindow w;
    w.main->openArchive(f.Archive());
    w.main->addDroppedPaths({f.Loose("new.nif")}, NodeAt(*w.main, {"meshes"}));
    // Queued before the archive is closed, since the question is asked and answered within the
    // openArchive or trigger call below.
    w.platform.SaveChangesAnswers.push_back(static_cast<TSaveAnswer>(answer));
    LetSaveRun(w);
    if (how)
        w.main->openArchive(other);
    else
        w.main->closeArchiveAction->trigger();
    QCOMPARE(w.platform.SaveQuestions,
             QStringList{"Save the changes to \"a.bsa\" before it is closed?"});
    switch (static_cast<TSaveAnswer>(answer)) {
    case TSaveAnswer::Cancel:
        QVERIFY(w.main->hasPendingChanges());
        QCOMPARE(Q(w.main->currentArchive->getFileName(false)), QStringLiteral("a.bsa"));
        QVERIFY(ReadAll(f.Archive()) == before);
        break;
    case TSaveAnswer::Discard:
        QVERIFY(!w.main->hasPendingChanges());
        QVERIFY(ReadAll(f.Archive()) == before);
        if (how) QCOMPARE(Q(w.main->currentArchive->getFileName(false)), QStringLiteral("other.bsa"));
        else QVERIFY(!w.main->currentArchive);
        break;
    // The rows use Save with Close but not with Open, so no archive is open afterwards. The file
    // on disk must hold the added entry.
    case TSaveAnswer::Save:
        QVERIFY(!w.main->currentArchive);
        QCOMPARE(Contents(f.archive).count("meshes\\new.nif"), 1u);
        break;
    }
    // Once nothing is pending, nothing more is asked.
    w.main->closeArchiveAction->trigger();
    // After Cancel the change is still pending, so this second Close asks again and the count is
    // 2. After Discard or Save it stays at 1.
    QCOMPARE(w.platform.SaveQuestions.size(), answer == int(TSaveAnswer::Cancel) ? 2 : 1);
}

void TestEditWindow::aChangeThatCannotBeMadeIsTold() {
    TArchiveFixture f;
    // AUX is a reserved device name on Windows, even with an extension after it, so the window
    // must refuse to add this file.
    Put(f.dir / "loose/aux.nif", "a device name");
    TWindow w;
    w.main->openArchive(f.Archive());
    w.main->addDroppedPaths({f.Loose("aux.nif")}, NodeAt(*w.main, {"meshes"}));
    QCOMPARE(w.platform.Messages.size(), 1);
    QVERIFY2(w.platform.Messages.front().contains(QStringLiteral("name of a device")),
             qPrintable(w.platform.Messages.front()));
    // A refused change leaves no trace: nothing is pending, so there is nothing to save or undo.
    QVERIFY(!w.main->hasPendingChanges());
    // A rename onto a file there.
    ClickNode(*w.main, {"meshes"});
    SelectRows(*w.main, {RowOf(*w.main, "a.nif")});
    AnswerRename(w, QStringLiteral("b.nif"));
    w.main->renameAction->trigger();
    QCOMPARE(w.platform.Messages.size(), 2);
    QVERIFY2(w.platform.Messages.back().contains(QStringLiteral("the archive holds")),
             qPrintable(w.platform.Messages.back()));
    QVERIFY(!w.main->hasPendingChanges());
    QVERIFY(!w.main->windowTitle().startsWith(u'*'));
}

void TestEditWindow::closingTheWindowAsks() {
    TArchiveFixture f;
    const QByteArray before = ReadAll(f.Archive());
    TWindow w;
    w.main->show();
    w.main->openArchive(f.Archive());
    w.main->addDroppedPaths({f.Loose("new.nif")}, NodeAt(*w.main, {"meshes"}));
    // Cancel: the window stays, with its changes.
    w.platform.SaveChangesAnswers = {TSaveAnswer::Cancel};
    // close() returns false when the window turns the close event down, which is what Cancel must
    // lead to.
    QVERIFY(!w.main->close());
    QVERIFY(w.main->isVisible());
    QVERIFY(w.main->hasPendingChanges());
    // Discard: it closes, and the archive is as it was.
    w.platform.SaveChangesAnswers = {TSaveAnswer::Discard};
    QVERIFY(w.main->close());
    // Each attempt to close asks once, so the cancelled and the discarded one make two questions.
    QCOMPARE(w.platform.SaveQuestions.size(), 2);
    QVERIFY(ReadAll(f.Archive()) == before);
}

// Supplies main, which creates the application object and runs the tests. The .moc file has to be
// included after it because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestEditWindow)
#include "EditWindowTest.moc"
