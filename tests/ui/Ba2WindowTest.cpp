// SPDX-License-Identifier: GPL-3.0-or-later
// BA2 archives in the window: opened, browsed, saved and extracted exactly
// as BSA archives are, for every version, type and codec in use.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Ba2Writer.h"
#include "NumberText.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// Writes BA2 archives with the test writer, opens them in the window and checks the folder tree,
// file list, saved file, extracted files and search results. The first test runs once per row of
// version, type, codec and compression, and uses the file saved from the list as the reference for
// the extracted copy. The second covers entries that have no folder. Both queue answers or set the
// OnModal handler before triggering an action, since dialogs are answered while the action runs.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

class TestBa2Window : public QObject {
    Q_OBJECT
  private slots:
    void openBrowseSaveExtract_data();
    void openBrowseSaveExtract();
    void filesAtTheRoot();
};

// LZ4 appears only with version 3, which is also tested with zlib. The two rows marked stored turn
// compression off, one for textures and one for general files.
void TestBa2Window::openBrowseSaveExtract_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("lz4");
    QTest::addColumn<bool>("compress");
    QTest::newRow("v1 general zlib") << 1 << "GNRL" << false << true;
    QTest::newRow("v1 textures zlib") << 1 << "DX10" << false << true;
    QTest::newRow("v2 general zlib") << 2 << "GNRL" << false << true;
    QTest::newRow("v2 textures stored") << 2 << "DX10" << false << false;
    QTest::newRow("v3 general lz4") << 3 << "GNRL" << true << true;
    QTest::newRow("v3 textures lz4") << 3 << "DX10" << true << true;
    QTest::newRow("v3 general zlib") << 3 << "GNRL" << false << true;
    QTest::newRow("v7 general stored") << 7 << "GNRL" << false << false;
    QTest::newRow("v8 textures zlib") << 8 << "DX10" << false << true;
}

void TestBa2Window::openBrowseSaveExtract() {
    QFETCH(int, version);
    QFETCH(QString, type);
    QFETCH(bool, lz4);
    QFETCH(bool, compress);
    const bool textures = type == "DX10";
    const std::string ext = textures ? ".dds" : ".nif";
    // Two entries in two folders; a texture of two chunks and a cube map.
    const std::string a(5000, 'a'), b1(4096, 'b'), b2(1024, 'c');
    std::vector<testba2::File> files;
    if (textures) {
        // The 5000 bytes are split into chunks of 4096 and 904, so the reader has to join them in
        // order to give back the whole content.
        files.push_back(testba2::File("meshes\\A" + ext, {a.substr(0, 4096), a.substr(4096)}, {64, 64, 2, 71, 0}));
        files.push_back(testba2::File("meshes\\sub\\b" + ext, {b1 + b2}, {16, 16, 1, 28, 1}));
    } else {
        files.push_back(testba2::File("meshes\\A" + ext, {a}));
        files.push_back(testba2::File("meshes\\sub\\b" + ext, {b1 + b2}));
    }
    TempDir dir;
    testba2::WriteArchive(dir / "t.ba2", files,
                          {.version = static_cast<std::uint32_t>(version),
                           .type = type.toStdString(),
                           .codec = lz4 ? testba2::Codec::Lz4 : testba2::Codec::Zlib,
                           .compress = compress});
    TWindow w;
    w.main->openArchive(QString::fromStdString(dir / "t.ba2"));
    // The load time differs from run to run, so the pattern accepts any number of milliseconds and
    // fixes everything else.
    QVERIFY2(QRegularExpression(R"(^File "t\.ba2" successfully loaded in \d+ ms\. Folders: 2, Files: 2$)")
                 .match(w.main->statusText())
                 .hasMatch(),
             qPrintable(w.main->statusText()));
    // A star goes with a node that holds files directly. Both folders have one here, and the root
    // has none.
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.ba2[meshes*[sub*]]"));

    // The list shows the entry; saving it writes its whole content, whose
    // size is the one listed.
    ClickNode(*w.main, {"meshes"});
    // Each row is one string with its cells separated by bars; the test uses cell 0 for the name,
    // 2 for the size and 4 for whether the entry is compressed.
    const QStringList rows = DumpList(*w.main);
    QCOMPARE(rows.size(), 1);
    const QStringList cells = rows[0].split(u'|');
    QCOMPARE(cells[0], "A" + Q(ext));
    QCOMPARE(cells[4], compress ? QStringLiteral("Yes") : QStringLiteral("No"));
    SelectRows(*w.main, {0});
    const QString saved = QString::fromStdString(dir / "saved");
    w.platform.SaveAnswers.push_back(saved);
    w.main->saveFileAsAction->trigger();
    QVERIFY2(w.platform.Messages.isEmpty(), qPrintable(w.platform.Messages.join('\n')));
    const QByteArray content = ReadAll(saved);
    // The listed size is that of the file as written out. For a texture this includes the DDS
    // header in front of the pixel data, so it is more than the 5000 bytes given to the writer.
    QCOMPARE(cells[2], FormatSize(content.size()));
    if (textures) {
        QVERIFY(content.startsWith("DDS "));
        // Only the start and the end are checked for a texture, because the header is built on the
        // way out and is not part of the test's input.
        QVERIFY(content.endsWith(Bytes(a)));
    } else {
        QCOMPARE(content, Bytes(a));
    }

    // Both folders through the extraction dialog.
    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkpath(out));
    // Plays the user in the extraction dialog: it enters the output folder and presses the button.
    // It must be in place before the action below opens the dialog.
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
    };
    SelectNode(*w.main, NodeAt(*w.main, {"meshes"}));
    w.main->extractWithSubfoldersAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    // Extraction must give the same bytes as saving the single file did, header included.
    QCOMPARE(ReadAll(out + "/meshes/A" + Q(ext)), content);
    const QByteArray second = ReadAll(out + "/meshes/sub/b" + Q(ext));
    QVERIFY(second.endsWith(Bytes(b1 + b2)));
    // Checks both directions: a texture must have the DDS header, and a general file must not have
    // gained one.
    QCOMPARE(second.startsWith("DDS "), textures);
}

// Entries with no folder show with the archive's root node: its click lists
// them, its extraction writes them straight into the output folder, and the
// search finds them by their bare names (no backslash before them).
void TestBa2Window::filesAtTheRoot() {
    TempDir dir;
    // The two root entries stand on either side of one in a folder, so listing the root has to
    // pick them out and leave a.nif aside.
    testba2::WriteArchive(dir / "t.ba2", {{"readme.txt", {"read me"}},
                                          {"meshes\\a.nif", {"mesh"}},
                                          {"Z.txt", {"zz"}}});
    TWindow w;
    w.main->openArchive(QString::fromStdString(dir / "t.ba2"));
    QCOMPARE(DumpTree(*w.main), QStringLiteral("t.ba2*[meshes*]"));
    // An empty path names the root node itself.
    ClickNode(*w.main, {});
    QCOMPARE(DumpList(*w.main).size(), 2);
    QVERIFY(DumpList(*w.main)[0].startsWith(QStringLiteral("readme.txt|")));
    QVERIFY(DumpList(*w.main)[1].startsWith(QStringLiteral("Z.txt|")));
    QVERIFY2(w.main->statusText().startsWith(QStringLiteral("Files in folder: 2, ")),
             qPrintable(w.main->statusText()));

    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkpath(out));
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
    };
    // Starting from the root takes in everything, so the file in meshes is written along with the
    // two that have no folder.
    SelectNode(*w.main, NodeAt(*w.main, {}));
    w.main->extractWithSubfoldersAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    QCOMPARE(ReadAll(out + "/readme.txt"), QByteArray("read me"));
    QCOMPARE(ReadAll(out + "/Z.txt"), QByteArray("zz"));
    QCOMPARE(ReadAll(out + "/meshes/a.nif"), QByteArray("mesh"));

    // A pattern is matched against the whole path, which for these is the
    // name alone.
    w.main->setSearchDelay(0);
    w.main->showFindBar();
    QStringList found; // "folder|name" of each result
    // Runs one search and collects its results. The spy is new for each call and is made before
    // the text is set, so a status from an earlier search cannot end the wait. If the wait times
    // out, the test is marked failed and found stays empty.
    const auto find = [&](const QString& text) {
        found.clear();
        QSignalSpy status(w.main.get(), &MainWindow::statusTextChanged);
        w.main->findEdit->setText(text);
        QTRY_VERIFY(!status.isEmpty() &&
                    status.last().at(0).toString().startsWith(QStringLiteral("Found ")));
        for (const TListItem& item : w.main->fileListModel->Items())
            found << item.Folder + u'|' + item.Caption;
    };
    find(QStringLiteral("readme*"));
    QCOMPARE(found, QStringList{"|readme.txt"});
    // The pattern asks for a backslash before the name. The path of a root entry is just
    // readme.txt, so nothing matches.
    find(QStringLiteral("*\\readme.txt"));
    QCOMPARE(found, QStringList{});
    find(QStringLiteral("*.txt"));
    QCOMPARE(found, (QStringList{"|readme.txt", "|Z.txt"}));
    // Matches every entry, and shows that the folder part of a root entry is empty in the results.
    find(QStringLiteral("*"));
    QCOMPARE(found, (QStringList{"meshes|a.nif", "|readme.txt", "|Z.txt"}));
}

QTEST_MAIN(TestBa2Window)
#include "Ba2WindowTest.moc"
