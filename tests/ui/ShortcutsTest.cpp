// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard shortcuts shown in the menus run their commands.
#include <QApplication>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

class TestShortcuts : public QObject {
    Q_OBJECT

  private slots:
    void fileMenuKeys();
    void fileListKeys();
};

namespace {

void ShowActive(MainWindow& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

void TestShortcuts::fileMenuKeys() {
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x"})});
    TWindow w;
    ShowActive(*w.main);
    w.main->folderTree->setFocus();

    w.platform.OpenAnswers.push_back(path);
    QTest::keyClick(w.main->folderTree, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.platform.OpenDialogFilters.size(), 1);
    QVERIFY(w.main->currentArchive);

    QTest::keyClick(w.main->folderTree, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!w.main->currentArchive);
    QCOMPARE(w.main->statusText(), QStringLiteral("File \"t.bsa\" closed"));

    QTest::keyClick(w.main->folderTree, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(w.platform.Terminations, 1);
}

void TestShortcuts::fileListKeys() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {MakeFolder("m", {"a.txt", "b.txt", "c.txt"})}));
    ShowActive(*w.main);
    ClickNode(*w.main, {"m"});

    // Ctrl+E with nothing selected says so, as the command does.
    w.main->folderTree->setFocus();
    QTest::keyClick(w.main->folderTree, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.platform.Messages, QStringList{QStringLiteral("No files selected")});

    // Ctrl+A selects every file, from the tree as well, and moves to the list.
    QTest::keyClick(w.main->folderTree, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.main->selectedRows(), QList<int>({0, 1, 2}));
    QCOMPARE(QApplication::focusWidget(), w.main->fileList);

    // Ctrl+E hands the selection to the extraction dialog whatever the
    // context menu last enabled.
    w.main->enableFileListMenu();
    QTest::keyClick(w.main->fileList, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.platform.ModalDialogs, 1);
    QCOMPARE(w.extract->filesToExtract().size(), std::size_t{3});

    // Enter opens the first selected file.
    SelectRows(*w.main, {1, 2});
    QTest::keyClick(w.main->fileList, Qt::Key_Return);
    QCOMPARE(w.platform.OpenedDocuments.size(), 1);
    QVERIFY(w.platform.OpenedDocuments[0].endsWith(QStringLiteral("/b.txt")));
}

QTEST_MAIN(TestShortcuts)
#include "ShortcutsTest.moc"
