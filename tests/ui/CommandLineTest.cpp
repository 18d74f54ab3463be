// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an archive named on the command line: a path, a file: URL (as file
// managers pass it), and a name that does not exist; --extract with where
// it goes, and the program run that way.
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "CommandLine.h"
#include "UiFixtures.h"

using namespace uitest;

// Tests command-line handling at three depths: the parsing functions called directly, a main
// window in this process given an argument, and the built program started as a child process. Each
// slot ending in _data fills a table, and Qt Test runs the slot of the same name without that
// ending once per row. Tests that need files make their own TempDir, so none relies on another
// having run first.
class TestCommandLine : public QObject {
    Q_OBJECT

  private slots:
    void argumentToPath_data();
    void argumentToPath();
    void opensOnceTheLoopRuns_data();
    void opensOnceTheLoopRuns();
    void missingArchiveSaysSo();
    void nothingGivenNothingOpens();
    void extractTargets();
    void extractRunsWithoutTheMainWindow();
};

void TestCommandLine::argumentToPath_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute path") << "/data/Skyrim - Textures.bsa"
                                   << "/data/Skyrim - Textures.bsa";
    // The expected path is built from the current directory, because the test may be started from
    // anywhere.
    QTest::newRow("relative path") << "sub/a.bsa" << QDir::current().absoluteFilePath("sub/a.bsa");
    QTest::newRow("file URL, encoded space") << "file:///data/Skyrim%20-%20Textures.bsa"
                                             << "/data/Skyrim - Textures.bsa";
    // %C3%BC is one letter in two UTF-8 bytes, so decoding each byte as its own character would
    // fail here.
    QTest::newRow("file URL, non-ASCII name") << "file:///d/%C3%BCber.ba2"
                                              << "/d/über.ba2";
    QTest::newRow("file URL with host") << "file://localhost/d/a.bsa"
                                        << "/d/a.bsa";
    // A name that only looks like a URL's start stays a name.
    QTest::newRow("name starting with file")
        << "filename.bsa" << QDir::current().absoluteFilePath("filename.bsa");
}

void TestCommandLine::argumentToPath() {
    // Names and types must match the columns added in the _data slot, or the fetch fails at run
    // time.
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
    // The space and the é make the encoded URL differ from the path, so the URL row passes only if
    // the argument is decoded.
    const QString path = WriteArchive(dir, "with space é.bsa", {MakeFolder("a", {"x.txt"})});
    TWindow w;
    w.main->show();
    w.main->openArchiveWhenShown(asUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
                                       : path);
    // Nothing happens before the event loop runs: the window is up first.
    QVERIFY(!w.main->currentArchive);
    // Polls while running the event loop; a plain QVERIFY here would fail, since opening waits for
    // that loop.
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
    w.main->openArchiveWhenShown(QUrl::fromLocalFile(path).toString());
    const QString expected = QStringLiteral("File \"") + path + QStringLiteral("\" not exists");
    // The message names the local path although a URL was given. Comparing the whole list also
    // fails on a second message.
    QTRY_COMPARE(w.platform.Messages, QStringList{expected});
    QCOMPARE(w.main->statusText(), expected);
    QCOMPARE(DumpTree(*w.main), QString());
}

void TestCommandLine::nothingGivenNothingOpens() {
    // Without ARCHIVE the parser hands back nothing to open.
    const TCommandLine line = ParseCommandLine({QStringLiteral("pelkran")});
    QVERIFY(line.Archive.isEmpty());
    // The first element is the program's name, as in argv, so the archive is the second.
    const TCommandLine given =
        ParseCommandLine({QStringLiteral("pelkran"), QStringLiteral("file:///d/a%20b.bsa")});
    QCOMPARE(given.Archive, QStringLiteral("/d/a b.bsa"));
}

void TestCommandLine::extractTargets() {
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        QString archive, to;
    };
    // --here gives the archive's own folder, and --named-folder adds the file name without its
    // extension: /d/Skyrim - Meshes.bsa goes to /d/Skyrim - Meshes. For /d/.bsa nothing is left of
    // the name, so "archive" takes its place. Relative archives and targets both become absolute
    // against the current directory, and the options may come in either order.
    const QList<Case> cases = {
        {{"--extract", "/d/Skyrim - Meshes.bsa", "--to", "/out"}, "/d/Skyrim - Meshes.bsa", "/out"},
        {{"--extract", "file:///d/a%20b.ba2", "--here"}, "/d/a b.ba2", "/d"},
        {{"--named-folder", "--extract", "/d/Skyrim - Meshes.bsa"},
         "/d/Skyrim - Meshes.bsa",
         "/d/Skyrim - Meshes"},
        {{"--extract", "/d/.bsa", "--named-folder"}, "/d/.bsa", "/d/archive"},
        {{"--extract", "a.bsa", "--to", "out"}, cwd + "/a.bsa", cwd + "/out"},
    };
    for (const Case& c : cases) {
        const TCommandLine line = ParseCommandLine(QStringList{"pelkran"} + c.args);
        QCOMPARE(line.ExtractArchive, c.archive);
        QCOMPARE(line.ExtractTo, c.to);
        // An archive to extract must not also be reported as one to open.
        QVERIFY(line.Archive.isEmpty());
    }
}

void TestCommandLine::extractRunsWithoutTheMainWindow() {
    TempDir dir;
    const QString archive = WriteArchive(dir, "Some Mod.bsa",
                                         {{"meshes\\armor", {{"iron.nif", "iron mesh", true}}},
                                          {"textures", {{"a.dds", "texture", false}}}},
                                         {.archiveFlags = 0x7});
    // The child gets a home inside the temporary folder, which keeps the user's own settings out
    // of the test.
    const QString home = QString::fromStdString(dir / "home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Returns the exit code, -1 if the program did not start or finish within 60 seconds, or -2 if
    // it crashed. The negative values can't be confused with the 0 and 2 expected below.
    auto run = [&](const QStringList& args) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(PELKRAN_APP), args);
        if (!program.waitForFinished(60000)) {
            program.kill();
            // Waits for the killed process to end before its QProcess is destroyed.
            program.waitForFinished();
            return -1;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    };
    // Neither out nor new is created here, so the program has to make both levels.
    const QString out = QString::fromStdString(dir / "out/new");
    QCOMPARE(run({QStringLiteral("--extract"), archive, QStringLiteral("--to"), out}), 0);
    QCOMPARE(ReadAll(out + "/meshes/armor/iron.nif"), QByteArray("iron mesh"));
    QCOMPARE(ReadAll(out + "/textures/a.dds"), QByteArray("texture"));
    QCOMPARE(run({QStringLiteral("--named-folder"), QStringLiteral("--extract"), archive}), 0);
    QCOMPARE(ReadAll(QString::fromStdString(dir / "Some Mod") + "/meshes/armor/iron.nif"),
             QByteArray("iron mesh"));
    // A wrong combination is refused before any window.
    QCOMPARE(run({QStringLiteral("--to"), out}), 2);
    QCOMPARE(run({QStringLiteral("--extract"), archive}), 2);
}

// Supplies main() with the application object the windows need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCommandLine)
#include "CommandLineTest.moc"
