// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of NIF meshes in both windows: the panel's shapes, textures
// (found, or missing) and blocks, the textures found as the game finds
// them (the archive window: the archive, its plugin's other archives, the
// loose Data folder it sits in; the Data view: the merged Data's winner),
// decoded after the mesh shows; a damaged mesh; Export mesh...
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "DataWriter.h"
#include "Dds.h"
#include "MeshExport.h"
#include "MeshPage.h"
#include "MeshView.h"
#include "NifWriter.h"
#include "PreviewPane.h"
#include "UiFixtures.h"

using namespace uitest;

class TestMeshPreview : public QObject {
    Q_OBJECT

  private slots:
    void archiveWindowFindsTexturesBesideTheArchive();
    void dataViewFindsTheWinningTextures();
    void damagedMeshGivesAMessage();
    void exportAsksForAFile();
};

namespace {

// A 4 × 4 R8G8B8A8 texture of one colour.
std::string SolidDds(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    TextureInfo info;
    info.width = info.height = 4;
    info.mips = 1;
    info.dxgiFormat = 28; // R8G8B8A8_UNORM
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    file.resize(BuildDdsHeader(info, file.data()));
    for (int i = 0; i < 16; ++i) file.insert(file.end(), {R, G, B, 255});
    return {file.begin(), file.end()};
}

// A Skyrim Special Edition mesh of two shapes: "Rock" (diffuse, normal and
// glow maps) and "Moss" (a diffuse map that nothing provides).
std::string RockNif() {
    testnif::Writer w(testnif::Game::SkyrimSE);
    const int rockSet = w.TextureSet({"textures\\mesh\\Rock_d.dds", "textures\\mesh\\rock_n.dds",
                                      "textures\\mesh\\rock_g.dds"});
    const int rockShader = w.Lighting("", rockSet);
    const int rock = w.BSTriShape("BSTriShape", "Rock", {}, testnif::Quad(-1, -1, 1, 1, 0), rockShader);
    const int mossSet = w.TextureSet({"textures\\mesh\\moss_d.dds"});
    const int mossShader = w.Lighting("", mossSet);
    const int moss = w.BSTriShape("BSTriShape", "Moss", {}, testnif::Quad(-1, -1, 1, 1, 0.5f), mossShader);
    const int root = w.Node("BSFadeNode", "Scene", {}, {rock, moss});
    const std::vector<std::uint8_t> bytes = w.Bytes({root});
    return {bytes.begin(), bytes.end()};
}

bool WaitDone(TPreviewPane& Pane) {
    return QTest::qWaitFor([&] { return !Pane.Pending(); }, 10000);
}

QStringList Rows(const QTreeWidget& List, std::initializer_list<int> Columns) {
    QStringList rows;
    for (int r = 0; r < List.topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c : Columns) cells << List.topLevelItem(r)->text(c);
        rows << cells.join(u'|');
    }
    return rows;
}

// The first pixel of the decoded texture named Path, or an invalid colour.
QColor DecodedColour(const TPreviewPane& Pane, const std::string& Path) {
    const auto& mesh = Pane.MeshPage->Mesh();
    if (!mesh) return {};
    for (const TMeshPage::TDecoded& d : Pane.MeshPage->Decoded())
        if (mesh->Textures[static_cast<std::size_t>(d.Row)].Path == Path && d.Width > 0)
            return QColor(d.First[0], d.First[1], d.First[2]);
    return {};
}

// The panel and the drawing say what they should of RockNif.
void CheckRockPanel(TPreviewPane& Pane) {
    QCOMPARE(Pane.Kind(), TPreviewKind::Mesh);
    QVERIFY2(Pane.InfoText().startsWith(QStringLiteral("Skyrim Special Edition (NIF 20.2.0.7, user 12, stream 100) · "
                                                       "2 shapes · 8 vertices · 4 triangles · ")),
             qPrintable(Pane.InfoText()));
    TMeshPage& page = *Pane.MeshPage;
    QCOMPARE(Rows(*page.ShapeList, {0, 1, 2, 3}),
             (QStringList{"Rock|BSTriShape|4|2", "Moss|BSTriShape|4|2"}));
    for (int r = 0; r < page.ShapeList->topLevelItemCount(); ++r)
        QCOMPARE(page.ShapeList->topLevelItem(r)->checkState(0), Qt::Checked);
    // The blocks: the node, and per shape its shader and texture set.
    const QStringList blocks = Rows(*page.BlockList, {1, 2});
    QCOMPARE(blocks.size(), 7);
    QVERIFY2(blocks.contains(QStringLiteral("BSFadeNode|Scene")), qPrintable(blocks.join(u',')));
    QVERIFY2(blocks.contains(QStringLiteral("BSTriShape|Rock")), qPrintable(blocks.join(u',')));
    QCOMPARE(blocks.count(QStringLiteral("BSShaderTextureSet|")), 2);
    // Drawn, or a plain note that it cannot be, here.
    if (page.View) QVERIFY(!page.NoDrawingLabel);
    else QVERIFY2(page.NoDrawingLabel->text().startsWith(QStringLiteral("The mesh can't be drawn here: ")),
                  qPrintable(page.NoDrawingLabel->text()));
    QCOMPARE(page.Panel->tabText(1), QStringLiteral("Textures (1 missing)"));
}

} // namespace

void TestMeshPreview::archiveWindowFindsTexturesBesideTheArchive() {
    TempDir dir;
    const std::string data = dir / "Game/DATA";
    std::filesystem::create_directories(data);
    // The mesh's own archive holds the diffuse map; the plugin's textures
    // archive the normal map (and a diffuse map that loses to the own
    // archive's); the loose Data folder the glow map. Another plugin's
    // archive holds the missing one, which the game would not look in.
    testbsa::WriteArchive(data + "/Foo.bsa", {{"meshes", {{"rock.nif", RockNif()}}},
                                              {"textures\\mesh", {{"rock_d.dds", SolidDds(0, 200, 0)}}}});
    testbsa::WriteArchive(data + "/Foo - Textures.bsa",
                          {{"textures\\mesh", {{"ROCK_N.DDS", SolidDds(128, 128, 255)},
                                               {"rock_d.dds", SolidDds(200, 0, 0)}}}});
    testbsa::WriteArchive(data + "/Bar.bsa", {{"textures\\mesh", {{"moss_d.dds", SolidDds(0, 0, 200)}}}});
    testdata::Put(data + "/Textures/Mesh/Rock_G.dds", SolidDds(255, 255, 0));

    TWindow w;
    w.main->resize(1200, 800);
    w.main->show();
    w.main->openArchive(QString::fromStdString(data + "/Foo.bsa"));
    w.main->previewAction->trigger();
    TPreviewPane& pane = *w.main->previewPane;
    ClickNode(*w.main, {QStringLiteral("meshes")});
    SelectRows(*w.main, {0});
    // The mesh shows first, its textures follow.
    QVERIFY(QTest::qWaitFor([&] { return pane.Kind() == TPreviewKind::Mesh; }, 10000));
    QVERIFY(WaitDone(pane));
    CheckRockPanel(pane);
    QCOMPARE(Rows(*pane.MeshPage->TextureList, {0, 1, 2, 3}),
             (QStringList{"textures\\mesh\\Rock_d.dds|diffuse|Foo.bsa|Rock",
                          "textures\\mesh\\rock_n.dds|normal|Foo - Textures.bsa|Rock",
                          "textures\\mesh\\rock_g.dds|glow|loose|Rock",
                          "textures\\mesh\\moss_d.dds|diffuse|missing|Moss"}));
    // The diffuse map drawn is the mesh's own archive's.
    QCOMPARE(DecodedColour(pane, "textures\\mesh\\Rock_d.dds"), QColor(0, 200, 0));
    QVERIFY(pane.MeshPage->PicturesShown());
    QCOMPARE(pane.MeshPage->Decoded().size(), std::size_t{1});

    // Another preview after it is as before.
    w.main->previewAction->trigger();
    w.main->previewAction->trigger();
    ClickNode(*w.main, {QStringLiteral("textures"), QStringLiteral("mesh")});
    SelectRows(*w.main, {0});
    QVERIFY(WaitDone(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Texture);
}

void TestMeshPreview::dataViewFindsTheWinningTextures() {
    TempDir dir;
    const std::string data = dir / "Skyrim Special Edition/Data";
    testdata::Put(dir / "Skyrim Special Edition/SkyrimSE.exe", "MZ");
    testdata::Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
    testdata::Put(data + "/Mod.esp", testdata::PluginHeader(0));
    testdata::Put(dir / "MyGames/Skyrim.ini", "");
    testdata::Put(dir / "AppData/Plugins.txt", "*Mod.esp\n");
    testdata::Bsa(data + "/Skyrim - Textures0.bsa",
                  {{"textures\\mesh\\rock_d.dds", SolidDds(200, 0, 0)}, {"textures\\mesh\\rock_n.dds", SolidDds(1, 2, 3)}});
    testdata::Bsa(data + "/Mod.bsa", {{"meshes\\rock.nif", RockNif()}, {"textures\\mesh\\rock_d.dds", SolidDds(0, 200, 0)}});
    testdata::Put(data + "/textures/mesh/rock_g.dds", SolidDds(255, 255, 0));

    TWindow w;
    DataFolderWindow* view = FixtureDataView(w, dir);
    view->resize(1200, 800);
    view->show();
    view->openDataFolder(QString::fromStdString(data), FixtureDataOptions(dir, dir / "MyGames", dir / "AppData"));
    view->setPreviewShown(true);
    TPreviewPane& pane = *view->previewPane;
    const QAbstractItemModel* tree = view->folderTree->model();
    const QModelIndex root = tree->index(0, 0);
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (tree->index(r, 0, root).data().toString() == QStringLiteral("meshes"))
            view->folderTree->selectionModel()->setCurrentIndex(tree->index(r, 0, root),
                                                                QItemSelectionModel::ClearAndSelect);
    view->showSelectedFolder();
    ClickFile(*view, QStringLiteral("rock.nif"));
    QVERIFY(QTest::qWaitFor([&] { return pane.Kind() == TPreviewKind::Mesh; }, 10000));
    QVERIFY(WaitDone(pane));
    CheckRockPanel(pane);
    QCOMPARE(Rows(*pane.MeshPage->TextureList, {0, 2}),
             (QStringList{"textures\\mesh\\Rock_d.dds|Mod.bsa", "textures\\mesh\\rock_n.dds|Skyrim - Textures0.bsa",
                          "textures\\mesh\\rock_g.dds|loose", "textures\\mesh\\moss_d.dds|missing"}));
    // The winner's pixels.
    QCOMPARE(DecodedColour(pane, "textures\\mesh\\Rock_d.dds"), QColor(0, 200, 0));
}

// A file that is no NIF, and one cut short: a message each, and the next
// entry previews as ever.
void TestMeshPreview::damagedMeshGivesAMessage() {
    TempDir dir;
    const std::string rock = RockNif();
    const QString archive = WriteArchive(dir, "broken.bsa",
                                         {{"meshes", {{"cut.nif", rock.substr(0, rock.size() / 3)},
                                                      {"junk.nif", std::string(300, 'x')},
                                                      {"readme.txt", "text"}}}});
    TWindow w;
    w.main->resize(1000, 700);
    w.main->show();
    w.main->openArchive(archive);
    w.main->previewAction->trigger();
    TPreviewPane& pane = *w.main->previewPane;
    ClickNode(*w.main, {QStringLiteral("meshes")});
    const QStringList list = DumpList(*w.main);
    for (int r = 0; r < list.size(); ++r) {
        SelectRows(*w.main, {r});
        QVERIFY(WaitDone(pane));
        if (list[r].startsWith(QStringLiteral("junk.nif"))) {
            QCOMPARE(pane.Kind(), TPreviewKind::Message);
            QVERIFY2(pane.MessageText().startsWith(QStringLiteral("This mesh can't be shown: ")),
                     qPrintable(pane.MessageText()));
        } else if (list[r].startsWith(QStringLiteral("cut.nif"))) {
            // Cut short: a message, or what could be read with a note.
            QVERIFY(pane.Kind() == TPreviewKind::Message || pane.Kind() == TPreviewKind::Mesh);
            if (pane.Kind() == TPreviewKind::Mesh) QVERIFY(!pane.MeshPage->NoteLabel->text().isEmpty());
        } else {
            QCOMPARE(pane.Kind(), TPreviewKind::Text);
        }
    }
}

// Export mesh... asks for a file through the platform, named after the
// mesh; a name the export does not know is refused with a message.
void TestMeshPreview::exportAsksForAFile() {
    TempDir dir;
    const QString archive = WriteArchive(dir, "export.bsa", {{"meshes\\rocks", {{"Boulder.nif", RockNif()}}}});
    TWindow w;
    w.main->resize(1000, 700);
    w.main->show();
    w.main->openArchive(archive);
    w.main->previewAction->trigger();
    TPreviewPane& pane = *w.main->previewPane;
    ClickNode(*w.main, {QStringLiteral("meshes"), QStringLiteral("rocks")});
    SelectRows(*w.main, {0});
    QVERIFY(WaitDone(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Mesh);

    // Cancelled: nothing happens.
    w.platform.SaveAnswers = {std::nullopt};
    pane.MeshPage->ExportButton->click();
    QCOMPARE(w.platform.SaveDialogPresets, QStringList{QStringLiteral("Boulder.glb")});
    QVERIFY(w.platform.Messages.isEmpty());

    w.platform.SaveAnswers = {QString::fromStdString(dir / "boulder.txt")};
    pane.MeshPage->ExportButton->click();
    QCOMPARE(w.platform.Messages.size(), 1);
    QVERIFY2(w.platform.Messages[0].contains(QStringLiteral(".glb, .gltf or .obj")), qPrintable(w.platform.Messages[0]));
    QVERIFY(!QFile::exists(QString::fromStdString(dir / "boulder.txt")));

    MeshExportFormat format;
    if (!MeshExportFormatFor("boulder.glb", format)) QSKIP("the mesh export is not built in yet");
    const QString glb = QString::fromStdString(dir / "boulder.glb");
    w.platform.SaveAnswers = {glb};
    pane.MeshPage->ExportButton->click();
    QVERIFY(QFile::exists(glb));
    QCOMPARE(ReadAll(glb).left(4), QByteArray("glTF"));
}

QTEST_MAIN(TestMeshPreview)
#include "MeshPreviewTest.moc"
