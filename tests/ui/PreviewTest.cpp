// The preview pane beside the archive window's list: what it shows for a
// texture, a text and anything else, a texture that lies, a newer selection
// superseding an older one, the toggle remembered, and the archive's
// properties dialog.
#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "Ba2Writer.h"
#include "Dds.h"
#include "PreviewPane.h"
#include "PropertiesDialog.h"
#include "TextureCanvas.h"
#include "UiFixtures.h"

using namespace uitest;

class TestPreview : public QObject {
    Q_OBJECT

  private slots:
    void textureShowsItsPixels();
    void textAndHex();
    void lyingTextureGivesAMessage();
    void newerSelectionSupersedes();
    void toggleRemembered();
    void archiveProperties();
    void ba2TextureReadsOnlyTheMipShown();
};

namespace {

constexpr int kSide = 64;

// A 64 × 64 R8G8B8A8 texture: the left half opaque red, the right half
// half-transparent blue.
std::string RedBlueDds() {
    TextureInfo info;
    info.width = info.height = kSide;
    info.mips = 1;
    info.dxgiFormat = 28; // R8G8B8A8_UNORM
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    file.resize(BuildDdsHeader(info, file.data()));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool left = x < kSide / 2;
            file.insert(file.end(), {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255),
                                     std::uint8_t(left ? 255 : 128)});
        }
    return {file.begin(), file.end()};
}

// The same header claiming 65535 × 65535 with the 64 × 64 texture's data.
std::string LyingDds() {
    std::string file = RedBlueDds();
    for (std::size_t at : {std::size_t{12}, std::size_t{16}}) {
        file[at] = '\xFF';
        file[at + 1] = '\xFF';
    }
    return file;
}

std::string Binary() {
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i % 256);
    return bytes;
}

QString WriteSample(const TempDir& dir) {
    testbsa::Folder textures{"textures", {}};
    textures.files.push_back({"redblue.dds", RedBlueDds(), false});
    textures.files.push_back({"liar.dds", LyingDds(), false});
    testbsa::Folder misc{"misc", {}};
    misc.files.push_back({"data.bin", Binary(), true});
    misc.files.push_back({"readme.txt", "Hello, preview.\nSecond line.\n", true});
    return WriteArchive(dir, "sample.bsa", {misc, textures});
}

// The row of the list that shows Name.
int RowOf(const MainWindow& window, const QString& name) {
    const QStringList rows = DumpList(window);
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].startsWith(name + u'|')) return r;
    return -1;
}

void Select(MainWindow& window, const QString& folder, const QString& name) {
    ClickNode(window, {folder});
    const int row = RowOf(window, name);
    QVERIFY2(row >= 0, qPrintable(name));
    SelectRows(window, {row});
}

bool WaitShown(TPreviewPane& pane) {
    return QTest::qWaitFor([&] { return !pane.Pending(); }, 10000);
}

} // namespace

void TestPreview::textureShowsItsPixels() {
    TempDir dir;
    TWindow w;
    w.main->resize(1000, 600);
    w.main->show();
    w.main->openArchive(WriteSample(dir));
    w.main->previewAction->trigger();
    TPreviewPane& pane = *w.main->previewPane;
    QVERIFY(pane.isVisible());
    Select(*w.main, "textures", "redblue.dds");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Texture);
    QCOMPARE(pane.InfoText(), QStringLiteral("R8G8B8A8_UNORM · 64 × 64 · 1 mip · 16.0 KB"));
    const QImage& image = pane.Canvas->Image();
    QCOMPARE(image.size(), QSize(kSide, kSide));
    QCOMPARE(image.pixelColor(10, 30), QColor(255, 0, 0, 255));
    QCOMPARE(image.pixelColor(50, 30), QColor(0, 0, 255, 128));

    // Red alone shows as grey; alpha alone too.
    pane.ChannelButtons[1]->setChecked(false);
    pane.ChannelButtons[2]->setChecked(false);
    pane.ChannelButtons[3]->setChecked(false);
    QCOMPARE(pane.Canvas->Image().pixelColor(10, 30), QColor(255, 255, 255, 255));
    QCOMPARE(pane.Canvas->Image().pixelColor(50, 30), QColor(0, 0, 0, 255));
    pane.ChannelButtons[0]->setChecked(false);
    pane.ChannelButtons[3]->setChecked(true);
    QCOMPARE(pane.Canvas->Image().pixelColor(50, 30), QColor(128, 128, 128, 255));
    for (QToolButton* button : pane.ChannelButtons)
        button->setChecked(true);

    // Painted: a point on the left half of the fitted texture is red.
    TTextureCanvas& canvas = *pane.Canvas;
    const QPointF origin = canvas.Origin();
    const double zoom = canvas.Zoom();
    const QImage painted = canvas.grab().toImage();
    const QPoint left = (origin + QPointF(16 * zoom, 32 * zoom)).toPoint();
    QCOMPARE(painted.pixelColor(left * painted.devicePixelRatio()).rgb(), QColor(255, 0, 0).rgb());

    // The wheel zooms around the pointer: the texture point under it stays.
    const QPointF at = origin + QPointF(20 * zoom, 20 * zoom);
    canvas.ZoomAround(2, at);
    QCOMPARE(canvas.Zoom(), zoom * 2);
    QCOMPARE((at - canvas.Origin()) / canvas.Zoom(), QPointF(20, 20));
    QVERIFY(!canvas.Fitted());
    canvas.Fit();
    QCOMPARE(canvas.Zoom(), zoom);

    // The properties tab names the entry.
    bool named = false;
    for (int i = 0; i < pane.PropertiesView->topLevelItemCount(); ++i)
        named |= pane.PropertiesView->topLevelItem(i)->text(1).contains(QStringLiteral("redblue.dds"));
    QVERIFY(named);
}

void TestPreview::textAndHex() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteSample(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "misc", "readme.txt");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Text);
    QCOMPARE(pane.PreviewText(), QStringLiteral("Hello, preview.\nSecond line.\n"));
    QVERIFY(pane.InfoText().startsWith(QStringLiteral("Text · UTF-8")));

    Select(*w.main, "misc", "data.bin");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Hex);
    QVERIFY2(pane.PreviewText().startsWith(
                 QStringLiteral("00000000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F")),
             qPrintable(pane.PreviewText().left(100)));

    // Two files selected: nothing previewed.
    SelectRows(*w.main, {0, 1});
    QCOMPARE(pane.Kind(), TPreviewKind::Message);
    QCOMPARE(pane.MessageText(), QStringLiteral("2 files selected"));
}

void TestPreview::lyingTextureGivesAMessage() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteSample(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "textures", "liar.dds");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Message);
    QVERIFY2(pane.MessageText().startsWith(QStringLiteral("This texture can't be shown: ")),
             qPrintable(pane.MessageText()));
}

void TestPreview::newerSelectionSupersedes() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteSample(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    ClickNode(*w.main, {"misc"});
    QSignalSpy shown(&pane, &TPreviewPane::Shown);
    // Several selections in a row before the window hears of any: only the
    // last one shows, once.
    for (int round = 0; round < 20; ++round) {
        SelectRows(*w.main, {RowOf(*w.main, "data.bin")});
        SelectRows(*w.main, {RowOf(*w.main, "readme.txt")});
    }
    QVERIFY(WaitShown(pane));
    QTest::qWait(50);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(pane.Kind(), TPreviewKind::Text);
    QCOMPARE(pane.ShownName(), QStringLiteral("misc\\readme.txt"));

    // Closing the archive while a preview is under way drops it.
    SelectRows(*w.main, {RowOf(*w.main, "data.bin")});
    w.main->closeArchive();
    QTest::qWait(50);
    QCOMPARE(pane.Kind(), TPreviewKind::Nothing);
}

void TestPreview::toggleRemembered() {
    TempDir dir;
    TWindowSettings settings(Q(dir / "settings.ini"));
    {
        TWindow w(&settings);
        QVERIFY(!w.main->previewAction->isChecked());
        QVERIFY(!w.main->previewPane->isVisibleTo(w.main.get()));
        w.main->previewAction->trigger();
        QVERIFY(w.main->previewPane->isVisibleTo(w.main.get()));
    }
    {
        TWindowSettings again(Q(dir / "settings.ini"));
        TWindow w(&again);
        QVERIFY(w.main->previewAction->isChecked());
        QVERIFY(w.main->previewPane->isVisibleTo(w.main.get()));
        w.main->previewAction->trigger();
    }
    TWindowSettings last(Q(dir / "settings.ini"));
    TWindow w(&last);
    QVERIFY(!w.main->previewAction->isChecked());
    QCOMPARE(w.main->previewAction->shortcut(), QKeySequence(Qt::Key_F3));
}

void TestPreview::archiveProperties() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteSample(dir));
    QStringList lines;
    QString title;
    w.platform.OnModal = [&](QDialog* dialog) {
        if (auto* properties = qobject_cast<TPropertiesDialog*>(dialog)) {
            lines = properties->Lines();
            title = properties->windowTitle();
        }
    };
    w.main->propertiesAction->trigger();
    QCOMPARE(title, QStringLiteral("Properties of sample.bsa"));
    QVERIFY2(lines.filter(QStringLiteral("Format: BSA")).size() == 1, qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.filter(QStringLiteral("Files: 4")).size() == 1, qPrintable(lines.join(u'\n')));
}

QTEST_MAIN(TestPreview)

// A BA2 texture's mips lie in chunks of their own: the pane reads and
// inflates only the chunk of the mip it shows. Here the largest mip's chunk
// is junk: the fitting mip shows all the same, and only asking for the
// largest one fails.
void TestPreview::ba2TextureReadsOnlyTheMipShown() {
    TempDir dir;
    const std::uint16_t side = 2048;
    std::vector<testba2::Chunk> chunks;
    std::string rest;
    for (std::uint32_t mip = 0, s = side; mip < 12; ++mip, s = std::max(1u, s / 2)) {
        const std::string bytes(std::size_t{(s + 3) / 4} * ((s + 3) / 4) * 8,
                                static_cast<char>(0x40 + mip));
        if (mip < 2)
            chunks.emplace_back(bytes, true);
        else
            rest += bytes;
    }
    chunks.emplace_back(rest, true);
    chunks[0].packed = std::string(4096, '\xff');
    chunks[0].declaredSize = static_cast<std::uint32_t>(chunks[0].content.size());
    const std::string path = dir / "textures.ba2";
    testba2::WriteArchive(path,
                          {testba2::File("textures\\big.dds", chunks, {side, side, 12, 71, 0})},
                          {.version = 1, .type = "DX10"});

    TWindow w;
    w.main->resize(1000, 600);
    w.main->show();
    w.main->openArchive(QString::fromStdString(path));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "textures", "big.dds");
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
    QVERIFY2(pane.InfoText().startsWith(QStringLiteral("DXT1 · 2048 × 2048 · 12 mips")),
             qPrintable(pane.InfoText()));
    const int shown = pane.Canvas->Image().width();
    QVERIFY2(shown > 0 && shown < side, qPrintable(QString::number(shown)));

    // Mip 1, from the second chunk; then mip 0, whose chunk does not inflate.
    pane.MipBox->setCurrentIndex(2);
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Texture);
    QCOMPARE(pane.Canvas->Image().width(), side / 2);
    pane.MipBox->setCurrentIndex(1);
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Message);
}

#include "PreviewTest.moc"
