// SPDX-License-Identifier: GPL-3.0-or-later
// The window with every archive layout in use: version 105 (LZ4 frames,
// 24-byte folder records) and the older layout that starts with 00 01 00 00.
// Each opens into the right tree, lists the right texts, and extracts the
// right files through the extraction dialog.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

namespace {

enum class TLayout { V105Embedded, V105StoredByDefault, V105Compressed, Magic100 };

const std::string kHelmet(3000, 'h');
const std::string kNotes = "plain notes";
const std::string kSky = "sky, blue and wide";
const std::string kTop = "top";

// The same files in every layout: meshes\armor\helmet.nif (compressed where
// the layout compresses), meshes\armor\notes.txt (stored), textures\sky.dds,
// and, in the older layout, top.txt outside any folder.
std::vector<std::uint8_t> Build(TLayout layout) {
    if (layout == TLayout::Magic100)
        return testbsa::BuildMagic100({{"meshes\\armor\\helmet.nif", kHelmet},
                                       {"meshes\\armor\\notes.txt", kNotes},
                                       {"textures\\sky.dds", kSky},
                                       {"top.txt", kTop}});
    testbsa::Options options{.version = 105};
    std::optional<bool> helmet, notes = false, sky;
    switch (layout) {
    case TLayout::V105Embedded: options.archiveFlags = 0x107; break;
    case TLayout::V105Compressed: options.archiveFlags = 0x7; break;
    default:
        options.archiveFlags = 0x3; // stored unless toggled
        helmet = true;
        notes = {};
        break;
    }
    return testbsa::Build({{"meshes\\armor", {{"helmet.nif", kHelmet, helmet}, {"notes.txt", kNotes, notes}}},
                           {"textures", {{"sky.dds", kSky, sky}}}},
                          options)
        .bytes;
}

QStringList FilesBelow(const QString& root) {
    QStringList out;
    const QDir base(root);
    std::vector<QString> pending{root};
    while (!pending.empty()) {
        const QString dir = pending.back();
        pending.pop_back();
        for (const QFileInfo& info :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (info.isDir())
                pending.push_back(info.filePath());
            else
                out << base.relativeFilePath(info.filePath());
        }
    }
    out.sort();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(TLayout)

class TestLayouts : public QObject {
    Q_OBJECT

  private slots:
    // The sizes written out below use a decimal comma, as in Czech.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia)); }
    void openListAndExtract_data();
    void openListAndExtract();
    void stopDuringAnLz4Run();
};

void TestLayouts::openListAndExtract_data() {
    QTest::addColumn<TLayout>("layout");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QStringList>("armor"); // the list of meshes\armor
    QTest::addColumn<QString>("sky");       // the list of textures

    // A compressed entry's Comp. Size is its data block less the size
    // field: the embedded name (length byte and text) where there is one,
    // then the LZ4 frame.
    auto comp = [](const std::string& content, const std::string& embedded) {
        const std::size_t name = embedded.empty() ? 0 : 1 + embedded.size();
        return FormatSize(static_cast<qint64>(name + testbsa::Lz4(content).size()));
    };
    const QString tree105 = "t.bsa[meshes[armor*],textures*]";
    QTest::newRow("105, compressed, names embedded")
        << TLayout::V105Embedded << tree105 << "Folders: 2, Files: 3"
        << QStringList{"helmet.nif|NIF|2,93 Kb|" + comp(kHelmet, "meshes\\armor\\helmet.nif") + "|Yes",
                       "notes.txt|TXT|11 b||No"}
        << "sky.dds|DDS|18 b|" + comp(kSky, "textures\\sky.dds") + "|Yes";
    QTest::newRow("105, compressed")
        << TLayout::V105Compressed << tree105 << "Folders: 2, Files: 3"
        << QStringList{"helmet.nif|NIF|2,93 Kb|" + comp(kHelmet, "") + "|Yes",
                       "notes.txt|TXT|11 b||No"}
        << "sky.dds|DDS|18 b|" + comp(kSky, "") + "|Yes";
    QTest::newRow("105, stored, one entry compressed")
        << TLayout::V105StoredByDefault << tree105 << "Folders: 2, Files: 3"
        << QStringList{"helmet.nif|NIF|2,93 Kb|" + comp(kHelmet, "") + "|Yes",
                       "notes.txt|TXT|11 b||No"}
        << "sky.dds|DDS|18 b||No";
    // A file without a folder part belongs to the folder with the empty
    // name: the archive's root.
    QTest::newRow("00 01 00 00")
        << TLayout::Magic100 << "t.bsa*[meshes[armor*],textures*]" << "Folders: 3, Files: 4"
        << QStringList{"helmet.nif|NIF|2,93 Kb||No", "notes.txt|TXT|11 b||No"}
        << "sky.dds|DDS|18 b||No";
}

void TestLayouts::openListAndExtract() {
    QFETCH(TLayout, layout);
    QFETCH(QString, tree);
    QFETCH(QString, counts);
    QFETCH(QStringList, armor);
    QFETCH(QString, sky);
    TempDir dir;
    testbsa::WriteFile(dir / "t.bsa", Build(layout));
    TWindow w;
    w.main->openArchive(QString::fromStdString(dir / "t.bsa"));
    QCOMPARE(w.main->statusText(),
             "File \"t.bsa\" successfully loaded in 0 ms. " + counts);
    QCOMPARE(DumpTree(*w.main), tree);

    ClickNode(*w.main, {"meshes", "armor"});
    QCOMPARE(DumpList(*w.main), armor);
    QCOMPARE(w.main->statusText(), QStringLiteral("Files in folder: 2, Total size: ") +
                                       FormatSize(qint64(kHelmet.size() + kNotes.size())));
    ClickNode(*w.main, {"textures"});
    QCOMPARE(DumpList(*w.main), QStringList{sky});

    // Every folder through the dialog, with the archive's paths rebuilt.
    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkdir(out));
    SelectNode(*w.main, NodeAt(*w.main, {}));
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        w.extract->extractButton->click();
    };
    w.main->extractWithSubfoldersAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    QStringList expected{"meshes/armor/helmet.nif", "meshes/armor/notes.txt", "textures/sky.dds"};
    if (layout == TLayout::Magic100) expected << "top.txt";
    expected.sort();
    QCOMPARE(FilesBelow(out), expected);
    QCOMPARE(ReadAll(out + "/meshes/armor/helmet.nif"), QByteArray::fromStdString(kHelmet));
    QCOMPARE(ReadAll(out + "/meshes/armor/notes.txt"), QByteArray::fromStdString(kNotes));
    QCOMPARE(ReadAll(out + "/textures/sky.dds"), QByteArray::fromStdString(kSky));
    if (layout == TLayout::Magic100)
        QCOMPARE(ReadAll(out + "/top.txt"), QByteArray::fromStdString(kTop));

    // The selected files of a folder, straight into the output folder.
    const QString flat = QString::fromStdString(dir / "flat");
    QVERIFY(QDir().mkdir(flat));
    ClickNode(*w.main, {"meshes", "armor"});
    SelectRows(*w.main, {0, 1});
    w.platform.Messages.clear();
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(flat);
        w.extract->extractButton->click();
    };
    w.main->extractFilesAction->trigger();
    QCOMPARE(w.platform.Messages, QStringList{"Complete"});
    QCOMPARE(FilesBelow(flat), QStringList({"helmet.nif", "notes.txt"}));
    QCOMPARE(ReadAll(flat + "/helmet.nif"), QByteArray::fromStdString(kHelmet));
}

void TestLayouts::stopDuringAnLz4Run() {
    // Many LZ4 entries in one folder: a stop after the first report leaves
    // exactly that file, whatever the extracting threads had done ahead.
    testbsa::Folder folder{"many", {}};
    for (int i = 0; i < 200; ++i)
        folder.files.push_back({"f" + std::to_string(1000 + i) + ".txt", std::string(5000, char('a' + i % 26))});
    TempDir dir;
    const QString path = WriteArchive(dir, "t.bsa", {folder}, {.version = 105, .archiveFlags = 0x7});
    TBSA bsa;
    QCOMPARE(bsa.Load(path.toStdString()), std::string());
    TRecordingPlatform platform;
    QWidget owner;
    ExtractDialog dialog(platform, &owner);
    dialog.setFolders(bsa.getFolders());
    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkdir(out));
    dialog.outputFolderEdit->setText(out);
    platform.Tick = 1000; // the first file is shown, then time stands still
    platform.OnProcessMessages = [&] { dialog.stopButton->click(); };
    dialog.extractButton->click();
    QCOMPARE(platform.Messages, QStringList{"Canceled"});
    QCOMPARE(FilesBelow(out), QStringList{"many/f1000.txt"});
    QCOMPARE(ReadAll(out + "/many/f1000.txt"), QByteArray(5000, 'a'));
    QVERIFY(!dialog.running());
}

QTEST_MAIN(TestLayouts)
#include "LayoutsTest.moc"
