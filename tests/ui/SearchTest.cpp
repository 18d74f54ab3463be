// SPDX-License-Identifier: GPL-3.0-or-later
// Finding files in the whole archive from the find bar: what texts match,
// the folder column and the status while searching, the file commands on
// results, and the way back to the folder.
#include <chrono>
#include <thread>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "FileSearch.h"
#include "UiFixtures.h"

using namespace uitest;

// Runs the find bar of a real main window over a small archive written to a temporary directory,
// and checks which rows, columns and status text come of it. Most tests build a TSearching, which
// opens the archive, then call find(), which types a text and waits for its status, and compare
// paths() or the status. Two go beneath the window: one drives TFileSearch by itself, the other
// TSearchPattern. Qt Test feeds each _data function's rows to the function of the same name. The
// tests share no window or archive, only the default locale, which initTestCase() sets before the
// first of them.
class TestSearch : public QObject {
    Q_OBJECT

  private slots:
    // The sizes written out below use a decimal comma, as in Czech.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void matches_data();
    void matches();
    void wildcardPatterns_data();
    void wildcardPatterns();
    void folderColumnAndStatus();
    void escapeAndButtonReturnToTheFolder();
    void emptyTextShowsTheFolder();
    void commandsOnResults();
    void typingIsDebounced();
    void staleResultsAreDropped();
    void treeClickEndsTheSearch();
    void closingTheArchiveEndsTheSearch();
    void regexPatterns_data();
    void regexPatterns();
    void badRegexIsSaid();
    void regexOnALongPathEnds();
};

namespace {

// The contents double as a check on which file was taken, and their lengths are the sizes that the
// status totals are worked out from. Names mix upper and lower case to exercise case folding. In
// "\xc4rmel" the hex escape ends at 'r' because that is no hex digit; a name with a letter from a
// to f there would need its literal split in two.
std::vector<testbsa::Folder> Fixture() {
    return {{"textures\\armor",
             {{"Iron.dds", "0123456789", {}, {}, {}},
              {"steel.DDS", "s", {}, {}, {}},
              {"iron_n.dds", std::string(2000, 'n'), {}, {}, {}}}},
            {"meshes\\armor", {{"iron.nif", "mesh", {}, {}, {}}, {"cuirass.nif", "c", {}, {}, {}}}},
            // Windows-1252 bytes: "\xc4rmel" is "Ärmel".
            {"misc", {{"\xc4rmel.txt", "x", {}, {}, {}}, {"a.b", "y", {}, {}, {}}}}};
}

// Members are destroyed in reverse order, so the window goes before the directory that holds its
// open archive. Keep dir declared first.
struct TSearching {
    TempDir dir;
    TWindow w;
    TSearching() {
        // With no delay a search starts without waiting for more typing, which keeps the tests
        // quick; typingIsDebounced() sets a delay of its own.
        w.main->setSearchDelay(0);
        w.main->openArchive(WriteArchive(dir, "t.bsa", Fixture()));
    }
    // Types Text into the find bar and waits for its result.
    void find(const QString& text) {
        w.main->showFindBar();
        // The spy must exist before the text is set, or a quick result could be reported unseen.
        // Starting empty, it also keeps the "Found" status of an earlier search from ending the
        // wait.
        QSignalSpy status(w.main.get(), &MainWindow::statusTextChanged);
        w.main->findEdit->setText(text);
        // Only the last status counts, since others may come first. On a timeout the macro returns
        // from find() alone: the test is marked failed, but its body goes on.
        QTRY_VERIFY(!status.isEmpty() &&
                    status.last().at(0).toString().startsWith(QStringLiteral("Found ")));
    }
    // "folder\name" of each row.
    QStringList paths() const {
        QStringList out;
        // Rows are taken in the model's order, so comparing the result checks the sorting as well
        // as the matches.
        for (const TListItem& item : w.main->fileListModel->Items())
            out << item.Folder + u'\\' + item.Caption;
        return out;
    }
};

} // namespace

void TestSearch::matches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    // In path order, as the desktop collates them ('_' before '.').
    const QStringList iron{"meshes\\armor\\iron.nif", "textures\\armor\\iron_n.dds",
                           "textures\\armor\\Iron.dds"};
    QTest::newRow("substring of names") << "iron" << iron;
    QTest::newRow("case ignored") << "IrOn" << iron;
    // Neither a folder nor a file name holds "armor\i" by itself, so this matches only if the two
    // are joined before the search.
    QTest::newRow("across the backslash") << "armor\\i" << iron;
    QTest::newRow("folder part only")
        << "meshes" << QStringList{"meshes\\armor\\cuirass.nif", "meshes\\armor\\iron.nif"};
    QTest::newRow("non-ASCII, case ignored") << "ärMEL" << QStringList{"misc\\Ärmel.txt"};
    // The text has no '*' or '?', so it stays a substring. Taken as a pattern anchored at both
    // ends, "a.b" would miss "misc\a.b".
    QTest::newRow("a dot is no pattern") << "a.b" << QStringList{"misc\\a.b"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void TestSearch::matches() {
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    TSearching s;
    s.find(text);
    QCOMPARE(s.paths(), paths);
}

void TestSearch::wildcardPatterns_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("* over the whole path")
        << "*.dds"
        << QStringList{"textures\\armor\\iron_n.dds", "textures\\armor\\Iron.dds",
                       "textures\\armor\\steel.DDS"};
    // The path begins with its folder, so "iron*" would need a folder starting with "iron". The
    // next row gets there with a leading star.
    QTest::newRow("a pattern is anchored at both ends") << "iron*" << QStringList{};
    QTest::newRow("* inside") << "*iron*.dds"
                              << QStringList{"textures\\armor\\iron_n.dds",
                                             "textures\\armor\\Iron.dds"};
    // Three question marks take "nif" and "dds". "iron_n.dds" is left out because it has '_' where
    // the pattern wants the dot.
    QTest::newRow("? is one character")
        << "*\\iron.???" << QStringList{"meshes\\armor\\iron.nif", "textures\\armor\\Iron.dds"};
    QTest::newRow("? never matches nothing") << "*\\a.b?" << QStringList{};
    QTest::newRow("* alone is everything") << "*"
                                           << QStringList{"meshes\\armor\\cuirass.nif",
                                                          "meshes\\armor\\iron.nif",
                                                          "misc\\a.b",
                                                          "misc\\Ärmel.txt",
                                                          "textures\\armor\\iron_n.dds",
                                                          "textures\\armor\\Iron.dds",
                                                          "textures\\armor\\steel.DDS"};
    QTest::newRow("many stars, no backtracking blow-up") << "*a*a*a*a*a*a*a*a*z" << QStringList{};
}

void TestSearch::wildcardPatterns() {
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    TSearching s;
    s.find(text);
    QCOMPARE(s.paths(), paths);
}

void TestSearch::folderColumnAndStatus() {
    TSearching s;
    MainWindow& f = *s.w.main;
    QCOMPARE(f.fileList->model()->columnCount(), 5);
    // "armor" is found in the folder part: two files under meshes and three under textures. Their
    // 2016 bytes divided by 1024 give 1.96875, shown as "1,97 Kb" with the Czech comma.
    s.find(QStringLiteral("armor"));
    QCOMPARE(f.fileList->model()->columnCount(), 6);
    QCOMPARE(f.fileList->model()->headerData(5, Qt::Horizontal).toString(),
             QStringLiteral("Folder"));
    QCOMPARE(DumpList(f).first(), QStringLiteral("cuirass.nif|NIF|1 b||No|meshes\\armor"));
    // 1 + 4 + 10 + 1 + 2000 bytes.
    QCOMPARE(f.statusText(), QStringLiteral("Found 5 files, total size 1,97 Kb"));
    s.find(QStringLiteral("cuirass"));
    QCOMPARE(f.statusText(), QStringLiteral("Found 1 file, total size 1 b"));
    // A search without matches still reports a "Found" status; find() relies on that to end its
    // wait.
    s.find(QStringLiteral("nothing like it"));
    QCOMPARE(f.statusText(), QStringLiteral("Found 0 files, total size 0 b"));
    QCOMPARE(f.fileList->model()->rowCount(), 0);

    // Results sort by their columns too, the folder column included.
    s.find(QStringLiteral("i"));
    // Sorting by the same column a second time reverses the order, so meshes comes first now and
    // textures after the next call.
    f.sortFileList(ColumnFolder);
    QCOMPARE(s.paths().first(), QStringLiteral("meshes\\armor\\cuirass.nif"));
    f.sortFileList(ColumnFolder);
    QVERIFY(s.paths().first().startsWith(QStringLiteral("textures\\")));
}

void TestSearch::escapeAndButtonReturnToTheFolder() {
    for (const bool byButton : {false, true}) {
        TSearching s;
        MainWindow& f = *s.w.main;
        f.show();
        // Keyboard focus is given only in an active window; without this wait the focusWidget()
        // check below could fail.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        ClickNode(f, {"misc"});
        // Rows and status are noted before the search, so that closing the bar can be compared
        // with the very same folder view.
        const QStringList folderRows = DumpList(f);
        const QString folderStatus = f.statusText();
        // Ctrl+F from the tree shows the bar with the keyboard in it.
        f.folderTree->setFocus();
        QTest::keyClick(f.folderTree, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!f.findBar->isHidden());
        QCOMPARE(QApplication::focusWidget(), f.findEdit);
        s.find(QStringLiteral("iron"));
        QCOMPARE(f.fileList->model()->rowCount(), 3);

        if (byButton)
            f.findCloseButton->click();
        else
            QTest::keyClick(f.findEdit, Qt::Key_Escape);
        QVERIFY(f.findBar->isHidden());
        QVERIFY(!f.showingSearchResults());
        QCOMPARE(f.fileList->model()->columnCount(), 5);
        QCOMPARE(DumpList(f), folderRows);
        QCOMPARE(f.statusText(), folderStatus);
    }

    // Closed with no folder chosen: the list is empty again, and the status
    // no longer counts what was found.
    TSearching s;
    MainWindow& f = *s.w.main;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.showFindBar();
    s.find(QStringLiteral("iron"));
    QCOMPARE(f.fileList->model()->rowCount(), 3);
    QTest::keyClick(f.findEdit, Qt::Key_Escape);
    QCOMPARE(f.fileList->model()->rowCount(), 0);
    QCOMPARE(f.statusText(), QString());
}

void TestSearch::emptyTextShowsTheFolder() {
    TSearching s;
    MainWindow& f = *s.w.main;
    ClickNode(f, {"misc"});
    const QStringList folderRows = DumpList(f);
    s.find(QStringLiteral("nif"));
    // Clearing the text ends the search but not the bar, unlike Escape, which hides it as well.
    f.findEdit->clear();
    // The folder's rows need not be back as soon as clear() returns, so this polls for them.
    QTRY_COMPARE(DumpList(f), folderRows);
    QVERIFY(!f.findBar->isHidden());
    QVERIFY(f.statusText().startsWith(QStringLiteral("Files in folder: 2")));
}

void TestSearch::commandsOnResults() {
    TSearching s;
    MainWindow& f = *s.w.main;
    s.find(QStringLiteral("iron"));
    // Rows: meshes\armor\iron.nif, textures\armor\iron_n.dds, ...\Iron.dds.
    SelectRows(f, {2});
    // Three results have similar names, so the contents tell whether row 2 led to the right file:
    // ten digits belong to Iron.dds alone.
    f.openSelectedFile();
    QCOMPARE(s.w.platform.OpenedDocuments.size(), 1);
    QFile opened(s.w.platform.OpenedDocuments[0]);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(opened.readAll(), QByteArray("0123456789"));

    const QString saved = QString::fromStdString(s.dir / "saved.nif");
    // The answer has to be queued before the command runs, as the test platform takes it in place
    // of a real save dialog.
    s.w.platform.SaveAnswers.push_back(saved);
    SelectRows(f, {0});
    f.saveSelectedFileAs();
    // The suggested name is the bare file name, without the folder shown in the results.
    QCOMPARE(s.w.platform.SaveDialogPresets, QStringList{"iron.nif"});
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mesh"));

    // Files of several folders go to the dialog together.
    SelectRows(f, {0, 1});
    // Brings the actions up to date with the new selection, before the test looks at whether
    // extracting is enabled.
    f.enableFileListMenu();
    QVERIFY(f.extractFilesAction->isEnabled());
    f.extractFilesAction->trigger();
    QCOMPARE(s.w.platform.ModalDialogs, 1);
    QCOMPARE(s.w.extract->filesToExtract().size(), std::size_t{2});
    QCOMPARE(Q(s.w.extract->filesToExtract()[1]->ArchivePath()),
             QStringLiteral("textures\\armor\\iron_n.dds"));
    QVERIFY(s.w.extract->jobText().startsWith(QStringLiteral("Selected files of several folders")));
    // The list still shows the results.
    QVERIFY(f.showingSearchResults());
}

void TestSearch::typingIsDebounced() {
    TSearching s;
    MainWindow& f = *s.w.main;
    // Replaces the zero delay set by TSearching; with that, the check right after the typing could
    // not count on an empty list.
    f.setSearchDelay(150);
    QSignalSpy status(&f, &MainWindow::statusTextChanged);
    f.showFindBar();
    QTest::keyClicks(f.findEdit, QStringLiteral("iron"));
    // Nothing yet: the keys came faster than the delay.
    QCOMPARE(f.fileList->model()->rowCount(), 0);
    QTRY_VERIFY(f.statusText().startsWith(QStringLiteral("Found 3 files")));
    int found = 0;
    // Goes through every status since the typing began. One search per key would have left several
    // "Found" entries; a single one shows that the four keys led to one search.
    for (const QList<QVariant>& args : status)
        if (args[0].toString().startsWith(QStringLiteral("Found"))) ++found;
    QCOMPARE(found, 1);
}

void TestSearch::staleResultsAreDropped() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", Fixture()));
    TFileSearch search;
    QStringList delivered;
    // Records the text each delivered result belongs to, so a stale delivery shows up as an extra
    // entry.
    search.Found = [&](TSearchResult& result) { delivered << result.Text; };
    search.SetArchive(w.main->archiveFolders);
    // Each request overtakes the one before, finished or not: the results
    // of the first two are likely queued before the third is asked for.
    search.Request(QStringLiteral("i"));
    // Sleeping blocks this thread without running its event loop, so a finished result stays
    // queued while the next request overtakes it. QTest::qWait() would run the loop and could
    // deliver it rightly.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    search.Request(QStringLiteral("ir"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    search.Request(QStringLiteral("iron"));
    QTRY_VERIFY(!search.Searching());
    QCOMPARE(delivered, QStringList{"iron"});
    // Stop drops a result already on its way.
    search.Request(QStringLiteral("nif"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    search.Stop();
    // Runs the event loop, giving a result that was queued before Stop() its chance to arrive.
    // Without this the comparison below would prove nothing.
    QTest::qWait(20);
    QCOMPARE(delivered, QStringList{"iron"});
}

void TestSearch::treeClickEndsTheSearch() {
    TSearching s;
    MainWindow& f = *s.w.main;
    s.find(QStringLiteral("iron"));
    // Choosing a folder takes the list back from the results: the bar closes, the folder column
    // goes, and the two files of misc are shown.
    ClickNode(f, {"misc"});
    QVERIFY(f.findBar->isHidden());
    QCOMPARE(f.fileList->model()->columnCount(), 5);
    QCOMPARE(f.fileList->model()->rowCount(), 2);
}

void TestSearch::closingTheArchiveEndsTheSearch() {
    TSearching s;
    MainWindow& f = *s.w.main;
    s.find(QStringLiteral("iron"));
    f.closeArchive();
    QVERIFY(f.findBar->isHidden());
    QCOMPARE(f.fileList->model()->rowCount(), 0);
    // Searching with no archive finds nothing, and does not crash.
    s.find(QStringLiteral("iron"));
    QCOMPARE(f.statusText(), QStringLiteral("Found 0 files, total size 0 b"));
}

void TestSearch::regexPatterns_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    const QStringList iron{"meshes\\armor\\iron.nif", "textures\\armor\\iron_n.dds",
                           "textures\\armor\\Iron.dds"};
    QTest::newRow("searched in the path, case ignored") << "IRON" << iron;
    // The compiler halves the backslashes, so the expression is \.dds$ with a literal dot.
    // steel.DDS is found too, as case is ignored.
    QTest::newRow("anchored to the end")
        << "\\.dds$"
        << QStringList{"textures\\armor\\iron_n.dds", "textures\\armor\\Iron.dds",
                       "textures\\armor\\steel.DDS"};
    // Four backslashes in the source become two in the expression, which match the one between
    // folder and name.
    QTest::newRow("a dot is any character") << "^misc\\\\a.b$" << QStringList{"misc\\a.b"};
    QTest::newRow("alternatives") << "cuirass|steel"
                                  << QStringList{"meshes\\armor\\cuirass.nif",
                                                 "textures\\armor\\steel.DDS"};
    QTest::newRow("non-ASCII, case ignored") << "^misc\\\\ärm" << QStringList{"misc\\Ärmel.txt"};
    // As an expression this asks for a path starting with 'i', and none does.
    QTest::newRow("'*' is no wildcard") << "^i.*" << QStringList{};
}

void TestSearch::regexPatterns() {
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    TSearching s;
    s.w.main->showFindBar();
    // Switched before the text is typed, so that the first search already reads it as an
    // expression.
    s.w.main->findBar->RegexButton->setChecked(true);
    s.find(text);
    QCOMPARE(s.paths(), paths);
    QVERIFY(s.w.main->findBar->Message->isHidden());
}

void TestSearch::badRegexIsSaid() {
    TSearching s;
    MainWindow& f = *s.w.main;
    QCOMPARE(f.findBar->RegexButton->text(), QStringLiteral(".*"));
    QVERIFY(f.findBar->RegexButton->isCheckable());
    s.find(QStringLiteral("(iron"));
    // As text, "(iron" matches nothing; as an expression it is no
    // expression: the bar says so and the list stays as it was.
    QCOMPARE(s.paths(), QStringList{});
    // The text is not touched here: the button alone must make it be read anew. The wait is for
    // the message, not for a "Found" status.
    QTest::mouseClick(f.findBar->RegexButton, Qt::LeftButton);
    QVERIFY(f.findBar->RegexButton->isChecked());
    QTRY_VERIFY(!f.findBar->Message->isHidden());
    QVERIFY2(f.findBar->Message->text().startsWith(QStringLiteral("Bad regular expression at ")),
             qPrintable(f.findBar->Message->text()));
    // Made whole, it searches.
    s.find(QStringLiteral("(iron)_n"));
    // The brackets now form a group, so the expression finds "iron_n". Once back to plain text
    // they are literal characters, and no path has any.
    QCOMPARE(s.paths(), QStringList{"textures\\armor\\iron_n.dds"});
    QVERIFY(f.findBar->Message->isHidden());
    // Back to text: the same text is a substring again.
    QSignalSpy status(&f, &MainWindow::statusTextChanged);
    QTest::mouseClick(f.findBar->RegexButton, Qt::LeftButton);
    QTRY_VERIFY(!status.isEmpty() &&
                status.last().at(0).toString().startsWith(QStringLiteral("Found 0")));
    QCOMPARE(s.paths(), QStringList{});
}

void TestSearch::regexOnALongPathEnds() {
    // A pattern that backtracks without end over a run of 'a's: the path is
    // matched as far as the cap, and the library's limit ends the match.
    const TSearchPattern pattern(TSearchQuery(QStringLiteral("^(a|aa)+$b"), true));
    // An empty error means the expression was accepted, so the failed matches below come from
    // matching, not from a bad pattern.
    QCOMPARE(pattern.Error(), QString());
    // No 'b' can follow the end that '$' asks for, so the answer is false either way; what counts
    // is that the call returns. The ways to split the run grow very fast: "aaaa" alone splits into
    // ones and twos in 5 ways.
    QVERIFY(!pattern.Matches(QString(100000, u'a')));
    // What lies past the cap is not searched.
    QVERIFY(!TSearchPattern(TSearchQuery(QStringLiteral("z"), true))
                 .Matches(QString(kRegexPathLimit, u'a') + u'z'));
    // With one 'a' fewer, the 'z' is the last character inside the cap and is found; above, it was
    // the first one beyond it.
    QVERIFY(TSearchPattern(TSearchQuery(QStringLiteral("z"), true))
                .Matches(QString(kRegexPathLimit - 1, u'a') + u'z'));
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestSearch)
#include "SearchTest.moc"
