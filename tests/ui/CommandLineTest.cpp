// Opening an archive named on the command line: a path, a file: URL (as file
// managers pass it), and a name that does not exist.
#include <QDir>
#include <QTest>
#include <QUrl>

#include "CommandLine.h"
#include "UiFixtures.h"

using namespace uitest;

// Follows an archive argument from the command line to the open window. The first tests check how
// a path or file: URL becomes a plain path; the next ones give the window an existing and a
// missing archive and let the event loop run, since opening is put off until then. The last checks
// that the parser itself hands back a converted path, or an empty one when no archive is named.
class TestCommandLine : public QObject {
    Q_OBJECT

  private slots:
    void argumentToPath_data();
    void argumentToPath();
    void opensOnceTheLoopRuns_data();
    void opensOnceTheLoopRuns();
    void missingArchiveSaysSo();
    void nothingGivenNothingOpens();
};

void TestCommandLine::argumentToPath_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute path") << "/data/Skyrim - Textures.bsa"
                                   << "/data/Skyrim - Textures.bsa";
    // A relative name is taken from the current folder, so the expected path is worked out at run
    // time.
    QTest::newRow("relative path") << "sub/a.bsa" << QDir::current().absoluteFilePath("sub/a.bsa");
    QTest::newRow("file URL, encoded space") << "file:///data/Skyrim%20-%20Textures.bsa"
                                             << "/data/Skyrim - Textures.bsa";
    // %C3%BC is the two UTF-8 bytes of "ü", which must be decoded together as one letter.
    QTest::newRow("file URL, non-ASCII name") << "file:///d/%C3%BCber.ba2"
                                              << "/d/über.ba2";
    QTest::newRow("file URL with host") << "file://localhost/d/a.bsa"
                                        << "/d/a.bsa";
    // A name that only looks like a URL's start stays a name.
    QTest::newRow("name starting with file")
        << "filename.bsa" << QDir::current().absoluteFilePath("filename.bsa");
}

void TestCommandLine::argumentToPath() {
    QFETCH(QString, argument);
    QFETCH(QString, path);
    QCOMPARE(ArchivePathFromArgument(argument), path);
}

void TestCommandLine::opensOnceTheLoopRuns_data() {
    QTest::addColumn<bool>("asUrl");
    QTest::newRow("path") << false;
    QTest::newRow("URL") << true;
}

void TestCommandLine::opensOnceTheLoopRuns() {
    QFETCH(bool, asUrl);
    TempDir dir;
    // The space and the "é" make the URL row differ from the path: fully encoded they become %20
    // and %C3%A9, and must come back unchanged.
    const QString path = WriteArchive(dir, "with space é.bsa", {MakeFolder("a", {"x.txt"})});
    TWindow w;
    w.main->show();
    w.main->openArchiveWhenShown(asUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
                                       : path);
    // Nothing happens before the event loop runs: the window is up first.
    QVERIFY(!w.main->currentArchive);
    // QTRY_VERIFY runs the event loop while it waits, which is what lets the postponed opening
    // happen.
    QTRY_VERIFY(w.main->currentArchive != nullptr);
    QCOMPARE(Q(w.main->currentArchive->getFileName(true)), path);
    QCOMPARE(DumpTree(*w.main), QStringLiteral("with space é.bsa[a*]"));
    QVERIFY(w.platform.Messages.isEmpty());
}

void TestCommandLine::missingArchiveSaysSo() {
    TempDir dir;
    const QString path = QString::fromStdString(dir / "gone.bsa");
    TWindow w;
    w.main->show();
    // The file is never created. It is named by URL, yet the message must show the plain path.
    w.main->openArchiveWhenShown(QUrl::fromLocalFile(path).toString());
    const QString expected = QStringLiteral("File \"") + path + QStringLiteral("\" not exists");
    QTRY_COMPARE(w.platform.Messages, QStringList{expected});
    QCOMPARE(w.main->statusText(), expected);
    // The tree stays empty after the failed opening.
    QCOMPARE(DumpTree(*w.main), QString());
}

void TestCommandLine::nothingGivenNothingOpens() {
    // Without ARCHIVE the parser hands back nothing to open.
    const TCommandLine line = ParseCommandLine({QStringLiteral("pelkran")});
    QVERIFY(line.Archive.isEmpty());
    // The first item is the program's name, the second the archive; its %20 is already a space in
    // the result.
    const TCommandLine given =
        ParseCommandLine({QStringLiteral("pelkran"), QStringLiteral("file:///d/a%20b.bsa")});
    QCOMPARE(given.Archive, QStringLiteral("/d/a b.bsa"));
}

QTEST_MAIN(TestCommandLine)
#include "CommandLineTest.moc"
