// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: layout, opening and closing archives, the folder tree,
// the folder contents list and the size texts.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include "BackgroundWork.h"
#include "StatusPanel.h"
#include "UiFixtures.h"

using namespace uitest;

// Drives a main window from the TWindow fixture through opening, browsing, closing and exit, and
// compares the texts, tree and rows it shows. A typical test writes a small archive into a
// TempDir, opens it and reads the result back with DumpTree, DumpList and statusText. The
// fixture's platform takes the place of dialogs, message boxes, clock and message pump: answers
// are queued in OpenAnswers before the command that asks, boxes are collected in Messages, and
// hooks such as OnProcessMessages act in the middle of a load. The default locale is shared by the
// whole run, so a test that changes it must put it back.
class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    // The sizes written out below use a decimal comma, as in Czech.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    // Qt Test runs the private slots in the order they are declared here, after initTestCase; a
    // test function declared outside this section would compile but not run.
    void layout();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. QFETCH must use the column names and types given to addColumn.
    void formatSize_data();
    void formatSize();
    void formatSizeFollowsTheLocale_data();
    void formatSizeFollowsTheLocale();

    void statusTextsOfAnOpen_data();
    void statusTextsOfAnOpen();
    void loadRefusedByTheArchive_data();
    void loadRefusedByTheArchive();
    void failingDisplayEndsTheOpen();
    void openDialogCancelled();
    void reopeningReplacesTheArchive();
    void openGivesTheKeyboardToTheTree();
    void nameEncodingReloadsAndIsRemembered_data();
    void nameEncodingReloadsAndIsRemembered();
    void failedOpenKeepsTheShownArchive_data();
    void failedOpenKeepsTheShownArchive();

    void treeShapes_data();
    void treeShapes();

    void listTextsAndOrder();
    void folderWithoutFiles();
    void nodeWithoutFolder_data();
    void nodeWithoutFolder();
    void unreadableSizeShowsMinusOne();
    void unknownSizesLeftOutOfTotals();
    void sameClickRefills();
    void clicksAndKeysFillTheList();
    void treeScrollsSideways();
    void statusPanelStretchesWithTheWindow();
    void endingDuringAStalledLoad_data();
    void endingDuringAStalledLoad();
    void exitFromAProgressDisplay_data();
    void exitFromAProgressDisplay();

    void closeWithoutArchive();
    void closeEmptiesViewsAndReleases();
    void exitReleasesAndEnds();
    void commandsRefusedWhileLoading();
    void commandsRefusedWhileFilling();
};

// Pins the look of a window with no archive open. Captions, access keys and shortcuts are compared
// by position, so adding or moving a menu item means changing the lists together.
void TestMainWindow::layout() {
    TWindow w;
    MainWindow& f = *w.main;
    f.show();
    // The window is exposed first, because widgets get their final geometry once they are shown.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.windowTitle(), QStringLiteral("Pelkran by Vostrel     v1.0"));
    // The 505 pixels cover the central widget and the status bar; the menu bar's height is not
    // part of the sum.
    QCOMPARE(f.centralWidget()->height() + f.statusBar()->height(), 505);
    QCOMPARE(f.width(), 725);
    QCOMPARE(f.folderTree->width(), 215);
    QCOMPARE(f.statusText(), QStringLiteral("Ready"));
    QCOMPARE(f.statusBar()->height(), 19);
    QCOMPARE(f.font().pixelSize(), 11);

    // Menus, in order, with their shortcuts; Alt reaches every item by an
    // access key of its own within its menu.
    auto captions = [](const QList<QAction*>& actions) {
        // Separators become a dash, so that their places are compared too, and the access key
        // marker is dropped: "&Open" would read "Open".
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).remove(u'&'));
        return out;
    };
    auto accessKeys = [](const QList<QAction*>& actions) {
        // mnemonic turns the letter after the marker into an Alt sequence, "&Open" into "Alt+O".
        // Separators are skipped, so the lists are shorter than the captions: the File menu has 17
        // entries but 15 keys.
        QStringList keys;
        for (QAction* a : actions)
            if (!a->isSeparator()) keys << QKeySequence::mnemonic(a->text()).toString();
        return keys;
    };
    QCOMPARE(captions(f.menuBar()->actions()), QStringList({"File", "Edit", "View", "About"}));
    QCOMPARE(captions(f.editMenu->actions()), QStringList({"Undo", "-", "Delete", "Rename"}));
    QCOMPARE(captions(f.viewMenu->actions()),
             QStringList({"Preview", "Name encoding", "Convert when dragging out"}));
    QCOMPARE(captions(f.dragConversions->Menu->actions()),
             QStringList({"Textures as PNG", "Sounds as WAV", "Split .fuz into .xwm and .lip"}));
    // A window made without a settings object starts with these conversions off.
    for (QAction* a : f.dragConversions->Menu->actions()) {
        QVERIFY(a->isCheckable());
        QVERIFY(!a->isChecked());
    }
    QCOMPARE(captions(f.nameEncodingMenu->actions()),
             QStringList({"Automatic", "Windows-1250", "Windows-1251", "Windows-1252",
                          "Windows-932", "Windows-936", "UTF-8"}));
    QCOMPARE(captions(f.fileMenu->actions()),
             QStringList({"Open", "Open Data folder...", "New archive from folder...", "Close",
                          "Close all", "Add file...", "Add folder...", "Save", "Save As...", "-", "Find...",
                          "Properties...", "Verify", "Compare with archive...", "Recent archives", "-",
                          "Exit"}));
    QCOMPARE(captions(f.folderTreeMenu->actions()),
             QStringList({"Extract folder", "Extract with subfolders"}));
    QCOMPARE(captions(f.fileListMenu->actions()),
             QStringList({"Open", "Save As...", "Extract selected file(s)", "-", "Select all"}));
    QCOMPARE(accessKeys(f.menuBar()->actions()), QStringList({"Alt+F", "Alt+E", "Alt+V", "Alt+A"}));
    // The fifteen letters differ from one another, so one key press picks an item outright; a new
    // item needs a letter not yet in this list.
    QCOMPARE(accessKeys(f.fileMenu->actions()),
             QStringList({"Alt+O", "Alt+D", "Alt+N", "Alt+C", "Alt+E", "Alt+I", "Alt+L", "Alt+S", "Alt+A",
                          "Alt+F", "Alt+P", "Alt+V", "Alt+M", "Alt+R", "Alt+X"}));
    QCOMPARE(accessKeys(f.editMenu->actions()), QStringList({"Alt+U", "Alt+D", "Alt+R"}));
    QCOMPARE(accessKeys(f.folderTreeMenu->actions()), QStringList({"Alt+E", "Alt+S"}));
    QCOMPARE(accessKeys(f.fileListMenu->actions()),
             QStringList({"Alt+O", "Alt+A", "Alt+E", "Alt+L"}));
    auto shortcuts = [](const QList<QAction*>& actions) {
        // An action without a shortcut adds an empty text instead of being skipped, so a position
        // here means the same item as in accessKeys.
        QStringList keys;
        for (QAction* a : actions)
            if (!a->isSeparator()) keys << a->shortcut().toString();
        return keys;
    };
    QCOMPARE(shortcuts(f.fileMenu->actions()),
             QStringList({"Ctrl+O", "Ctrl+Shift+O", "Ctrl+N", "Ctrl+W", "Ctrl+Shift+W", "", "", "Ctrl+S",
                          "Ctrl+Shift+S", "Ctrl+F", "", "", "", "", "Ctrl+Q"}));
    QCOMPARE(shortcuts(f.editMenu->actions()), QStringList({"Ctrl+Z", "Del", "F2"}));
    QCOMPARE(shortcuts(f.viewMenu->actions()), QStringList({"F3", "", ""}));
    QCOMPARE(shortcuts(f.folderTreeMenu->actions()), QStringList({"", ""}));
    QCOMPARE(shortcuts(f.fileListMenu->actions()),
             QStringList({"Return", "", "Ctrl+E", "Ctrl+A"}));
    // Items of these three menus must have an icon unless the condition names them; a new item
    // without one has to be added there or the loop fails on it.
    for (QMenu* menu : {f.fileMenu, f.folderTreeMenu, f.fileListMenu})
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a != f.selectAllFilesAction && a != f.findAction &&
                a != f.propertiesAction && a != f.verifyAction && a != f.compareArchiveAction &&
                a != f.recentArchivesMenu->menuAction())
                QVERIFY(!a->icon().isNull());
    QCOMPARE(f.menuImages.size(), 8);

    // Columns: captions, widths and alignment; headers sort, but the list
    // keeps its own order until one is clicked.
    const QAbstractItemModel* model = f.fileList->model();
    // The two lists run parallel by column. The widths add up to 223 + 50 + 70 + 70 + 75 = 488,
    // which fits into the 725 - 215 = 510 pixels beside the tree.
    const QStringList heads{"Filename", "Ext", "Real Size", "Comp. Size", "Compressed"};
    const QList<int> widths{223, 50, 70, 70, 75};
    QCOMPARE(model->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), heads[c]);
        QCOMPARE(f.fileList->header()->sectionSize(c), widths[c]);
        const auto align = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)
                               .value<Qt::Alignment>();
        // Column 0, the file name, is the one heading not aligned right. The mask is needed
        // because the value may also hold a vertical flag.
        QCOMPARE(bool(align & Qt::AlignRight), c != 0);
    }
    QVERIFY(f.fileList->header()->sectionsClickable());
    QVERIFY(!f.fileList->header()->isSortIndicatorShown());
    // Qt's own sorting has to stay off here: switching it on sorts the view at once by the
    // header's current column.
    QVERIFY(!f.fileList->isSortingEnabled());
    QCOMPARE(f.fileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.fileList->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(f.folderTree->indentation(), 19);
    QCOMPARE(f.folderTree->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Focus goes from the tree to the list.
    QWidget* next = f.folderTree->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    // The loop before this passes over widgets in the chain where Tab does not stop, so the
    // comparison is with the next one a user would reach.
    QCOMPARE(next, static_cast<QWidget*>(f.fileList));

    // The open dialog offers archives first, then every file.
    w.platform.OpenAnswers.push_back(std::nullopt);
    // The queued nullopt answers the dialog as a cancel, so the trigger returns with the filter
    // recorded and nothing opened.
    f.openArchiveAction->trigger();
    QCOMPARE(w.platform.OpenDialogFilters,
             QStringList({QStringLiteral("Archives (*.bsa *.ba2);;All files (*)")}));
}

// The rows sit on the borders between units. The unit is picked from the byte count before
// rounding: 1048575 is one short of a megabyte and stays in Kb, although 1048575 / 1024 rounds up
// to 1 024,00. Mb is the largest unit, so 1 TiB is written as 1 048 576,00 Mb.
void TestMainWindow::formatSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 b";
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 b";
    QTest::newRow("one kilobyte") << qint64(1024) << "1,00 Kb";
    QTest::newRow("one and a half") << qint64(1536) << "1,50 Kb";
    // 1152 / 1024 is exactly 1,125, a tie that rounding half to even would turn into 1,12.
    QTest::newRow("half rounds up") << qint64(1152) << "1,13 Kb";
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1 024,00 Kb";
    QTest::newRow("one megabyte") << qint64(1048576) << "1,00 Mb";
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5 120,00 Mb";
    QTest::newRow("1 TiB") << (qint64(1) << 40) << "1 048 576,00 Mb";
    // Negative numbers are below 1024 and so print as plain bytes without grouping. The list
    // relies on this row's text for a size that could not be read.
    QTest::newRow("minus one") << qint64(-1) << "-1 b";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min()
                                   << "-9223372036854775808 b";
    // 2^63 - 1 bytes come to about 8796093022208 Mb; ten significant digits keep 8796093022 and
    // put zeros in place of the final 208.
    QTest::newRow("ten significant digits") << std::numeric_limits<qint64>::max()
                                            << "8 796 093 022 000,00 Mb";
}

// FormatSize takes its decimal sign from the default locale, so the commas in the table depend on
// initTestCase having run.
void TestMainWindow::formatSize() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(FormatSize(size), text);
}

void TestMainWindow::formatSizeFollowsTheLocale_data() {
    // The decimal separator is the user's; digits stay grouped by spaces.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("kilobytes"); // 1536
    QTest::addColumn<QString>("megabytes"); // 5 GiB
    QTest::newRow("Czech") << QLocale(QLocale::Czech, QLocale::Czechia) << "1,50 Kb"
                           << "5 120,00 Mb";
    // By their own rules German would group thousands with a dot and English with a comma; the
    // expected spaces show that grouping does not follow the locale while the decimal sign does.
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "1,50 Kb"
                            << "5 120,00 Mb";
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "1.50 Kb"
                             << "5 120.00 Mb";
    QTest::newRow("C") << QLocale::c() << "1.50 Kb" << "5 120.00 Mb";
}

void TestMainWindow::formatSizeFollowsTheLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, kilobytes);
    QFETCH(QString, megabytes);
    // A default-constructed QLocale takes the current default, here the Czech one from
    // initTestCase.
    const QLocale before;
    QLocale::setDefault(locale);
    const QString small = FormatSize(1536);
    const QString large = FormatSize(qint64(5) * 1024 * 1024 * 1024);
    const QString bytes = FormatSize(1023);
    // Put back before the first QCOMPARE: a failing QCOMPARE returns from the function at once,
    // and the tests after this one would then run under the wrong locale.
    QLocale::setDefault(before);
    QCOMPARE(small, kilobytes);
    QCOMPARE(large, megabytes);
    // Below 1024 there is neither a decimal nor a group sign, so the text is the same in the four
    // locales.
    QCOMPARE(bytes, QStringLiteral("1023 b"));
}

// The tick counter moves on by tickStep whenever it is read, which fixes the progress calls that
// get shown: those more than 50 ms after the last display. The expected load time is seven steps
// plus one for each reading text: 7 + 2 = 9 at 50 ms, 7 + 1 = 8 at 20 ms and 7 + 5 = 12 at 51 ms.
// One more tick read anywhere in the load shifts these numbers.
void TestMainWindow::statusTextsOfAnOpen_data() {
    QTest::addColumn<quint32>("startTick");
    QTest::addColumn<quint32>("tickStep");
    QTest::addColumn<QStringList>("texts");
    const QString prepare = "Prepare to load file... plaese wait";
    const QString built = "File loaded. Build a folders tree... plaese wait";
    // The number is that of the folder, for files too: x.txt and y.txt lie in folder 1 and z in
    // folder 2, so the five calls count 1, 2, 1, 1, 2.
    auto reading = [](const char* name, int current) {
        return QStringLiteral("Reading \"%1\", Processed %2 of 2 files (folders)")
            .arg(QLatin1String(name))
            .arg(current);
    };
    auto done = [](int ms) {
        return QStringLiteral("File \"t.bsa\" successfully loaded in %1 ms. Folders: 2, Files: 3")
            .arg(ms);
    };
    // Two folders, a (x.txt, y.txt) and b\c (z): five progress calls.
    QTest::newRow("no time passes: no progress shown")
        << 0u << 0u << QStringList{prepare, built, done(0)};
    // One call after a display 50 ms have passed, which is not more than 50; after two calls it is
    // 100. Of a, b\c, x.txt, y.txt and z, the second and the fourth therefore appear.
    QTest::newRow("exactly 50 ms is not yet enough")
        << 0u << 50u
        << QStringList{prepare, reading("b\\c", 2), reading("y.txt", 1), built, done(50 * 9)};
    // The time since the last display grows 20, 40, 60, so the third call, x.txt, is the first
    // past 50. Counting starts again there, and y.txt and z reach just 20 and 40.
    QTest::newRow("20 ms per tick read: every third call")
        << 0u << 20u << QStringList{prepare, reading("x.txt", 1), built, done(20 * 8)};
    QTest::newRow("51 ms per tick read: every call")
        << 0u << 51u
        << QStringList{prepare,          reading("a", 1), reading("b\\c", 2), reading("x.txt", 1),
                       reading("y.txt", 1), reading("z", 2), built, done(51 * 12)};
    // The start lies 256 below 2^32, so the sixth step of 51 passes zero. Differences of unsigned
    // numbers come out right across the wrap, which gives the same texts and the same 612 ms as
    // the row before.
    QTest::newRow("the tick counter wraps")
        << 0xFFFFFF00u << 51u
        << QStringList{prepare,          reading("a", 1), reading("b\\c", 2), reading("x.txt", 1),
                       reading("y.txt", 1), reading("z", 2), built, done(51 * 12)};
}

// Opens through the menu action, which returns when the load is over, so the spy then holds the
// complete sequence of texts in order.
void TestMainWindow::statusTextsOfAnOpen() {
    QFETCH(quint32, startTick);
    QFETCH(quint32, tickStep);
    QFETCH(QStringList, texts);
    TempDir dir;
    const QString path =
        WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x.txt", "y.txt"}), MakeFolder("b\\c", {"z"})});
    TWindow w;
    w.platform.Tick = startTick;
    w.platform.TickStep = tickStep;
    // Created once the window exists, so the initial "Ready" is not among the texts seen.
    QSignalSpy spy(w.main.get(), &MainWindow::statusTextChanged);
    w.platform.OpenAnswers.push_back(path);
    w.main->openArchiveAction->trigger();
    QStringList seen;
    for (const QList<QVariant>& args : spy) seen << args.at(0).toString();
    QCOMPARE(seen, texts);
    QCOMPARE(w.main->statusText(), texts.last());
    QVERIFY(w.platform.Messages.isEmpty());
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.bsa[a*,b[c*]]"));
    // The archive's root is the first top node; an open expands it, so the first level of folders
    // shows without a click.
    QVERIFY(w.main->folderTree->isExpanded(
        w.main->folderTreeModel->IndexFromNode(w.main->folderTreeModel->TopNodes().front().get())));
}

void TestMainWindow::loadRefusedByTheArchive_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("message");  // %1 stands for the full path
    QTest::newRow("missing") << QByteArray() << "File \"%1\" not exists";
    // The length is passed because the literal holds a zero byte: without it the array would end
    // after "BSA" and the row would test three bytes instead of seven.
    QTest::newRow("too short") << QByteArray("BSA\0abc", 7)
                               << "File \"%1\" is damaged or is not a BSA archive";
}

// With nothing shown beforehand, a failed open writes its message into the status bar as well as
// the box. failedOpenKeepsTheShownArchive covers the other case, where the status text stays as it
// was.
void TestMainWindow::loadRefusedByTheArchive() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TempDir dir;
    const std::string path = dir / "data.bsa";
    // For empty bytes nothing is written, so the path names a file that does not exist, not a file
    // of length zero.
    if (!bytes.isEmpty())
        testbsa::WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    TWindow w;
    QSignalSpy spy(w.main.get(), &MainWindow::statusTextChanged);
    w.main->openArchive(QString::fromStdString(path));
    // The two texts are the prepare text and the error; no reading or tree building text may come
    // between them.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Prepare to load file... plaese wait"));
    QCOMPARE(w.main->statusText(), message.arg(QString::fromStdString(path)));
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());
    // The same words in an error box, where people look for them.
    QCOMPARE(w.platform.Messages, QStringList{message.arg(QString::fromStdString(path))});
    QCOMPARE(w.platform.Boxes[0].Icon, TMessageIcon::Error);
    // The archive object stays, so Close still reports it.
    QVERIFY(w.main->currentArchive);
    w.main->closeArchive();
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"data.bsa\" closed"));
    QVERIFY(!w.main->currentArchive);
}

void TestMainWindow::failingDisplayEndsTheOpen() {
    // What a progress display throws comes back out of the loading thread
    // and ends the open with its message; the tree stays empty.
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"})});
    TWindow w;
    w.platform.TickStep = 51; // every progress call shows
    // Limited to the "Reading" texts, so that the exception comes from a display of progress and
    // not from the earlier prepare text.
    w.platform.OnProcessMessages = [&] {
        if (w.main->statusText().startsWith(QStringLiteral("Reading")))
            throw std::runtime_error("display failed");
    };
    w.main->openArchive(path);
    QCOMPARE(w.platform.Messages, QStringList{"display failed"});
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());
    // busy has to be cleared on the error path too: while it is set, openArchive refuses, and the
    // second open below would do nothing.
    QVERIFY(!w.main->busy());
    // The window goes on working.
    w.platform.OnProcessMessages = nullptr;
    w.main->openArchive(path);
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.bsa[a*]"));
}

// Covers both forms of a cancelled dialog, no answer and an empty path. The two recorded filters
// show that the dialog was really asked twice, so the unchanged window is not due to a refused
// command.
void TestMainWindow::openDialogCancelled() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    const QString before = w.main->statusText();
    w.platform.OpenAnswers.push_back(std::nullopt);
    w.platform.OpenAnswers.push_back(QString());
    w.main->chooseAndOpenArchive();
    w.main->chooseAndOpenArchive();
    QCOMPARE(w.platform.OpenDialogFilters.size(), 2);
    QCOMPARE(w.main->statusText(), before);
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.bsa[a*]"));
}

void TestMainWindow::reopeningReplacesTheArchive() {
    TempDir dir;
    const QString first = WriteArchive(dir, "one.bsa", {MakeFolder("a", {"x"})});
    const QString second = WriteArchive(dir, "two.bsa", {MakeFolder("b", {"y", "z"})});
    TWindow w;
    w.main->openArchive(first);
    // Rows of the first archive are put on show before the switch, because list rows refer to
    // entries of their archive and must go when it is replaced.
    ClickNode(*w.main, {"a"});
    QCOMPARE(DumpList(*w.main).size(), 1);
    w.main->openArchive(second);
    QVERIFY(DumpList(*w.main).isEmpty());
    QCOMPARE(DumpTree(*w.main), QStringLiteral("two.bsa[b*]"));
    // The first archive is closed again: it can be opened anew.
    w.main->openArchive(first);
    QCOMPARE(DumpTree(*w.main), QStringLiteral("one.bsa[a*]"));
}

void TestMainWindow::openGivesTheKeyboardToTheTree() {
    // After File > Open the tree has the keyboard: Down moves in it at once.
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"}), MakeFolder("b", {"y"})});
    TWindow w;
    w.main->show();
    w.main->activateWindow();
    // The checks on focusWidget need an active window; without one the application has no focus
    // widget to report.
    QVERIFY(QTest::qWaitForWindowActive(w.main.get()));
    // Focus is first moved away to the menu bar. Otherwise the tree might hold it already and the
    // check below would prove nothing.
    w.main->menuBar()->setFocus(Qt::OtherFocusReason);
    w.platform.OpenAnswers.push_back(path);
    w.main->openArchiveAction->trigger();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.main->folderTree));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(w.main->folderTree->currentIndex().isValid());
}

void TestMainWindow::nameEncodingReloadsAndIsRemembered_data() {
    // An archive's names as stored, the code page chosen in View > Name
    // encoding, and the folder and file the window shows.
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("shownFolder");
    QTest::addColumn<QString>("shownFile");
    const QByteArray utf8Folder("\xe6\x97\xa5\xe6\x9c\xac");  // 日本 in UTF-8
    const QByteArray utf8File("\xe3\x83\x86.txt");             // テ.txt
    const QByteArray cp1251Folder("\xcf\xf0\xe8\xec\xe5\xf0"); // Пример in Windows-1251
    const QByteArray cp1251File("\xe4\xe0.txt");                 // да.txt
    // As these rows expect it, Automatic reads names that are valid UTF-8 as UTF-8 and others as
    // Windows-1252. e6 97 a5 is one whole UTF-8 character; cf would need a following byte from 80
    // to bf, and f0 is not one, so the Cyrillic names come out as "Ïðèìåð".
    QTest::newRow("UTF-8, Automatic") << utf8Folder << utf8File << "Automatic"
                                      << QString::fromUtf8("日本") << QString::fromUtf8("テ.txt");
    // The same bytes read one at a time: e6, 97 and a5 become æ, — and ¥.
    QTest::newRow("UTF-8 read as Windows-1252")
        << utf8Folder << utf8File << "Windows-1252" << QString::fromUtf8("æ—¥æœ¬")
        << QString::fromUtf8("ãƒ†.txt");
    QTest::newRow("UTF-8, forced") << utf8Folder << utf8File << "UTF-8" << QString::fromUtf8("日本")
                                   << QString::fromUtf8("テ.txt");
    QTest::newRow("Windows-1251, Automatic")
        << cp1251Folder << cp1251File << "Automatic" << QString::fromUtf8("Ïðèìåð")
        << QString::fromUtf8("äà.txt");
    QTest::newRow("Windows-1251, forced") << cp1251Folder << cp1251File << "Windows-1251"
                                          << QString::fromUtf8("Пример")
                                          << QString::fromUtf8("да.txt");
}

// Uses two windows over one settings file: the first makes the choice, proves it in tree, list and
// extracted names, and closes; the second must start with that choice and show the same tree.
void TestMainWindow::nameEncodingReloadsAndIsRemembered() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, file);
    QFETCH(QString, choice);
    QFETCH(QString, shownFolder);
    QFETCH(QString, shownFile);
    TempDir dir;
    const QString path = WriteArchive(
        dir, "t.bsa", {MakeFolder(folder.toStdString(), {file.toStdString()})});
    const QString settingsFile = QString::fromStdString(dir / "settings.ini");
    // Gives null when no item has the caption, so the result is checked once before it is
    // triggered.
    const auto item = [](MainWindow& window, const QString& caption) -> QAction* {
        for (QAction* action : window.nameEncodingMenu->actions())
            if (action->text() == caption) return action;
        return nullptr;
    };
    // Collects the captions of all ticked items; comparing with a list of one also proves that the
    // choice unticked the others.
    const auto checked = [](MainWindow& window) {
        QStringList on;
        for (QAction* action : window.nameEncodingMenu->actions())
            if (action->isChecked()) on << action->text();
        return on;
    };
    {
        // Declared before the window that is given its address, so that it is destroyed after it.
        // The block ends both before the second pair reads the same file.
        TWindowSettings settings(settingsFile);
        TWindow w(&settings);
        QCOMPARE(checked(*w.main), QStringList{"Automatic"});
        w.main->openArchive(path);
        // The choice reloads the archive shown.
        QVERIFY(item(*w.main, choice));
        item(*w.main, choice)->trigger();
        QCOMPARE(checked(*w.main), QStringList{choice});
        QVERIFY(w.platform.Messages.isEmpty());
        QCOMPARE(DumpTree(*w.main), "t.bsa[" + shownFolder + "*]");
        ClickNode(*w.main, {shownFolder});
        QCOMPARE(DumpList(*w.main).size(), 1);
        // A row starts with the name and a bar, so including the bar makes this a match of the
        // whole name and not just of its beginning.
        QVERIFY2(DumpList(*w.main).front().startsWith(shownFile + u'|'),
                 qPrintable(DumpList(*w.main).front()));
        // Extracted under the names shown.
        TempDir out;
        w.extract->setOutputFolder(QString::fromStdString(out.path()));
        // The dialog is modal, so its button has to be pressed from this hook, which runs while
        // extractFolder waits for the dialog.
        w.platform.OnModal = [&](QDialog*) { w.extract->extractButton->click(); };
        w.main->extractFolder();
        QCOMPARE(w.platform.Messages, QStringList{"Complete"});
        QVERIFY(QFile::exists(QString::fromStdString(out.path()) + u'/' + shownFolder + u'/' +
                              shownFile));
        QVERIFY(w.main->close());
    }
    // A new window reads names in the same code page from the start.
    TWindowSettings settings(settingsFile);
    TWindow w(&settings);
    QCOMPARE(checked(*w.main), QStringList{choice});
    w.main->openArchive(path);
    QCOMPARE(DumpTree(*w.main), "t.bsa[" + shownFolder + "*]");
}

void TestMainWindow::failedOpenKeepsTheShownArchive_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("message");  // %1 stands for the full path
    QTest::newRow("missing") << QByteArray() << "File \"%1\" not exists";
    QTest::newRow("too short") << QByteArray("BSA\0abc", 7)
                               << "File \"%1\" is damaged or is not a BSA archive";
    // Sixty-four bytes get past the "damaged" answer of the seven-byte row and fail on their
    // content, with a message of their own.
    QTest::newRow("not an archive") << QByteArray(64, 'x')
                                    << "File \"%1\" is not a BSA or BA2 archive";
}

void TestMainWindow::failedOpenKeepsTheShownArchive() {
    // An open that fails while an archive is shown leaves that archive as it
    // was: tree, list, status, title, and Close closes it.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TempDir dir;
    const QString shown = WriteArchive(dir, "one.bsa", {MakeFolder("a", {"x", "y"})});
    const std::string damaged = dir / "bad.bsa";
    if (!bytes.isEmpty())
        testbsa::WriteFile(damaged, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    TWindow w;
    w.main->openArchive(shown);
    // A folder is selected and listed first, so that tree, list, status and selection each have
    // something to lose in the failing open.
    ClickNode(*w.main, {"a"});
    const QString tree = DumpTree(*w.main);
    const auto list = DumpList(*w.main);
    const QString status = w.main->statusText();
    const QString title = w.main->windowTitle();
    // Kept for comparing addresses alone; the window owns the object. The same address after the
    // failed open shows that the archive was not swapped for another object.
    const TBSA* archive = w.main->currentArchive.get();
    QCOMPARE(list.size(), 2);

    // Through File > Open, as a user does it.
    w.platform.OpenAnswers.push_back(QString::fromStdString(damaged));
    w.main->openArchiveAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{message.arg(QString::fromStdString(damaged))});
    QCOMPARE(w.platform.Boxes[0].Icon, TMessageIcon::Error);
    QCOMPARE(DumpTree(*w.main), tree);
    QCOMPARE(DumpList(*w.main), list);
    QCOMPARE(w.main->statusText(), status);
    QCOMPARE(w.main->windowTitle(), title);
    QCOMPARE(w.main->currentArchive.get(), archive);
    QCOMPARE(w.main->selectedNode(), NodeAt(*w.main, {"a"}));
    QVERIFY(!w.main->busy());

    // The shown archive still works: its files extract, and Close closes it.
    w.main->closeArchive();
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"one.bsa\" closed"));
    QVERIFY(!w.main->currentArchive);
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());

    // A later good open replaces what is shown as usual.
    w.main->openArchive(shown);
    QCOMPARE(DumpTree(*w.main), tree);
}

// In the expected strings a star marks a node that stands for a folder of the archive, and
// brackets hold the nodes below it. a\b and a\c give a[b*,c*]: a is a mere segment of their paths
// and has no star.
void TestMainWindow::treeShapes_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("tree");
    QTest::newRow("siblings below a segment") << QStringList{"a\\b", "a\\c"} << "t.bsa[a[b*,c*]]";
    QTest::newRow("a folder, then one below it") << QStringList{"a", "a\\b"} << "t.bsa[a*[b*]]";
    QTest::newRow("one below, then the folder") << QStringList{"a\\b", "a"} << "t.bsa[a*[b*]]";
    // The three spellings tie when sorted, so they keep the order given here, but they remain
    // three separate nodes.
    QTest::newRow("letter case makes new nodes")
        << QStringList{"Tex", "tex", "TEX\\a"} << "t.bsa[Tex*,tex*,TEX[a*]]";
    QTest::newRow("leading backslash") << QStringList{"\\a"} << "t.bsa[[a*]]";
    QTest::newRow("trailing backslash") << QStringList{"a\\"} << "t.bsa[a[*]]";
    // Files with no folder are the root's own.
    QTest::newRow("empty path") << QStringList{""} << "t.bsa*";
    QTest::newRow("siblings sorted by name")
        << QStringList{"z", "m\\q", "a", "m\\b"} << "t.bsa[a*,m[b*,q*],z*]";
    // Runs of digits compare by value, so Dir2 and dir2b come before dir10; compared as plain
    // text, dir10 would come first.
    QTest::newRow("letter case aside, numbers by value")
        << QStringList{"dir10", "Dir2", "dir1", "B", "a", "dir2b"}
        << "t.bsa[a*,B*,dir1*,Dir2*,dir2b*,dir10*]";
    QTest::newRow("deep path") << QStringList{"a\\b\\c\\d"} << "t.bsa[a[b[c[d*]]]]";
    QTest::newRow("no folders") << QStringList{} << "t.bsa";
}

void TestMainWindow::treeShapes() {
    QFETCH(QStringList, folders);
    QFETCH(QString, tree);
    std::vector<testbsa::Folder> content;
    for (const QString& name : folders) content.push_back(MakeFolder(name.toStdString(), {"f"}));
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", content));
    QCOMPARE(DumpTree(*w.main), tree);
    // Every node with a folder refers to the entry of archiveFolders whose
    // path it ends (the root, for the folder with no name); the last folder
    // of a path wins.
    for (TBSAFolder* folder : w.main->archiveFolders) {
        // The shape has been compared before this loop, because addFolderPath belongs to the code
        // that builds the tree. The load has already made these paths, so the walk should end on
        // existing nodes.
        TTreeNode* root = w.main->folderTreeModel->TopNodes().front().get();
        TTreeNode* node = folder->Name.empty()
                              ? root
                              : w.main->addFolderPath(root, QString::fromStdString(folder->Name));
        // Checked first because the next line reads through the pointer; a node that is only a
        // path segment has no Data.
        QVERIFY(node->Data);
        QCOMPARE(Q(node->Data->Name), Q(folder->Name));
    }
}

// Adds files out of order, mixing stored and compressed ones, and expects sorted rows, exact texts
// and a total over the real sizes.
void TestMainWindow::listTextsAndOrder() {
    testbsa::Folder folder{"stuff", {}};
    auto add = [&](std::string name, std::string content, bool compressed) {
        folder.files.push_back({name, content, compressed, {}, {}});
    };
    const std::string big(1536, 'x');
    add("b.txt", "tiny", false);
    add("B.txt", big, true);
    add("a.dds", std::string(1048576, 'y'), false);
    // An empty file stored compressed still has a zlib stream with header and checksum, so its row
    // has a Comp. Size beside a Real Size of 0 b.
    add("A.dds", "", true);
    add("readme", "hello", false);
    add("_first", "12", false);
    add("10.nif", "ten", false);
    add("9.nif", "nine", false);
    add("caf\xe9.wav", std::string(2000, 'z'), true); // Windows-1252 e acute
    testbsa::Options options;
    options.archiveFlags = 0x3 | 0x4; // compressed unless toggled per file
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {folder}, options));
    QSignalSpy spy(w.main.get(), &MainWindow::statusTextChanged);
    ClickNode(*w.main, {"stuff"});

    // Counts the zlib stream alone, without the size field stored in front of it. It is computed
    // and not written out, since the stream's length can depend on the zlib in use.
    auto comp = [](const std::string& content) {
        return FormatSize(static_cast<qint64>(testbsa::Zlib(content).size()));
    };
    // Letter case is ignored and digits compare as text, so 10.nif comes before 9.nif, unlike the
    // order by value in the folder tree. a.dds and A.dds tie and appear in the order they were
    // added. Stored files leave Comp. Size blank.
    const QStringList expected{
        "_first||2 b||No",
        "10.nif|NIF|3 b||No",
        "9.nif|NIF|4 b||No",
        "a.dds|DDS|1,00 Mb||No",
        "A.dds|DDS|0 b|" + comp("") + "|Yes",
        "b.txt|TXT|4 b||No",
        "B.txt|TXT|1,50 Kb|" + comp(big) + "|Yes",
        QString::fromUtf8("café.wav|WAV|1,95 Kb|") + comp(std::string(2000, 'z')) + "|Yes",
        "readme||5 b||No",
    };
    QCOMPARE(DumpList(*w.main), expected);
    // The sum is 1052130 bytes, which FormatSize writes as 1,00 Mb.
    const qint64 total = 2 + 3 + 4 + 1048576 + 0 + 4 + 1536 + 2000 + 5;
    // One click gives exactly two texts, the building text and then the total.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Building file list... please wait"));
    QCOMPARE(w.main->statusText(), "Files in folder: 9, Total size: " + FormatSize(total));

    // Every row refers to its own entry.
    for (const TListItem& item : w.main->fileListModel->Items())
        QCOMPARE(Q(item.Data->Name), item.Caption);
    // The sizes read for compressed entries stay in the entries.
    for (const TBSAFile& file : w.main->archiveFolders[0]->Files) QVERIFY(file.RealSize >= 0);
}

void TestMainWindow::folderWithoutFiles() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {{"empty", {}}, MakeFolder("full", {"x"})}));
    // A folder with a file is shown first, so that the empty list afterwards is the work of the
    // second click and not left over from the open.
    ClickNode(*w.main, {"full"});
    ClickNode(*w.main, {"empty"});
    QVERIFY(DumpList(*w.main).isEmpty());
    QCOMPARE(w.main->statusText(), QStringLiteral("Files in folder: 0, Total size: 0 b"));
}

void TestMainWindow::nodeWithoutFolder_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("status");
    const QStringList abc{"a\\b", "a\\c", "d"};
    // The count is of nodes directly below, not of the archive's folders: the root holds a and d,
    // which makes two, although three folders are listed.
    QTest::newRow("root") << abc << QStringList{} << "Contains 2 folders";
    QTest::newRow("segment only") << abc << QStringList{"a"} << "Contains 2 folders";
    // One node below takes the singular, "1 folder".
    QTest::newRow("segment above one folder") << QStringList{"a\\b"} << QStringList{"a"}
                                              << "Contains 1 folder";
    QTest::newRow("root of an archive without folders")
        << QStringList{} << QStringList{} << "Folder is empty";
}

void TestMainWindow::nodeWithoutFolder() {
    QFETCH(QStringList, folders);
    QFETCH(QStringList, path);
    QFETCH(QString, status);
    std::vector<testbsa::Folder> content;
    for (const QString& name : folders) content.push_back(MakeFolder(name.toStdString(), {"x", "y"}));
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", content));
    // Fills the list first, so that its being empty later is due to the click under test. Both
    // tables with folders contain a\b; the archive without folders has no node to click.
    if (!folders.isEmpty()) {
        ClickNode(*w.main, {"a", "b"});
        QCOMPARE(DumpList(*w.main).size(), 2);
    }
    ClickNode(*w.main, path);
    QVERIFY(DumpList(*w.main).isEmpty());
    QCOMPARE(w.main->statusText(), status);
}

void TestMainWindow::unreadableSizeShowsMinusOne() {
    // A compressed entry whose data block lies past the end of the file.
    testbsa::Options options;
    options.archiveFlags = 0x3 | 0x4;
    testbsa::Archive archive = testbsa::Build({MakeFolder("a", {"gone", "kept"})}, options);
    // data[0][1] is where the block of the second file, "kept", begins. Two of its bytes remain,
    // too few for the size field at its start, while the block of "gone" stays whole.
    archive.bytes.resize(archive.layout.data[0][1] + 2); // cut inside the second block
    TempDir dir;
    const std::string path = dir / "t.bsa";
    testbsa::WriteFile(path, archive.bytes);
    TWindow w;
    w.main->openArchive(QString::fromStdString(path));
    ClickNode(*w.main, {"a"});
    const QStringList rows = DumpList(*w.main);
    QCOMPARE(rows.size(), 2);
    // Contrary to what the names suggest, "kept" is the entry that was cut. It sorts after "gone"
    // and so is row 1, and -1 is what the list shows for a size it could not read.
    QVERIFY(rows[1].startsWith(QStringLiteral("kept||-1 b|")));
    // The size that could not be read is left out of the total, and said.
    const qint64 total = qint64(std::string("content of gone").size());
    // "content of gone" has 15 bytes, so the total reads 15 b; adding in the -1 would make it 14.
    QCOMPARE(w.main->statusText(),
             "Files in folder: 2, Total size: " + FormatSize(total) + ", 1 size unknown");
}

void TestMainWindow::unknownSizesLeftOutOfTotals() {
    // Compressed entries of 2000 and 3000 bytes; the data blocks of the
    // last two lie past the cut end of the file.
    testbsa::Folder folder{"a", {}};
    folder.files.push_back({"big.txt", std::string(2000, 'b'), true});
    folder.files.push_back({"bigger.txt", std::string(3000, 'c'), true});
    folder.files.push_back({"lost1.txt", std::string(500, 'd'), true});
    folder.files.push_back({"lost2.txt", std::string(500, 'e'), true});
    testbsa::Archive archive = testbsa::Build({folder});
    // Block 2 belongs to lost1.txt, which keeps two bytes; lost2.txt starts past the cut. The
    // blocks of big.txt and bigger.txt stay whole.
    archive.bytes.resize(archive.layout.data[0][2] + 2);
    TempDir dir;
    const std::string path = dir / "t.bsa";
    testbsa::WriteFile(path, archive.bytes);
    TWindow w;
    // Without the delay the searches below start as soon as the text is set.
    w.main->setSearchDelay(0);
    w.main->openArchive(QString::fromStdString(path));
    ClickNode(*w.main, {"a"});
    QCOMPARE(DumpList(*w.main).size(), 4);
    // 2000 + 3000 = 5000 bytes read as 4,88 Kb. 4998, with two times -1 added in, would read the
    // same, so here the remark about unknown sizes matters; the "lost1" search below tells the
    // totals apart, as 0 b against -1 b.
    QCOMPARE(w.main->statusText(),
             "Files in folder: 4, Total size: " + FormatSize(5000) + ", 2 sizes unknown");

    // The search results' count says the same.
    struct TFind {
        QString text, status;
    };
    // The pattern finds the four files, "lost1" a single one of unknown size, and "big" matches
    // inside both big.txt and bigger.txt, whose sizes are known, so no remark follows the total.
    for (const TFind& f : {TFind{QStringLiteral("*.txt"), "Found 4 files, total size " + FormatSize(5000) +
                                                              ", 2 sizes unknown"},
                           TFind{QStringLiteral("lost1"), "Found 1 file, total size " + FormatSize(0) +
                                                              ", 1 size unknown"},
                           TFind{QStringLiteral("big"), "Found 2 files, total size " + FormatSize(5000)}}) {
        w.main->showFindBar();
        // A new spy for each search, so the wait below cannot be met by the "Found" text of the
        // search before.
        QSignalSpy status(w.main.get(), &MainWindow::statusTextChanged);
        w.main->findEdit->setText(f.text);
        QTRY_VERIFY(!status.isEmpty() &&
                    status.last().at(0).toString().startsWith(QStringLiteral("Found ")));
        QCOMPARE(w.main->statusText(), f.status);
    }
}

void TestMainWindow::sameClickRefills() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"})}));
    ClickNode(*w.main, {"a"});
    // The rows are selected so that the rebuilt list can be told from the old one: a refill drops
    // the selection.
    w.main->fileList->selectAll();
    QSignalSpy reset(w.main->fileListModel, &QAbstractItemModel::modelReset);
    w.main->showSelectedFolder();
    // At least one reset and not exactly one, as emptying and filling the model may each cause
    // their own.
    QVERIFY(reset.size() >= 1);
    QCOMPARE(DumpList(*w.main).size(), 2);
    QVERIFY(w.main->fileList->selectionModel()->selectedRows().isEmpty());
}

void TestMainWindow::clicksAndKeysFillTheList() {
    TempDir dir;
    TWindow w;
    // One second leaves time for the three key presses and the check on the old rows before the
    // list fills, and is well within the five seconds that QTRY_COMPARE waits by default.
    w.main->setKeyboardFillDelay(1000);
    w.main->openArchive(WriteArchive(dir, "t.bsa",
                                     {MakeFolder("a", {"x"}), MakeFolder("b", {"y", "z"}),
                                      MakeFolder("c", {"1", "2", "3"}), MakeFolder("d\\e", {"4"})}));
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    QTreeView* tree = w.main->folderTree;
    // Gives the middle of a node's row in viewport coordinates, which is why the events below go
    // to the viewport and not to the tree itself.
    auto centre = [&](const QStringList& path) {
        return tree->visualRect(w.main->folderTreeModel->IndexFromNode(NodeAt(*w.main, path))).center();
    };
    // A left click selects and fills.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre({"a"}));
    QCOMPARE(w.main->selectedNode(), NodeAt(*w.main, {"a"}));
    QCOMPARE(DumpList(*w.main).size(), 1);

    // A right click selects the node under the pointer and fills the list
    // before its menu opens.
    int rowsWhenMenuOpened = -1;
    // A QCOMPARE that fails in here leaves the lambda alone, not the test; the row count then
    // stays at -1 and the comparison after the event fails as well.
    w.platform.OnPopupMenu = [&](QMenu* menu) {
        QCOMPARE(menu, w.main->folderTreeMenu);
        rowsWhenMenuOpened = int(DumpList(*w.main).size());
    };
    // The event carries the same point twice, once relative to the viewport for finding the node
    // and once on the screen for placing the menu.
    QContextMenuEvent menuOverB(QContextMenuEvent::Mouse, centre({"b"}),
                                tree->viewport()->mapToGlobal(centre({"b"})));
    QApplication::sendEvent(tree->viewport(), &menuOverB);
    QCOMPARE(w.platform.PopupMenus, 1);
    QCOMPARE(rowsWhenMenuOpened, 2);
    QCOMPARE(w.main->selectedNode(), NodeAt(*w.main, {"b"}));

    // The keyboard moves the selection at once, the list once the keys
    // rest: three quick presses fill it once, from the node they end on.
    QSignalSpy status(w.main.get(), &MainWindow::statusTextChanged);
    tree->setFocus();
    // From b the keys go to c, back to b and to c again. The list must still hold the two rows of
    // b at first and the three of c later.
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(w.main->selectedNode(), NodeAt(*w.main, {"c"}));
    QCOMPARE(DumpList(*w.main).size(), 2);
    QTRY_COMPARE(DumpList(*w.main).size(), 3);
    QCOMPARE(status.size(), 2); // "Building file list..." and the count

    // Enter on a folder expands it and fills the list at once.
    QTest::keyClick(tree, Qt::Key_Down);
    // Down moves from c to d, a node that exists because of d\e and has no files of its own.
    const QModelIndex d = w.main->folderTreeModel->IndexFromNode(NodeAt(*w.main, {"d"}));
    QVERIFY(!tree->isExpanded(d));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(tree->isExpanded(d));
    // Checked without waiting, while the delay after the last arrow key has most of its second
    // still to run: Enter has to fill the list directly.
    QVERIFY(DumpList(*w.main).isEmpty());
    QCOMPARE(w.main->statusText(), QStringLiteral("Contains 1 folder"));
}

void TestMainWindow::treeScrollsSideways() {
    TempDir dir;
    TWindow narrow, wide;
    narrow.main->openArchive(WriteArchive(dir, "n.bsa", {MakeFolder("short", {"x"})}));
    wide.main->openArchive(
        WriteArchive(dir, "w.bsa", {MakeFolder("a folder whose name is far wider than the "
                                               "tree pane that shows it, and then some more",
                                               {"x"})}));
    for (TWindow* w : {&narrow, &wide}) {
        w->main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w->main.get()));
    }
    // The scroll range is known only after the view has laid out its rows, so this retries. The
    // narrow window is checked afterwards, when layout has had time to happen there too.
    QTRY_VERIFY(wide.main->folderTree->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(narrow.main->folderTree->horizontalScrollBar()->maximum(), 0);
}

void TestMainWindow::statusPanelStretchesWithTheWindow() {
    TempDir dir;
    TWindow w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    TStatusPanel* panel = w.main->statusPanel;
    const int before = panel->width();
    // Makes sure that the panel already takes up the larger part of the 725 pixels, so the growth
    // measured next starts from a stretched panel.
    QVERIFY(before > 500);
    w.main->resize(w.main->width() + 300, w.main->height());
    QTRY_COMPARE(panel->width(), before + 300);

    // A message longer than the panel shows its start and its end; the
    // whole of it is the panel's tooltip, and it makes the window no wider.
    const std::string missing =
        dir / (std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(100, 'z'));
    // Three names of 100 characters make the message longer than 300, too wide even for the
    // enlarged panel. Each name stays below the usual limit of 255, so the open fails because the
    // file is missing and not because a name is too long.
    const QString message = "File \"" + QString::fromStdString(missing) + "\" not exists";
    w.main->openArchive(QString::fromStdString(missing));
    QCOMPARE(w.main->statusText(), message);
    QCOMPARE(panel->toolTip(), message);
    QVERIFY(panel->shownText() != message);
    QVERIFY(panel->shownText().startsWith(QStringLiteral("File \"")));
    QVERIFY(panel->shownText().endsWith(QStringLiteral("\" not exists")));
    // 725 is the width the window starts with. A minimum above it would mean that the long text
    // pushes the layout wider.
    QVERIFY(w.main->minimumSizeHint().width() < 725);
}

void TestMainWindow::endingDuringAStalledLoad_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Exit") << false;
    QTest::newRow("close box") << true;
}

void TestMainWindow::endingDuringAStalledLoad() {
    // A read that stopped answering, as from a drive gone away: the loading
    // thread is held in its first progress call until the test lets it go.
    QFETCH(bool, closeBox);
    TempDir dir;
    const QString path = WriteArchive(dir, "stalled.bsa", {MakeFolder("a", {"x"})});
    TWindow w;
    // The loading thread uses these three by reference, so they have to outlive it;
    // WaitForAbandoned below makes sure that it has ended before the test returns.
    std::mutex lock;
    std::condition_variable go;
    bool released = false;
    QThread* const gui = QThread::currentThread();
    // The hook runs in both threads. The window's own thread must pass straight through, or the
    // timer and the window would stand still along with the load.
    w.platform.OnTick = [&] {
        if (QThread::currentThread() == gui) return;
        std::unique_lock<std::mutex> guard(lock);
        go.wait(guard, [&] { return released; });
    };
    w.main->show();
    bool ended = false;
    // openArchive goes on handling events while it waits for the thread, so this timer fires
    // inside that call. If a QVERIFY in here fails, it leaves the lambda with ended still false,
    // and the check after openArchive reports it.
    QTimer::singleShot(100, w.main.get(), [&] {
        QVERIFY(w.main->loading());
        if (closeBox) {
            ended = w.main->close();
        } else {
            w.main->exitAction->trigger();
            ended = w.platform.Terminations == 1;
        }
    });
    // Returns as soon as the load is abandoned.
    w.main->openArchive(path);
    QVERIFY(ended);
    QVERIFY(!w.main->loading());
    QVERIFY(!w.main->busy());
    QVERIFY(!w.main->currentArchive);
    // The thread is still held at this point: the window has given up the load without waiting for
    // it to end.
    QCOMPARE(TBackgroundWork::AbandonedRunning(), 1);

    // Let the load through: it ends alone and reaches the window no more.
    {
        // Set under the mutex, so that the change cannot fall between the waiting thread's look at
        // released and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    go.notify_all();
    TBackgroundWork::WaitForAbandoned();
    // Delivers whatever the thread may have queued for the window before it ended, so the checks
    // below would see it.
    QCoreApplication::processEvents();
    QVERIFY(w.platform.Messages.isEmpty());
    // The thread was held before it could show any progress, so the prepare text is the last one
    // written.
    QCOMPARE(w.main->statusText(), QStringLiteral("Prepare to load file... plaese wait"));
}

void TestMainWindow::exitFromAProgressDisplay_data() {
    // The column holds the beginning of the status text at which Exit is clicked: the first while
    // the files are being read, the second once they are read and the tree is about to be built.
    QTest::addColumn<QString>("display");
    QTest::newRow("reading") << "Reading";
    QTest::newRow("building the tree") << "File loaded";
}

void TestMainWindow::exitFromAProgressDisplay() {
    // Exit clicked while the load waits for a display of its progress: the
    // display ends, the load goes on alone, and the window is left as Exit
    // left it.
    QFETCH(QString, display);
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b", {"z"})});
    TWindow w;
    w.platform.TickStep = 51; // every progress call shows
    // The hook may run again for later displays; the test on Terminations keeps it from triggering
    // Exit a second time.
    w.platform.OnProcessMessages = [&] {
        if (w.main->statusText().startsWith(display) && w.platform.Terminations == 0)
            w.main->exitAction->trigger();
    };
    w.main->openArchive(path);
    // Waits for a load that was left running, since it still uses the archive file and the
    // platform, which go away when the test returns.
    TBackgroundWork::WaitForAbandoned();
    QCOMPARE(w.platform.Terminations, 1);
    QVERIFY(!w.main->currentArchive);
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());
    // The text at which Exit was clicked is still there, so neither the success text nor an error
    // has been written over it.
    QVERIFY(w.main->statusText().startsWith(display));
    QVERIFY(w.platform.Messages.isEmpty());
    QVERIFY(!w.main->busy());
}

void TestMainWindow::closeWithoutArchive() {
    TWindow w;
    QSignalSpy spy(w.main.get(), &MainWindow::statusTextChanged);
    w.main->closeArchiveAction->trigger();
    // Close with nothing open must send no signal at all, which is stricter than an unchanged
    // text.
    QCOMPARE(spy.size(), 0);
    QCOMPARE(w.main->statusText(), QStringLiteral("Ready"));
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());
    QCOMPARE(w.main->fileListModel->rowCount(), 0);
    QVERIFY(w.platform.Messages.isEmpty());
}

void TestMainWindow::closeEmptiesViewsAndReleases() {
    TempDir dir;
    const QString path = WriteArchive(dir, "data.bsa", {MakeFolder("a", {"x"})});
    TWindow w;
    w.main->openArchive(path);
    ClickNode(*w.main, {"a"});
    w.main->closeArchiveAction->trigger();
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"data.bsa\" closed"));
    QVERIFY(w.main->folderTreeModel->TopNodes().empty());
    QCOMPARE(w.main->fileListModel->rowCount(), 0);
    QVERIFY(!w.main->currentArchive);
    // The file is free again; a second Close changes nothing.
    TBSA again;
    // Load returns an empty text when it succeeds and the error message otherwise.
    QCOMPARE(again.Load(path.toStdString()), std::string());
    w.main->closeArchiveAction->trigger();
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"data.bsa\" closed"));
}

void TestMainWindow::exitReleasesAndEnds() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    ClickNode(*w.main, {"a"});
    // The fixture counts the termination and does not end the process, so the window can still be
    // examined after Exit.
    w.main->exitAction->trigger();
    QCOMPARE(w.platform.Terminations, 1);
    QVERIFY(!w.main->currentArchive);
    QCOMPARE(w.main->fileListModel->rowCount(), 0);
}

void TestMainWindow::commandsRefusedWhileLoading() {
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b", {"z"})});
    const QString other = WriteArchive(dir, "other.bsa", {MakeFolder("q", {"x"})});
    TWindow w;
    w.platform.TickStep = 51; // every progress call shows, and lets input in
    int calls = 0;
    w.platform.OnProcessMessages = [&] {
        ++calls;
        // Taken anew in each call, as the current archive may change between one display and the
        // next; within a call none of the commands may replace it.
        TBSA* loading = w.main->currentArchive.get();
        QVERIFY(w.main->busy());
        // With an answer waiting, a dialog that got through would go on to open other.bsa.
        // OpenDialogFilters, still empty at the end, shows that none was asked.
        w.platform.OpenAnswers.push_back(other);
        w.main->chooseAndOpenArchive();
        w.main->openArchive(other);
        w.main->closeArchive();
        w.main->showSelectedFolder();
        w.main->showAbout();
        QCOMPARE(w.main->currentArchive.get(), loading);
    };
    w.main->openArchive(path);
    // Seven displays are the prepare text, five progress calls for two folders and three files,
    // and the tree building text. Fewer would mean that the commands were not tried at one of
    // these stages.
    QVERIFY(calls >= 7);
    // showAbout would have counted here if it had been let through.
    QCOMPARE(w.platform.ModalDialogs, 0);
    QVERIFY(w.platform.OpenDialogFilters.isEmpty());
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.bsa[a*,b*]"));
    QVERIFY(w.main->statusText().startsWith(QStringLiteral("File \"t.bsa\" successfully loaded")));
    QVERIFY(!w.main->busy());
    // Afterwards the commands work again.
    w.platform.OnProcessMessages = nullptr;
    w.main->closeArchive();
    QVERIFY(!w.main->currentArchive);
}

void TestMainWindow::commandsRefusedWhileFilling() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b", {"z"})}));
    SelectNode(*w.main, NodeAt(*w.main, {"a"}));
    // Opening the archive has already counted calls. Starting from zero, the single call expected
    // below shows that the nested showSelectedFolder began no second fill.
    w.platform.ProcessMessagesCalls = 0;
    w.platform.OnProcessMessages = [&] {
        // A click on another node arrives while the list fills: refused.
        SelectNode(*w.main, NodeAt(*w.main, {"b"}));
        w.main->showSelectedFolder();
        w.main->closeArchive();
        w.main->exitProgram();
    };
    w.main->showSelectedFolder();
    QCOMPARE(w.platform.ProcessMessagesCalls, 1);
    QCOMPARE(w.platform.Terminations, 0);
    QVERIFY(w.main->currentArchive);
    // The selection was moved to b during the fill, yet the rows are the two files of a, and the
    // total is theirs: 2 * 12 = 24 bytes.
    QCOMPARE(DumpList(*w.main).size(), 2);
    QCOMPARE(w.main->statusText(), QStringLiteral("Files in folder: 2, Total size: ") +
                                       FormatSize(2 * qint64(std::string("content of x").size())));
}

// Supplies main with an application object and runs the slots. The include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "MainWindowTest.moc"
