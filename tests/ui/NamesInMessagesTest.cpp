// SPDX-License-Identifier: GPL-3.0-or-later
// Names in the window's messages: an archive, folder or entry name holding
// control characters (a line break, an escape sequence) shows them spelled
// out as \xHH, in the boxes, the questions, the status and the dialog's
// labels alike, so that a name never breaks a message's lines; so do the
// titles of the windows and dialogs that name an archive, a folder or a file.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "CompareView.h"
#include "DataFolderWindow.h"
#include "UiFixtures.h"

using namespace uitest;

class TestNamesInMessages : public QObject {
    Q_OBJECT

  private slots:
    void controlCharactersAreSpelledOut_data();
    void controlCharactersAreSpelledOut();
};

namespace {

// The archive, its folders and entries, each name with control characters.
const std::string kArchive = "t\x1b]0;x\x07.bsa";
const QString kArchiveShown = QStringLiteral("t\\x1b]0;x\\x07.bsa");

std::vector<testbsa::Folder> Folders() {
    testbsa::Folder mixed{"m\nn",
                          {{"a\tb.nif", "plain", {}, {}, {}},
                           {"bad\r.dds", std::string(500, 'q'), true, std::string(40, '\x55'), {}}}};
    return {mixed, MakeFolder("o\x01", {"c\x02.txt"}), MakeFolder("..\\x\x04", {"d.txt"}),
            MakeFolder("", {"e\x05.txt", "f.txt"})};
}

// A Data folder of that name below the test's folder: the archive beside a
// loose copy of one of its files.
QString WriteDataFolder(const TempDir& dir) {
    const std::string data = "D\x1b[2J";
    const QString folder = QString::fromStdString(dir / data);
    if (!QDir().mkpath(folder + "/m\nn")) return {};
    WriteArchive(dir, data + "/m\x01.bsa", Folders());
    QFile loose(folder + "/m\nn/a\tb.nif");
    if (!loose.open(QIODevice::WriteOnly)) return {};
    loose.write("loose");
    return folder;
}

// Selects the Data folder view's file Name in its top folder Folder.
void SelectDataFile(DataFolderWindow& view, const QString& Folder, const QString& Name) {
    const QAbstractItemModel* tree = view.folderTree->model();
    const QModelIndex root = tree->index(0, 0);
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (tree->index(r, 0, root).data().toString() == Folder)
            view.folderTree->selectionModel()->setCurrentIndex(tree->index(r, 0, root),
                                                               QItemSelectionModel::ClearAndSelect);
    view.showSelectedFolder();
    ClickFile(view, Name);
}

} // namespace

void TestNamesInMessages::controlCharactersAreSpelledOut_data() {
    QTest::addColumn<QString>("site");
    // %1: the test's folder. A text ending in "..." is the start of the
    // message, the rest being the test's own paths.
    QTest::addColumn<QString>("expected");
    QTest::newRow("status once loaded")
        << "loaded" << "File \"" + kArchiveShown + "\" successfully loaded in ...";
    QTest::newRow("status once closed") << "closed" << "File \"" + kArchiveShown + "\" closed";
    QTest::newRow("recent archive gone")
        << "recent"
        << "File \"%1/gone\\x1b[2J.bsa\" no longer exists.\nIt has been removed from the recent "
           "archives.";
    QTest::newRow("no program for an opened file")
        << "no program"
        << "There is no program set to open \"a\\x09b.nif\".\nThe file was extracted to:\n...";
    QTest::newRow("damaged entry opened") << "open damaged" << "m\\x0an\\bad\\x0d.dds: data error";
    QTest::newRow("failure of a run")
        << "run failure"
        << "Complete with errors: 1 of 2 files were not extracted\nm\\x0an\\bad\\x0d.dds: ...";
    QTest::newRow("the run's last file") << "last file" << "File \"bad\\x0d.dds\" not extracted";
    QTest::newRow("the run's job") << "job" << "Selected files of m\\x0an, 2 files";
    QTest::newRow("a file that cannot be written")
        << "cannot write"
        << "Complete with errors: 1 of 1 files were not extracted\n"
           "Can't create file \"%1/out/o\\x01/c\\x02.txt\": Is a directory";
    QTest::newRow("output folder to create")
        << "create folder" << "Output folder \"%1/new\\x03\" does not exist.\nCreate it?";
    QTest::newRow("unsafe folder dragged") << "unsafe drag" << "Unsafe path \"..\\x\\x04\"";
    // Files at the root are named by the archive, as the tree's root is.
    QTest::newRow("the run's job at the root")
        << "root job" << "Selected files of " + kArchiveShown + ", 2 files";
    QTest::newRow("properties title") << "properties" << "Properties of " + kArchiveShown;
    QTest::newRow("Data folder title") << "data title" << "Data folder: %1/D\\x1b[2J";
    QTest::newRow("compare title")
        << "compare title" << "Compare versions of m\\x0an\\a\\x09b.nif";
    QTest::newRow("compared version") << "compare version" << "m\\x01.bsa (2)";
}

void TestNamesInMessages::controlCharactersAreSpelledOut() {
    QFETCH(QString, site);
    QFETCH(QString, expected);
    TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    if (expected.contains(QStringLiteral("%1"))) expected = expected.arg(base);
    qputenv("TEMP", base.toUtf8());
    TWindow w;
    w.main->openArchive(WriteArchive(dir, kArchive, Folders()));
    QVERIFY(w.main->currentArchive);
    const QString out = base + "/out";
    QVERIFY(QDir().mkdir(out));
    // The extraction dialog writes into out; its labels as the run left them.
    QString lastFile, job;
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
        lastFile = w.extract->currentFileLabel->text();
        job = w.extract->jobText();
    };
    auto selectBoth = [&] {
        ClickNode(*w.main, {"m\nn"});
        SelectRows(*w.main, {0, 1}); // a\tb.nif, bad\r.dds
    };

    QString shown;
    if (site == "loaded") {
        shown = w.main->statusText();
    } else if (site == "closed") {
        w.main->closeArchive();
        shown = w.main->statusText();
    } else if (site == "recent") {
        w.main->openRecentArchive(base + "/gone\x1b[2J.bsa");
        shown = w.platform.Messages.value(0);
    } else if (site == "no program") {
        ClickNode(*w.main, {"m\nn"});
        SelectRows(*w.main, {0});
        w.platform.HasProgramForDocuments = false;
        w.main->openSelectedFile();
        shown = w.platform.Messages.value(0);
    } else if (site == "open damaged") {
        ClickNode(*w.main, {"m\nn"});
        SelectRows(*w.main, {1});
        w.main->openSelectedFile();
        shown = w.platform.Messages.value(0);
    } else if (site == "run failure" || site == "last file" || site == "job") {
        selectBoth();
        w.main->extractSelectedFiles();
        QCOMPARE(w.platform.Messages.size(), 1);
        shown = site == "run failure" ? w.platform.Messages[0] : site == "last file" ? lastFile : job;
    } else if (site == "cannot write") {
        QVERIFY(QDir().mkpath(out + "/o\x01/c\x02.txt"));
        SelectNode(*w.main, NodeAt(*w.main, {"o\x01"}));
        w.main->extractFolderAction->trigger();
        shown = w.platform.Messages.value(0);
    } else if (site == "create folder") {
        w.platform.OnModal = [&](QDialog*) {
            w.extract->outputFolderEdit->setText(base + "/new\x03");
            w.extract->extractButton->click();
        };
        selectBoth();
        w.main->extractSelectedFiles();
        QVERIFY(!QFileInfo::exists(base + "/new\x03"));
        shown = w.platform.Questions.value(0);
    } else if (site == "root job") {
        ClickNode(*w.main, {});
        SelectRows(*w.main, {0, 1}); // e\x05.txt, f.txt
        w.main->extractSelectedFiles();
        QCOMPARE(w.platform.Messages, QStringList{"Complete"});
        shown = job;
    } else if (site == "properties") {
        w.platform.OnModal = [&](QDialog* dialog) { shown = dialog->windowTitle(); };
        w.main->propertiesAction->trigger();
    } else if (site == "data title" || site == "compare title" || site == "compare version") {
        const QString data = WriteDataFolder(dir);
        QVERIFY(!data.isEmpty());
        DataFolderWindow* view = FixtureDataView(w, dir);
        view->openDataFolder(data, FixtureDataOptions(dir, "", ""));
        QVERIFY(view->dataFolder());
        if (site == "data title") {
            shown = view->windowTitle();
        } else {
            SelectDataFile(*view, QStringLiteral("m\nn"), QStringLiteral("a\tb.nif"));
            view->compareVersions();
            TCompareView& compare = *view->compareView;
            QVERIFY(QTest::qWaitFor([&] { return !compare.Pending(); }, 10000));
            shown = site == "compare title" ? compare.windowTitle() : compare.RightTitle->text();
        }
    } else if (site == "unsafe drag") {
        SelectNode(*w.main, NodeAt(*w.main, {"..", "x\x04"}));
        w.main->dragSelectedFolder();
        QVERIFY(w.platform.DraggedUrls.isEmpty());
        shown = w.platform.Messages.value(0);
    } else {
        QFAIL("unknown site");
    }
    qunsetenv("TEMP");

    if (expected.endsWith(QStringLiteral("..."))) {
        expected.chop(3);
        QVERIFY2(shown.startsWith(expected), qPrintable(shown));
    } else {
        QCOMPARE(shown, expected);
    }
    // No control character is left raw but the message's own line breaks.
    for (const QChar c : shown)
        QVERIFY2(c == u'\n' || c.unicode() >= 0x20, qPrintable(shown));
    QCOMPARE(shown.count(u'\n'), expected.count(u'\n'));
}

QTEST_MAIN(TestNamesInMessages)
#include "NamesInMessagesTest.moc"
