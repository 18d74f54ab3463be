// SPDX-License-Identifier: GPL-3.0-or-later
// Dropping an archive from a file manager onto the window opens it; what is
// not a local .bsa or .ba2 file is refused at the door.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "UiFixtures.h"

using namespace uitest;

class TestDrop : public QObject {
    Q_OBJECT

  private slots:
    void dropsTakenOrRefused_data();
    void dropsTakenOrRefused();
    void missingArchiveSaysSo();
};

namespace {

// Drags Data over the window and drops it; true when the window accepted it.
bool Drop(MainWindow& window, QMimeData& data, bool& enterAccepted) {
    const QPoint at(window.width() / 2, window.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    enterAccepted = enter.isAccepted();
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace

void TestDrop::dropsTakenOrRefused_data() {
    QTest::addColumn<QStringList>("names"); // files in a temporary folder, in the URL list
    QTest::addColumn<bool>("asText");       // offered as plain text instead of URLs
    QTest::addColumn<QString>("opened");    // the archive opened, or ""
    QTest::newRow("a .bsa") << QStringList{"a.bsa"} << false << "a.bsa";
    QTest::newRow("a .BA2, suffix case ignored") << QStringList{"b.BA2"} << false << "b.BA2";
    // Several archives in one drop open together (see MultiArchiveTest).
    QTest::newRow("an archive among other files")
        << QStringList{"notes.txt", "c.bsa"} << false << "c.bsa";
    QTest::newRow("no archive") << QStringList{"notes.txt"} << false << "";
    QTest::newRow("a path as text") << QStringList{"a.bsa"} << true << "";
}

void TestDrop::dropsTakenOrRefused() {
    QFETCH(QStringList, names);
    QFETCH(bool, asText);
    QFETCH(QString, opened);
    TempDir dir;
    QList<QUrl> urls;
    for (const QString& name : names) {
        const std::string file = name.toStdString();
        const QString path = file.ends_with(".txt")
                                 ? QString::fromStdString(dir / file)
                                 : WriteArchive(dir, file, {MakeFolder("x", {"y"})});
        urls << QUrl::fromLocalFile(path);
    }
    TWindow w;
    w.main->show();
    QMimeData data;
    if (asText)
        data.setText(urls.front().toLocalFile());
    else
        data.setUrls(urls);
    bool enterAccepted = false;
    const bool dropAccepted = Drop(*w.main, data, enterAccepted);
    QCOMPARE(enterAccepted, !opened.isEmpty());
    QCOMPARE(dropAccepted, !opened.isEmpty());
    if (opened.isEmpty()) {
        QTest::qWait(20);
        QVERIFY(!w.main->currentArchive);
        return;
    }
    QTRY_VERIFY(w.main->currentArchive != nullptr);
    QCOMPARE(Q(w.main->currentArchive->getFileName(false)), opened);
    QCOMPARE(DumpTree(*w.main), opened + QStringLiteral("[x*]"));
}

void TestDrop::missingArchiveSaysSo() {
    // A file gone between the drag and the drop gets the open's own message.
    TempDir dir;
    const QString path = QString::fromStdString(dir / "gone.bsa");
    TWindow w;
    w.main->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    bool enterAccepted = false;
    QVERIFY(Drop(*w.main, data, enterAccepted));
    QTRY_COMPARE(w.platform.Messages,
                 QStringList{QStringLiteral("File \"") + path + QStringLiteral("\" not exists")});
}

QTEST_MAIN(TestDrop)
#include "DropTest.moc"
