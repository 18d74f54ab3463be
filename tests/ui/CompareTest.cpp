// SPDX-License-Identifier: GPL-3.0-or-later
// Versions side by side in the Data folder view: the preview follows the
// provider chosen in the providers panel; "Compare..." shows the winner
// against another version: two textures with shared zoom and the
// difference toggle, their header differences listed and the matching mip
// chosen; a text's line diff with the changed lines marked; a binary
// file's first differing byte; and the view emptied when the folder closes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeView>

#include "CompareView.h"
#include "DataFolderWindow.h"
#include "DataList.h"
#include "DataWriter.h"
#include "Dds.h"
#include "MeshView.h"
#include "NifWriter.h"
#include "PreviewPane.h"
#include "TextureCanvas.h"
#include "TextureTiles.h"
#include "UiFixtures.h"

using namespace uitest;
using testdata::Bsa;
using testdata::Put;

namespace {

struct TPixel {
    std::uint8_t r, g, b, a;
};
constexpr TPixel kOrange{200, 100, 50, 255};

// An R8G8B8A8 texture of Side × Side with Mips levels, every pixel Fill
// but those Changed says.
std::string Texture(std::uint32_t Side, std::uint32_t Mips, TPixel Fill,
                    const std::vector<std::pair<QPoint, TPixel>>& Changed = {}) {
    TextureInfo info;
    info.width = info.height = Side;
    info.mips = Mips;
    info.dxgiFormat = 28; // R8G8B8A8_UNORM
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    file.resize(BuildDdsHeader(info, file.data()));
    for (std::uint32_t m = 0, side = Side; m < Mips; ++m, side = std::max(side / 2, 1u))
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                TPixel p = Fill;
                for (const auto& [at, pixel] : Changed)
                    if (m == 0 && at == QPoint(int(x), int(y))) p = pixel;
                file.insert(file.end(), {p.r, p.g, p.b, p.a});
            }
    return {file.begin(), file.end()};
}

std::string Binary(std::uint8_t At20) {
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i);
    bytes[20] = static_cast<char>(At20);
    return bytes;
}

// A Skyrim Special Edition install where the loose files win over Mod.bsa,
// which wins over Base.bsa. textures\rb.dds: the loose 8 × 8 texture with
// two mips, Mod's with one mip and one pixel redder, Base's 16 × 16 with
// three mips whose second and third are the loose one's. interface\notes.txt and meshes\m.nif differ between loose and
// Mod; meshes\one.nif has one provider.
struct TFixture {
    TempDir dir;
    const std::string game = dir / "Game";
    const std::string data = game + "/Data";

    TFixture() {
        Put(game + "/SkyrimSE.exe", "MZ");
        Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
        Put(data + "/Mod.esp", testdata::PluginHeader(0));
        Put(dir / "AppData/Plugins.txt", "*Mod.esp\n");
        Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        Bsa(data + "/Base.bsa", {{"textures\\rb.dds", Texture(16, 3, kOrange)},
                                 {"meshes\\one.nif", "one"}});
        Bsa(data + "/Mod.bsa",
            {{"textures\\rb.dds", Texture(8, 1, kOrange, {{QPoint(3, 2), {210, 100, 50, 255}}})},
             {"interface\\notes.txt", "a\nB\nc\nd\ne\n"},
             {"meshes\\m.nif", Binary(0xEE)}});
        Put(data + "/textures/rb.dds", Texture(8, 2, kOrange));
        Put(data + "/interface/notes.txt", "a\nb\nc\nd\n");
        Put(data + "/meshes/m.nif", Binary(20));
    }

    TDataFolderOptions options() const {
        return FixtureDataOptions(dir, dir / "MyGames", dir / "AppData");
    }
};

struct TDataWindow {
    TWindow w;
    DataFolderWindow* view = nullptr;

    explicit TDataWindow(const TFixture& f) {
        view = FixtureDataView(w, f.dir);
        view->resize(1200, 700);
        view->show();
        view->openDataFolder(QString::fromStdString(f.data), f.options());
    }
};

void ClickFolder(DataFolderWindow& view, const QString& text) {
    const QAbstractItemModel* model = view.folderTree->model();
    const QModelIndex root = model->index(0, 0);
    for (int r = 0; r < model->rowCount(root); ++r) {
        const QModelIndex index = model->index(r, 0, root);
        if (index.data().toString() != text) continue;
        view.folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view.showSelectedFolder();
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no folder ") + text));
}

void ChooseProvider(DataFolderWindow& view, int rank) {
    view.providersList->selectionModel()->setCurrentIndex(
        view.providersList->model()->index(rank, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool WaitCompared(TCompareView& compare, int Milliseconds = 10000) {
    return QTest::qWaitFor([&] { return !compare.Pending(); }, Milliseconds);
}

} // namespace

class TestCompare : public QObject {
    Q_OBJECT

  private slots:
    void previewFollowsTheChosenProvider();
    void texturesSideBySide();
    void differentSizesMatchTheirMips();
    void textLineDiff();
    void binaryFirstDifference();
    void oneProviderHasNothingToCompare();
    void largeMipsComparedInBands();
    void meshVersionsSideBySide();
};

void TestCompare::previewFollowsTheChosenProvider() {
    TFixture f;
    TDataWindow d(f);
    d.view->setPreviewShown(true);
    TPreviewPane& pane = *d.view->previewPane;
    ClickFolder(*d.view, QStringLiteral("textures"));
    ClickFile(*d.view, QStringLiteral("rb.dds"));
    QVERIFY(QTest::qWaitFor([&] { return !pane.Pending(); }, 10000));
    QCOMPARE(pane.InfoText(), QStringLiteral("R8G8B8A8_UNORM · 8 × 8 · 2 mips · 320 bytes"));
    ChooseProvider(*d.view, 2);
    QVERIFY(QTest::qWaitFor([&] { return !pane.Pending(); }, 10000));
    QCOMPARE(pane.InfoText(), QStringLiteral("R8G8B8A8_UNORM · 16 × 16 · 3 mips · 1.3 KB"));
    ChooseProvider(*d.view, 1);
    QVERIFY(QTest::qWaitFor([&] { return !pane.Pending(); }, 10000));
    QCOMPARE(pane.Kind(), TPreviewKind::Texture);
    QCOMPARE(pane.Canvas->Image().pixelColor(3, 2), QColor(210, 100, 50));
    QCOMPARE(pane.Canvas->Image().pixelColor(4, 2), QColor(200, 100, 50));
}

void TestCompare::texturesSideBySide() {
    TFixture f;
    TDataWindow d(f);
    ClickFolder(*d.view, QStringLiteral("textures"));
    ClickFile(*d.view, QStringLiteral("rb.dds"));
    QVERIFY(d.view->compareButton->isEnabled());
    // The winner chosen in the panel: compared with the second.
    QTest::mouseClick(d.view->compareButton, Qt::LeftButton);
    TCompareView& compare = *d.view->compareView;
    QVERIFY(compare.isVisible());
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.windowTitle(), QStringLiteral("Compare versions of textures\\rb.dds"));
    QCOMPARE(compare.Kind(), TCompareKind::Picture);
    QCOMPARE(compare.OtherVersion(), 1);
    QCOMPARE(compare.OtherBox->count(), 2);
    QCOMPARE(compare.LeftTitle->text(), QStringLiteral("loose (wins)"));
    QCOMPARE(compare.RightTitle->text(), QStringLiteral("Mod.bsa (2)"));
    QCOMPARE(compare.LeftInfo->text(), QStringLiteral("R8G8B8A8_UNORM · 8 × 8 · 2 mips · 320 bytes"));
    QCOMPARE(compare.RightInfo->text(), QStringLiteral("R8G8B8A8_UNORM · 8 × 8 · 1 mip · 256 bytes"));
    QCOMPARE(compare.DifferencesText(), QStringLiteral("Mips: 2 ≠ 1\nData size: 320 bytes ≠ 256 bytes"));
    QCOMPARE(compare.SummaryText(),
             QStringLiteral("At mip 0 (left) and 0 (right): 1 of 64 pixels differ (1.6%); the largest "
                            "difference: R 10, G 0, B 0, A 0 (of 255)"));
    QCOMPARE(compare.LeftCanvas->Image().pixelColor(3, 2), QColor(200, 100, 50));
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(210, 100, 50));

    // The difference in place of the right version: 10 × 16 in red there,
    // black elsewhere; red alone as grey.
    QVERIFY(compare.DifferenceBox->isEnabled());
    compare.DifferenceBox->setChecked(true);
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(160, 0, 0));
    QCOMPARE(compare.RightCanvas->Image().pixelColor(4, 2), QColor(0, 0, 0));
    QCOMPARE(compare.RightTitle->text(), QStringLiteral("Difference |loose (wins) − Mod.bsa (2)| × 16"));
    compare.AmplifyBox->setCurrentIndex(0);
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(10, 0, 0));
    compare.ChannelButtons[1]->setChecked(false);
    compare.ChannelButtons[2]->setChecked(false);
    compare.ChannelButtons[3]->setChecked(false);
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(10, 10, 10));
    compare.ChannelButtons[1]->setChecked(true);
    compare.ChannelButtons[0]->setChecked(false);
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(0, 0, 0));
    compare.DifferenceBox->setChecked(false);
    // Green alone on both sides.
    QCOMPARE(compare.LeftCanvas->Image().pixelColor(3, 2), QColor(100, 100, 100));
    QCOMPARE(compare.RightCanvas->Image().pixelColor(3, 2), QColor(100, 100, 100));
    for (QToolButton* button : compare.ChannelButtons)
        button->setChecked(true);

    // Zoom and place are shared, whichever side moves.
    TTextureCanvas& left = *compare.LeftCanvas;
    TTextureCanvas& right = *compare.RightCanvas;
    left.ZoomAround(2, left.Origin() + QPointF(3, 3));
    QVERIFY(!right.Fitted());
    QCOMPARE(right.Zoom(), left.Zoom());
    QCOMPARE(right.Origin(), left.Origin());
    right.ZoomAround(1.5, QPointF(20, 20));
    QCOMPARE(left.Zoom(), right.Zoom());
    QCOMPARE(left.Origin(), right.Origin());
    QTest::mouseClick(compare.FitButton, Qt::LeftButton);
    QVERIFY(left.Fitted() && right.Fitted());

    // The mip is shared: the winner's 4 × 4 mip has no match in a texture
    // of one 8 × 8 mip, so no difference can be made.
    QCOMPARE(compare.MipBox->count(), 3);
    compare.MipBox->setCurrentIndex(2);
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.Shown().Left.Texture.Mip, 1u);
    QCOMPARE(compare.LeftCanvas->Image().size(), QSize(4, 4));
    QCOMPARE(compare.SummaryText(), QStringLiteral("At mip 1 (left) and 0 (right): No difference can be shown: "
                                                   "The pictures' sizes differ (4 × 4 and 8 × 8)."));
    QVERIFY(!compare.DifferenceBox->isEnabled());

    // Closing the Data folder empties and hides the view.
    d.view->closeDataFolder();
    QVERIFY(!compare.isVisible());
    QCOMPARE(compare.Kind(), TCompareKind::Nothing);
}

void TestCompare::differentSizesMatchTheirMips() {
    TFixture f;
    TDataWindow d(f);
    ClickFolder(*d.view, QStringLiteral("textures"));
    ClickFile(*d.view, QStringLiteral("rb.dds"));
    // The third provider chosen in the panel, from its context menu.
    ChooseProvider(*d.view, 2);
    d.view->compareAction->trigger();
    TCompareView& compare = *d.view->compareView;
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.OtherVersion(), 2);
    QCOMPARE(compare.RightTitle->text(), QStringLiteral("Base.bsa (3)"));
    QCOMPARE(compare.DifferencesText(),
             QStringLiteral("Size: 8 × 8 ≠ 16 × 16\nMips: 2 ≠ 3\nData size: 320 bytes ≠ 1.3 KB"));
    QVERIFY(compare.DifferencesLabel->isVisibleTo(&compare));
    // Base's second mip is the loose texture.
    QCOMPARE(compare.Shown().Right.Texture.Mip, 1u);
    QCOMPARE(compare.SummaryText(), QStringLiteral("At mip 0 (left) and 1 (right): No pixel differs"));
    // Both show over the same area.
    QCOMPARE(compare.RightCanvas->Zoom(), compare.LeftCanvas->Zoom());
    QCOMPARE(compare.RightCanvas->Origin(), compare.LeftCanvas->Origin());
    // The winner's mip 1 against Base's mip 2, both 4 × 4.
    compare.MipBox->setCurrentIndex(2);
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.Shown().Right.Texture.Mip, 2u);
    QCOMPARE(compare.SummaryText(), QStringLiteral("At mip 1 (left) and 2 (right): No pixel differs"));
    QVERIFY(compare.DifferenceBox->isEnabled());

    // Another version chosen in the view itself.
    compare.OtherBox->setCurrentIndex(0);
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.OtherVersion(), 1);
    QCOMPARE(compare.DifferencesText(), QStringLiteral("Mips: 2 ≠ 1\nData size: 320 bytes ≠ 256 bytes"));
    // The mip chosen stays: Mod's texture has none of 4 × 4.
    QCOMPARE(compare.MipBox->currentIndex(), 2);
    QCOMPARE(compare.Shown().Left.Texture.Mip, 1u);
    QVERIFY2(compare.SummaryText().contains(QStringLiteral("The pictures' sizes differ")),
             qPrintable(compare.SummaryText()));
    compare.MipBox->setCurrentIndex(0);
    QVERIFY(WaitCompared(compare));
    QVERIFY2(compare.SummaryText().contains(QStringLiteral("1 of 64 pixels differ")), qPrintable(compare.SummaryText()));
}

void TestCompare::textLineDiff() {
    TFixture f;
    TDataWindow d(f);
    ClickFolder(*d.view, QStringLiteral("interface"));
    ClickFile(*d.view, QStringLiteral("notes.txt"));
    d.view->compareVersions();
    TCompareView& compare = *d.view->compareView;
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.Kind(), TCompareKind::Text);
    QVERIFY(!compare.PictureBar->isVisibleTo(&compare));
    QCOMPARE(compare.SummaryText(), QStringLiteral("1 line changed, 1 added"));
    // The rows line up: a gap on the left where the right has a line more.
    QCOMPARE(compare.LeftText->toPlainText(), QStringLiteral("a\nb\nc\nd\n"));
    QCOMPARE(compare.RightText->toPlainText(), QStringLiteral("a\nB\nc\nd\ne"));
    QCOMPARE(compare.MarkedRows(), (std::vector<int>{1, 4}));
    // The changed rows are painted on both sides.
    const QList<QTextEdit::ExtraSelection> marks = compare.RightText->extraSelections();
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].cursor.blockNumber(), 1);
    QVERIFY(marks[0].format.background().color() != marks[1].format.background().color());
}

void TestCompare::binaryFirstDifference() {
    TFixture f;
    TDataWindow d(f);
    ClickFolder(*d.view, QStringLiteral("meshes"));
    ClickFile(*d.view, QStringLiteral("m.nif"));
    d.view->compareVersions();
    TCompareView& compare = *d.view->compareView;
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.Kind(), TCompareKind::Binary);
    QCOMPARE(compare.SummaryText(), QStringLiteral("The versions first differ at byte 20 (0x14)."));
    const QStringList left = compare.LeftHex->toPlainText().split(u'\n');
    const QStringList right = compare.RightHex->toPlainText().split(u'\n');
    QVERIFY2(left.size() > 3, qPrintable(left.join(u'\n')));
    QCOMPARE(left[0].left(12), QStringLiteral("  00000000  "));
    QCOMPARE(left[1].left(15), QStringLiteral("> 00000010  10 "));
    QCOMPARE(right[1].mid(24, 2), QStringLiteral("EE"));
    QCOMPARE(left[1].mid(24, 2), QStringLiteral("14"));
    QCOMPARE(left[2].indexOf(QStringLiteral("^^")), 24);
}

void TestCompare::oneProviderHasNothingToCompare() {
    TFixture f;
    TDataWindow d(f);
    QVERIFY(!d.view->compareButton->isEnabled());
    ClickFolder(*d.view, QStringLiteral("meshes"));
    ClickFile(*d.view, QStringLiteral("one.nif"));
    QVERIFY(!d.view->compareButton->isEnabled());
    QVERIFY(!d.view->compareAction->isEnabled());
    d.view->compareVersions();
    QVERIFY(!d.view->compareView->isVisible());
    ClickFile(*d.view, QStringLiteral("m.nif"));
    QVERIFY(d.view->compareButton->isEnabled());
}

namespace {

constexpr std::uint16_t kLargeSide = 8192;
// The patch the winner's largest mip has: 800 × 400 pixels at (1200, 2400).
const QRect kPatch(1200, 2400, 800, 400);

// An 8192 × 8192 DXT1 texture with all its mips, opaque red, but blue in
// the largest mip's kPatch when Patched.
std::string LargeTexture(bool Patched) {
    TextureInfo info;
    info.width = info.height = kLargeSide;
    info.mips = 14;
    info.dxgiFormat = 71; // BC1_UNORM
    std::string file(kDdsMaxHeaderSize, '\0');
    file.resize(BuildDdsHeader(info, reinterpret_cast<std::uint8_t*>(file.data())));
    const auto block = [](std::uint16_t Colour) {
        return std::string{char(Colour & 0xFF), char(Colour >> 8), 0, 0, 0, 0, 0, 0};
    };
    const std::string red = block(0xF800), blue = block(0x001F);
    for (std::uint32_t m = 0, side = kLargeSide; m < info.mips; ++m, side = std::max(side / 2, 1u)) {
        const std::uint32_t blocks = (side + 3) / 4;
        std::string mip;
        mip.reserve(std::size_t{blocks} * blocks * 8);
        for (std::uint32_t by = 0; by < blocks; ++by)
            for (std::uint32_t bx = 0; bx < blocks; ++bx)
                mip += Patched && m == 0 && kPatch.contains(int(bx * 4), int(by * 4)) ? blue : red;
        file += mip;
    }
    return file;
}

} // namespace

// A mip too large to hold whole is compared all the same, a band of rows
// at a time: the window counts the pixels of the mip it names, whatever
// the smaller mips hold, and draws the difference there in tiles, at 1:1
// and zoomed out.
void TestCompare::largeMipsComparedInBands() {
    TFixture f;
    Put(f.data + "/textures/large.dds", LargeTexture(true));
    Bsa(f.data + "/Mod.bsa", {{"textures\\large.dds", LargeTexture(false)}});
    TDataWindow d(f);
    ClickFolder(*d.view, QStringLiteral("textures"));
    ClickFile(*d.view, QStringLiteral("large.dds"));
    d.view->compareVersions();
    TCompareView& compare = *d.view->compareView;
    QVERIFY(WaitCompared(compare));
    QCOMPARE(compare.Kind(), TCompareKind::Picture);
    QCOMPARE(compare.RightTitle->text(), QStringLiteral("Mod.bsa (2)"));

    struct TCase {
        int row; // of the mip box: 0 fits, then mip 0, 1...
        const char* summary;
    };
    const TCase cases[] = {
        {1, "At mip 0 (left) and 0 (right): 320,000 of 67,108,864 pixels differ (0.5%); the largest "
            "difference: R 255, G 0, B 255, A 0 (of 255)"},
        {2, "At mip 1 (left) and 1 (right): No pixel differs"}, // compared in bands too
        {3, "At mip 2 (left) and 2 (right): No pixel differs"}, // held whole
    };
    int run = 0;
    for (const TCase& c : cases) {
        compare.MipBox->setCurrentIndex(c.row);
        QVERIFY(WaitCompared(compare, 120000));
        QCOMPARE(compare.SummaryText(), QString::fromUtf8(c.summary));
        QVERIFY(compare.LeftCanvas->Image().width() <= 2048);
        ++run;
    }
    QCOMPARE(run, static_cast<int>(std::size(cases)));

    // Mip 0 at 1:1 over the patch's top left corner: the winner's blue
    // there (its mip 0, not a smaller one magnified), and the difference
    // in place of the right one, red and blue in the patch, black beside.
    compare.MipBox->setCurrentIndex(1);
    QVERIFY(WaitCompared(compare, 120000));
    QTest::mouseClick(compare.ActualSizeButton, Qt::LeftButton);
    QVERIFY(WaitCompared(compare, 120000));
    QCOMPARE(compare.SummaryText(), QString::fromUtf8(cases[0].summary));
    TTextureCanvas& left = *compare.LeftCanvas;
    TTextureCanvas& right = *compare.RightCanvas;
    const QPointF corner = QPointF(kPatch.topLeft()) - QPointF(left.width() / 2.0, left.height() / 2.0);
    left.SetView(1, -corner);
    right.SetView(1, -corner);
    const auto colourAt = [](TTextureCanvas& Canvas, QPoint At) {
        return QColor(Canvas.grab().toImage().pixel(At));
    };
    const QPoint inside(left.width() / 2 + 10, left.height() / 2 + 10);
    const QPoint outside(left.width() / 2 - 10, left.height() / 2 - 10);
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(left, inside), QColor(0, 0, 255), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(left, outside), QColor(255, 0, 0), 60000);
    compare.DifferenceBox->setChecked(true);
    QVERIFY(compare.RightTiles().Active());
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(right, inside), QColor(255, 0, 255), 60000);
    QCOMPARE(colourAt(right, outside), QColor(0, 0, 0));

    // Fitted, both still show mip 0: the winner's patch, and the
    // difference where it is.
    QTest::mouseClick(compare.FitButton, Qt::LeftButton);
    const QPointF patchCentre = right.Origin() + QPointF(kPatch.center()) * right.Zoom();
    const QPoint centre = patchCentre.toPoint();
    QTRY_VERIFY_WITH_TIMEOUT(colourAt(right, centre).red() > 200 && colourAt(right, centre).blue() > 200, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(left, centre), QColor(0, 0, 255), 120000);
    const QPoint away = (right.Origin() + QPointF(6000, 6000) * right.Zoom()).toPoint();
    QCOMPARE(colourAt(left, away), QColor(255, 0, 0));
    QCOMPARE(colourAt(right, away), QColor(0, 0, 0));
    QCOMPARE(compare.SummaryText(), QString::fromUtf8(cases[0].summary));
    QVERIFY(compare.RightTiles().CachedBytes() <= std::size_t{24} << 20);
}

namespace {

// Skyrim Special Edition's rock: "Rock" of two quads (8 vertices) and
// "Pebble", with a BSXFlags block besides.
std::string NewRock() {
    testnif::Writer w(testnif::Game::SkyrimSE);
    testnif::Mesh two = testnif::Quad(-1, -1, 1, 1, 0);
    const testnif::Mesh top = testnif::Quad(-1, -1, 1, 1, 1);
    for (std::uint16_t t : top.triangles) two.triangles.push_back(static_cast<std::uint16_t>(t + 4));
    two.positions.insert(two.positions.end(), top.positions.begin(), top.positions.end());
    two.normals.insert(two.normals.end(), top.normals.begin(), top.normals.end());
    two.uvs.insert(two.uvs.end(), top.uvs.begin(), top.uvs.end());
    two.colors.insert(two.colors.end(), top.colors.begin(), top.colors.end());
    const int shader = w.Lighting("", w.TextureSet({"textures\\rock_d.dds"}));
    const int rock = w.BSTriShape("BSTriShape", "Rock", {}, two, shader);
    const int pebble = w.BSTriShape("BSTriShape", "Pebble", {}, testnif::Quad(0, 0, 1, 1, 2), shader);
    w.Raw("BSXFlags", {2, 0, 0, 0});
    const std::vector<std::uint8_t> bytes = w.Bytes({w.Node("BSFadeNode", "Scene", {}, {rock, pebble})});
    return {bytes.begin(), bytes.end()};
}

// Skyrim's (2011) rock: "Rock" of one quad as NiTriShape, and "Moss".
std::string OldRock() {
    testnif::Writer w(testnif::Game::Skyrim);
    const int shader = w.Lighting("", w.TextureSet({"textures\\rock_d.dds"}));
    const int rock = w.Geometry("NiTriShape", "Rock", {}, w.TriShapeData(testnif::Quad(-1, -1, 1, 1, 0)), {}, shader);
    const int moss = w.Geometry("NiTriShape", "Moss", {}, w.TriShapeData(testnif::Quad(-1, -1, 1, 1, 1)), {}, shader);
    const std::vector<std::uint8_t> bytes = w.Bytes({w.Node("BSFadeNode", "Scene", {}, {rock, moss})});
    return {bytes.begin(), bytes.end()};
}

} // namespace

// Two versions of a mesh: drawn side by side with one camera (where a
// context can be had), their shapes paired by name with their counts, and
// what differs of the header, the blocks and the shapes listed.
void TestCompare::meshVersionsSideBySide() {
    TempDir dir;
    const std::string data = dir / "Game/Data";
    Put(dir / "Game/SkyrimSE.exe", "MZ");
    Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
    Put(dir / "AppData/Plugins.txt", "");
    Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
    Bsa(data + "/Base.bsa", {{"meshes\\rock.nif", OldRock()}, {"textures\\rock_d.dds", Texture(4, 1, kOrange)}});
    Put(data + "/meshes/rock.nif", NewRock());
    TWindow w;
    DataFolderWindow* view = FixtureDataView(w, dir);
    view->resize(1200, 700);
    view->show();
    view->openDataFolder(QString::fromStdString(data), FixtureDataOptions(dir, dir / "MyGames", dir / "AppData"));
    ClickFolder(*view, QStringLiteral("meshes"));
    ClickFile(*view, QStringLiteral("rock.nif"));
    view->compareVersions();
    TCompareView& compare = *view->compareView;
    QVERIFY(WaitCompared(compare));
    QVERIFY2(compare.Kind() == TCompareKind::Mesh, qPrintable(compare.SummaryText()));
    QVERIFY2(compare.LeftInfo->text().startsWith(QStringLiteral("Skyrim Special Edition (NIF 20.2.0.7, user 12, "
                                                                "stream 100) · 2 shapes · 12 vertices · 6 triangles")),
             qPrintable(compare.LeftInfo->text()));
    QVERIFY2(compare.RightInfo->text().startsWith(QStringLiteral("Skyrim (NIF 20.2.0.7, user 12, stream 83) · "
                                                                 "2 shapes · 8 vertices · 4 triangles")),
             qPrintable(compare.RightInfo->text()));
    QStringList shapes;
    for (int r = 0; r < compare.MeshShapes->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = compare.MeshShapes->topLevelItem(r);
        shapes << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
    }
    QCOMPARE(shapes, (QStringList{"Rock|8 vertices, 4 triangles|4 vertices, 2 triangles",
                                  "Pebble|4 vertices, 2 triangles|—", "Moss|—|4 vertices, 2 triangles"}));
    const QStringList differences = compare.DifferencesText().split(u'\n');
    for (const char* line : {"Stream: 100 ≠ 83", "Game: Skyrim Special Edition ≠ Skyrim", "Vertices: 12 ≠ 8",
                             "Triangles: 6 ≠ 4", "Blocks BSXFlags: 1 ≠ 0", "Shape Rock kind: BSTriShape ≠ NiTriShape",
                             "Shape Rock vertices: 8 ≠ 4", "Shape Rock triangles: 4 ≠ 2",
                             "Only in the left: shape Pebble", "Only in the right: shape Moss"})
        QVERIFY2(differences.contains(QString::fromUtf8(line)), qPrintable(line + (u'\n' + differences.join(u'\n'))));
    QVERIFY(!differences.contains(QStringLiteral("Version: 20.2.0.7 ≠ 20.2.0.7")));
    // Both sides' textures were found in the merged Data and decoded.
    QCOMPARE(compare.Shown().LeftPictures->Pictures.size(), std::size_t{1});
    QCOMPARE(compare.Shown().RightPictures->Pictures.size(), std::size_t{1});
    if (compare.LeftMeshView) {
        // One camera: turning one turns the other.
        TMeshCamera camera = compare.LeftMeshView->Camera();
        camera.Yaw += 0.5f;
        compare.LeftMeshView->SetCamera(camera);
        QCOMPARE(compare.RightMeshView->Camera(), camera);
    } else {
        QVERIFY(compare.MeshNoDrawingLabel->text().startsWith(QStringLiteral("The meshes can't be drawn here: ")));
    }
}

QTEST_MAIN(TestCompare)
#include "CompareTest.moc"
