// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction dialog: layout, its checks, runs with progress, Stop,
// failures, files that are there already, closing during a run, and the
// folder picker.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "Dds.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// A loaded archive and the dialog on the recording platform.
struct TDialog {
    // Members are destroyed in reverse order, so the dialog goes first and the archive whose
    // folders it was given outlives it. The temporary folder goes last.
    TempDir dir;
    TBSA bsa;
    TRecordingPlatform platform;
    QWidget owner;
    // The dialog is a child of owner, and a widget deletes its children. Being declared after
    // owner, the dialog is destroyed first and leaves its parent. The other way round, owner would
    // delete an object that is not on the heap.
    ExtractDialog dialog{platform, &owner};
    QString out;

    explicit TDialog(const std::vector<testbsa::Folder>& folders,
                     const testbsa::Options& options = {}) {
        const QString path = WriteArchive(dir, "t.bsa", folders, options);
        // Load returns the error as text, so an empty result means the archive was read.
        if (!bsa.Load(path.toStdString()).empty()) qFatal("archive did not load");
        dialog.setFolders(bsa.getFolders());
        out = QString::fromStdString(dir / "out");
        // The output folder exists from the start, so a run goes ahead without the offer to create
        // it. Tests of that offer set another path.
        QDir().mkdir(out);
        dialog.outputFolderEdit->setText(out);
    }

    // Goes down into subfolders and counts the files, not the folders. A path that does not exist
    // gives 0, so it can also be used to check that nothing was written.
    int FilesBelow(const QString& path) const {
        int count = 0;
        for (const QFileInfo& info :
             QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (info.isDir())
                count += FilesBelow(info.filePath());
            else
                ++count;
        }
        return count;
    }
};

// Each file holds its own number as text, so content can be told apart: Numbered("a", 3) gives
// f0.txt with "0", f1.txt with "1" and f2.txt with "2". A count of 0 gives an empty folder.
testbsa::Folder Numbered(const std::string& name, int count) {
    testbsa::Folder folder{name, {}};
    for (int i = 0; i < count; ++i)
        folder.files.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i), {}, {}, {}});
    return folder;
}

// Returns false when the file cannot be opened or takes fewer bytes than given. It replaces what
// was there and does not create folders, so those must exist.
bool PutFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Uses isHidden, which tells whether a button was hidden itself, so the check holds for tests that
// never show the dialog. isVisible would be false for its buttons there. A failed check leaves
// just this helper, but the test is still marked as failed.
void ExpectIdle(const ExtractDialog& dialog) {
    QVERIFY(!dialog.extractButton->isHidden());
    QVERIFY(dialog.stopButton->isHidden());
    QVERIFY(!dialog.stopRequested);
    QVERIFY(!dialog.running());
    QVERIFY(dialog.browseButton->isEnabled());
}

} // namespace

// The tests with a _data slot run once for each row it adds. The dialog is filled anew in each
// test, as the remembered folder, texts and answers would otherwise carry over.
class TestExtractDialog : public QObject {
    Q_OBJECT

  private slots:
    void layout();
    void checksBeforeARun_data();
    void checksBeforeARun();
    void missingOutputFolderIsOffered_data();
    void missingOutputFolderIsOffered();
    void enterInTheOutputFolderStartsTheRun_data();
    void enterInTheOutputFolderStartsTheRun();
    void fullRunOfAThousandFiles();
    void progressDisplays_data();
    void progressDisplays();
    void trailingSlashGivesTheSamePaths_data();
    void trailingSlashGivesTheSamePaths();
    void stopAfterTheFirstFile_data();
    void stopAfterTheFirstFile();
    void unwritableFolder();
    void unwritableFile();
    void damagedEntryFailsAlone_data();
    void damagedEntryFailsAlone();
    void stoppedRunShowsWhatIsOnDisk();
    void closeButton();
    void failingDisplayEndsTheRun_data();
    void failingDisplayEndsTheRun();
    void outputFolderChangedDuringARun();
    void closeDuringARunStopsIt();
    void filesThereAlready_data();
    void filesThereAlready();
    void browse();
    void conversionsFollowTheCheckBoxes_data();
    void conversionsFollowTheCheckBoxes();
};

void TestExtractDialog::layout() {
    TDialog d({Numbered("a", 1)});
    ExtractDialog& f = d.dialog;
    QCOMPARE(f.windowTitle(), QStringLiteral("Extract"));
    // No minimize or maximize button: only the close box.
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The line that says what will be extracted sits above the rest; the
    // conversions' row sits above the buttons.
    QCOMPARE(f.size(), QSize(428, 197));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog, so fixed positions
    // are enough. The width adds up as 8 + 412 + 8 = 428, the height as 164 + 25 + 8 = 197.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.jobLabel->geometry(), QRect(8, 8, 412, 14));
    QCOMPARE(f.outputFolderLabel->text(), QStringLiteral("Output folder"));
    QCOMPARE(f.outputFolderLabel->pos(), QPoint(8, 35));
    QCOMPARE(f.outputFolderEdit->geometry(), QRect(8, 51, 331, 21));
    QCOMPARE(f.browseButton->text(), QStringLiteral("Browse"));
    QCOMPARE(f.browseButton->geometry(), QRect(345, 49, 75, 25));
    QCOMPARE(f.currentFileLabel->pos(), QPoint(8, 83));
    QCOMPARE(f.progressBar->geometry(), QRect(8, 97, 412, 25));
    QCOMPARE(f.counterLabel->pos(), QPoint(8, 125));
    QCOMPARE(f.extractButton->text(), QStringLiteral("Extract"));
    QCOMPARE(f.stopButton->text(), QStringLiteral("Stop"));
    QCOMPARE(f.closeButton->text(), QStringLiteral("Close"));
    // The three boxes fill the row with gaps of 8: 8 + 130 + 8 = 146, 146 + 130 + 8 = 284, and 284
    // + 136 = 420, the right edge shared with the progress bar and the Close button.
    QCOMPARE(f.toPngBox->geometry(), QRect(8, 142, 130, 20));
    QCOMPARE(f.toWavBox->geometry(), QRect(146, 142, 130, 20));
    QCOMPARE(f.splitFuzBox->geometry(), QRect(284, 142, 136, 20));
    for (QCheckBox* box : {f.toPngBox, f.toWavBox, f.splitFuzBox}) {
        QVERIFY(!box->isHidden());
        QVERIFY(!box->isChecked());
    }
    QCOMPARE(f.extractButton->geometry(), QRect(176, 164, 75, 25));
    // Extract and Stop lie on the same spot and take turns: one is hidden while the other shows.
    // Moving one means moving both.
    QCOMPARE(f.stopButton->geometry(), f.extractButton->geometry());
    QCOMPARE(f.closeButton->geometry(), QRect(345, 164, 75, 25));
    QVERIFY(f.stopButton->isHidden());
    QVERIFY(!f.closeButton->isHidden());
    QVERIFY(f.counterLabel->text().isEmpty());
    QVERIFY(f.currentFileLabel->text().isEmpty());
    QCOMPARE(f.progressBar->value(), 0);
}

void TestExtractDialog::checksBeforeARun_data() {
    QTest::addColumn<QString>("output"); // "@" stands for a plain file, "" for nothing
    QTest::addColumn<bool>("noFiles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("questions"); // offers to make the folder (declined)
    // An empty path gets the message without an offer, as there is no folder that could be
    // created.
    QTest::newRow("empty") << "" << false << "Output directory must exists!" << 0;
    QTest::newRow("missing") << "missing" << false << "Output directory must exists!" << 1;
    // A plain file is in the way here, so creating a folder is not offered either.
    QTest::newRow("a file") << "@" << false << "Output directory must exists!" << 0;
    QTest::newRow("no files") << "out" << true << "No files to export!" << 0;
}

void TestExtractDialog::checksBeforeARun() {
    QFETCH(QString, output);
    QFETCH(bool, noFiles);
    QFETCH(QString, message);
    QFETCH(int, questions);
    // The second folder has no files. Handing just that one to the dialog leads to a run with
    // nothing to extract, although a folder is set.
    TDialog d({Numbered("a", 2), {"empty", {}}});
    if (noFiles) d.dialog.setFolders({d.bsa.getFolders()[1]});
    QString text;
    if (output == "@") {
        // The archive itself serves as the plain file, since it is known to exist.
        text = QString::fromStdString(d.dir / "t.bsa");
    } else if (!output.isEmpty()) {
        text = QString::fromStdString(d.dir / output.toStdString());
    }
    d.dialog.outputFolderEdit->setText(text);
    d.dialog.extractButton->click();
    // The message comes after a declined offer as well, and it is the one box shown.
    QCOMPARE(d.platform.Messages, QStringList{message});
    QCOMPARE(d.platform.Questions.size(), questions);
    QCOMPARE(d.FilesBelow(d.out), 0);
    // Asking must not create anything: after the offer is declined the folder is still missing.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(d.dir / "missing")));
    ExpectIdle(d.dialog);
    QCOMPARE(d.dialog.outputFolderEdit->text(), text);
}

void TestExtractDialog::missingOutputFolderIsOffered_data() {
    QTest::addColumn<QString>("output"); // below the test's folder; "blocker" is a plain file
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("message"); // "" once the run is "Complete"; %1: the folder
    QTest::newRow("made") << "new" << true << "";
    // Three levels are missing in this row, so creating just the last folder would not be enough.
    QTest::newRow("made with its parents") << "new/deeper/still" << true << "";
    QTest::newRow("declined") << "new" << false << "Output directory must exists!";
    QTest::newRow("cannot be made")
        << "blocker/new" << true
        << "Output directory must exists!\nCan't create folder \"%1\": Not a directory";
}

void TestExtractDialog::missingOutputFolderIsOffered() {
    QFETCH(QString, output);
    QFETCH(bool, yes);
    QFETCH(QString, message);
    TDialog d({Numbered("a", 2)});
    // An empty plain file. In the row "blocker/new" it stands where a parent folder is needed, so
    // creating the folder fails with the system's reason, "Not a directory".
    QFile blocker(QString::fromStdString(d.dir / "blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = QString::fromStdString(d.dir / output.toStdString());
    d.dialog.outputFolderEdit->setText(folder);
    // The answer has to be queued before the click, because the question is asked inside it.
    d.platform.YesNoAnswers.push_back(yes);
    d.dialog.extractButton->click();
    // One question, naming the folder.
    QCOMPARE(d.platform.Questions,
             QStringList{"Output folder \"" + folder + "\" does not exist.\nCreate it?"});
    // An empty message marks the rows in which the run goes ahead. The answer yes then leads
    // straight on to the extraction, with no second click.
    if (message.isEmpty()) {
        QCOMPARE(d.platform.Messages, QStringList{"Complete"});
        QCOMPARE(d.FilesBelow(folder), 2);
    } else {
        QCOMPARE(d.platform.Messages, QStringList{message.arg(folder)});
        QVERIFY(!QFileInfo(folder).isDir());
    }
    ExpectIdle(d.dialog);
}

void TestExtractDialog::enterInTheOutputFolderStartsTheRun_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestExtractDialog::enterInTheOutputFolderStartsTheRun() {
    QFETCH(int, key);
    TDialog d({Numbered("a", 3)});
    d.dialog.show();
    QTest::keyClick(d.dialog.outputFolderEdit, Qt::Key(key));
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
    QCOMPARE(d.FilesBelow(d.out), 3);
    // Enter in a dialog often triggers a default button or closes it. Here it must start the run
    // and leave the dialog open.
    QVERIFY(d.dialog.isVisible());
    ExpectIdle(d.dialog);
}

void TestExtractDialog::fullRunOfAThousandFiles() {
    // The counts add up to 400 + 350 + 250 = 1000. The last folder has 250 files numbered from 0,
    // which is why the last file named below is f249.txt.
    TDialog d({Numbered("textures\\a", 400), Numbered("meshes", 350), Numbered("textures\\b", 250)});
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted 1000 of 1000 files"));
    QCOMPARE(d.dialog.currentFileLabel->text(), QStringLiteral("File \"f249.txt\" extracted"));
    QCOMPARE(d.dialog.progressBar->maximum(), 1000);
    QCOMPARE(d.dialog.progressBar->value(), 1000);
    QCOMPARE(d.dialog.totalToExtract, 1000);
    QCOMPARE(d.dialog.extractedCount, 1000);
    QCOMPARE(d.FilesBelow(d.out), 1000);
    // A backslash in an archive's folder name becomes a level on disk: textures\a is written to
    // textures/a.
    QCOMPARE(d.FilesBelow(d.out + "/textures/a"), 400);
    QFile last(d.out + "/textures/b/f249.txt");
    QVERIFY(last.open(QIODevice::ReadOnly));
    QCOMPARE(last.readAll(), QByteArray("249"));
    ExpectIdle(d.dialog);
}

void TestExtractDialog::progressDisplays_data() {
    QTest::addColumn<quint32>("tickStep");
    QTest::addColumn<int>("displays");
    // Ten files; the tick counter moves on by tickStep at every reading.
    QTest::newRow("no time passes: the last file only") << 0u << 1;
    // A gap of 30 is refused but one of 60 is let through, so displays come at every second file,
    // and the last file is shown besides: 5 displays for 10 files.
    QTest::newRow("exactly 30 ms is not enough") << 30u << 5;
    // The first reading has no time behind it yet. After that each file comes 31 ms after the last
    // display, which is just over the limit, so 10 - 1 = 9 displays.
    QTest::newRow("31 ms: every file but the first") << 31u << 9;
}

void TestExtractDialog::progressDisplays() {
    QFETCH(quint32, tickStep);
    QFETCH(int, displays);
    TDialog d({Numbered("a", 6), Numbered("b", 4)});
    // The platform's clock is simulated, so the number of displays depends on the readings alone
    // and not on the speed of the machine.
    d.platform.TickStep = tickStep;
    QStringList seen;
    // Called at each display, in the middle of the run. It gathers the counter texts and checks
    // that the buttons are in their running state.
    d.platform.OnProcessMessages = [&] {
        seen << d.dialog.counterLabel->text();
        QCOMPARE(d.dialog.progressBar->value(), d.dialog.extractedCount);
        // The dialog is not shown in this test, so isVisible would be false for the button.
        // isVisibleTo asks whether it would be seen if the dialog were.
        QVERIFY(d.dialog.stopButton->isVisibleTo(&d.dialog));
        QVERIFY(d.dialog.extractButton->isHidden());
        QVERIFY(!d.dialog.browseButton->isEnabled());
    };
    d.dialog.extractButton->click();
    QCOMPARE(seen.size(), displays);
    // The last file is displayed however little time has passed, so the dialog never ends on an
    // old count.
    QCOMPARE(seen.last(), QStringLiteral("Extracted 10 of 10 files"));
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
}

void TestExtractDialog::trailingSlashGivesTheSamePaths_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("without") << "";
    QTest::newRow("with") << "/";
}

void TestExtractDialog::trailingSlashGivesTheSamePaths() {
    QFETCH(QString, suffix);
    TDialog d({Numbered("x\\y", 2)});
    // The dialog must join the paths with one separator in both rows, so the files end up in the
    // same places.
    d.dialog.outputFolderEdit->setText(d.out + suffix);
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
    QVERIFY(QFile::exists(d.out + "/x/y/f0.txt"));
    QVERIFY(QFile::exists(d.out + "/x/y/f1.txt"));
}

void TestExtractDialog::stopAfterTheFirstFile_data() {
    QTest::addColumn<bool>("lastFolder");
    QTest::addColumn<bool>("escape"); // Escape instead of Stop
    QTest::newRow("with folders still to come") << false << false;
    QTest::newRow("during the last folder") << true << false;
    QTest::newRow("Escape, folders still to come") << false << true;
    QTest::newRow("Escape, the last folder") << true << true;
}

void TestExtractDialog::stopAfterTheFirstFile() {
    QFETCH(bool, lastFolder);
    QFETCH(bool, escape);
    TDialog d({Numbered("a", 5), Numbered("b", 5)});
    // With just the second folder the total falls from 10 to 5, and the stop comes with no further
    // folder to skip.
    if (lastFolder) d.dialog.setFolders({d.bsa.getFolders()[1]});
    d.dialog.show();
    d.platform.Tick = 1000; // the first file is shown, then time stands still
    int displays = 0;
    d.platform.OnProcessMessages = [&] {
        // Acts on the first display alone. The count goes on, so the check for 1 below proves that
        // no display followed the stop.
        if (++displays != 1) return;
        if (escape)
            QTest::keyClick(&d.dialog, Qt::Key_Escape);
        else
            d.dialog.stopButton->click();
    };
    d.dialog.extractButton->click();
    // The run stops as Stop stops it; the dialog stays open.
    QVERIFY(d.dialog.isVisible());
    QCOMPARE(displays, 1);
    QCOMPARE(d.platform.Messages, QStringList{"Canceled"});
    // The stop takes effect right after the file that was on display, so exactly one is on disk.
    QCOMPARE(d.FilesBelow(d.out), 1);
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted 1 of %1 files").arg(lastFolder ? 5 : 10));
    ExpectIdle(d.dialog);

    // The next run starts afresh; the file the first one wrote is there
    // already, and is replaced.
    d.platform.Messages.clear();
    d.platform.OnProcessMessages = nullptr;
    d.platform.ReplaceAnswers = {TReplaceAnswer::Replace};
    d.dialog.extractButton->click();
    // One file is left from the stopped run, so there is one question, and the single Replace
    // answer is enough.
    QCOMPARE(d.platform.ReplaceQuestions.size(), 1);
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
    QCOMPARE(d.FilesBelow(d.out), lastFolder ? 5 : 10);
}

void TestExtractDialog::unwritableFolder() {
    TDialog d({Numbered("a", 2), Numbered("b\\c", 3), Numbered("d", 1)});
    // A plain file where the folder b should go.
    QFile blocker(d.out + "/b");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    d.platform.Tick = 1000; // shows the first file only
    d.dialog.extractButton->click();
    // The folder fails as a whole: its three files count as not extracted, but the reason is given
    // once, for the folder, rather than three times.
    const QString reason = "Error while creating directory \"" + d.out + "/b/c/\": Not a directory";
    QCOMPARE(d.platform.Messages,
             QStringList{"Complete with errors: 3 of 6 files were not extracted\n" + reason});
    QCOMPARE(d.platform.Boxes[0].Icon, TMessageIcon::Warning);
    QCOMPARE(d.platform.Boxes[0].Details, reason);
    QCOMPARE(d.FilesBelow(d.out), 3 + 1); // a's two, d's one, and the blocker
    // extractedCount holds the files that were written, without the failed ones: two from a and
    // one from d. The run goes on to d after the failure in b\c.
    QCOMPARE(d.dialog.extractedCount, 3);
    // The last display tells what was written and what was not, whatever
    // display came last during the run; the bar is full: nothing is left.
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted 3 of 6 files, 3 failed"));
    QCOMPARE(d.dialog.currentFileLabel->text(), QStringLiteral("File \"f0.txt\" extracted"));
    QCOMPARE(d.dialog.progressBar->value(), d.dialog.progressBar->maximum());
    ExpectIdle(d.dialog);
}

void TestExtractDialog::unwritableFile() {
    TDialog d({Numbered("a", 3)});
    // A folder where the last file, f2.txt, should go.
    QVERIFY(QDir().mkpath(d.out + "/a/f2.txt/inside"));
    // The dialog is idle again, with its last display, when the box shows.
    bool idleAtTheBox = false;
    d.platform.OnMessage = [&](const QString&) {
        // Looks at the dialog from inside the message box, while the click is still being handled.
        // Checking after the click would not show whether the buttons were restored before the box
        // or after it.
        idleAtTheBox = d.dialog.stopButton->isHidden() && !d.dialog.extractButton->isHidden() &&
                       !d.dialog.closeButton->isHidden() &&
                       d.dialog.counterLabel->text() == "Extracted 2 of 3 files, 1 failed";
    };
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages,
             QStringList{"Complete with errors: 1 of 3 files were not extracted\n"
                         "Can't create file \"" + d.out + "/a/f2.txt\": Is a directory"});
    QVERIFY(idleAtTheBox);
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted 2 of 3 files, 1 failed"));
    QCOMPARE(d.dialog.currentFileLabel->text(), QStringLiteral("File \"f2.txt\" not extracted"));
    // The bar counts failed files as dealt with: 2 written and 1 failed make 3.
    QCOMPARE(d.dialog.progressBar->value(), 3);
}

void TestExtractDialog::damagedEntryFailsAlone_data() {
    QTest::addColumn<quint32>("version");
    QTest::addColumn<bool>("selectedFiles");
    QTest::addColumn<QString>("reason"); // a pattern for the codec's words
    // Two ways of choosing files times two versions make four rows, so both codecs are tried on
    // both paths through the dialog.
    for (bool selectedFiles : {false, true}) {
        const char* how = selectedFiles ? "selected files" : "folders";
        QTest::addRow("zlib, %s", how) << 104u << selectedFiles << "data error";
        // LZ4's own name for what went wrong.
        QTest::addRow("LZ4 frame, %s", how) << 105u << selectedFiles << "ERROR_[a-zA-Z_]+";
    }
}

void TestExtractDialog::damagedEntryFailsAlone() {
    QFETCH(quint32, version);
    QFETCH(bool, selectedFiles);
    QFETCH(QString, reason);
    // The damaged entry's name is a letter of the codec's words, which name
    // no file: the line names it all the same.
    testbsa::Folder bad{"b", {{"ok.txt", "fine", {}, {}, {}}, {"r", "x", {}, {}, {}},
                              {"after.txt", "later", {}, {}, {}}}};
    // Puts 30 equal bytes in place of the entry's packed data. They cannot be unpacked, while the
    // entries before and after it stay good.
    bad.files[1].stream = std::string(30, '\x11');
    testbsa::Options options;
    options.version = version;
    options.archiveFlags = 0x7;
    TDialog d({Numbered("a", 2), bad, Numbered("c", 2)}, options);
    // 2 + 3 + 2 files when whole folders are extracted. With the three selected files of b the
    // total is 3.
    int total = 7;
    if (selectedFiles) {
        // The pointers lead into the archive held by the fixture, so they are good only as long as
        // it stays loaded. The damaged entry is again between two good ones.
        std::vector<const TBSAFile*> files;
        for (const TBSAFile& file : d.bsa.getFolders()[1]->Files) files.push_back(&file);
        d.dialog.setFiles(files);
        total = 3;
    }
    d.dialog.extractButton->click();
    // The run goes on past the damaged entry; its closing box names it.
    QCOMPARE(d.platform.Messages.size(), 1);
    const QString head = QStringLiteral("Complete with errors: 1 of %1 files were not extracted\n").arg(total);
    // The message is matched as a whole, from ^ to $. The fixed head is escaped because it is
    // plain text, while reason is left as it is because it is a pattern. The four backslashes
    // stand for a single one in the message: b\r.
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(head) + "b\\\\r: " + reason + "$")
                 .match(d.platform.Messages[0])
                 .hasMatch(),
             qPrintable(d.platform.Messages[0]));
    QCOMPARE(d.platform.Boxes[0].Icon, TMessageIcon::Warning);
    // Selected files go straight into the output folder, and the files of a folder go below a
    // folder of its name.
    const QString prefix = selectedFiles ? d.out : d.out + "/b";
    // A failed entry must not leave an empty or partial file behind.
    QVERIFY(!QFile::exists(prefix + "/r"));
    QCOMPARE(QFile(prefix + "/ok.txt").size(), 4);
    QCOMPARE(QFile(prefix + "/after.txt").size(), 5);
    if (!selectedFiles) {
        QVERIFY(QFile::exists(d.out + "/a/f1.txt"));
        QVERIFY(QFile::exists(d.out + "/c/f1.txt"));
    }
    // One file fails in each row, so 6 of 7 or 2 of 3 are on disk.
    QCOMPARE(d.FilesBelow(d.out), total - 1);
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted %1 of %2 files, 1 failed").arg(total - 1).arg(total));
    ExpectIdle(d.dialog);
    // The run lets go of its current folder at the end, also when an entry has failed.
    QCOMPARE(d.dialog.currentFolder, nullptr);
}

void TestExtractDialog::stoppedRunShowsWhatIsOnDisk() {
    // The Stop click is handled while the files go on being written,
    // between two displays: the last display still counts what was
    // written, however far the run got before it saw the request.
    TDialog d({Numbered("a", 400), Numbered("b", 100)});
    d.platform.Tick = 1000; // the first file is shown, then time stands still
    d.platform.OnProcessMessages = [&] {
        // A single shot of 0 ms puts the click in the event queue instead of making it right away,
        // so it arrives the next time events are handled.
        if (d.dialog.extractedCount == 1)
            QTimer::singleShot(0, d.dialog.stopButton, &QPushButton::click);
    };
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages, QStringList{"Canceled"});
    // How many files are written before the click arrives depends on timing, so the test does not
    // expect a fixed number. It compares the counters with what it finds on disk.
    const int onDisk = d.FilesBelow(d.out);
    QVERIFY(onDisk >= 1);
    QCOMPARE(d.dialog.writtenCount, onDisk);
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted %1 of 500 files").arg(onDisk));
    QCOMPARE(d.dialog.progressBar->value(), onDisk);
    ExpectIdle(d.dialog);
}

void TestExtractDialog::failingDisplayEndsTheRun_data() {
    QTest::addColumn<bool>("selectedFiles");
    QTest::newRow("folders") << false;
    QTest::newRow("selected files") << true;
}

void TestExtractDialog::failingDisplayEndsTheRun() {
    // What the window's side of a progress display throws ends the run
    // after that file, with its message, like damaged data does.
    QFETCH(bool, selectedFiles);
    TDialog d({Numbered("a", 5), Numbered("b", 5)});
    if (selectedFiles) {
        std::vector<const TBSAFile*> files;
        for (const TBSAFile& file : d.bsa.getFolders()[0]->Files) files.push_back(&file);
        d.dialog.setFiles(files);
    }
    d.platform.Tick = 1000; // the first file is shown, then time stands still
    // The exception is thrown inside the run, from the call that lets the window handle its
    // events. The dialog has to catch it, or it would pass through the click handler.
    d.platform.OnProcessMessages = [] { throw std::runtime_error("display failed"); };
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages, QStringList{"display failed"});
    // The file whose display failed is already written and stays. None follows it.
    QCOMPARE(d.FilesBelow(d.out), 1);
    QCOMPARE(d.dialog.extractedCount, 1);
    // The buttons and the running state must be restored on this way out as well, or the dialog
    // could not be used again.
    ExpectIdle(d.dialog);
}

void TestExtractDialog::outputFolderChangedDuringARun() {
    TDialog d({Numbered("a", 2), Numbered("b", 2)});
    // The folder is not created beforehand, so the run has to make it when it reaches b.
    const QString second = QString::fromStdString(d.dir / "second");
    d.platform.Tick = 1000;
    d.platform.OnProcessMessages = [&] {
        // The path changes at the first display, while folder a is under way. The dialog takes the
        // path when it starts a folder, so a is finished in the old place and b goes to the new
        // one.
        if (d.dialog.extractedCount == 1) d.dialog.outputFolderEdit->setText(second);
    };
    d.dialog.extractButton->click();
    QCOMPARE(d.platform.Messages, QStringList{"Complete"});
    QCOMPARE(d.FilesBelow(d.out + "/a"), 2); // the folder already started
    QCOMPARE(d.FilesBelow(second + "/b"), 2); // created below the new path
}

void TestExtractDialog::closeDuringARunStopsIt() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {Numbered("a", 5), Numbered("b", 5)}));
    // The empty path names the root node, so the extraction covers both folders.
    SelectNode(*w.main, NodeAt(*w.main, {}));
    const QString out = QString::fromStdString(dir / "out");
    QDir().mkdir(out);
    w.platform.Tick = 1000; // the first file is shown, then time stands still
    bool visibleAfterClose = false;
    // The flags start with the value that makes the test fail, so a handler that is never called
    // cannot pass for a good result.
    bool closedWhenMessageShown = true;
    int displays = 0;
    w.platform.OnProcessMessages = [&] {
        ++displays;
        // The close box, clicked three times.
        for (int i = 0; i < 3; ++i)
            w.extract->close();
        visibleAfterClose = w.extract->isVisible();
    };
    w.platform.OnMessage = [&](const QString&) { closedWhenMessageShown = !w.extract->isVisible(); };
    // Stands in for the user while the dialog is open. The click returns once the run has ended,
    // so the checks after it see the dialog already closed.
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
        // The run stopped and then the dialog closed, clearing its texts.
        QVERIFY(!w.extract->isVisible());
        QVERIFY(w.extract->counterLabel->text().isEmpty());
        QVERIFY(w.extract->currentFileLabel->text().isEmpty());
        QCOMPARE(w.extract->progressBar->value(), 0);
    };
    w.main->extractWithSubfoldersAction->trigger();
    // The dialog stays until the file under way is written, and the run
    // ends there as Stop ends it.
    QVERIFY(visibleAfterClose);
    QVERIFY(!closedWhenMessageShown);
    QCOMPARE(w.platform.Messages, QStringList{"Canceled"});
    // One file in a and no folder b show that the run ended after the file under way.
    QCOMPARE(QDir(out + "/a").entryList(QDir::Files).size(), 1);
    QVERIFY(!QDir(out + "/b").exists());

    // The output folder is kept for the next use of the dialog, and the
    // next run goes through.
    QString kept;
    w.platform.OnProcessMessages = nullptr;
    w.platform.Messages.clear();
    // The first run left f0.txt in a, so the second one asks about it. ReplaceAll answers for the
    // rest of the run too.
    w.platform.ReplaceAnswers = {TReplaceAnswer::ReplaceAll};
    w.platform.OnModal = [&](QDialog*) {
        kept = w.extract->outputFolderEdit->text();
        w.extract->extractButton->click();
    };
    SelectNode(*w.main, NodeAt(*w.main, {"a"}));
    w.main->extractFolderAction->trigger();
    // Closing clears the progress texts but not the output folder.
    QCOMPARE(kept, out);
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    QCOMPARE(QDir(out + "/a").entryList(QDir::Files).size(), 5);
}

void TestExtractDialog::filesThereAlready_data() {
    // The rows come from a shared function, which has to provide the five columns fetched in the
    // test.
    AddReplaceQuestionRows();
}

void TestExtractDialog::filesThereAlready() {
    // Each letter stands for one of the files a.txt, b.txt and c.txt. "there" lists those on disk
    // before the run, and "disk" has one character per file for the state after it: N for the new
    // content, another for the old.
    QFETCH(QString, there);
    QFETCH(QList<int>, answers);
    QFETCH(QString, disk);
    QFETCH(int, questions);
    QFETCH(QString, counter);
    QFETCH(QString, box);
    // A folder of small files is written on one thread, one of larger
    // (stored) files by several (named on this one); single files go
    // straight into the output folder.
    enum TMode { SmallFolder, LargeFolder, SingleFiles };
    int modes = 0;
    for (TMode mode : {SmallFolder, LargeFolder, SingleFiles}) {
        // The padding makes each file more than 20,000 bytes, against 5 bytes such as "new-a"
        // without it. It is part of the expected content below as well.
        const std::string pad = mode == LargeFolder ? std::string(20000, 'x') : std::string();
        const QString letters = QStringLiteral("abc");
        testbsa::Folder folder{"f", {}};
        for (QChar l : letters)
            folder.files.push_back({std::string(1, l.toLatin1()) + ".txt",
                                    "new-" + std::string(1, l.toLatin1()) + pad,
                                    false,
                                    {},
                                    {}});
        // A new fixture for each mode gives an empty output folder and a fresh list of answers, so
        // one mode cannot affect the next.
        TDialog d({folder});
        if (mode == SingleFiles) {
            std::vector<const TBSAFile*> files;
            for (const TBSAFile& file : d.bsa.getFolders()[0]->Files)
                files.push_back(&file);
            d.dialog.setFiles(files);
        }
        const QString place = mode == SingleFiles ? d.out : d.out + QStringLiteral("/f");
        QDir().mkpath(place);
        for (QChar l : there)
            QVERIFY(PutFile(place + u'/' + l + QStringLiteral(".txt"),
                            QByteArray("edited ") + l.toLatin1()));
        for (int a : answers)
            d.platform.ReplaceAnswers.push_back(static_cast<TReplaceAnswer>(a));
        // Each question is asked on the dialog's thread while the run waits.
        bool onDialogThread = true, running = true;
        d.platform.OnReplaceQuestion = [&](const QString&) {
            // The results of all questions are combined, so one wrong call is enough to fail the
            // check. When a row has no question, both flags keep their true.
            onDialogThread = onDialogThread && QThread::currentThread() == d.dialog.thread();
            running = running && d.dialog.running();
        };
        d.dialog.show();
        d.dialog.extractButton->click();
        const QString what = QStringLiteral(" (mode %1)").arg(int(mode));
        QVERIFY2(onDialogThread && running, qPrintable(what));
        QCOMPARE(d.platform.ReplaceQuestions.size(), questions);
        // The files are asked about in order, so the first question has to name the first file
        // that was there, with its full path.
        if (questions > 0) {
            const QString first = place + u'/' + there[0] + QStringLiteral(".txt");
            QVERIFY2(d.platform.ReplaceQuestions[0].contains(first),
                     qPrintable(d.platform.ReplaceQuestions[0] + what));
        }
        for (int i = 0; i < 3; ++i) {
            const QString path = place + u'/' + letters[i] + QStringLiteral(".txt");
            // disk[i] decides what file i must hold. With "N" in second place, b.txt must read
            // "new-b" plus the padding; otherwise the "edited b" written before the run must be
            // untouched.
            const QByteArray want = disk[i] == u'N' ? QByteArray("new-") + letters[i].toLatin1() +
                                                          QByteArray(pad.c_str())
                                                    : QByteArray("edited ") + letters[i].toLatin1();
            QVERIFY2(ReadAll(path) == want, qPrintable(path + what));
        }
        // Nothing else is left beside them (no temporary files).
        QCOMPARE(QDir(place).entryList(QDir::Files | QDir::Hidden).size(), 3);
        QCOMPARE(d.dialog.counterLabel->text(), counter);
        QCOMPARE(d.platform.Messages, QStringList{box});
        ExpectIdle(d.dialog);
        ++modes;
    }
    QCOMPARE(modes, 3);
}

void TestExtractDialog::browse() {
    TDialog d({Numbered("a", 1)});
    const QString picked = QString::fromStdString(d.dir / "picked");
    QVERIFY(QDir().mkdir(picked));
    d.dialog.outputFolderEdit->setText(QStringLiteral("typed"));
    // An empty optional stands for a picker that was cancelled. The path typed before must then
    // stay.
    d.platform.FolderAnswers.push_back(std::nullopt);
    d.dialog.browseButton->click();
    QCOMPARE(d.dialog.outputFolderEdit->text(), QStringLiteral("typed"));
    d.platform.FolderAnswers.push_back(picked);
    d.dialog.browseButton->click();
    QCOMPARE(d.dialog.outputFolderEdit->text(), picked);
    // The picker opens at home until a folder has been used, then at the
    // last one used: picked, or extracted into.
    d.dialog.browseButton->click();
    d.dialog.outputFolderEdit->setText(d.out);
    // Extracting into a folder counts as using it, so the next picker opens at out instead of the
    // folder picked earlier.
    d.dialog.extractButton->click();
    d.dialog.browseButton->click();
    // Removes the folder picked earlier, to show that the picker does not need it any more.
    QVERIFY(QDir(picked).removeRecursively());
    d.dialog.browseButton->click(); // picked is gone; out was used last
    QCOMPARE(d.platform.FolderPickerTitles, QStringList(5, "Please specify a directory"));
    // One start for each of the five clicks. The cancelled pick is not a use, so the second picker
    // still opens at home. The third starts at the folder picked by then, and the last two at the
    // one extracted into.
    QCOMPARE(d.platform.FolderPickerStarts,
             QStringList({QDir::homePath(), QDir::homePath(), picked, d.out, d.out}));
}

void TestExtractDialog::closeButton() {
    TDialog d({Numbered("a", 3)});
    d.dialog.show();
    d.platform.Tick = 1000;
    // Starts as true, so the test also fails if no display comes during the run. Setting Tick to
    // 1000 makes sure that the first file brings one.
    bool shownDuringRun = true;
    d.platform.OnProcessMessages = [&] { shownDuringRun = d.dialog.closeButton->isVisible(); };
    d.dialog.extractButton->click();
    QVERIFY(!shownDuringRun);
    QVERIFY(d.dialog.closeButton->isVisible());
    d.dialog.closeButton->click();
    QVERIFY(!d.dialog.isVisible());
    // Closing clears the counter of the finished run, so the dialog opens clean the next time.
    QVERIFY(d.dialog.counterLabel->text().isEmpty());
}

// A 16 × 8 BC1 texture of pattern blocks, a texture that does not decode,
// and a .fuz with lip-sync data before a stream that need not decode.
std::string Texture() {
    // Leaves room for the header. BuildDdsHeader returns the size it used, and the resize cuts the
    // string to that before the pixel data is added.
    std::string t(128, '\0');
    TextureInfo info{8, 16, 1, 71, false};
    t.resize(BuildDdsHeader(info, reinterpret_cast<std::uint8_t*>(t.data())));
    // BC1 keeps 4 × 4 pixels in 8 bytes. 16 × 8 pixels are 4 × 2 = 8 blocks, so 8 * 8 = 64 bytes
    // are needed. The values wrap at 256: i = 7 gives 270, stored as 14.
    for (int i = 0; i < 8 * 8; ++i)
        t.push_back(static_cast<char>(i * 37 + 11));
    return t;
}
std::string Fuz() {
    // The length 12 is given because the literal has zero bytes in it, and the string would
    // otherwise end at the first. The 3 is the length of the lip-sync part, "LIP"; the rest, "RIFF
    // stream", is the audio.
    return std::string("FUZE\1\0\0\0\3\0\0\0", 12) + "LIPRIFF stream";
}

void TestExtractDialog::conversionsFollowTheCheckBoxes_data() {
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("none") << false << false << QStringList{"a/bad.dds", "a/t.dds", "a/v.fuz"}
                          << QStringList{};
    QTest::newRow("PNG") << true << false << QStringList{"a/bad.dds", "a/t.png", "a/v.fuz"}
                         << QStringList{"a\\bad.dds: Not converted to PNG, written as it is"};
    // One entry becomes two files here: v.fuz itself is not written, but its parts v.lip and v.xwm
    // are.
    QTest::newRow("split .fuz") << false << true
                                << QStringList{"a/bad.dds", "a/t.dds", "a/v.lip", "a/v.xwm"}
                                << QStringList{};
    QTest::newRow("both") << true << true
                          << QStringList{"a/bad.dds", "a/t.png", "a/v.lip", "a/v.xwm"}
                          << QStringList{"a\\bad.dds: Not converted to PNG, written as it is"};
}

void TestExtractDialog::conversionsFollowTheCheckBoxes() {
    QFETCH(bool, png);
    QFETCH(bool, split);
    QFETCH(QStringList, files);
    QFETCH(QStringList, notes);
    TDialog d({{"a",
                {{"t.dds", Texture(), true},
                 {"bad.dds", "no texture", false},
                 {"v.fuz", Fuz(), false}}}});
    // Clicked on their boxes, as the user does.
    const QPoint onBox(6, 10);
    // The box is clicked in every row and clicked a second time when it should be off, so clearing
    // it is tested too.
    QTest::mouseClick(d.dialog.toPngBox, Qt::LeftButton, {}, onBox);
    if (!png) QTest::mouseClick(d.dialog.toPngBox, Qt::LeftButton, {}, onBox);
    if (split) QTest::mouseClick(d.dialog.splitFuzBox, Qt::LeftButton, {}, onBox);
    QCOMPARE(d.dialog.conversions().ToPng, png);
    QCOMPARE(d.dialog.conversions().SplitFuz, split);
    QCOMPARE(d.dialog.conversions().ToWav, false);
    d.dialog.extractButton->click();
    QStringList written;
    // Sorted by name, which is the order the expected lists are written in.
    for (const QString& name : QDir(d.out + "/a").entryList(QDir::Files, QDir::Name))
        written << "a/" + name;
    QCOMPARE(written, files);
    // Counts the entries of the archive, not the files on disk: with .fuz files split, three
    // entries give four files and the text still says 3.
    QCOMPARE(d.dialog.counterLabel->text(), QStringLiteral("Extracted 3 of 3 files"));
    // A file that did not convert is named in the closing box, which still
    // says the run is complete.
    QCOMPARE(d.platform.Boxes.size(), 1);
    const TMessage& box = d.platform.Boxes[0];
    if (notes.isEmpty()) {
        QCOMPARE(box.Text, QStringLiteral("Complete"));
    } else {
        QCOMPARE(
            box.Text,
            QStringLiteral("Complete\n1 file could not be converted and was written as it is."));
        // The details name the entry by its path in the archive, with a backslash, and not by its
        // path on disk.
        for (const QString& note : notes)
            QVERIFY2(box.Details.contains(note), qPrintable(box.Details));
    }
    if (split) {
        QCOMPARE(ReadAll(d.out + "/a/v.lip"), QByteArray("LIP"));
        QCOMPARE(ReadAll(d.out + "/a/v.xwm"), QByteArray("RIFF stream"));
    }
    // Holds for each row: a texture that cannot be converted is written byte for byte under its
    // own name, so nothing is lost by checking the box.
    QCOMPARE(ReadAll(d.out + "/a/bad.dds"), QByteArray("no texture"));
    // The boxes can be changed between runs, not during one.
    for (QCheckBox* box : {d.dialog.toPngBox, d.dialog.toWavBox, d.dialog.splitFuzBox})
        QVERIFY(box->isEnabled());
    ExpectIdle(d.dialog);
}

QTEST_MAIN(TestExtractDialog)
#include "ExtractDialogTest.moc"
