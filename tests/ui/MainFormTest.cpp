// The main window: layout, opening and closing archives, the folder tree,
// the folder contents list and the size texts.
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

// Drives the main window with small archives written to a temporary folder and reads the tree, the
// file list and the status text back as plain strings. An open fills the tree, a click on a node
// then fills the list, and the status text reports the stages of both. Each test that needs a
// window makes its own, so no archive or selection carries over. The window's platform object
// supplies dialog answers and clock ticks and records messages, so a test must set these up before
// the command that uses them. Its OnProcessMessages callback lets a test act in the middle of an
// open or a fill.
class TestMainForm : public QObject {
    Q_OBJECT

  private slots:
    void layout();

    // Qt Test does not run a slot ending in _data as a test of its own. It calls it first to fill
    // the table, then runs the slot of the same name once per row.
    void formatSize_data();
    void formatSize();

    void statusTextsOfAnOpen_data();
    void statusTextsOfAnOpen();
    void loadRefusedByTheArchive_data();
    void loadRefusedByTheArchive();
    void failingDisplayEndsTheOpen();
    void openDialogCancelled();
    void reopeningReplacesTheArchive();

    void treeShapes_data();
    void treeShapes();

    void listTextsAndOrder();
    void folderWithoutFiles();
    void nodeWithoutFolder_data();
    void nodeWithoutFolder();
    void unreadableSizeShowsMinusOne();
    void sameClickRefills();
    void mouseSelectsAndKeyboardDoesNotRefill();

    void closeWithoutArchive();
    void closeEmptiesViewsAndReleases();
    void exitReleasesAndEnds();
    void commandsRefusedWhileLoading();
    void commandsRefusedWhileFilling();
};

// Pins the fixed measures and texts of a window that has opened no archive. The window has to be
// exposed first, because the layout gives the widgets their final sizes only when it is shown.
void TestMainForm::layout() {
    TWindow w;
    TMainForm& f = *w.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.windowTitle(), QStringLiteral("Pelkran by Vostrel     v1.0"));
    // The sum covers the central widget and the status bar only, so the height of the menu bar
    // does not enter into it.
    QCOMPARE(f.centralWidget()->height() + f.statusBar()->height(), 505);
    QCOMPARE(f.width(), 725);
    QCOMPARE(f.FoldersTree->width(), 215);
    QCOMPARE(f.StatusText(), QStringLiteral("Ready"));
    QCOMPARE(f.StatusPanel->width(), 500);
    QCOMPARE(f.StatusBar->height(), 19);
    QCOMPARE(f.font().pixelSize(), 11);

    // Menus, in order, with no shortcut anywhere.
    auto captions = [](const QList<QAction*>& actions) {
        // Separators become "-", so one comparison checks both the captions and where the dividing
        // lines stand.
        QStringList out;
        for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    QCOMPARE(captions(f.menuBar()->actions()), QStringList({"File", "About"}));
    QCOMPARE(captions(f.Fi1->actions()), QStringList({"Open", "Close", "-", "Exit"}));
    QCOMPARE(captions(f.TreePopup->actions()),
             QStringList({"Extract folder", "Extract with subfolders"}));
    QCOMPARE(captions(f.FilesPopup->actions()),
             QStringList({"Open", "Save As...", "Extract selected file(s)"}));
    for (QMenu* menu : {f.Fi1, f.TreePopup, f.FilesPopup})
        for (QAction* a : menu->actions()) {
            QVERIFY(a->shortcut().isEmpty());
            // An ampersand in a Qt action text marks a mnemonic, so this rules out Alt-key access
            // as well as shortcuts.
            QVERIFY(!a->text().contains(u'&'));
            if (!a->isSeparator()) QVERIFY(!a->icon().isNull());
        }
    QCOMPARE(f.MenuImages.size(), 7);

    // Columns: captions, widths and alignment; headers do not sort.
    const QAbstractItemModel* model = f.FilesList->model();
    const QStringList heads{"Filename", "Ext", "Real Size", "Comp. Size", "Compressed"};
    const QList<int> widths{223, 50, 70, 70, 75};
    QCOMPARE(model->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), heads[c]);
        QCOMPARE(f.FilesList->header()->sectionSize(c), widths[c]);
        const auto align = model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)
                               .value<Qt::Alignment>();
        // Column 0, the file name, is the one column whose header is not right-aligned.
        QCOMPARE(bool(align & Qt::AlignRight), c != 0);
    }
    QVERIFY(!f.FilesList->header()->sectionsClickable());
    QVERIFY(!f.FilesList->isSortingEnabled());
    QCOMPARE(f.FilesList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.FilesList->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(f.FoldersTree->indentation(), 19);
    QCOMPARE(f.FoldersTree->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Focus goes from the tree to the list.
    QWidget* next = f.FoldersTree->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    // The loop above passes over widgets that Tab does not stop at, so other widgets may lie
    // between the two in the chain as long as none of them takes Tab focus.
    QCOMPARE(next, static_cast<QWidget*>(f.FilesList));

    // The open dialog offers archives first, then every file.
    w.platform.OpenAnswers.push_back(std::nullopt);
    // The queued nullopt acts as a cancelled dialog, so the filter is recorded and no archive is
    // opened.
    f.Open1->trigger();
    QCOMPARE(w.platform.OpenDialogFilters,
             QStringList({QStringLiteral("BSA archive (*.bsa);;All files (*)")}));
}

// The unit follows from the unrounded size: below 1024, negatives included, it is plain bytes,
// below 1048576 it is Kb, and from there on it is Mb, with no larger unit.
void TestMainForm::formatSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 b";
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 b";
    QTest::newRow("one kilobyte") << qint64(1024) << "1,00 Kb";
    QTest::newRow("one and a half") << qint64(1536) << "1,50 Kb";
    // 1152 / 1024 is exactly 1.125, a tie at the second decimal, and the expected text takes it up
    // to 1,13 rather than to the even digit.
    QTest::newRow("half rounds up") << qint64(1152) << "1,13 Kb";
    // 1048575 / 1024 is about 1023.999. Rounding comes after the unit is chosen, so the text reads
    // 1 024,00 Kb and does not turn into 1,00 Mb.
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1 024,00 Kb";
    QTest::newRow("one megabyte") << qint64(1048576) << "1,00 Mb";
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5 120,00 Mb";
    QTest::newRow("1 TiB") << (qint64(1) << 40) << "1 048 576,00 Mb";
    QTest::newRow("minus one") << qint64(-1) << "-1 b";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min()
                                   << "-9223372036854775808 b";
    // The largest value is about 8796093022208 Mb. Only the first ten digits, 8796093022, are kept
    // and the last three become zeros.
    QTest::newRow("ten significant digits") << std::numeric_limits<qint64>::max()
                                            << "8 796 093 022 000,00 Mb";
}

void TestMainForm::formatSize() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(FormatSize(size), text);
}

// The expected times show how often the clock is read: 7 steps pass between the first and the last
// reading, plus one for each progress text shown. That gives 8 steps with one text, 9 with two and
// 12 with all five. Another clock reading in the open path would change these numbers.
void TestMainForm::statusTextsOfAnOpen_data() {
    QTest::addColumn<quint32>("startTick");
    QTest::addColumn<quint32>("tickStep");
    QTest::addColumn<QStringList>("texts");
    const QString prepare = "Prepare to load file... plaese wait";
    const QString built = "File loaded. Build a folders tree... plaese wait";
    // The count is the number of the folder, not of the file: x.txt and y.txt both report 1 of 2
    // because they lie in the first folder, and z reports 2 of 2.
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
    // More than 50 ms must have passed since the last text. The call for a sees 50 and stays
    // silent, b\c sees 100 and shows, and the count starts again: x.txt sees 50, y.txt 100 and z
    // 50.
    QTest::newRow("exactly 50 ms is not yet enough")
        << 0u << 50u
        << QStringList{prepare, reading("b\\c", 2), reading("y.txt", 1), built, done(50 * 9)};
    // The calls for a, b\c and x.txt see 20, 40 and 60 ms, so x.txt is the first to pass 50. After
    // the restart y.txt and z reach only 20 and 40.
    QTest::newRow("20 ms per tick read: every third call")
        << 0u << 20u << QStringList{prepare, reading("x.txt", 1), built, done(20 * 8)};
    QTest::newRow("51 ms per tick read: every call")
        << 0u << 51u
        << QStringList{prepare,          reading("a", 1), reading("b\\c", 2), reading("x.txt", 1),
                       reading("y.txt", 1), reading("z", 2), built, done(51 * 12)};
    // The start lies 256 ticks before the 32-bit counter overflows and the open takes 51 * 12 =
    // 612, so the counter passes zero on the way. Unsigned subtraction still gives the true
    // difference, hence the same texts as in the row above.
    QTest::newRow("the tick counter wraps")
        << 0xFFFFFF00u << 51u
        << QStringList{prepare,          reading("a", 1), reading("b\\c", 2), reading("x.txt", 1),
                       reading("y.txt", 1), reading("z", 2), built, done(51 * 12)};
}

void TestMainForm::statusTextsOfAnOpen() {
    QFETCH(quint32, startTick);
    QFETCH(quint32, tickStep);
    QFETCH(QStringList, texts);
    TempDir dir;
    const QString path =
        WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x.txt", "y.txt"}), MakeFolder("b\\c", {"z"})});
    TWindow w;
    w.platform.Tick = startTick;
    w.platform.TickStep = tickStep;
    // The spy is attached after the window is built, so it holds only the texts of this open, in
    // order. The whole list is compared, which means an extra or a missing text fails the row.
    QSignalSpy spy(w.form.get(), &TMainForm::StatusTextChanged);
    w.platform.OpenAnswers.push_back(path);
    w.form->Open1->trigger();
    QStringList seen;
    for (const QList<QVariant>& args : spy) seen << args.at(0).toString();
    QCOMPARE(seen, texts);
    QCOMPARE(w.form->StatusText(), texts.last());
    QVERIFY(w.platform.Messages.isEmpty());
    QCOMPARE(DumpTree(*w.form), QStringLiteral("t.bsa[a*,b[c*]]"));
    // The root node, which stands for the archive, is expanded once the open has finished.
    QVERIFY(w.form->FoldersTree->isExpanded(
        w.form->FoldersModel->IndexFromNode(w.form->FoldersModel->TopNodes().front().get())));
}

void TestMainForm::loadRefusedByTheArchive_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("message");  // %1 stands for the full path
    QTest::newRow("missing") << QByteArray() << "File \"%1\" not exists";
    // The length is passed explicitly because the bytes contain a zero. Without it the array would
    // end after "BSA".
    QTest::newRow("too short") << QByteArray("BSA\0abc", 7)
                               << "File \"%1\" is damaged or is not a BSA archive";
}

// A refused file is reported in the status text alone, with no message box, and the tree stays
// empty.
void TestMainForm::loadRefusedByTheArchive() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TempDir dir;
    const std::string path = dir / "data.bsa";
    if (!bytes.isEmpty())
        testbsa::WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    TWindow w;
    QSignalSpy spy(w.form.get(), &TMainForm::StatusTextChanged);
    w.form->OpenArchive(QString::fromStdString(path));
    // Exactly two texts, the preparing one and the refusal: loading never gets as far as a
    // progress or tree-building text.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Prepare to load file... plaese wait"));
    QCOMPARE(w.form->StatusText(), message.arg(QString::fromStdString(path)));
    QVERIFY(w.form->FoldersModel->TopNodes().empty());
    QVERIFY(w.platform.Messages.isEmpty());
    // The archive object stays, so Close still reports it.
    QVERIFY(w.form->CurrentArchive);
    w.form->Close1Click();
    QCOMPARE(w.form->StatusText(), QStringLiteral("File \"data.bsa\" closed"));
    QVERIFY(!w.form->CurrentArchive);
}

void TestMainForm::failingDisplayEndsTheOpen() {
    // What a progress display throws comes back out of the loading thread
    // and ends the open with its message; the tree stays empty.
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"})});
    TWindow w;
    w.platform.TickStep = 51; // every progress call shows
    w.platform.OnProcessMessages = [&] {
        // The callback also runs for texts other than progress, such as the preparing one. The
        // check on "Reading" makes the throw happen only once a progress report is on display.
        if (w.form->StatusText().startsWith(QStringLiteral("Reading")))
            throw std::runtime_error("display failed");
    };
    w.form->OpenArchive(path);
    QCOMPARE(w.platform.Messages, QStringList{"display failed"});
    QVERIFY(w.form->FoldersModel->TopNodes().empty());
    // The busy state must be cleared on the failing path too, otherwise the open further down
    // would be refused.
    QVERIFY(!w.form->Busy());
    // The window goes on working.
    w.platform.OnProcessMessages = nullptr;
    w.form->OpenArchive(path);
    QCOMPARE(DumpTree(*w.form), QStringLiteral("t.bsa[a*]"));
}

// Both a missing answer and an empty file name count as no choice. The two recorded filters prove
// that the dialog was shown each time, and the open archive and its status text stay as they were.
void TestMainForm::openDialogCancelled() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    const QString before = w.form->StatusText();
    w.platform.OpenAnswers.push_back(std::nullopt);
    w.platform.OpenAnswers.push_back(QString());
    w.form->Open1Click();
    w.form->Open1Click();
    QCOMPARE(w.platform.OpenDialogFilters.size(), 2);
    QCOMPARE(w.form->StatusText(), before);
    QCOMPARE(DumpTree(*w.form), QStringLiteral("t.bsa[a*]"));
}

void TestMainForm::reopeningReplacesTheArchive() {
    TempDir dir;
    const QString first = WriteArchive(dir, "one.bsa", {MakeFolder("a", {"x"})});
    const QString second = WriteArchive(dir, "two.bsa", {MakeFolder("b", {"y", "z"})});
    TWindow w;
    w.form->OpenArchive(first);
    ClickNode(*w.form, {"a"});
    // The list is filled before the second open, so that finding it empty afterwards shows that
    // the open cleared it.
    QCOMPARE(DumpList(*w.form).size(), 1);
    w.form->OpenArchive(second);
    QVERIFY(DumpList(*w.form).isEmpty());
    QCOMPARE(DumpTree(*w.form), QStringLiteral("two.bsa[b*]"));
    // The first archive is closed again: it can be opened anew.
    w.form->OpenArchive(first);
    QCOMPARE(DumpTree(*w.form), QStringLiteral("one.bsa[a*]"));
}

// In the expected strings the brackets hold the children of a node, and a star marks a node that
// has a folder of its own. So a[b*,c*] means that a is only a path segment, while a*[b*] means
// that a is a folder as well.
void TestMainForm::treeShapes_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("tree");
    QTest::newRow("siblings below a segment") << QStringList{"a\\b", "a\\c"} << "t.bsa[a[b*,c*]]";
    QTest::newRow("a folder, then one below it") << QStringList{"a", "a\\b"} << "t.bsa[a*[b*]]";
    QTest::newRow("one below, then the folder") << QStringList{"a\\b", "a"} << "t.bsa[a*[b*]]";
    // Segments are matched with letter case, so TEX\a gets a new TEX node, which has no star
    // because only a is a folder there.
    QTest::newRow("letter case makes new nodes")
        << QStringList{"Tex", "tex", "TEX\\a"} << "t.bsa[Tex*,tex*,TEX[a*]]";
    QTest::newRow("leading backslash") << QStringList{"\\a"} << "t.bsa[[a*]]";
    QTest::newRow("trailing backslash") << QStringList{"a\\"} << "t.bsa[a[*]]";
    QTest::newRow("empty path") << QStringList{""} << "t.bsa[*]";
    QTest::newRow("insertion order, not sorted")
        << QStringList{"z", "m\\q", "a", "m\\b"} << "t.bsa[z*,m[q*,b*],a*]";
    QTest::newRow("deep path") << QStringList{"a\\b\\c\\d"} << "t.bsa[a[b[c[d*]]]]";
    QTest::newRow("no folders") << QStringList{} << "t.bsa";
}

// Builds an archive with one file in each folder of the row, then checks the tree twice: its shape
// as text, and the link from each node to its folder.
void TestMainForm::treeShapes() {
    QFETCH(QStringList, folders);
    QFETCH(QString, tree);
    std::vector<testbsa::Folder> content;
    for (const QString& name : folders) content.push_back(MakeFolder(name.toStdString(), {"f"}));
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", content));
    QCOMPARE(DumpTree(*w.form), tree);
    // Every node with a folder refers to the entry of ArchiveFolders whose
    // path it ends; the last folder of a path wins.
    for (TBSAFolder* folder : w.form->ArchiveFolders) {
        // The path is in the tree already, so AddFolderPath serves here to find the node at its
        // end.
        TTreeNode* node = w.form->AddFolderPath(w.form->FoldersModel->TopNodes().front().get(),
                                                QString::fromStdString(folder->Name));
        QVERIFY(node->Data);
        QCOMPARE(Q(node->Data->Name), Q(folder->Name));
    }
}

// Covers sorting, extensions, sizes and the compressed column in one folder. The expected order
// puts the underscore before digits and digits before letters, compares digits one by one, so
// 10.nif precedes 9.nif, and brings names that differ only in case together.
void TestMainForm::listTextsAndOrder() {
    testbsa::Folder folder{"stuff", {}};
    auto add = [&](std::string name, std::string content, bool compressed) {
        // The compression state is given for each file, so the archive's default does not decide
        // it: the files marked false are stored although the archive compresses by default.
        folder.files.push_back({name, content, compressed, {}, {}});
    };
    const std::string big(1536, 'x');
    add("b.txt", "tiny", false);
    add("B.txt", big, true);
    add("a.dds", std::string(1048576, 'y'), false);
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
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {folder}, options));
    QSignalSpy spy(w.form.get(), &TMainForm::StatusTextChanged);
    ClickNode(*w.form, {"stuff"});

    // Comp. Size is the length of the zlib stream alone. It is not zero even for the empty A.dds,
    // as such a stream has a header and a checksum; stored files leave the column blank.
    auto comp = [](const std::string& content) {
        return FormatSize(static_cast<qint64>(testbsa::Zlib(content).size()));
    };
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
    QCOMPARE(DumpList(*w.form), expected);
    // The total adds up real sizes, not compressed ones: 1052130 bytes, which reads as 1,00 Mb.
    const qint64 total = 2 + 3 + 4 + 1048576 + 0 + 4 + 1536 + 2000 + 5;
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Building file list... please wait"));
    QCOMPARE(w.form->StatusText(), "Files in folder: 9, Total size: " + FormatSize(total));

    // Every row refers to its own entry.
    for (const TListItem& item : w.form->FilesModel->Items())
        QCOMPARE(Q(item.Data->Name), item.Caption);
    // The sizes read for compressed entries stay in the entries.
    for (const TBSAFile& file : w.form->ArchiveFolders[0]->Files) QVERIFY(file.RealSize >= 0);
}

// The full folder is clicked first, so the list has a row to lose. A folder with no files still
// gets the normal count text, unlike a node that has no folder at all.
void TestMainForm::folderWithoutFiles() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {{"empty", {}}, MakeFolder("full", {"x"})}));
    ClickNode(*w.form, {"full"});
    ClickNode(*w.form, {"empty"});
    QVERIFY(DumpList(*w.form).isEmpty());
    QCOMPARE(w.form->StatusText(), QStringLiteral("Files in folder: 0, Total size: 0 b"));
}

void TestMainForm::nodeWithoutFolder_data() {
    QTest::addColumn<QStringList>("path");
    QTest::newRow("root") << QStringList{};
    QTest::newRow("segment only") << QStringList{"a"};
}

// Clicks a node with files first, then one that is only a path segment or the root. The old rows
// must go, and the text differs from that of a folder holding zero files.
void TestMainForm::nodeWithoutFolder() {
    QFETCH(QStringList, path);
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a\\b", {"x", "y"})}));
    ClickNode(*w.form, {"a", "b"});
    QCOMPARE(DumpList(*w.form).size(), 2);
    ClickNode(*w.form, path);
    QVERIFY(DumpList(*w.form).isEmpty());
    QCOMPARE(w.form->StatusText(), QStringLiteral("Folder is empty"));
}

void TestMainForm::unreadableSizeShowsMinusOne() {
    // A compressed entry whose data block lies past the end of the file.
    testbsa::Options options;
    options.archiveFlags = 0x3 | 0x4;
    testbsa::Archive archive = testbsa::Build({MakeFolder("a", {"gone", "kept"})}, options);
    // data[0][1] is the offset of the second file in the first folder. Keeping two bytes from
    // there leaves "gone" whole and the block of "kept" too short for its size to be read.
    archive.bytes.resize(archive.layout.data[0][1] + 2); // cut inside the second block
    TempDir dir;
    const std::string path = dir / "t.bsa";
    testbsa::WriteFile(path, archive.bytes);
    TWindow w;
    w.form->OpenArchive(QString::fromStdString(path));
    ClickNode(*w.form, {"a"});
    const QStringList rows = DumpList(*w.form);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].startsWith(QStringLiteral("kept||-1 b|")));
    // The -1 goes into the sum like any other size: "content of gone" has 15 characters, so the
    // total is 14 b.
    const qint64 total = qint64(std::string("content of gone").size()) - 1;
    QCOMPARE(w.form->StatusText(), "Files in folder: 2, Total size: " + FormatSize(total));
}

// Clicking the node already selected builds the list anew instead of being skipped. The model
// reset proves the refill, and the lost selection is its visible effect.
void TestMainForm::sameClickRefills() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"})}));
    ClickNode(*w.form, {"a"});
    w.form->FilesList->selectAll();
    QSignalSpy reset(w.form->FilesModel, &QAbstractItemModel::modelReset);
    w.form->FoldersTreeClick();
    // The number of resets in one refill is left open; at least one is required.
    QVERIFY(reset.size() >= 1);
    QCOMPARE(DumpList(*w.form).size(), 2);
    QVERIFY(w.form->FilesList->selectionModel()->selectedRows().isEmpty());
}

void TestMainForm::mouseSelectsAndKeyboardDoesNotRefill() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"}), MakeFolder("b", {"y", "z"})}));
    w.form->show();
    // The clicks below use real positions in the tree, which need a window that has been shown and
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QTreeView* tree = w.form->FoldersTree;
    auto centre = [&](const QStringList& path) {
        // The nodes lie directly below the expanded root, so they have a visible rectangle to
        // click in.
        return tree->visualRect(w.form->FoldersModel->IndexFromNode(NodeAt(*w.form, path))).center();
    };
    // A left click selects and fills.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre({"a"}));
    QCOMPARE(w.form->SelectedNode(), NodeAt(*w.form, {"a"}));
    QCOMPARE(DumpList(*w.form).size(), 1);
    // A right click neither selects nor fills.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, centre({"b"}));
    QCOMPARE(w.form->SelectedNode(), NodeAt(*w.form, {"a"}));
    QCOMPARE(DumpList(*w.form).size(), 1);
    // The keyboard moves the selection but leaves the list as it is.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(w.form->SelectedNode(), NodeAt(*w.form, {"b"}));
    // Folder a has one file and b has two, so the row count tells which folder the list was filled
    // from. Here b is selected while the list still shows a.
    QCOMPARE(DumpList(*w.form).size(), 1);
    // A click on the selected node fills from it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre({"b"}));
    QCOMPARE(DumpList(*w.form).size(), 2);
}

// Without an archive Close does nothing at all: the spy sees no status change and "Ready" stays.
void TestMainForm::closeWithoutArchive() {
    TWindow w;
    QSignalSpy spy(w.form.get(), &TMainForm::StatusTextChanged);
    w.form->Close1->trigger();
    QCOMPARE(spy.size(), 0);
    QCOMPARE(w.form->StatusText(), QStringLiteral("Ready"));
    QVERIFY(w.form->FoldersModel->TopNodes().empty());
    QCOMPARE(w.form->FilesModel->rowCount(), 0);
    QVERIFY(w.platform.Messages.isEmpty());
}

void TestMainForm::closeEmptiesViewsAndReleases() {
    TempDir dir;
    const QString path = WriteArchive(dir, "data.bsa", {MakeFolder("a", {"x"})});
    TWindow w;
    w.form->OpenArchive(path);
    ClickNode(*w.form, {"a"});
    w.form->Close1->trigger();
    QCOMPARE(w.form->StatusText(), QStringLiteral("File \"data.bsa\" closed"));
    QVERIFY(w.form->FoldersModel->TopNodes().empty());
    QCOMPARE(w.form->FilesModel->rowCount(), 0);
    QVERIFY(!w.form->CurrentArchive);
    // The file is free again; a second Close changes nothing.
    TBSA again;
    // An empty string from Load means success, so a second reader can open the file while the
    // window is still alive.
    QCOMPARE(again.Load(path.toStdString()), std::string());
    w.form->Close1->trigger();
    QCOMPARE(w.form->StatusText(), QStringLiteral("File \"data.bsa\" closed"));
}

void TestMainForm::exitReleasesAndEnds() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})}));
    ClickNode(*w.form, {"a"});
    w.form->Exit1->trigger();
    // The test platform counts the request to terminate, and the test goes on to check that the
    // archive and the rows were given up.
    QCOMPARE(w.platform.Terminations, 1);
    QVERIFY(!w.form->CurrentArchive);
    QCOMPARE(w.form->FilesModel->rowCount(), 0);
}

// Calls the commands from inside the open, as input arriving during a progress text would. Each
// call must return without effect, and the load must still end with its own tree and status text.
void TestMainForm::commandsRefusedWhileLoading() {
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b", {"z"})});
    const QString other = WriteArchive(dir, "other.bsa", {MakeFolder("q", {"x"})});
    TWindow w;
    w.platform.TickStep = 51; // every progress call shows, and lets input in
    int calls = 0;
    w.platform.OnProcessMessages = [&] {
        ++calls;
        TBSA* loading = w.form->CurrentArchive.get();
        // A failing check in here returns from the callback, not from the test, though Qt Test
        // still records the failure.
        QVERIFY(w.form->Busy());
        // An answer is ready each time, so an open that got through would have a file to load. The
        // empty filter list below shows that the dialog was never reached.
        w.platform.OpenAnswers.push_back(other);
        w.form->Open1Click();
        w.form->OpenArchive(other);
        w.form->Close1Click();
        w.form->Exit1Click();
        w.form->FoldersTreeClick();
        w.form->About1Click();
        // close() returns false when the window rejects the close event, so the window stays open
        // while loading.
        QVERIFY(!w.form->close());
        QCOMPARE(w.form->CurrentArchive.get(), loading);
    };
    w.form->OpenArchive(path);
    // Two folders and three files give five progress reports, and the preparing and tree-building
    // texts bring the count to seven.
    QVERIFY(calls >= 7);
    QCOMPARE(w.platform.Terminations, 0);
    QCOMPARE(w.platform.ModalDialogs, 0);
    QVERIFY(w.platform.OpenDialogFilters.isEmpty());
    QCOMPARE(DumpTree(*w.form), QStringLiteral("t.bsa[a*,b*]"));
    QVERIFY(w.form->StatusText().startsWith(QStringLiteral("File \"t.bsa\" successfully loaded")));
    QVERIFY(!w.form->Busy());
    // Afterwards the commands work again.
    w.platform.OnProcessMessages = nullptr;
    w.form->Close1Click();
    QVERIFY(!w.form->CurrentArchive);
}

void TestMainForm::commandsRefusedWhileFilling() {
    TempDir dir;
    TWindow w;
    w.form->OpenArchive(WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b", {"z"})}));
    SelectNode(*w.form, NodeAt(*w.form, {"a"}));
    // The open has already processed messages, so the counter is reset to count the fill alone.
    // The node is selected without a click, which leaves the list empty until then.
    w.platform.ProcessMessagesCalls = 0;
    w.platform.OnProcessMessages = [&] {
        // A click on another node arrives while the list fills: refused.
        SelectNode(*w.form, NodeAt(*w.form, {"b"}));
        w.form->FoldersTreeClick();
        w.form->Close1Click();
        w.form->Exit1Click();
    };
    w.form->FoldersTreeClick();
    QCOMPARE(w.platform.ProcessMessagesCalls, 1);
    QCOMPARE(w.platform.Terminations, 0);
    QVERIFY(w.form->CurrentArchive);
    // The two rows belong to a, although b was selected during the fill: the running fill keeps to
    // the folder it started with. The total is 2 * 12 = 24 b, as "content of x" and "content of y"
    // are equally long.
    QCOMPARE(DumpList(*w.form).size(), 2);
    QCOMPARE(w.form->StatusText(), QStringLiteral("Files in folder: 2, Total size: ") +
                                       FormatSize(2 * qint64(std::string("content of x").size())));
}

QTEST_MAIN(TestMainForm)
#include "MainFormTest.moc"
