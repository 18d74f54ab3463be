// SPDX-License-Identifier: GPL-3.0-or-later
// The preview pane beside the archive window's list: what it shows for a
// texture, a text and anything else, a texture that lies, string tables of
// each kind, an image and a sound, a newer selection superseding an older
// one, the toggle remembered, and the archive's properties dialog.
#include <QAction>
#include <QAudioDevice>
#include <QBuffer>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <random>

#include "Ba2Writer.h"
#include "DataFolderWindow.h"
#include "DataWriter.h"
#include "Dds.h"
#include "TextureDecode.h"
#include "TextureTiles.h"
#include "PreviewPane.h"
#include "TextureViews.h"
#include "PropertiesDialog.h"
#include "SoundPlayer.h"
#include "TextureCanvas.h"
#include "UiFixtures.h"

using namespace uitest;

class TestPreview : public QObject {
    Q_OBJECT

  private slots:
    void textureShowsItsPixels();
    void textAndHex();
    void textKeepsTabsInEveryEncoding();
    void lyingTextureGivesAMessage();
    void stringTablesOfEachKind();
    void largeStringTableFillsWhole();
    void imageShowsItsPixels();
    void tgaWithoutFooterShows();
    void soundShowsItsInformation();
    void newerSelectionSupersedes();
    void toggleRemembered();
    void archiveProperties();
    void entryPropertiesAgreeWithTheList();
    void ba2TextureReadsOnlyTheMipShown();
    void bsaTextureDecodesOnlyAsFarAsTheMipShown();
    void dataFolderReadsOnlyTheMipShown();
    void tilesAtActualSize();
    void drawnMipFollowsTheZoom();
    void previewShownPreparesForItsSize();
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

void PutU32(std::string& Out, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i)
        Out += static_cast<char>(Value >> (8 * i));
}

// A string table of the kind the extension names: count, data size, the
// directory of (id, offset), then the texts, zero-ended, with their length
// before them in .dlstrings and .ilstrings.
std::string StringTable(const std::string& Extension,
                        const std::vector<std::pair<std::uint32_t, std::string>>& Texts) {
    std::string directory, data;
    for (const auto& [id, text] : Texts) {
        PutU32(directory, id);
        PutU32(directory, static_cast<std::uint32_t>(data.size()));
        if (Extension != "strings") PutU32(data, static_cast<std::uint32_t>(text.size() + 1));
        data += text;
        data += '\0';
    }
    std::string table;
    PutU32(table, static_cast<std::uint32_t>(Texts.size()));
    PutU32(table, static_cast<std::uint32_t>(data.size()));
    return table + directory + data;
}

// A 4 × 3 PNG: opaque red on top, half-transparent green below.
std::string Png() {
    QImage image(4, 3, QImage::Format_RGBA8888);
    image.fill(QColor(0, 255, 0, 128));
    for (int x = 0; x < 4; ++x)
        image.setPixelColor(x, 0, QColor(255, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Half a second of stereo 16-bit PCM at 22050 Hz in a WAVE file.
std::string Wav() {
    const std::uint32_t rate = 22050, frames = rate / 2;
    std::string samples;
    for (std::uint32_t i = 0; i < frames * 2; ++i) {
        const auto v = static_cast<std::uint16_t>((i * 997) & 0x3FFF);
        samples += static_cast<char>(v & 0xFF);
        samples += static_cast<char>(v >> 8);
    }
    std::string fmt;
    fmt += "fmt ";
    PutU32(fmt, 16);
    fmt += std::string("\x01\x00\x02\x00", 4); // PCM, two channels
    PutU32(fmt, rate);
    PutU32(fmt, rate * 4);
    fmt += std::string("\x04\x00\x10\x00", 4); // 4 bytes a frame, 16 bits
    std::string wav = "RIFF";
    PutU32(wav, static_cast<std::uint32_t>(4 + fmt.size() + 8 + samples.size()));
    wav += "WAVE" + fmt + "data";
    PutU32(wav, static_cast<std::uint32_t>(samples.size()));
    return wav + samples;
}

QString WriteMedia(const TempDir& dir) {
    testbsa::Folder strings{"strings", {}};
    const std::vector<std::pair<std::uint32_t, std::string>> texts = {
        {0x1A2F3, "Iron Sword"}, {0x2, "Steel Dagger"}, {0xFFFFFFFF, "Iron Helmet"}};
    for (const char* ext : {"strings", "dlstrings", "ilstrings"})
        strings.files.push_back({std::string("skyrim_english.") + ext, StringTable(ext, texts), false});
    testbsa::Folder media{"media", {}};
    media.files.push_back({"icon.png", Png(), false});
    media.files.push_back({"tone.wav", Wav(), true});
    return WriteArchive(dir, "media.bsa", {strings, media});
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

void TestPreview::textKeepsTabsInEveryEncoding() {
    // "\tkey=\tvalue é" in each encoding the text preview knows.
    struct TEncoded {
        const char* name;
        std::string bytes;
        QString encoding;
    };
    const std::vector<TEncoded> files = {
        {"utf8.ini", "[a]\n\tkey=\tvalue \xC3\xA9\n", QStringLiteral("UTF-8")},
        {"bom.ini", "\xEF\xBB\xBF[a]\n\tkey=\tvalue \xC3\xA9\n", QStringLiteral("UTF-8 with BOM")},
        {"le.txt", std::string("\xFF\xFE[\0a\0]\0\n\0\t\0k\0e\0y\0=\0\t\0v\0a\0l\0u\0e\0 \0\xE9\0\n\0", 38),
         QStringLiteral("UTF-16 LE")},
        {"be.txt", std::string("\xFE\xFF\0[\0a\0]\0\n\0\t\0k\0e\0y\0=\0\t\0v\0a\0l\0u\0e\0 \0\xE9\0\n", 38),
         QStringLiteral("UTF-16 BE")},
        {"cp.psc", "[a]\n\tkey=\tvalue \xE9\n", QStringLiteral("Windows-1252")},
    };
    TempDir dir;
    testbsa::Folder texts{"texts", {}};
    for (const TEncoded& f : files) texts.files.push_back({f.name, f.bytes, true});
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "tabs.bsa", {texts}));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    QSet<QString> seen;
    for (const TEncoded& f : files) {
        Select(*w.main, "texts", QString::fromLatin1(f.name));
        QVERIFY(WaitShown(pane));
        QCOMPARE(pane.Kind(), TPreviewKind::Text);
        QVERIFY2(pane.InfoText().startsWith(QStringLiteral("Text · ") + f.encoding + QStringLiteral(" · ")),
                 qPrintable(pane.InfoText()));
        QCOMPARE(pane.PreviewText(), QStringLiteral("[a]\n\tkey=\tvalue é\n"));
        seen.insert(f.encoding);
    }
    QCOMPARE(seen.size(), 5);
    // A tab reaches the next fourth column of the monospace font.
    const QFontMetricsF metrics(pane.TextView->font());
    QCOMPARE(pane.TextView->tabStopDistance(), kTextTabColumns * metrics.horizontalAdvance(u' '));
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

void TestPreview::stringTablesOfEachKind() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteMedia(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    for (const char* ext : {"strings", "dlstrings", "ilstrings"}) {
        const QString name = QStringLiteral("skyrim_english.") + QLatin1String(ext);
        Select(*w.main, "strings", name);
        QVERIFY(WaitShown(pane));
        QCOMPARE(pane.Kind(), TPreviewKind::Strings);
        QCOMPARE(pane.InfoText(), QStringLiteral("String table · 3 strings · Windows-1252"));
        pane.StringFilter->clear();
        QStringList rows;
        const QAbstractItemModel* shown = pane.StringView->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            rows << shown->index(r, 0).data().toString() + u'|' + shown->index(r, 1).data().toString();
        QCOMPARE(rows, (QStringList{QStringLiteral("0x0001A2F3|Iron Sword"), QStringLiteral("0x00000002|Steel Dagger"),
                                    QStringLiteral("0xFFFFFFFF|Iron Helmet")}));
        // The filter keeps the rows whose ID or text hold it, ignoring case.
        QTest::keyClicks(pane.StringFilter, QStringLiteral("iron"));
        QCOMPARE(shown->rowCount(), 2);
        QCOMPARE(shown->index(1, 1).data().toString(), QStringLiteral("Iron Helmet"));
        pane.StringFilter->setText(QStringLiteral("0x00000002"));
        QCOMPARE(shown->rowCount(), 1);
        QCOMPARE(shown->index(0, 1).data().toString(), QStringLiteral("Steel Dagger"));
        pane.StringFilter->setText(QStringLiteral("nothing like it"));
        QCOMPARE(shown->rowCount(), 0);
    }
}

void TestPreview::largeStringTableFillsWhole() {
    constexpr int kCount = 100000;
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    texts.reserve(kCount);
    for (int i = 0; i < kCount; ++i)
        texts.push_back({static_cast<std::uint32_t>(0x100000 + i),
                         (i % 10 == 7 ? "Ebony blade " : "Iron ingot ") + std::to_string(i)});
    TempDir dir;
    testbsa::Folder strings{"strings", {}};
    strings.files.push_back({"big_english.dlstrings", StringTable("dlstrings", texts), true});
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "big.bsa", {strings}));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "strings", "big_english.dlstrings");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Strings);
    QCOMPARE(pane.InfoText(), QStringLiteral("String table · 100000 strings · Windows-1252"));
    const QAbstractItemModel* shown = pane.StringView->model();
    QCOMPARE(shown->rowCount(), kCount);
    for (int r : {0, 1, kCount / 2, kCount - 2, kCount - 1}) {
        QCOMPARE(shown->index(r, 0).data().toString(),
                 QString::fromStdString(StringIdText(static_cast<std::uint32_t>(0x100000 + r))));
        QCOMPARE(shown->index(r, 1).data().toString(), QString::fromStdString(texts[static_cast<std::size_t>(r)].second));
    }
    // The view holds every row too.
    QCOMPARE(pane.StringView->verticalHeader()->count(), kCount);

    // Filtered to every tenth row, then whole again.
    pane.StringFilter->setText(QStringLiteral("EBONY"));
    QCOMPARE(shown->rowCount(), kCount / 10);
    QCOMPARE(shown->index(0, 1).data().toString(), QStringLiteral("Ebony blade 7"));
    QCOMPARE(shown->index(kCount / 10 - 1, 1).data().toString(), QStringLiteral("Ebony blade 99997"));
    QCOMPARE(pane.StringView->verticalHeader()->count(), kCount / 10);
    pane.StringFilter->setText(QStringLiteral("0x0011869F")); // the last id
    QCOMPARE(shown->rowCount(), 1);
    QCOMPARE(shown->index(0, 1).data().toString(), QStringLiteral("Iron ingot 99999"));
    pane.StringFilter->clear();
    QCOMPARE(shown->rowCount(), kCount);
}

void TestPreview::tgaWithoutFooterShows() {
    // 2 × 2 true-colour, run-length encoded, bottom row first, no footer:
    // a red run over the bottom row, then green and blue raw.
    std::string tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    tga += std::string("\x81\x00\x00\xFF" "\x01\x00\xFF\x00\xFF\x00\x00", 11);
    std::string damaged = tga;
    damaged[12] = '\x10'; // 16 pixels wide: more than the packets hold
    damaged.resize(20);
    TempDir dir;
    testbsa::Folder images{"images", {}};
    images.files.push_back({"plain.tga", tga, false});
    images.files.push_back({"damaged.tga", damaged, false});
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "tga.bsa", {images}));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "images", "plain.tga");
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Image, qPrintable(pane.MessageText()));
    QCOMPARE(pane.InfoText(), QStringLiteral("TGA · 2 × 2 · true-colour 24-bit, RLE · 29 bytes"));
    const QImage& image = pane.Canvas->Image();
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixelColor(0, 0), QColor(0, 255, 0));
    QCOMPARE(image.pixelColor(1, 0), QColor(0, 0, 255));
    QCOMPARE(image.pixelColor(0, 1), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0));

    Select(*w.main, "images", "damaged.tga");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Message);
    QVERIFY2(pane.MessageText().startsWith(
                 QStringLiteral("This image can't be shown: The TGA file is damaged: ")),
             qPrintable(pane.MessageText()));
}

void TestPreview::imageShowsItsPixels() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteMedia(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "media", "icon.png");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Image);
    QVERIFY2(pane.InfoText().startsWith(QStringLiteral("PNG · 4 × 3 · ")), qPrintable(pane.InfoText()));
    QVERIFY(!pane.MipBox->isVisibleTo(&pane));
    const QImage& image = pane.Canvas->Image();
    QCOMPARE(image.size(), QSize(4, 3));
    QCOMPARE(image.pixelColor(1, 0), QColor(255, 0, 0, 255));
    QCOMPARE(image.pixelColor(2, 2), QColor(0, 255, 0, 128));
    // The channel buttons work on images too: green alone as grey.
    for (int c : {0, 2, 3})
        pane.ChannelButtons[c]->setChecked(false);
    QCOMPARE(pane.Canvas->Image().pixelColor(2, 2), QColor(255, 255, 255, 255));
    QCOMPARE(pane.Canvas->Image().pixelColor(1, 0), QColor(0, 0, 0, 255));
}

void TestPreview::soundShowsItsInformation() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteMedia(dir));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "media", "tone.wav");
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Sound);
    QCOMPARE(pane.InfoText(), QStringLiteral("WAV · 22050 Hz · stereo · 0:00.50"));
    TSoundPlayer& player = *pane.Player;
    QCOMPARE(pane.Pages->currentWidget(), &player);
    QCOMPARE(player.PositionLabel->text(), QStringLiteral("0:00.00 / 0:00.50"));
    QCOMPARE(player.PositionSlider->maximum(), 500);
    QVERIFY(!player.StopButton->isEnabled());
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        // No audio device (as on a build machine): the information and a
        // plain message; nothing to play.
        QCOMPARE(player.StatusLabel->text(),
                 QStringLiteral("There is no audio device: the sound can't be played."));
        QVERIFY(!player.PlayButton->isEnabled());
        QVERIFY(!player.PositionSlider->isEnabled());
        player.Play();
        QVERIFY(!player.Playing());
    } else {
        QVERIFY(player.PlayButton->isEnabled());
    }
    // Another file stops and replaces it.
    Select(*w.main, "media", "icon.png");
    QVERIFY(WaitShown(pane));
    QVERIFY(!player.Playing());
    QCOMPARE(pane.Kind(), TPreviewKind::Image);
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
namespace {

constexpr std::uint16_t kJunkSide = 2048;

// A DX10 archive holding textures\big.dds, a 2048 × 2048 DXT1 texture with
// 12 mips: the first two in chunks of their own, the first one's junk.
void WriteJunkFirstMip(const std::string& Path) {
    const std::uint16_t side = kJunkSide;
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
    testba2::WriteArchive(Path, {testba2::File("textures\\big.dds", chunks, {side, side, 12, 71, 0})},
                          {.version = 1, .type = "DX10"});
}

// Opens the archive at Path with the preview shown and selects
// textures\big.dds, a 2048 × 2048 DXT1 texture with 12 mips: it shows at
// the mip that fits the pane.
void ShowBigTexture(TWindow& W, const std::string& Path) {
    W.main->resize(1000, 600);
    W.main->show();
    W.main->openArchive(QString::fromStdString(Path));
    W.main->setPreviewShown(true);
    TPreviewPane& pane = *W.main->previewPane;
    Select(*W.main, "textures", "big.dds");
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
    QVERIFY2(pane.InfoText().startsWith(QStringLiteral("DXT1 · 2048 × 2048 · 12 mips")),
             qPrintable(pane.InfoText()));
}

// Chooses the mip box's row Index (0 is "Auto", then mip 0, 1...): the
// texture shows Width pixels wide, or a message when Width is 0.
void ChooseMip(TPreviewPane& Pane, int Index, int Width) {
    Pane.MipBox->setCurrentIndex(Index);
    QVERIFY(WaitShown(Pane));
    if (Width == 0) {
        QCOMPARE(Pane.Kind(), TPreviewKind::Message);
        return;
    }
    QCOMPARE(Pane.Kind(), TPreviewKind::Texture);
    QCOMPARE(Pane.Canvas->Image().width(), Width);
}

} // namespace

void TestPreview::entryPropertiesAgreeWithTheList() {
    // Embedded names, compressed by default, one entry stored.
    testbsa::Folder folder{"meshes", {}};
    const std::string stream = testbsa::Zlib("the content of a compressed entry", 9);
    testbsa::File packed("packed.nif", "the content of a compressed entry");
    packed.stream = stream;
    folder.files.push_back(packed);
    folder.files.push_back({"plain.nif", "stored as it is", false});
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "names.bsa", {folder}, {.version = 104, .archiveFlags = 0x107}));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    auto property = [&](const QString& Name) {
        for (int i = 0; i < pane.PropertiesView->topLevelItemCount(); ++i)
            if (pane.PropertiesView->topLevelItem(i)->text(0) == Name)
                return pane.PropertiesView->topLevelItem(i)->text(1);
        return QStringLiteral("<none>");
    };
    Select(*w.main, "meshes", "packed.nif");
    const QString row = DumpList(*w.main).at(RowOf(*w.main, QStringLiteral("packed.nif")));
    // Filename|Ext|Real Size|Comp. Size|Compressed
    const QStringList cells = row.split(u'|');
    // The list's compressed size is the block less its size word; the
    // Properties tab names each part of the block.
    const qint64 name = 1 + qint64(std::string("meshes\\packed.nif").size());
    QCOMPARE(cells.at(3), FormatSize(name + qint64(stream.size())));
    const qint64 stored = name + 4 + qint64(stream.size());
    QCOMPARE(property(QStringLiteral("Stored size")),
             QStringLiteral("%1 bytes (18-byte embedded name + 4-byte size word + %2 compressed)")
                 .arg(stored)
                 .arg(stream.size()));
    QVERIFY2(property(QStringLiteral("File name hash")).startsWith(QStringLiteral("0x")),
             qPrintable(property(QStringLiteral("File name hash"))));
    QCOMPARE(property(QStringLiteral("File name hash")).size(), 18);

    Select(*w.main, "meshes", "plain.nif");
    QCOMPARE(property(QStringLiteral("Stored size")),
             QStringLiteral("32 bytes (17-byte embedded name + 15 of content)"));
    QCOMPARE(property(QStringLiteral("Size")), QStringLiteral("15 bytes"));
    QVERIFY(property(QStringLiteral("File name hash")).startsWith(QStringLiteral("0x")));
    QVERIFY(WaitShown(pane));
}

void TestPreview::ba2TextureReadsOnlyTheMipShown() {
    TempDir dir;
    const std::uint16_t side = kJunkSide;
    const std::string path = dir / "textures.ba2";
    WriteJunkFirstMip(path);

    TWindow w;
    ShowBigTexture(w, path);
    if (QTest::currentTestFailed()) return;
    TPreviewPane& pane = *w.main->previewPane;
    const int shown = pane.Canvas->Image().width();
    QVERIFY2(shown > 0 && shown < side, qPrintable(QString::number(shown)));

    // Mip 1, from the second chunk; then mip 0, whose chunk does not inflate.
    ChooseMip(pane, 2, side / 2);
    ChooseMip(pane, 1, 0);
}

// A BSA texture is one compressed stream: the pane decodes it only as far
// as the end of the mip it shows. Here the stream stops before the last
// mip, though it declares the whole texture: the whole entry does not
// decompress, the fitting mip shows all the same, and only asking for the
// last mip fails.
void TestPreview::bsaTextureDecodesOnlyAsFarAsTheMipShown() {
    const std::uint16_t side = 2048;
    std::string dds(kDdsMaxHeaderSize, '\0');
    dds.resize(BuildDdsHeader({side, side, 12, 71, false}, reinterpret_cast<std::uint8_t*>(dds.data())));
    for (std::uint32_t mip = 0, s = side; mip < 12; ++mip, s = std::max(1u, s / 2))
        dds += std::string(std::size_t{(s + 3) / 4} * ((s + 3) / 4) * 8, static_cast<char>(0x40 + mip));
    const std::string head = dds.substr(0, dds.size() - 8); // all but the 1 × 1 mip's block
    for (const std::uint32_t version : {104u, 105u}) {
        const std::string stream = version == 105 ? testbsa::Lz4(head) : testbsa::Zlib(head);
        TempDir dir;
        const std::string path = dir / "textures.bsa";
        testbsa::WriteArchive(path,
                              {{"textures",
                                {{"big.dds", "", true, stream, static_cast<std::uint32_t>(dds.size())}}}},
                              {.version = version, .archiveFlags = 0x7});
        TWindow w;
        ShowBigTexture(w, path);
        if (QTest::currentTestFailed()) return;
        // Mip 10, the last one the stream holds whole; then mip 11, past its end.
        ChooseMip(*w.main->previewPane, 11, 2);
        ChooseMip(*w.main->previewPane, 12, 0);
        if (QTest::currentTestFailed()) return;
    }
}

// The Data folder view previews the winning version the same way: a BA2
// texture reads only the chunk of the mip shown (the largest mip's chunk is
// junk), a loose texture only the bytes of its mip.
void TestPreview::dataFolderReadsOnlyTheMipShown() {
    TempDir dir;
    const std::string data = dir / "Fallout 4/Data";
    testdata::Put(data + "/Fallout4.esm", testdata::PluginHeader(1));
    testdata::Put(dir / "F4MyGames/Fallout4.ini", "[Archive]\nsResourceArchiveList=Base.ba2\n");
    testdata::Put(dir / "F4AppData/Plugins.txt", "");
    WriteJunkFirstMip(data + "/Base.ba2");
    testdata::Put(data + "/textures/redblue.dds", RedBlueDds());

    TWindow w;
    DataFolderWindow* view = FixtureDataView(w, dir);
    view->resize(1200, 700);
    view->show();
    view->openDataFolder(QString::fromStdString(data),
                         FixtureDataOptions(dir, dir / "F4MyGames", dir / "F4AppData"));
    view->setPreviewShown(true);
    TPreviewPane& pane = *view->previewPane;
    const QAbstractItemModel* tree = view->folderTree->model();
    const QModelIndex root = tree->index(0, 0);
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (tree->index(r, 0, root).data().toString() == QStringLiteral("textures"))
            view->folderTree->selectionModel()->setCurrentIndex(tree->index(r, 0, root),
                                                                QItemSelectionModel::ClearAndSelect);
    view->showSelectedFolder();

    ClickFile(*view, QStringLiteral("big.dds"));
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
    QVERIFY2(pane.InfoText().startsWith(QStringLiteral("DXT1 · 2048 × 2048 · 12 mips")),
             qPrintable(pane.InfoText()));
    const int shown = pane.Canvas->Image().width();
    QVERIFY2(shown > 0 && shown < kJunkSide, qPrintable(QString::number(shown)));
    // The largest mip's chunk is junk indeed.
    pane.MipBox->setCurrentIndex(1);
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Message);

    ClickFile(*view, QStringLiteral("redblue.dds"));
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
    QCOMPARE(pane.Canvas->Image().pixelColor(3, 3), QColor(255, 0, 0));
}

namespace {

// A 4096 × 8192 DXT1 texture of random opaque blocks with two mips, in a
// DX10 archive's compressed chunks (the first mip's 16 MB inflated in
// parts), beside a small texture. Returns the first mip's bytes.
std::vector<std::uint8_t> WriteLargeTexture(const std::string& Path) {
    std::mt19937 random(19);
    auto blocks = [&](std::uint32_t w, std::uint32_t h) {
        std::string bytes(std::size_t{w / 4} * (h / 4) * 8, '\0');
        for (std::size_t b = 0; b < bytes.size(); b += 8) {
            const std::uint32_t v = random();
            // The first colour above the second: four opaque colours.
            const std::uint16_t c0 = 0x8000 | (v & 0x7FFF), c1 = (v >> 16) & 0x7FFF;
            const std::uint32_t indices = random();
            const std::uint8_t block[8] = {std::uint8_t(c0), std::uint8_t(c0 >> 8), std::uint8_t(c1),
                                           std::uint8_t(c1 >> 8), std::uint8_t(indices),
                                           std::uint8_t(indices >> 8), std::uint8_t(indices >> 16),
                                           std::uint8_t(indices >> 24)};
            std::memcpy(&bytes[b], block, 8);
        }
        return bytes;
    };
    std::vector<testba2::Chunk> chunks{testba2::Chunk(blocks(4096, 8192), true),
                                       testba2::Chunk(blocks(2048, 4096), true)};
    chunks[1].firstMip = chunks[1].lastMip = 1;
    const std::vector<std::uint8_t> first(chunks[0].content.begin(), chunks[0].content.end());
    testba2::Chunk small(RedBlueDds().substr(128), true);
    testba2::WriteArchive(Path,
                          {testba2::File("textures\\large.dds", chunks, {8192, 4096, 2, 71, 0}),
                           testba2::File("textures\\small.dds", {small}, {kSide, kSide, 1, 28, 0})},
                          {.version = 1, .type = "DX10"});
    return first;
}

} // namespace

// At 1:1 a texture too large to decode whole shows a smaller mip at once,
// and the tiles of its largest mip in sight are decoded on worker threads
// and drawn as they come: panned anywhere, the pane ends up showing the
// largest mip's own pixels. Tiles under way when another texture is
// selected never arrive.
void TestPreview::tilesAtActualSize() {
    TempDir dir;
    const std::string path = dir / "large.ba2";
    const std::vector<std::uint8_t> first = WriteLargeTexture(path);
    // The reference: the first mip decoded whole.
    TextureInfo info;
    info.width = 4096;
    info.height = 8192;
    info.mips = 2;
    info.dxgiFormat = 71;
    std::vector<std::uint8_t> head(kDdsMaxHeaderSize);
    head.resize(BuildDdsHeader(info, head.data()));
    DdsTexture texture;
    QCOMPARE(QString::fromStdString(ParseDds(head, head.size() + first.size() * 5 / 4, texture)), QString());
    QImage reference(4096, 8192, QImage::Format_RGBA8888);
    QCOMPARE(QString::fromStdString(DecodeSurfaceRect(texture, 0, first, 0, 0, 4096, 8192, reference.bits(),
                                                      static_cast<std::size_t>(reference.bytesPerLine()))),
             QString());

    TWindow w;
    w.main->resize(1000, 600);
    w.main->show();
    w.main->openArchive(QString::fromStdString(path));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    Select(*w.main, "textures", "large.dds");
    QVERIFY(WaitShown(pane));
    QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
    QTest::mouseClick(pane.ActualSizeButton, Qt::LeftButton);
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Canvas->Zoom(), 1.0);
    // The largest mip is not decoded whole: the next one shows under the tiles.
    QCOMPARE(pane.Canvas->Image().width(), 2048);
    QVERIFY(pane.Tiles().Active());

    TTextureCanvas& canvas = *pane.Canvas;
    // The canvas shows texture pixels (X, Y) from its top left corner on.
    auto showsLargestMipAt = [&](int X, int Y) {
        const QImage seen = canvas.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                if (seen.pixel(x, y) != reference.pixel(X + x, Y + y)) return false;
        return true;
    };
    for (const QPoint at : {QPoint(1000, 300), QPoint(2900, 7000), QPoint(37, 4321)}) {
        canvas.SetView(1, -QPointF(at));
        QTRY_VERIFY_WITH_TIMEOUT(showsLargestMipAt(at.x(), at.y()), 60000);
    }
    QVERIFY(pane.Tiles().CachedBytes() <= std::size_t{24} << 20);

    // Somewhere new, its tiles queued; then another texture.
    canvas.SetView(1, QPointF(-3000, -1000));
    canvas.grab();
    Select(*w.main, "textures", "small.dds");
    QVERIFY(!pane.Tiles().Active());
    QVERIFY(WaitShown(pane));
    QCOMPARE(pane.Kind(), TPreviewKind::Texture);
    QTest::qWait(500);
    QCOMPARE(pane.Tiles().CachedTiles(), std::size_t{0});
    QVERIFY(!pane.Tiles().Active());
}

namespace {

// Opaque DXT1 blocks of one colour (RGB565) for a mip of Width × Height.
std::string SolidBlocks(std::uint32_t Width, std::uint32_t Height, std::uint16_t Colour) {
    const std::uint8_t block[8] = {std::uint8_t(Colour), std::uint8_t(Colour >> 8), 0, 0, 0, 0, 0, 0};
    std::string bytes(std::size_t{(Width + 3) / 4} * ((Height + 3) / 4) * 8, '\0');
    for (std::size_t b = 0; b < bytes.size(); b += 8)
        std::memcpy(&bytes[b], block, 8);
    return bytes;
}

constexpr QRgb kMip0Red = 0xFFFF0000, kSmallerGreen = 0xFF00FF00;

// A DX10 archive at Path holding textures\Side.dds (e.g. 8192.dds), a
// Side × Side DXT1 texture with all its mips: the first red, the others
// green, stored in two chunks.
void WriteSolidLargeTexture(const std::string& Path, const std::vector<std::uint16_t>& Sides) {
    std::vector<testba2::File> files;
    for (const std::uint16_t side : Sides) {
        std::uint8_t mips = 1;
        for (std::uint32_t s = side; s > 1; s /= 2)
            ++mips;
        std::string rest;
        for (std::uint32_t m = 1, s = side / 2u; m < mips; ++m, s = std::max(1u, s / 2))
            rest += SolidBlocks(s, s, 0x07E0);
        std::vector<testba2::Chunk> chunks{testba2::Chunk(SolidBlocks(side, side, 0xF800), false),
                                           testba2::Chunk(rest, false)};
        chunks[1].firstMip = 1;
        chunks[1].lastMip = static_cast<std::uint16_t>(mips - 1);
        files.emplace_back("textures\\" + std::to_string(side) + ".dds", chunks,
                           testba2::Texture{side, side, mips, 71, 0});
    }
    testba2::WriteArchive(Path, files, {.version = 1, .type = "DX10", .compress = false});
}

// The colour at the middle of what the canvas shows.
QRgb MiddleColour(TTextureCanvas& Canvas) {
    const QImage seen = Canvas.grab().toImage();
    return seen.pixel(seen.width() / 2, seen.height() / 2);
}

} // namespace

// Below 1:1 the pane draws from the smallest mip at least as large as the
// picture on screen: decoded whole when the pane keeps it so, else in
// tiles, never a smaller mip magnified. The mip list names the mip drawn,
// also when the one chosen is too large to show at the zoom.
void TestPreview::drawnMipFollowsTheZoom() {
    TempDir dir;
    const std::string path = dir / "large.ba2";
    WriteSolidLargeTexture(path, {8192, 4096});

    TWindow w;
    w.main->resize(1000, 600);
    w.main->show();
    w.main->openArchive(QString::fromStdString(path));
    w.main->setPreviewShown(true);
    TPreviewPane& pane = *w.main->previewPane;
    TTextureCanvas& canvas = *pane.Canvas;
    struct TCase {
        std::uint16_t side;
        int choice; // the mip box's row: 0 auto, then mip 0, 1...
        double zoom;
        std::uint32_t drawn;
        const char* boxText;
    };
    const TCase cases[] = {
        {8192, 0, 0.87, 0, "Auto: mip 0 (8192 × 8192)"},
        {8192, 0, 0.51, 0, "Auto: mip 0 (8192 × 8192)"},
        {8192, 0, 0.41, 1, "Auto: mip 1 (4096 × 4096)"},
        {8192, 0, 0.25, 2, "Auto: mip 2 (2048 × 2048)"},
        {8192, 0, 0.11, 3, "Auto: mip 3 (1024 × 1024)"},
        {8192, 0, 2.0, 0, "Auto: mip 0 (8192 × 8192)"},
        // Mip 0 chosen: drawn from it down to where its tiles in sight
        // would be too many, and the list says so there.
        {8192, 1, 0.87, 0, "Mip 0 (8192 × 8192)"},
        {8192, 1, 0.11, 3, "Mip 0 (8192 × 8192): shows mip 3 at this zoom"},
        // A smaller mip chosen shows magnified, as asked.
        {8192, 6, 0.87, 5, "Mip 5 (256 × 256)"},
        {4096, 0, 0.8, 0, "Auto: mip 0 (4096 × 4096)"},
        {4096, 0, 0.6, 0, "Auto: mip 0 (4096 × 4096)"},
        {4096, 0, 0.41, 1, "Auto: mip 1 (2048 × 2048)"},
    };
    std::uint16_t shownSide = 0;
    int run = 0;
    for (const TCase& c : cases) {
        const QString what = QStringLiteral("%1 × %1 at %2, row %3").arg(c.side).arg(c.zoom).arg(c.choice);
        if (c.side != shownSide) {
            Select(*w.main, "textures", QString::number(c.side) + QStringLiteral(".dds"));
            QVERIFY(WaitShown(pane));
            QVERIFY2(pane.Kind() == TPreviewKind::Texture, qPrintable(pane.MessageText()));
            shownSide = c.side;
        }
        if (pane.MipBox->currentIndex() != c.choice) {
            pane.MipBox->setCurrentIndex(c.choice);
            QVERIFY(WaitShown(pane));
        }
        canvas.ZoomAround(c.zoom / canvas.Zoom(), QPointF(canvas.width() / 2.0, canvas.height() / 2.0));
        QVERIFY(WaitShown(pane));
        QVERIFY2(std::abs(canvas.Zoom() - c.zoom) < 1e-9, qPrintable(what));
        QVERIFY2(pane.DrawnMip() == c.drawn, qPrintable(what + QStringLiteral(": mip %1").arg(pane.DrawnMip())));
        QCOMPARE(pane.MipBox->currentText(), QString::fromUtf8(c.boxText));
        // What shows is that mip: red the largest, green the others.
        const QRgb colour = c.drawn == 0 ? kMip0Red : kSmallerGreen;
        QTRY_VERIFY2_WITH_TIMEOUT(MiddleColour(canvas) == colour, qPrintable(what), 20000);
        // Never a whole 8192² or 4096² mip decoded.
        QVERIFY(pane.Canvas->Image().width() <= 2048);
        QVERIFY(pane.Tiles().CachedBytes() <= std::size_t{24} << 20);
        ++run;
    }
    QCOMPARE(run, static_cast<int>(std::size(cases)));
}

// With the preview hidden, a large texture selected, then the preview
// shown (View > Preview, F3): once the pane has its size, it shows the mip
// that size wants, not the tiny one it had room for while hidden; in both
// windows.
void TestPreview::previewShownPreparesForItsSize() {
    TempDir dir;
    const std::string data = dir / "Fallout 4/Data";
    testdata::Put(data + "/Fallout4.esm", testdata::PluginHeader(1));
    testdata::Put(dir / "F4MyGames/Fallout4.ini", "[Archive]\nsResourceArchiveList=Base.ba2\n");
    testdata::Put(dir / "F4AppData/Plugins.txt", "");
    WriteSolidLargeTexture(data + "/Base.ba2", {8192});

    // Fitted, it shows from the mip that fills what it covers on screen.
    const auto showsTheMipItsSizeWants = [](TPreviewPane& Pane) {
        QVERIFY(WaitShown(Pane));
        QVERIFY2(Pane.Kind() == TPreviewKind::Texture, qPrintable(Pane.MessageText()));
        TTextureCanvas& canvas = *Pane.Canvas;
        QVERIFY(canvas.Fitted());
        QVERIFY2(canvas.width() > 200 && canvas.height() > 200,
                 qPrintable(QStringLiteral("%1 × %2").arg(canvas.width()).arg(canvas.height())));
        const int onScreen = static_cast<int>(std::ceil(8192 * canvas.Zoom() - 1e-9));
        QTRY_VERIFY_WITH_TIMEOUT(!Pane.Pending() && canvas.Image().width() >= onScreen, 10000);
        QVERIFY2(canvas.Image().width() < 2 * onScreen,
                 qPrintable(QStringLiteral("%1 for %2").arg(canvas.Image().width()).arg(onScreen)));
        QCOMPARE(Pane.MipBox->currentText().left(5), QStringLiteral("Auto:"));
    };

    {
        TWindow w;
        w.main->resize(1000, 600);
        w.main->show();
        w.main->openArchive(QString::fromStdString(data + "/Base.ba2"));
        QVERIFY(!w.main->previewPane->isVisible());
        Select(*w.main, "textures", "8192.dds");
        w.main->previewAction->trigger();
        QVERIFY(w.main->previewPane->isVisible());
        showsTheMipItsSizeWants(*w.main->previewPane);
        if (QTest::currentTestFailed()) return;
    }
    {
        TWindow w;
        DataFolderWindow* view = FixtureDataView(w, dir);
        view->resize(1200, 700);
        view->show();
        view->openDataFolder(QString::fromStdString(data),
                             FixtureDataOptions(dir, dir / "F4MyGames", dir / "F4AppData"));
        QVERIFY(!view->previewPane->isVisible());
        const QAbstractItemModel* tree = view->folderTree->model();
        const QModelIndex root = tree->index(0, 0);
        for (int r = 0; r < tree->rowCount(root); ++r)
            if (tree->index(r, 0, root).data().toString() == QStringLiteral("textures"))
                view->folderTree->selectionModel()->setCurrentIndex(tree->index(r, 0, root),
                                                                    QItemSelectionModel::ClearAndSelect);
        view->showSelectedFolder();
        ClickFile(*view, QStringLiteral("8192.dds"));
        view->previewAction->trigger();
        QVERIFY(view->previewPane->isVisible());
        showsTheMipItsSizeWants(*view->previewPane);
    }
}

#include "PreviewTest.moc"
