// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging files and folders out of the window: what a drag offers (file:
// URLs of copies extracted for it), the extraction dialog's progress for
// large drags, failures, clean-up when the program ends, and the mouse.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Ba2Writer.h"
#include "DragOut.h"
#include "NumberText.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// Every file below Folder as "relative/path=content", sorted.
QStringList Contents(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(folder).relativeFilePath(path) + u'=' + QString::fromUtf8(ReadAll(path));
    }
    out.sort();
    return out;
}

// A window whose program's temporary folder lies in a folder of the test's
// own, so that what the drags leave there can be seen.
struct TDragging {
    TempDir dir;
    QString temp;
    TWindow w;

    TDragging() {
        temp = QString::fromStdString(dir / "temp");
        QDir().mkdir(temp);
        qputenv("TEMP", temp.toUtf8());
        // The extraction dialog runs as soon as it is shown; the test lets
        // the events through until it closes itself.
        w.platform.OnModal = [](QDialog* dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        };
    }
    ~TDragging() { qunsetenv("TEMP"); }

    void open(const QString& path) {
        w.main->openArchive(path);
        QVERIFY(w.main->currentArchive);
    }
    // The URLs of the one drag there was.
    QList<QUrl> dragged() const {
        return w.platform.DraggedUrls.size() == 1 ? w.platform.DraggedUrls.front() : QList<QUrl>();
    }
    // Every folder that drags made in the temporary folder, as found on disk.
    QStringList dragFoldersOnDisk() const {
        QStringList found;
        QDirIterator it(temp, {QStringLiteral("drag-*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
};

testbsa::Folder Numbered(const std::string& name, int count) {
    testbsa::Folder folder{name, {}};
    for (int i = 0; i < count; ++i)
        folder.files.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i), {}, {}, {}});
    return folder;
}

// Content that compresses, so that compressed entries really are.
std::string Compressible(const std::string& word) {
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += word + ' ';
    return content;
}

} // namespace

class TestDragOut : public QObject {
    Q_OBJECT

  private slots:
    void selectedFiles_data();
    void selectedFiles();
    void searchResultsOfOneName();
    void folderOfTheTree_data();
    void folderOfTheTree();
    void largeDragsShowProgress_data();
    void largeDragsShowProgress();
    void stoppedMeansNoDrag_data();
    void stoppedMeansNoDrag();
    void damagedEntryMeansNoDrag_data();
    void damagedEntryMeansNoDrag();
    void whatARemovalLeftIsTold();
    void openedFilesLeaveNothingAtTheEnd_data();
    void openedFilesLeaveNothingAtTheEnd();
    void nothingWhileBusy();
    void droppedBackOnTheWindowOpensNothing();
    void mouseStartsTheDrag();
    void mouseDragOfATreeNode();
    void lettingGoDuringTheProgressMeansNoDrag_data();
    void lettingGoDuringTheProgressMeansNoDrag();
    void copiesLastUntilTheWindowGoes();
    void copiesGoWhenTheApplicationQuits();
};

void TestDragOut::selectedFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("BSA 104, zlib") << "bsa104";
    QTest::newRow("BSA 105, LZ4") << "bsa105";
    QTest::newRow("BSA, stored") << "stored";
    QTest::newRow("BA2 general, zlib") << "ba2";
}

void TestDragOut::selectedFiles() {
    QFETCH(QString, kind);
    TDragging d;
    const std::string one = Compressible("one"), two = Compressible("two");
    QString path;
    if (kind == "ba2") {
        path = QString::fromStdString(d.dir / "t.ba2");
        testba2::WriteArchive(path.toStdString(),
                              {{"a\\one.txt", {one}}, {"a\\two.txt", {two}}, {"a\\x.txt", {"x"}}});
    } else {
        testbsa::Options options;
        options.version = kind == "bsa105" ? 105 : 104;
        options.archiveFlags = kind == "stored" ? 0x3 : 0x7;
        path = WriteArchive(d.dir, "t.bsa",
                            {{"a",
                              {{"one.txt", one, {}, {}, {}},
                               {"two.txt", two, {}, {}, {}},
                               {"x.txt", "x", {}, {}, {}}}}},
                            options);
    }
    d.open(path);
    ClickNode(*d.w.main, {"a"});
    SelectRows(*d.w.main, {0, 1}); // one.txt, two.txt
    d.w.main->dragSelectedFiles();

    QCOMPARE(d.w.platform.DraggedFormats, QList<QStringList>{{"text/uri-list"}});
    const QList<QUrl> urls = d.dragged();
    QCOMPARE(urls.size(), 2);
    QStringList names;
    for (const QUrl& url : urls) {
        QVERIFY(url.isLocalFile());
        names << url.fileName();
    }
    QCOMPARE(names, (QStringList{"one.txt", "two.txt"}));
    // The copies are still there once the drag has returned: a file
    // manager may be copying them yet.
    QCOMPARE(ReadAll(urls[0].toLocalFile()), QByteArray::fromStdString(one));
    QCOMPARE(ReadAll(urls[1].toLocalFile()), QByteArray::fromStdString(two));
    // In the drag's own folder below the program's temporary folder, with
    // nothing else, and no dialog on the way.
    QCOMPARE(d.dragFoldersOnDisk().size(), 1);
    QVERIFY(urls[0].toLocalFile().startsWith(d.dragFoldersOnDisk().front() + u'/'));
    QCOMPARE(Contents(d.dragFoldersOnDisk().front()).size(), 2);
    QCOMPARE(d.w.platform.ModalDialogs, 0);
    QVERIFY(d.w.platform.Messages.isEmpty());
    QVERIFY(!d.w.main->busy());

    // Each drag gets a folder of its own.
    SelectRows(*d.w.main, {2});
    d.w.main->dragSelectedFiles();
    QCOMPARE(d.w.platform.DraggedUrls.size(), 2);
    QCOMPARE(d.dragFoldersOnDisk().size(), 2);
    QCOMPARE(ReadAll(d.w.platform.DraggedUrls[1].front().toLocalFile()), QByteArray("x"));
    QVERIFY(QFileInfo::exists(urls[0].toLocalFile()));
}

void TestDragOut::searchResultsOfOneName() {
    // Files of one name from two folders are both offered, each as itself.
    TDragging d;
    d.w.main->setSearchDelay(0);
    d.open(
        WriteArchive(d.dir, "t.bsa",
                     {{"one", {{"same.txt", "first", {}, {}, {}}}},
                      {"two", {{"same.txt", "second", {}, {}, {}}, {"other", "o", {}, {}, {}}}}}));
    d.w.main->showFindBar();
    d.w.main->findEdit->setText(QStringLiteral("same"));
    QTRY_VERIFY(d.w.main->statusText().startsWith(QStringLiteral("Found 2 files")));
    d.w.main->selectAllFiles();
    d.w.main->dragSelectedFiles();
    const QList<QUrl> urls = d.dragged();
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls[0].fileName(), QStringLiteral("same.txt"));
    QCOMPARE(urls[1].fileName(), QStringLiteral("same.txt"));
    QCOMPARE(ReadAll(urls[0].toLocalFile()), QByteArray("first"));
    QCOMPARE(ReadAll(urls[1].toLocalFile()), QByteArray("second"));
    QVERIFY(d.w.main->showingSearchResults());
}

void TestDragOut::folderOfTheTree_data() {
    QTest::addColumn<QStringList>("node");
    QTest::addColumn<QString>("offered"); // the folder's name
    QTest::addColumn<QStringList>("contents");
    QTest::newRow("a folder with subfolders")
        << QStringList{"meshes", "armor"} << "armor"
        << QStringList{"a.nif=content of a.nif", "iron/b.nif=content of b.nif",
                       "steel/x/c.nif=content of c.nif"};
    QTest::newRow("a folder that is only a path")
        << QStringList{"meshes"} << "meshes"
        << QStringList{"armor/a.nif=content of a.nif", "armor/iron/b.nif=content of b.nif",
                       "armor/steel/x/c.nif=content of c.nif"};
    QTest::newRow("the archive's root, named as the archive")
        << QStringList{} << "t"
        << QStringList{
               "meshes/armor/a.nif=content of a.nif", "meshes/armor/iron/b.nif=content of b.nif",
               "meshes/armor/steel/x/c.nif=content of c.nif", "textures/d.dds=content of d.dds"};
}

void TestDragOut::folderOfTheTree() {
    QFETCH(QStringList, node);
    QFETCH(QString, offered);
    QFETCH(QStringList, contents);
    TDragging d;
    testbsa::Options options;
    options.archiveFlags = 0x7;
    d.open(WriteArchive(
        d.dir, "t.bsa",
        {MakeFolder("meshes\\armor", {"a.nif"}), MakeFolder("meshes\\armor\\iron", {"b.nif"}),
         MakeFolder("meshes\\armor\\steel\\x", {"c.nif"}), MakeFolder("textures", {"d.dds"})},
        options));
    SelectNode(*d.w.main, NodeAt(*d.w.main, node));
    d.w.main->dragSelectedFolder();
    // One URL: the folder itself, holding all below it.
    const QList<QUrl> urls = d.dragged();
    QCOMPARE(urls.size(), 1);
    QVERIFY(urls[0].isLocalFile());
    QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), offered);
    QVERIFY(QFileInfo(urls[0].toLocalFile()).isDir());
    QCOMPARE(Contents(urls[0].toLocalFile()), contents);
    QCOMPARE(d.w.platform.ModalDialogs, 0);
    QVERIFY(d.w.platform.Messages.isEmpty());
}

void TestDragOut::largeDragsShowProgress_data() {
    QTest::addColumn<bool>("fromTree");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("bigFileBytes"); // one more file of this size, or 0
    QTest::addColumn<bool>("dialog");
    const int limit = static_cast<int>(kDragFilesWithoutProgress);
    const int bytes = static_cast<int>(kDragBytesWithoutProgress);
    for (bool tree : {false, true}) {
        const QString from = tree ? QStringLiteral("tree: ") : QStringLiteral("list: ");
        QTest::newRow(qPrintable(from + "at the file limit")) << tree << limit << 0 << false;
        QTest::newRow(qPrintable(from + "over the file limit")) << tree << limit + 1 << 0 << true;
        QTest::newRow(qPrintable(from + "at the size limit")) << tree << 0 << bytes << false;
        QTest::newRow(qPrintable(from + "over the size limit")) << tree << 0 << bytes + 1 << true;
    }
}

void TestDragOut::largeDragsShowProgress() {
    QFETCH(bool, fromTree);
    QFETCH(int, files);
    QFETCH(int, bigFileBytes);
    QFETCH(bool, dialog);
    TDragging d;
    testbsa::Folder folder = Numbered("many", files);
    if (bigFileBytes > 0)
        folder.files.push_back(
            {"big.bin", std::string(static_cast<std::size_t>(bigFileBytes), 'b'), true, {}, {}});
    d.open(WriteArchive(d.dir, "t.bsa", {folder}));
    ClickNode(*d.w.main, {"many"});
    // What the dialog shows while it runs, and that it is the one that
    // extracts.
    QString job;
    int bar = -1;
    d.w.platform.OnModal = [&](QDialog* shown) {
        QCOMPARE(shown, static_cast<QDialog*>(d.w.extract));
        job = d.w.extract->jobText();
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), 20000);
        bar = d.w.extract->progressBar->maximum();
    };
    if (fromTree) {
        d.w.main->dragSelectedFolder();
    } else {
        d.w.main->selectAllFiles();
        d.w.main->dragSelectedFiles();
    }
    const int total = files + (bigFileBytes > 0 ? 1 : 0);
    QCOMPARE(d.w.platform.ModalDialogs, dialog ? 1 : 0);
    if (dialog) {
        QCOMPARE(job, (fromTree ? QStringLiteral("Drag: Folder: many (with subfolders), ")
                                : QStringLiteral("Drag: ") +
                                      (total == 1 ? QStringLiteral("File: many\\big.bin, ")
                                                  : QStringLiteral("Selected files of many, "))) +
                          FormatCount(total, "file", "files"));
        QCOMPARE(bar, total);
    }
    // No closing box: the drag goes on at once.
    QVERIFY(d.w.platform.Messages.isEmpty());
    const QList<QUrl> urls = d.dragged();
    QCOMPARE(urls.size(), fromTree ? 1 : total);
    const QStringList copies =
        fromTree ? Contents(urls[0].toLocalFile()) : Contents(d.dragFoldersOnDisk().front());
    QCOMPARE(copies.size(), total);
    if (files > 0)
        QVERIFY(copies.contains(QStringLiteral("f0.txt=0")) ||
                copies.contains(QStringLiteral("1/f0.txt=0")));
    if (bigFileBytes > 0)
        QCOMPARE(QFileInfo(urls.back().toLocalFile() +
                           (fromTree ? QStringLiteral("/big.bin") : QString()))
                     .size(),
                 bigFileBytes);
    // The dialog is ready for the user's own runs again.
    QVERIFY(!d.w.extract->outputFolderEdit->isReadOnly());
    QVERIFY(d.w.extract->browseButton->isEnabled());
    QVERIFY(d.w.extract->outputFolderEdit->text().isEmpty());
    QVERIFY(!d.w.main->busy());
}

void TestDragOut::stoppedMeansNoDrag_data() {
    QTest::addColumn<bool>("byClosing"); // the dialog closed instead of Stop
    QTest::newRow("Stop") << false;
    QTest::newRow("the dialog closed") << true;
}

void TestDragOut::stoppedMeansNoDrag() {
    QFETCH(bool, byClosing);
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {Numbered("many", 200)}));
    ClickNode(*d.w.main, {"many"});
    // Every file's report shows the progress; the user gives up at the first.
    d.w.platform.TickStep = 100;
    int shownWhenStopped = -1;
    d.w.platform.OnProcessMessages = [&] {
        if (d.w.extract->running() && shownWhenStopped < 0) {
            shownWhenStopped = d.w.extract->extractedCount;
            if (byClosing)
                d.w.extract->reject();
            else
                d.w.extract->stopButton->click();
        }
    };
    d.w.main->dragSelectedFolder();
    QCOMPARE(d.w.platform.ModalDialogs, 1);
    QVERIFY(shownWhenStopped > 0);
    QVERIFY(d.w.extract->extractedCount < 200);
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
    QVERIFY(d.w.platform.Messages.isEmpty());
    // What was written for it is gone at once: nothing can be reading it.
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    QVERIFY(d.w.main->dragFolders().empty());
    QVERIFY(!d.w.main->busy());
}

void TestDragOut::damagedEntryMeansNoDrag_data() {
    QTest::addColumn<bool>("fromTree");
    QTest::addColumn<int>("otherFiles");
    QTest::addColumn<QString>("message"); // its beginning
    QTest::newRow("list, extracted directly") << false << 3 << "a\\bad.txt: ";
    QTest::newRow("tree, extracted directly") << true << 3 << "a\\bad.txt: ";
    QTest::newRow("list, with the dialog")
        << false << 60 << "Complete with errors: 1 of 61 files were not extracted\na\\bad.txt: ";
    QTest::newRow("tree, with the dialog")
        << true << 60 << "Complete with errors: 1 of 61 files were not extracted\na\\bad.txt: ";
}

void TestDragOut::damagedEntryMeansNoDrag() {
    QFETCH(bool, fromTree);
    QFETCH(int, otherFiles);
    QFETCH(QString, message);
    TDragging d;
    testbsa::Folder folder = Numbered("a", otherFiles);
    folder.files.push_back({"bad.txt", "real content", true, std::string("not a zlib stream"), {}});
    d.open(WriteArchive(d.dir, "t.bsa", {folder}));
    ClickNode(*d.w.main, {"a"});
    if (fromTree) {
        d.w.main->dragSelectedFolder();
    } else {
        d.w.main->selectAllFiles();
        d.w.main->dragSelectedFiles();
    }
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
    QCOMPARE(d.w.platform.Messages.size(), 1);
    QVERIFY2(d.w.platform.Messages[0].startsWith(message), qPrintable(d.w.platform.Messages[0]));
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    QVERIFY(!d.w.main->busy());
    // Once the window has gone, nothing of the program's is left in the
    // temporary folder, not even its own folder, empty.
    d.w.main.reset();
    QCOMPARE(QDir(d.temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestDragOut::whatARemovalLeftIsTold() {
    // The folder of a drag that did not start goes at once; what of it could
    // not go is told after the failure that ended the drag. Here the folder
    // was swapped for a link, which the removal never follows.
    TDragging d;
    testbsa::Folder folder = MakeFolder("a", {"x"});
    folder.files.push_back({"bad.txt", "real content", true, std::string("not a zlib stream"), {}});
    d.open(WriteArchive(d.dir, "t.bsa", {folder}));
    ClickNode(*d.w.main, {"a"});
    const QString elsewhere = QString::fromStdString(d.dir / "elsewhere");
    QVERIFY(QDir().mkdir(elsewhere));
    QFile kept(elsewhere + "/kept");
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("k") == 1);
    kept.close();
    QString dragFolder;
    d.w.platform.OnMessage = [&](const QString&) {
        if (!dragFolder.isEmpty()) return;
        const std::vector<std::string> folders = d.w.main->dragFolders();
        if (folders.size() != 1) return;
        dragFolder = Q(folders.front());
        QDir(dragFolder).removeRecursively();
        QFile::link(elsewhere, dragFolder);
    };
    d.w.main->selectAllFiles();
    d.w.main->dragSelectedFiles();
    QVERIFY(!dragFolder.isEmpty());
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
    QCOMPARE(d.w.platform.Messages.size(), 2);
    QVERIFY2(d.w.platform.Messages[0].startsWith("a\\bad.txt: "), qPrintable(d.w.platform.Messages[0]));
    QCOMPARE(d.w.platform.Messages[1],
             "Not all of \"" + dragFolder + "\" could be removed: Can't remove \"" +
                 dragFolder.section(u'/', -1) + "\": Not a directory");
    QCOMPARE(d.w.platform.Boxes[1].Icon, TMessageIcon::Warning);
    QVERIFY(QFileInfo(dragFolder).isSymLink());
    QCOMPARE(ReadAll(elsewhere + "/kept"), QByteArray("k"));
    QVERIFY(d.w.main->dragFolders().empty());
    QVERIFY(!d.w.main->busy());
}

void TestDragOut::openedFilesLeaveNothingAtTheEnd_data() {
    // A file opened from the list: taken by a program (it stays, as the
    // program may still read it), with no program for it, or damaged.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("hasProgram");
    QTest::addColumn<QStringList>("left"); // below the temporary folder, after the end
    QTest::newRow("opened by a program") << "x" << true << QStringList{"x"};
    QTest::newRow("no program for it") << "x" << false << QStringList{};
    QTest::newRow("damaged") << "bad.txt" << true << QStringList{};
}

void TestDragOut::openedFilesLeaveNothingAtTheEnd() {
    QFETCH(QString, file);
    QFETCH(bool, hasProgram);
    QFETCH(QStringList, left);
    TDragging d;
    testbsa::Folder folder = MakeFolder("a", {"x"});
    folder.files.push_back({"bad.txt", "real content", true, std::string("not a zlib stream"), {}});
    d.open(WriteArchive(d.dir, "t.bsa", {folder}));
    ClickNode(*d.w.main, {"a"});
    const QStringList rows = DumpList(*d.w.main);
    int row = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].startsWith(file + u'|')) row = i;
    QVERIFY(row >= 0);
    d.w.main->fileList->setCurrentIndex(d.w.main->fileListModel->index(row, 0));
    d.w.platform.HasProgramForDocuments = hasProgram;
    d.w.main->openSelectedFile();
    QCOMPARE(d.w.platform.Messages.size(), hasProgram && file == "x" ? 0 : 1);
    d.w.main.reset();
    QStringList found;
    QDirIterator it(d.temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().section(u'/', -1);
    QCOMPARE(found, left);
    if (left.isEmpty())
        QCOMPARE(QDir(d.temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
}

void TestDragOut::nothingWhileBusy() {
    // While the extraction dialog is open, neither view drags.
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x"})}));
    ClickNode(*d.w.main, {"a"});
    SelectRows(*d.w.main, {0});
    d.w.platform.OnModal = [&](QDialog*) {
        d.w.main->dragSelectedFiles();
        d.w.main->dragSelectedFolder();
    };
    d.w.main->extractSelectedFiles();
    QCOMPARE(d.w.platform.ModalDialogs, 1);
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    // Free again, it does.
    d.w.main->dragSelectedFiles();
    QCOMPARE(d.w.platform.DraggedUrls.size(), 1);
}

void TestDragOut::droppedBackOnTheWindowOpensNothing() {
    // An archive inside the archive, dragged out and dropped on the window
    // it came from, is not opened.
    TDragging d;
    const std::vector<std::uint8_t> inner = testbsa::Build({MakeFolder("in", {"y"})}).bytes;
    d.open(WriteArchive(
        d.dir, "t.bsa",
        {{"a", {{"inner.bsa", std::string(inner.begin(), inner.end()), {}, {}, {}}}}}));
    ClickNode(*d.w.main, {"a"});
    SelectRows(*d.w.main, {0});
    d.w.main->show();
    bool enterAccepted = true, dropAccepted = true;
    d.w.platform.OnDrag = [&](const QMimeData* data) {
        const QPoint at(d.w.main->width() / 2, d.w.main->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d.w.main.get(), &enter);
        enterAccepted = enter.isAccepted();
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d.w.main.get(), &drop);
        dropAccepted = drop.isAccepted();
    };
    d.w.main->dragSelectedFiles();
    QCOMPARE(d.dragged().size(), 1);
    QVERIFY(!enterAccepted);
    QVERIFY(!dropAccepted);
    QTest::qWait(50);
    QCOMPARE(Q(d.w.main->currentArchive->getFileName(false)), QStringLiteral("t.bsa"));
    QCOMPARE(DumpTree(*d.w.main), QStringLiteral("t.bsa[a*]"));
}

void TestDragOut::mouseStartsTheDrag() {
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x", "y", "z"})}));
    ClickNode(*d.w.main, {"a"});
    d.w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.w.main.get()));
    QWidget* list = d.w.main->fileList->viewport();
    auto rowAt = [&](int row) {
        return d.w.main->fileList->visualRect(d.w.main->fileListModel->index(row, 0)).center();
    };
    // A click selects, and a double click opens, as before.
    QTest::mouseClick(list, Qt::LeftButton, {}, rowAt(1));
    QCOMPARE(d.w.main->selectedRows(), QList<int>{1});
    // As the desktop sends a double click: press, release, double click,
    // release.
    QTest::mouseClick(list, Qt::LeftButton, {}, rowAt(2));
    QTest::mouseDClick(list, Qt::LeftButton, {}, rowAt(2));
    QTest::mouseRelease(list, Qt::LeftButton, {}, rowAt(2));
    QCOMPARE(d.w.platform.OpenedDocuments.size(), 1);
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());

    // Pressed on a row and moved further than a click's wobble: the rows
    // selected are dragged.
    QTest::mouseClick(list, Qt::LeftButton, Qt::ShiftModifier, rowAt(0));
    QCOMPARE(d.w.main->selectedRows(), (QList<int>{0, 1, 2}));
    const auto drag = [&](Qt::MouseButton button, QPoint from) {
        QTest::mousePress(list, button, {}, from);
        for (int step = 1; step <= 3; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + QPoint(10 * step, 10 * step),
                             list->mapToGlobal(from + QPoint(10 * step, 10 * step)), Qt::NoButton,
                             button, Qt::NoModifier);
            QApplication::sendEvent(list, &move);
        }
        QTest::mouseRelease(list, button, {}, from + QPoint(30, 30));
    };
    drag(Qt::LeftButton, rowAt(1));
    QCOMPARE(d.w.platform.DraggedUrls.size(), 1);
    QStringList names;
    for (const QUrl& url : d.dragged())
        names << url.fileName();
    QCOMPARE(names, (QStringList{"x", "y", "z"}));

    // The right button drags nothing; its menu still comes.
    drag(Qt::RightButton, rowAt(0));
    QCOMPARE(d.w.platform.DraggedUrls.size(), 1);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, rowAt(0), list->mapToGlobal(rowAt(0)));
    QApplication::sendEvent(list, &menu);
    QCOMPARE(d.w.platform.PopupMenus, 1);
}

void TestDragOut::mouseDragOfATreeNode() {
    // A node dragged by the mouse is the one offered, and the list then
    // shows its files, as after a click.
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x"}), MakeFolder("b", {"y", "z"})}));
    ClickNode(*d.w.main, {"a"});
    d.w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.w.main.get()));
    QWidget* tree = d.w.main->folderTree->viewport();
    const QPoint at =
        d.w.main->folderTree
            ->visualRect(d.w.main->folderTreeModel->IndexFromNode(NodeAt(*d.w.main, {"b"})))
            .center();
    QTest::mousePress(tree, Qt::LeftButton, {}, at);
    for (int step = 1; step <= 3; ++step) {
        QMouseEvent move(QEvent::MouseMove, at + QPoint(0, 10 * step),
                         tree->mapToGlobal(at + QPoint(0, 10 * step)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree, &move);
    }
    QTest::mouseRelease(tree, Qt::LeftButton, {}, at + QPoint(0, 30));
    const QList<QUrl> urls = d.dragged();
    QCOMPARE(urls.size(), 1);
    QCOMPARE(urls[0].fileName(), QStringLiteral("b"));
    QCOMPARE(Contents(urls[0].toLocalFile()), (QStringList{"y=content of y", "z=content of z"}));
    QTRY_COMPARE(DumpList(*d.w.main).size(), 2);
    QVERIFY(DumpList(*d.w.main).front().startsWith(QStringLiteral("y|")));
}

void TestDragOut::lettingGoDuringTheProgressMeansNoDrag_data() {
    // How the user lets go while the drag's files are still being written:
    // the button released over the view, Escape, the desktop alone telling
    // that the button is up (the release went to the progress dialog), or
    // not at all (the drag starts).
    QTest::addColumn<bool>("fromTree");
    QTest::addColumn<QString>("how");
    for (bool tree : {true, false}) {
        const QString from = tree ? QStringLiteral("tree: ") : QStringLiteral("list: ");
        for (const char* how : {"release", "Escape", "button up", "held"})
            QTest::newRow(qPrintable(from + how)) << tree << QString::fromLatin1(how);
    }
}

void TestDragOut::lettingGoDuringTheProgressMeansNoDrag() {
    QFETCH(bool, fromTree);
    QFETCH(QString, how);
    TDragging d;
    const int files = static_cast<int>(kDragFilesWithoutProgress) + 150;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x"}), Numbered("many", files)}));
    ClickNode(*d.w.main, {"many"});
    d.w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.w.main.get()));
    QAbstractItemView* view = fromTree ? static_cast<QAbstractItemView*>(d.w.main->folderTree)
                                       : static_cast<QAbstractItemView*>(d.w.main->fileList);
    QWidget* viewport = view->viewport();
    const QPoint at =
        fromTree ? view->visualRect(d.w.main->folderTreeModel->IndexFromNode(NodeAt(*d.w.main, {"many"})))
                       .center()
                 : view->visualRect(d.w.main->fileListModel->index(0, 0)).center();
    if (!fromTree) d.w.main->selectAllFiles();
    // Every file's report shows the progress; the user lets go at the first.
    d.w.platform.TickStep = 100;
    bool letGo = false;
    d.w.platform.OnProcessMessages = [&] {
        if (letGo || !d.w.extract->running()) return;
        letGo = true;
        if (how == "release")
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(0, 30));
        else if (how == "Escape")
            QTest::keyClick(d.w.extract, Qt::Key_Escape);
        else if (how == "button up")
            d.w.platform.HeldButtons = Qt::NoButton;
    };
    // Pressed, and moved far enough to start a drag.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    for (int step = 1; step <= 3; ++step) {
        QMouseEvent move(QEvent::MouseMove, at + QPoint(0, 10 * step),
                         viewport->mapToGlobal(at + QPoint(0, 10 * step)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QVERIFY(letGo);
    QCOMPARE(d.w.platform.ModalDialogs, 1);
    QVERIFY(!d.w.main->busy());
    if (how == "held") {
        QCOMPARE(d.w.platform.DraggedUrls.size(), 1);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(0, 30));
        return;
    }
    // When the writing ends, no drag follows the pointer, and what was
    // written for it is gone.
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
    QVERIFY(d.w.platform.Messages.isEmpty());
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    QVERIFY(d.w.main->dragFolders().empty());
    // The next click drops nothing anywhere.
    d.w.platform.HeldButtons = Qt::LeftButton;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QVERIFY(d.w.platform.DraggedUrls.isEmpty());
}

void TestDragOut::copiesLastUntilTheWindowGoes() {
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x"}), MakeFolder("a\\b", {"y"})}));
    ClickNode(*d.w.main, {"a"});
    SelectRows(*d.w.main, {0});
    d.w.main->dragSelectedFiles();
    d.w.main->dragSelectedFolder();
    QCOMPARE(d.w.platform.DraggedUrls.size(), 2);
    // A file the drag's folder holds is a link to elsewhere: removing the
    // folder removes the link, not what it points to.
    const QString outside = QString::fromStdString(d.dir / "outside.txt");
    QFile keep(outside);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    const QString folderCopy = d.w.platform.DraggedUrls[1].front().toLocalFile();
    QVERIFY(QFile::link(outside, folderCopy + QStringLiteral("/link")));
    QVERIFY(QFile::link(QString::fromStdString(d.dir.path()), folderCopy + QStringLiteral("/dir")));

    // The drags returned long ago: the copies are still there.
    QTest::qWait(20);
    QCOMPARE(d.dragFoldersOnDisk().size(), 2);
    QCOMPARE(ReadAll(d.w.platform.DraggedUrls[0].front().toLocalFile()),
             QByteArray("content of x"));
    QCOMPARE(Contents(folderCopy).filter(QStringLiteral("b/y=")).size(), 1);

    d.w.main.reset();
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    // The program's own temporary folder held nothing else: it went too.
    QVERIFY(QDir(d.temp).isEmpty());
    QCOMPARE(ReadAll(outside), QByteArray("keep"));
    QVERIFY(QFileInfo::exists(QString::fromStdString(d.dir / "t.bsa")));
}

void TestDragOut::copiesGoWhenTheApplicationQuits() {
    // The end of the message loop removes them even before the window goes.
    TDragging d;
    d.open(WriteArchive(d.dir, "t.bsa", {MakeFolder("a", {"x"})}));
    ClickNode(*d.w.main, {"a"});
    SelectRows(*d.w.main, {0});
    d.w.main->dragSelectedFiles();
    QCOMPARE(d.dragFoldersOnDisk().size(), 1);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    QVERIFY(d.dragFoldersOnDisk().isEmpty());
    QVERIFY(d.w.main->dragFolders().empty());
    // A drag after that still finds a temporary folder to go in.
    d.w.main->dragSelectedFiles();
    QCOMPARE(d.w.platform.DraggedUrls.size(), 2);
    QCOMPARE(ReadAll(d.w.platform.DraggedUrls[1].front().toLocalFile()),
             QByteArray("content of x"));
}

QTEST_MAIN(TestDragOut)
#include "DragOutTest.moc"
