// SPDX-License-Identifier: GPL-3.0-or-later
// Several archives in one window: opened together by the open dialog, the
// command line and a drop, each a root of the tree; the search over all of
// them naming each file's archive; an extraction of a selection spanning
// two; closing one, then all.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "CommandLine.h"
#include "FindBar.h"
#include "PreviewPane.h"
#include "SaveArchiveDialog.h"
#include "UiFixtures.h"

using namespace uitest;

// Runs the main window with two small archives open at once and checks that each command reaches
// the right one. Each test builds the archives with TTwo, then a TWindow whose platform object
// stands in for the user: answers and OnModal are set before the command that needs them, and
// messages and questions are collected for checking afterwards. Results are read back as text
// through DumpTree, DumpList, the status and the title. The state they turn on is currentArchive,
// which follows the root selected in the tree, while searches and Close all span all open
// archives.
class TestMultiArchive : public QObject {
    Q_OBJECT
  private slots:
    void opensTogether_data();
    void opensTogether();
    void oneFailingLeavesTheOthers();
    void searchNamesEachArchive();
    void extractsASelectionSpanningBoth();
    void dragsASelectionSpanningBoth();
    void commandsFollowTheSelectedRoot();
    void previewsAFileOfEither();
    void closesOneThenAll();
    void changesStayWithTheirArchive();
};

namespace {

// Two archives that share a folder's name and one file's name.
struct TTwo {
    // Declared first, so the directory exists before the archives are written into it. The tests
    // create TTwo before their TWindow, so the window is destroyed before the directory object.
    TempDir dir;
    QString one, two;
    TTwo() {
        one = WriteArchive(
            dir, "one.bsa",
            {MakeFolder("shared", {"same.txt", "first.txt"}), MakeFolder("onlyone", {"o.txt"})});
        two = WriteArchive(
            dir, "two.bsa",
            {MakeFolder("shared", {"same.txt", "second.txt"}), MakeFolder("onlytwo", {"t.txt"})});
    }
};

// The tree lists the folders sorted: "shared" is written first into both archives, yet comes after
// "onlyone" and "onlytwo".
const QString BothTrees = QStringLiteral("one.bsa[onlyone*,shared*];two.bsa[onlytwo*,shared*]");

// The root whose text is Name, then the path below it.
TTreeNode* NodeIn(const MainWindow& window, const QString& Name, const QStringList& Path) {
    // An empty Path gives the root itself; an unknown root or a missing folder gives null. The
    // node belongs to the tree model, so look it up again after anything that rebuilds the tree.
    for (const auto& root : window.folderTreeModel->TopNodes()) {
        if (root->Text != Name) continue;
        TTreeNode* node = root.get();
        for (const QString& text : Path) {
            node = node->FindChild(text);
            if (!node) return nullptr;
        }
        return node;
    }
    return nullptr;
}

bool Drop(QWidget& window, QMimeData& data) {
    const QPoint at(window.width() / 2, window.height() / 2);
    // The enter event has to come before the drop, as in a real drag. Both are delivered at once
    // by sendEvent, so the result is known on return.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

void Find(TWindow& w, const QString& text) {
    // No typing delay, so the search need not wait for a pause.
    w.main->setSearchDelay(0);
    w.main->showFindBar();
    // A new spy, attached before the text is set: it can't miss this search's status, nor take an
    // earlier search's "Found " for it.
    QSignalSpy status(w.main.get(), &MainWindow::statusTextChanged);
    w.main->findEdit->setText(text);
    QTRY_VERIFY(!status.isEmpty() &&
                status.last().at(0).toString().startsWith(QStringLiteral("Found ")));
}

QStringList Captions(const QAbstractItemModel& model) {
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c)
        out << model.headerData(c, Qt::Horizontal).toString();
    return out;
}

} // namespace

// Three ways in, one expected end state: the checks after the branches are shared.
void TestMultiArchive::opensTogether_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("open dialog with two files") << "dialog";
    QTest::newRow("command line") << "command line";
    QTest::newRow("a drop of two") << "drop";
}

void TestMultiArchive::opensTogether() {
    QFETCH(QString, how);
    TTwo f;
    // A settings file in the test's own directory, for the recent archives checked at the end.
    TWindowSettings settings(Q(f.dir / "settings.ini"));
    TWindow w(&settings);
    w.main->show();
    if (how == "dialog") {
        w.platform.OpenManyAnswers.push_back({f.one, f.two});
        w.main->openArchiveAction->trigger();
    } else if (how == "command line") {
        // One archive is given as a plain path and the other as a file URL; both must come out as
        // local paths.
        const TCommandLine line = ParseCommandLine(
            {QStringLiteral("pelkran"), f.one, QUrl::fromLocalFile(f.two).toString()});
        QCOMPARE(line.Archives, QStringList({f.one, f.two}));
        QCOMPARE(line.Archive, f.one);
        w.main->openArchivesWhenShown(line.Archives);
        // Opening is put off, so the tree is waited for below with QTRY_COMPARE, which runs the
        // event loop.
        QVERIFY(!w.main->currentArchive); // once the event loop runs
    } else {
        // notes.txt is never written; its URL is merely offered beside the two archives.
        QMimeData data;
        // Other files among them are left out.
        data.setUrls({QUrl::fromLocalFile(f.one),
                      QUrl::fromLocalFile(QString::fromStdString(f.dir / "notes.txt")),
                      QUrl::fromLocalFile(f.two)});
        QVERIFY(Drop(*w.main, data));
    }
    QTRY_COMPARE(DumpTree(*w.main), BothTrees);
    QVERIFY(w.platform.Messages.isEmpty());
    // The first is the one the commands act on until another root is chosen.
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.one);
    QCOMPARE(w.main->openArchiveList().size(), std::size_t(2));
    QVERIFY(w.main->windowTitle().startsWith(QStringLiteral("2 archives - ")));
    QVERIFY(w.main->statusText().startsWith(QStringLiteral("2 archives successfully loaded in ")));
    // Each archive has 2 folders and 3 files. "shared" and same.txt are counted once per archive,
    // giving 4 and 6.
    QVERIFY(w.main->statusText().endsWith(QStringLiteral("Folders: 4, Files: 6")));
    // Each goes on the recent archives, the last one opened first.
    QStringList recent;
    // The tool tip holds the full path, so it can be compared with f.two and f.one directly.
    for (const QAction* action : w.main->recentArchivesMenu->actions())
        recent << action->toolTip();
    QCOMPARE(recent, QStringList({f.two, f.one}));
}

void TestMultiArchive::oneFailingLeavesTheOthers() {
    TTwo f;
    TWindow w;
    const QString gone = QString::fromStdString(f.dir / "gone.bsa");
    // Four names, two archives: the missing file gives one message and doesn't stop f.two after
    // it, and the repeated f.one adds neither a root nor a message.
    w.main->openArchives({f.one, gone, f.two, f.one});
    QCOMPARE(DumpTree(*w.main), BothTrees); // a file named twice opens once
    QCOMPARE(w.platform.Messages,
             QStringList{QStringLiteral("File \"") + gone + QStringLiteral("\" not exists")});
    // All failing: as one archive failing, every reason told.
    TWindow none;
    const QString lost = QString::fromStdString(f.dir / "lost.bsa");
    none.main->openArchives({gone, lost});
    QCOMPARE(none.platform.Messages.size(), 2);
    QCOMPARE(DumpTree(*none.main), QString());
}

void TestMultiArchive::searchNamesEachArchive() {
    TTwo f;
    TWindow w;
    // One archive: no Archive column.
    w.main->openArchive(f.one);
    Find(w, QStringLiteral("same"));
    QCOMPARE(Captions(*w.main->fileListModel).last(), QStringLiteral("Folder"));
    w.main->openArchives({f.one, f.two});
    Find(w, QStringLiteral("same"));
    // Skips the first five columns; with Folder and Archive that makes the seven the header is
    // checked for next.
    QCOMPARE(Captions(*w.main->fileListModel).mid(5),
             QStringList({QStringLiteral("Folder"), QStringLiteral("Archive")}));
    QCOMPARE(w.main->fileList->header()->count(), 7);
    QStringList found;
    for (const QString& row : DumpList(*w.main)) {
        const QStringList cells = row.split(u'|');
        found << cells[ColumnName] + u'@' + cells[ColumnFolder] + u'@' + cells[ColumnArchive];
    }
    QCOMPARE(found, QStringList({"same.txt@shared@one.bsa", "same.txt@shared@two.bsa"}));
    // Found by a pattern: archive by archive, each in its paths' order.
    Find(w, QStringLiteral("*o*.txt"));
    // The pattern is matched against the path, not just the name: t.txt has no "o" of its own and
    // is found through its folder, onlytwo. It comes before second.txt because onlytwo sorts
    // before shared.
    QStringList names;
    for (const TListItem& item : w.main->fileListModel->Items())
        names << item.Archive + u':' + item.Caption;
    QCOMPARE(names, QStringList({"one.bsa:o.txt", "two.bsa:t.txt", "two.bsa:second.txt"}));
    // Sorted by the archive column, descending.
    w.main->sortFileList(ColumnArchive);
    // The second call on the same column reverses the order, bringing two.bsa to the front.
    w.main->sortFileList(ColumnArchive);
    QCOMPARE(w.main->fileListModel->Items().front().Archive, QStringLiteral("two.bsa"));
}

void TestMultiArchive::extractsASelectionSpanningBoth() {
    TTwo f;
    TWindow w;
    w.main->openArchives({f.one, f.two});
    // Matches anywhere in the name: first.txt ends in "t.txt" and is found, while second.txt ends
    // in "d.txt" and isn't. That leaves one row from each archive.
    Find(w, QStringLiteral("t.txt"));
    // first.txt (one), second.txt and t.txt (two).
    QStringList names;
    for (const TListItem& item : w.main->fileListModel->Items())
        names << item.Archive + u':' + item.Caption;
    QCOMPARE(names, QStringList({"one.bsa:first.txt", "two.bsa:t.txt"}));
    SelectRows(*w.main, {0, 1});
    const QString out = QString::fromStdString(f.dir / "out");
    QVERIFY(QDir().mkdir(out));
    QString job;
    // Set before extractSelectedFiles, which brings up the dialog; the hook plays the user,
    // filling in the folder and pressing the button.
    w.platform.OnModal = [&](QDialog*) {
        QCOMPARE(w.extract->filesToExtract().size(), std::size_t(2));
        // Copied out here, while the dialog is up, and checked once the extraction is over.
        job = w.extract->jobText();
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
    };
    w.main->extractSelectedFiles();
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    QVERIFY2(job.startsWith(QStringLiteral("Selected files of several folders")), qPrintable(job));
    // Lists the files lying directly in the folder: neither archive gets a subfolder of its own.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"first.txt", "t.txt"}));
    QCOMPARE(ReadAll(out + "/first.txt"), QByteArray("content of first.txt"));
    QCOMPARE(ReadAll(out + "/t.txt"), QByteArray("content of t.txt"));
}

void TestMultiArchive::dragsASelectionSpanningBoth() {
    TTwo f;
    TWindow w;
    w.main->openArchives({f.one, f.two});
    Find(w, QStringLiteral("t.txt"));
    SelectRows(*w.main, {0, 1}); // first.txt of one, t.txt of two
    w.main->dragSelectedFiles();
    // One drag carries the files of both archives, not one drag for each.
    QCOMPARE(w.platform.DraggedUrls.size(), 1);
    QMap<QString, QByteArray> offered;
    // Read after dragSelectedFiles has returned, so the files behind the URLs must still be there
    // then.
    for (const QUrl& url : w.platform.DraggedUrls.front())
        offered[url.fileName()] = ReadAll(url.toLocalFile());
    // Keyed by file name, so the order of the URLs doesn't matter.
    const QMap<QString, QByteArray> want = {{"first.txt", "content of first.txt"},
                                            {"t.txt", "content of t.txt"}};
    QCOMPARE(offered, want);
}

void TestMultiArchive::commandsFollowTheSelectedRoot() {
    TTwo f;
    TWindow w;
    w.main->openArchives({f.one, f.two});
    // onlytwo exists in the second archive alone, so the single row expected below can't have come
    // from the first.
    SelectNode(*w.main, NodeIn(*w.main, "two.bsa", {"onlytwo"}));
    w.main->showSelectedFolder();
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.two);
    QCOMPARE(DumpList(*w.main).size(), 1);
    QString title;
    // Notes the title and returns, leaving nothing else done to the dialog.
    w.platform.OnModal = [&](QDialog* dialog) { title = dialog->windowTitle(); };
    w.main->showArchiveProperties();
    QCOMPARE(title, QStringLiteral("Properties of two.bsa"));
    // Back to the first by a node of its own.
    SelectNode(*w.main, NodeIn(*w.main, "one.bsa", {"shared"}));
    // Selecting the node is enough to change the current archive; showSelectedFolder isn't called
    // here.
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.one);
    QCOMPARE(DumpTree(*w.main), BothTrees);
}

void TestMultiArchive::previewsAFileOfEither() {
    TTwo f;
    TWindow w;
    w.main->openArchives({f.one, f.two});
    w.main->setPreviewShown(true);
    Find(w, QStringLiteral("t.txt"));
    TPreviewPane& pane = *w.main->previewPane;
    // The first archive's file, then the second's, while the first is the one
    // the commands act on.
    for (int row : {0, 1}) {
        SelectRows(*w.main, {row});
        w.main->updatePreview();
        // The preview is filled in later, so wait until nothing is pending, for at most 10
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !pane.Pending(); }, 10000));
        const QString name = w.main->fileListModel->Items()[static_cast<std::size_t>(row)].Caption;
        QCOMPARE(pane.PreviewText(), QStringLiteral("content of ") + name);
        // Keeps the loop below from passing on an empty list of properties.
        QVERIFY(pane.PropertiesView->topLevelItemCount() > 0);
        for (int i = 0; i < pane.PropertiesView->topLevelItemCount(); ++i)
            QVERIFY(pane.PropertiesView->topLevelItem(i)->text(0) != QStringLiteral("Error"));
    }
    // Choosing a row in the file list, even one of the second archive, doesn't change the current
    // archive; choosing in the tree does.
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.one);
}

void TestMultiArchive::closesOneThenAll() {
    TTwo f;
    TWindow w;
    w.main->openArchives({f.one, f.two});
    // Makes one.bsa current, which decides what the close command acts on.
    SelectNode(*w.main, NodeIn(*w.main, "one.bsa", {"onlyone"}));
    w.main->showSelectedFolder();
    w.main->closeArchiveAction->trigger();
    QCOMPARE(DumpTree(*w.main), QStringLiteral("two.bsa[onlytwo*,shared*]"));
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"one.bsa\" closed"));
    // The current archive moves to the one left, so commands still have something to act on.
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.two);
    // With a single archive the title names it instead of giving a count.
    QVERIFY(w.main->windowTitle().startsWith(QStringLiteral("two.bsa - ")));
    // The search covers the one left, without the Archive column.
    Find(w, QStringLiteral("same"));
    // The same search gives two rows while both archives are open.
    QCOMPARE(DumpList(*w.main).size(), 1);
    QCOMPARE(Captions(*w.main->fileListModel).last(), QStringLiteral("Folder"));

    // Close all: every archive goes.
    w.main->openArchives({f.one, f.two});
    w.main->closeAllAction->trigger();
    QCOMPARE(DumpTree(*w.main), QString());
    QVERIFY(!w.main->currentArchive);
    QVERIFY(w.main->openArchiveList().empty());
    QCOMPARE(w.main->statusText(), QStringLiteral("2 archives closed"));
}

void TestMultiArchive::changesStayWithTheirArchive() {
    TTwo f;
    const std::string loose = f.dir / "loose.txt";
    {
        // The inner scope closes the file, and so writes out its 5 bytes, before the path is
        // handed to the window.
        QFile file(QString::fromStdString(loose));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("loose") == 5);
    }
    TWindow w;
    w.main->openArchives({f.one, f.two});
    // Used up to the addDroppedPaths call and no further: the tree is made again then, and later
    // steps look their nodes up anew.
    TTreeNode* only = NodeIn(*w.main, "two.bsa", {"onlytwo"});
    SelectNode(*w.main, only);
    w.main->showSelectedFolder();
    w.main->addDroppedPaths({QString::fromStdString(loose)}, only);
    QVERIFY2(w.platform.Messages.isEmpty(), qPrintable(w.platform.Messages.join(u'\n')));
    QVERIFY(w.main->hasPendingChanges());
    // The star marks pending changes in the title, here before the number of archives.
    QVERIFY(w.main->windowTitle().startsWith(QStringLiteral("*2 archives - ")));
    // The changed root stays second, the other as it was.
    QCOMPARE(DumpTree(*w.main),
             QStringLiteral("one.bsa[onlyone*,shared*];two.bsa[onlytwo*,shared*]"));
    // t.txt and the added loose.txt, listed before anything is saved.
    QCOMPARE(DumpList(*w.main).size(), 2);
    // The tree made again shows both roots opened.
    for (const auto& root : w.main->folderTreeModel->TopNodes())
        QVERIFY(w.main->folderTree->isExpanded(w.main->folderTreeModel->IndexFromNode(root.get())));

    // The other archive has none of them.
    SelectNode(*w.main, NodeIn(*w.main, "one.bsa", {"shared"}));
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.one);
    // hasPendingChanges and the save action speak for the current archive alone, whereas the star
    // in the title covers both.
    QVERIFY(!w.main->hasPendingChanges());
    QVERIFY(!w.main->saveAction->isEnabled());
    QVERIFY(w.main->windowTitle().startsWith(u'*')); // two's still pending
    // Another folder than the one changed: the pending changes belong to the archive as a whole.
    SelectNode(*w.main, NodeIn(*w.main, "two.bsa", {"shared"}));
    QVERIFY(w.main->hasPendingChanges());
    QVERIFY(w.main->saveAction->isEnabled());

    // Save writes two and loads it again in its place; one stays open.
    w.platform.OnModal = [](QDialog* dialog) {
        QVERIFY(qobject_cast<TSaveArchiveDialog*>(dialog));
        // Saving goes on while the dialog is up, so the hook waits, for at most a minute, until
        // the dialog closes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 60000);
    };
    QVERIFY(w.main->saveArchive());
    QCOMPARE(w.platform.Messages, QStringList());
    QCOMPARE(DumpTree(*w.main),
             QStringLiteral("one.bsa[onlyone*,shared*];two.bsa[onlytwo*,shared*]"));
    // Saving loads the archive again, yet it stays the current one and keeps its place as second
    // root.
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), f.two);
    QVERIFY(w.main->windowTitle().startsWith(QStringLiteral("2 archives - ")));
    SelectNode(*w.main, NodeIn(*w.main, "two.bsa", {"onlytwo"}));
    w.main->showSelectedFolder();
    // Still two files after the reload, so loose.txt now comes from the saved archive.
    QCOMPARE(DumpList(*w.main).size(), 2);
    // The hook accepts nothing but the save dialog, so it is removed before the steps that follow.
    w.platform.OnModal = nullptr;

    // Changes to one: Close all asks about them; Cancel keeps everything.
    TTreeNode* shared = NodeIn(*w.main, "one.bsa", {"shared"});
    SelectNode(*w.main, shared);
    w.main->addDroppedPaths({QString::fromStdString(loose)}, shared);
    // The unchanged archive is made current, so the question about one.bsa shows that Close all
    // looks beyond the current one.
    SelectNode(*w.main, NodeIn(*w.main, "two.bsa", {"onlytwo"}));
    w.platform.SaveChangesAnswers = {TSaveAnswer::Cancel};
    w.main->closeAllAction->trigger();
    QCOMPARE(w.platform.SaveQuestions,
             QStringList{"Save the changes to \"one.bsa\" before it is closed?"});
    // Cancel stops the whole command: two.bsa stays open as well, though it has no changes.
    QCOMPARE(w.main->openArchiveList().size(), std::size_t(2));
    w.platform.SaveChangesAnswers = {TSaveAnswer::Discard};
    w.main->closeAllAction->trigger();
    // The questions add up over the test: one from the cancelled attempt and one from this.
    QCOMPARE(w.platform.SaveQuestions.size(), 2);
    QCOMPARE(DumpTree(*w.main), QString());
    QVERIFY(!w.main->currentArchive);
}

QTEST_MAIN(TestMultiArchive)
#include "MultiArchiveTest.moc"
