// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting the file list by a click on a column header: the order per column,
// reversal by a second click, the selection following its files, and the
// window's own order until the first click.
#include <QHeaderView>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

class TestSorting : public QObject {
    Q_OBJECT

  private slots:
    void orderPerColumn_data();
    void orderPerColumn();
    void selectionFollowsAndNewFoldersKeepTheOrder();
    void sortItemsKeepsKeysWithTheirItems();
};

namespace {

// Bytes that do not compress, so that compressed sizes grow with the length.
std::string Noise(std::size_t length) {
    std::string out(length, '\0');
    std::uint32_t state = 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Names that tell a natural, case-insensitive order from the window's own;
// sizes and compression that tell every column apart.
std::vector<testbsa::Folder> Fixture() {
    return {{"m",
             {{"a10.txt", Noise(100), true},
              {"A2.dds", Noise(5), false},
              {"a2.txt", Noise(2000), true},
              {"b.nif", Noise(50), false},
              {"Zeta.kf", Noise(1), true}}},
            {"n", {{"z1", "1", true}, {"z10", "10", true}, {"Z2", "2", true}}}};
}

// The window on screen with the fixture open and folder m listed.
void ShowFolderM(TWindow& w, const TempDir& dir) {
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    w.main->openArchive(WriteArchive(dir, "t.bsa", Fixture()));
    ClickNode(*w.main, {"m"});
}

QStringList Names(const MainWindow& window) {
    QStringList names;
    for (const TListItem& item : window.fileListModel->Items())
        names << item.Caption;
    return names;
}

void ClickHeader(MainWindow& window, int column) {
    QHeaderView* header = window.fileList->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

} // namespace

void TestSorting::orderPerColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    QTest::newRow("name: digits by value, case ignored")
        << 0 << QStringList{"A2.dds", "a2.txt", "a10.txt", "b.nif", "Zeta.kf"};
    QTest::newRow("ext, ties in arrival order")
        << 1 << QStringList{"A2.dds", "Zeta.kf", "b.nif", "a10.txt", "a2.txt"};
    QTest::newRow("real size by value")
        << 2 << QStringList{"Zeta.kf", "A2.dds", "b.nif", "a10.txt", "a2.txt"};
    QTest::newRow("comp. size, stored (empty) first")
        << 3 << QStringList{"A2.dds", "b.nif", "Zeta.kf", "a10.txt", "a2.txt"};
    QTest::newRow("compressed: Yes before No")
        << 4 << QStringList{"a10.txt", "a2.txt", "Zeta.kf", "A2.dds", "b.nif"};
}

void TestSorting::orderPerColumn() {
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    TempDir dir;
    TWindow w;
    ShowFolderM(w, dir);
    if (QTest::currentTestFailed()) return;
    // The window's own order first: the desktop's, telling case apart.
    const QStringList own{"a10.txt", "A2.dds", "a2.txt", "b.nif", "Zeta.kf"};
    QCOMPARE(Names(*w.main), own);

    ClickHeader(*w.main, column);
    QCOMPARE(Names(*w.main), ascending);
    QCOMPARE(w.main->fileList->header()->sortIndicatorSection(), column);
    QCOMPARE(w.main->fileList->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The cells move with their rows.
    const QStringList dump = DumpList(*w.main);
    QVERIFY(dump.indexOf(QRegularExpression(QStringLiteral("^b\\.nif\\|NIF\\|50 b\\|\\|No$"))) >=
            0);

    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    ClickHeader(*w.main, column);
    QCOMPARE(Names(*w.main), descending);
    QCOMPARE(w.main->fileList->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(*w.main, column);
    QCOMPARE(Names(*w.main), ascending);
}

void TestSorting::selectionFollowsAndNewFoldersKeepTheOrder() {
    TempDir dir;
    TWindow w;
    ShowFolderM(w, dir);
    if (QTest::currentTestFailed()) return;
    SelectRows(*w.main, {0, 3}); // a10.txt, b.nif
    ClickHeader(*w.main, 2);
    QCOMPARE(w.main->selectedRows(), QList<int>({2, 3}));
    QCOMPARE(w.main->fileListModel->Item(2)->Caption, QStringLiteral("b.nif"));
    QCOMPARE(w.main->fileListModel->Item(3)->Caption, QStringLiteral("a10.txt"));

    // The file commands act on what is shown where it is shown.
    SelectRows(*w.main, {4});
    w.main->openSelectedFile();
    QVERIFY(w.platform.OpenedDocuments.value(0).endsWith(QStringLiteral("/a2.txt")));

    // Another folder comes sorted as chosen.
    ClickHeader(*w.main, 0);
    ClickHeader(*w.main, 0);
    ClickNode(*w.main, {"n"});
    QCOMPARE(Names(*w.main), QStringList({"z10", "Z2", "z1"}));
}

void TestSorting::sortItemsKeepsKeysWithTheirItems() {
    // Cached keys travel with their items: a sort by size in between must
    // not leave the name keys behind.
    std::vector<TListItem> items(4);
    const QStringList names{"b", "C", "a", "d10"};
    const std::int64_t sizes[] = {3, 1, 4, 2};
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].Caption = names[static_cast<qsizetype>(i)];
        items[i].RealSize = sizes[i];
        items[i].Arrival = i;
    }
    TSortKeys keys;
    SortItems(items, ColumnName, Qt::AscendingOrder, &keys);
    SortItems(items, ColumnRealSize, Qt::AscendingOrder, &keys);
    QStringList bySize;
    for (const TListItem& item : items)
        bySize << item.Caption;
    QCOMPARE(bySize, QStringList({"C", "d10", "b", "a"}));
    SortItems(items, ColumnName, Qt::DescendingOrder, &keys);
    QStringList byName;
    for (const TListItem& item : items)
        byName << item.Caption;
    QCOMPARE(byName, QStringList({"d10", "C", "b", "a"}));
}

QTEST_MAIN(TestSorting)
#include "SortingTest.moc"
