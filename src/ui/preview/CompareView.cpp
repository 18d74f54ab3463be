// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompareView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QHeaderView>
#include <QVBoxLayout>

#include "CoreText.h"
#include "MeshView.h"
#include "StringTable.h"
#include "TextPreview.h"
#include "TextureCanvas.h"
#include "TextureTiles.h"
#include "TextureViews.h"

namespace {

// Compares two versions of a file and shows them side by side as pictures, text, bytes or meshes.
// A choice of version or mip goes through request, which posts a job; on the worker, compare gets
// the bytes and CompareVersions decides the kind of result. showCompared then moves that result
// into shown_ and fills the matching page. Channel, difference and zoom changes post no job:
// showPictures and updateTiles draw again from shown_. The values of TPage index Pages, so they
// must keep the order in which the constructor adds the pages. While filling_ is set, changes to
// the combo boxes start nothing.
enum TPage { kMessagePage, kPicturePage, kTextPage, kBinaryPage, kMeshPage };

// The amplifications the difference offers; the second is the first shown.
constexpr int kAmplifications[] = {1, 4, 16, 64};

// The size is passed along, so text with a zero byte in it isn't cut off there.
QString FromUtf8(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The size is tested first, so that memcmp never reads past the end of a short file.
bool IsDds(const std::vector<std::uint8_t>& Bytes) {
    return Bytes.size() >= 4 && std::memcmp(Bytes.data(), "DDS ", 4) == 0;
}

// An image's pixels as the decoders give a texture's.
DecodedImage ImagePixels(const QImage& Picture) {
    DecodedImage pixels;
    pixels.width = static_cast<std::uint32_t>(Picture.width());
    pixels.height = static_cast<std::uint32_t>(Picture.height());
    // Rows are copied one at a time because a QImage may pad its lines, while these lie exactly
    // RowBytes() apart. Nothing is converted: the picture must already hold its pixels in the
    // layout DecodedImage uses.
    pixels.pixels.resize(pixels.RowBytes() * pixels.height);
    for (int y = 0; y < Picture.height(); ++y)
        std::memcpy(pixels.pixels.data() + pixels.RowBytes() * static_cast<std::size_t>(y),
                    Picture.constScanLine(y), pixels.RowBytes());
    return pixels;
}

// A side's pixels and how they read.
const DecodedImage& SidePixels(const TPrepared& Side, DecodedImage& Scratch, bool& Signed) {
    // The result refers either into Side, for a texture, or into Scratch, for an image, so both
    // must outlive it. An image always reads as unsigned.
    Signed = Side.Kind == TPreviewKind::Texture && Side.Texture.Signed;
    if (Side.Kind == TPreviewKind::Texture) return Side.Texture.Pixels;
    Scratch = ImagePixels(Side.Picture);
    return Scratch;
}

// The picture's size in the texture's own pixels (a cube map's cross is
// 4 × 3 faces).
QSizeF PictureSize(const TPrepared& Side) {
    // For a texture this is the size of the whole texture and not of the mip decoded, so the area
    // shown stays the same when the mip changes. A cube map with faces of 256 × 256 gives 1024 ×
    // 768.
    if (Side.Kind == TPreviewKind::Image) return QSizeF(Side.Picture.size());
    const DdsTexture& t = Side.Texture.Texture;
    QSizeF size(t.width, t.height);
    if (t.cubeMap()) size = QSizeF(size.width() * 4, size.height() * 3);
    return size;
}

// Turns the diff into two lists of equal length, one entry on each side for every row of
// Diff.Rows. showTexts depends on this: row i of the diff is line i in both editors.
void FillLines(const std::vector<std::string_view>& Left, const std::vector<std::string_view>& Right,
               TCompared& Out) {
    Out.Kind = TCompareKind::Text;
    Out.Diff = DiffLines(Left, Right);
    for (const TDiffRow& row : Out.Diff.Rows) {
        // A negative index means that this side has no line in the row, and an empty string holds
        // its place. With rows Same, Added, Same the left could read "a", "", "b" against "a",
        // "c", "b".
        Out.LeftLines << (row.Left >= 0 ? FromUtf8(std::string(Left[static_cast<std::size_t>(row.Left)]))
                                        : QString());
        Out.RightLines << (row.Right >= 0
                               ? FromUtf8(std::string(Right[static_cast<std::size_t>(row.Right)]))
                               : QString());
    }
    // A summary set before the call, such as the note on shortened text, isn't lost but follows
    // the diff's own.
    const QString summary = FromUtf8(DescribeLineDiff(Out.Diff));
    if (Out.Summary.isEmpty()) Out.Summary = summary;
    else Out.Summary = summary + QStringLiteral(". ") + Out.Summary;
}

std::string StringTableLines(const std::vector<TStringEntry>& Entries) {
    std::string out;
    for (const TStringEntry& entry : Entries) {
        std::string text = entry.Text;
        // A line break inside an entry would spread it over several rows of the diff, with the id
        // only on the first. As a space it keeps one entry to one line.
        std::replace(text.begin(), text.end(), '\n', ' ');
        out += StringIdText(entry.Id) + "  " + text + '\n';
    }
    return out;
}

// How the two sides' pixels differ, worked out once on the worker: the
// window makes the difference picture only when it is shown.
void SummarisePixels(TCompared& C) {
    DecodedImage leftScratch, rightScratch;
    bool leftSigned = false, rightSigned = false;
    // The references may point into the scratch images, which therefore have to live until the
    // difference is worked out.
    const DecodedImage& a = SidePixels(C.Left, leftScratch, leftSigned);
    const DecodedImage& b = SidePixels(C.Right, rightScratch, rightSigned);
    TPixelDifference difference;
    // Amplification 1 and all four channels make the summary describe the real difference,
    // whatever the window's buttons say. Only the text is kept; showPictures makes the picture
    // again with the settings chosen.
    const std::string error = PixelDifference(a, leftSigned, b, rightSigned, 1, {true, true, true, true}, difference);
    // Empty means the two sides can be compared; showPictures enables the difference box by it.
    C.DifferenceError = FromUtf8(error);
    C.PixelSummary = error.empty() ? FromUtf8(DescribePixelDifference(difference))
                                   : QStringLiteral("No difference can be shown: ") + FromUtf8(error) + u'.';
}

} // namespace

// Tries the richer comparisons in turn, chosen by extension or by the leading bytes. A branch that
// succeeds returns at once; one that fails leaves its reason in note and falls through to the byte
// comparison at the end, so there is always something to show. Left and Right are dereferenced
// straight away and must not be null. Mip counts in the left texture's chain, and Width and Height
// are the size of one pane.
TCompared CompareVersions(const std::string& Name, const TPreviewBytes& Left,
                          const TPreviewBytes& Right, std::optional<std::uint32_t> Mip, int Width,
                          int Height, const std::shared_ptr<TMeshFiles>& MeshFiles) {
    TCompared c;
    // The result keeps hold of the bytes, so that a later change of mip needs no new reading and
    // updateTiles can hand them to the tiles.
    c.LeftBytes = Left;
    c.RightBytes = Right;
    const std::span<const std::uint8_t> left(*Left), right(*Right);
    const std::optional<std::uint64_t> first = FirstDifference(left, right);
    // FirstDifference gives no position when the two are the same, and that alone decides
    // Identical.
    c.Identical = !first;
    if (!first) c.Summary = FromUtf8(DescribeFirstDifference(left.size(), right.size(), first));
    QString note; // why a texture or an image shows as bytes

    const std::string ext = LowerExtension(Name);
    const auto nif = [](std::span<const std::uint8_t> Bytes) {
        // Bytes that are no NIF at all compare as bytes.
        for (std::string_view start : {"Gamebryo File Format", "NetImmerse File Format"})
            if (Bytes.size() >= start.size() && std::memcmp(Bytes.data(), start.data(), start.size()) == 0)
                return true;
        return false;
    };
    // Both sides need a known header. If one lacks it, the later branches get their turn, and the
    // file may still end as bytes, then without a note about meshes.
    if (ext == "nif" && nif(left) && nif(right)) {
        auto l = std::make_shared<TPreparedMesh>();
        auto r = std::make_shared<TPreparedMesh>();
        const std::string leftError = PrepareMesh(left, MeshFiles, *l);
        // The right mesh is prepared only if the left one worked, so at most one of the errors is
        // set and the note below can tell which side failed.
        const std::string rightError = leftError.empty() ? PrepareMesh(right, MeshFiles, *r) : std::string();
        if (leftError.empty() && rightError.empty()) {
            c.Kind = TCompareKind::Mesh;
            for (const std::string& line : MeshDifferences(*l, *r)) c.Differences << FromUtf8(line);
            // The list covers only what MeshDifferences looks at, so files with different bytes
            // may leave it empty. Without this line the window would show no sign that they
            // differ.
            if (c.Differences.isEmpty() && !c.Identical)
                c.Differences << QStringLiteral("The same shapes and counts; the bytes differ.");
            // The textures are decoded here, with the rest of the work for the window, and before
            // the moves below leave l and r empty.
            c.LeftPictures = std::make_shared<const TMeshPictures>(DecodeMeshTextures(*l));
            c.RightPictures = std::make_shared<const TMeshPictures>(DecodeMeshTextures(*r));
            c.LeftMesh = std::move(l);
            c.RightMesh = std::move(r);
            return c;
        }
        note = leftError.empty() ? QStringLiteral("The right version can't be shown as a mesh: ") + FromUtf8(rightError)
                                 : QStringLiteral("The left version can't be shown as a mesh: ") + FromUtf8(leftError);
    } else if (ext == "dds" || (IsDds(*Left) && IsDds(*Right))) {
        // The left side leads: the mip it shows decides which mip of the right is prepared. Files
        // without the dds extension come here only if both start as DDS.
        TPrepared l = PrepareTextureMip(Left, Mip, Width, Height);
        if (l.Kind == TPreviewKind::Texture) {
            // t refers into l and may be used only until l is moved into the result. The mip asked
            // for is clamped to the chain, so mip 9 of a texture with 5 mips becomes mip 4.
            const DdsTexture& t = l.Texture.Texture;
            // The mip named: the one chosen, else the one that fits; a cube
            // map's cross only as large as it is held.
            const std::uint32_t named =
                Mip && !t.cubeMap() ? std::min(*Mip, t.mips - 1) : l.Texture.Mip;
            // Only the right's header is read at first, because its mip sizes are needed to choose
            // what to decode. The match goes by size and not by index: if the left is 1024 wide
            // and shows mip 1, 512 wide, the mip of that size in a right one 2048 wide is mip 2.
            // If the header can't be parsed, rightMip stays empty and the preparation below gives
            // the message.
            DdsTexture header;
            std::optional<std::uint32_t> rightMip;
            if (ParseDds(right, header).empty())
                rightMip = MatchingMip(header, t.MipWidth(named), t.MipHeight(named));
            TPrepared r = PrepareTextureMip(Right, rightMip, Width, Height);
            if (r.Kind == TPreviewKind::Texture) {
                c.Kind = TCompareKind::Picture;
                for (const std::string& line : TextureDifferences(l.Texture.Texture, r.Texture.Texture))
                    c.Differences << FromUtf8(line);
                // LeftMip and RightMip name the mips compared, while Texture.Mip is the one whose
                // pixels were decoded. They differ when a chosen mip is too large to be held, and
                // differenceInTiles tests for just that.
                c.LeftMip = named;
                c.RightMip = rightMip && !r.Texture.Texture.cubeMap() ? *rightMip : r.Texture.Mip;
                // Worked out before the moves, as it still reads l and r. Only when both sides
                // hold the mips named do the decoded pixels answer for them.
                const bool held = c.LeftMip == l.Texture.Mip && c.RightMip == r.Texture.Mip;
                c.Left = std::move(l);
                c.Right = std::move(r);
                if (held) {
                    SummarisePixels(c);
                } else {
                    // Too large to hold whole: compared a band of rows at a time.
                    TPixelDifference difference;
                    // Reads from the raw bytes of both files, since the pixels held belong to a
                    // smaller mip. The textures are taken from c because l and r have been moved
                    // from.
                    const std::string error = MipDifference(
                        {&c.Left.Texture.Texture, left, c.LeftMip, c.Left.Texture.Signed, c.Left.Texture.Reconstructed},
                        {&c.Right.Texture.Texture, right, c.RightMip, c.Right.Texture.Signed,
                         c.Right.Texture.Reconstructed},
                        difference);
                    c.DifferenceError = FromUtf8(error);
                    c.PixelSummary = error.empty() ? FromUtf8(DescribePixelDifference(difference))
                                                   : QStringLiteral("No difference can be shown: ") +
                                                         FromUtf8(error) + u'.';
                }
                return c;
            }
            note = QStringLiteral("The right version: ") + r.Message;
        } else {
            note = QStringLiteral("The left version: ") + l.Message;
        }
    } else if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "gif" ||
               ext == "tga" || ext == "tif" || ext == "tiff" || ext == "webp") {
        // Images have no mips, so none is asked for. Both sides must decode; if just one does, the
        // pair falls back to bytes.
        TPrepared l = PreparePreview(Name, Left, std::nullopt, Width, Height);
        TPrepared r = PreparePreview(Name, Right, std::nullopt, Width, Height);
        if (l.Kind == TPreviewKind::Image && r.Kind == TPreviewKind::Image) {
            c.Kind = TCompareKind::Picture;
            // Different sizes are listed but don't end the comparison: both pictures are still
            // shown, and SummarisePixels records whether a difference can be made.
            if (l.Picture.size() != r.Picture.size())
                c.Differences << QStringLiteral("Size: %1 × %2 ≠ %3 × %4")
                                     .arg(l.Picture.width())
                                     .arg(l.Picture.height())
                                     .arg(r.Picture.width())
                                     .arg(r.Picture.height());
            c.Left = std::move(l);
            c.Right = std::move(r);
            SummarisePixels(c);
            return c;
        }
        // When both sides fail, only the left one's message is given.
        note = l.Kind != TPreviewKind::Image ? QStringLiteral("The left version: ") + l.Message
                                             : QStringLiteral("The right version: ") + r.Message;
    } else if (const std::optional<TStringTableKind> kind = StringTableKind(Name)) {
        const TStringTable l = ReadStringTable(left, *kind);
        const TStringTable r = ReadStringTable(right, *kind);
        if (l.Error.empty() && r.Error.empty()) {
            // The joined texts need names of their own because the lines are views into them; made
            // inside the call to SplitLines, they would be gone before the diff reads them.
            const std::string lt = StringTableLines(l.Entries), rt = StringTableLines(r.Entries);
            FillLines(SplitLines(lt), SplitLines(rt), c);
            return c;
        }
        // The error named is the left's if it has one, otherwise the right's.
        note = QStringLiteral("The %1 version can't be read as a string table: %2")
                   .arg(l.Error.empty() ? QStringLiteral("right") : QStringLiteral("left"),
                        FromUtf8(l.Error.empty() ? r.Error : l.Error));
    } else if (ext != "wav" && ext != "xwm" && ext != "fuz") {
        // Sound files by extension skip this branch and go straight to bytes. Everything else is
        // tried as text, and both sides have to give some.
        const std::optional<TTextPreview> l = PreviewText(Name, left);
        const std::optional<TTextPreview> r = PreviewText(Name, right);
        if (l && r) {
            // Set before FillLines, which puts its own summary in front. The shift by 20 turns
            // bytes into whole megabytes, so a limit of 2097152 would read as 2 MB.
            if (l->Truncated || r->Truncated)
                c.Summary = QStringLiteral("Only the first %1 of each text are compared.")
                                .arg(FromUtf8(std::to_string(kTextPreviewLimit >> 20) + " MB"));
            FillLines(SplitLines(l->Text), SplitLines(r->Text), c);
            return c;
        }
    }

    c.Kind = TCompareKind::Binary;
    // Identical files have no first difference, so the hex then starts from the beginning. Both
    // sides use the same offset, which keeps their rows comparable.
    const std::uint64_t at = first.value_or(0);
    c.LeftHex = FromUtf8(HexAround(left, at));
    c.RightHex = FromUtf8(HexAround(right, at));
    c.Summary = FromUtf8(DescribeFirstDifference(left.size(), right.size(), first));
    // The reason why the file isn't shown in a richer way comes first, on a line of its own.
    if (!note.isEmpty()) c.Summary = note + u'\n' + c.Summary;
    return c;
}

// ---- The view ----------------------------------------------------------------------------

TCompareView::TCompareView(QWidget* Parent)
    : QDialog(Parent, Qt::Window),
      work_(&TCompareView::compare, [this](TCompared Compared) { showCompared(std::move(Compared)); }) {
    setObjectName(QStringLiteral("compareView"));
    setWindowTitle(QStringLiteral("Compare versions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Compare with:"), this));
    OtherBox = new QComboBox(this);
    OtherBox->setObjectName(QStringLiteral("compareOther"));
    OtherBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    head->addWidget(OtherBox);
    head->addStretch(1);
    layout->addLayout(head);

    // All the picture controls sit in one widget, so that a single hide or show covers them for
    // the other kinds.
    PictureBar = new QWidget(this);
    auto* bar = new QHBoxLayout(PictureBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    // Only showPictures is handed over here; what the fit, actual size and mip controls do is
    // connected further down, once the canvases exist.
    const TTextureButtons buttons = AddTextureButtons(
        bar, PictureBar,
        {QStringLiteral("compareFit"), QStringLiteral("compareActualSize"), QStringLiteral("compareChannel%1"),
         QStringLiteral("compareMip")},
        this, [this] { showPictures(); });
    FitButton = buttons.Fit;
    ActualSizeButton = buttons.ActualSize;
    // The order matters: showPictures and updateTiles read the four buttons as red, green, blue
    // and alpha.
    std::copy(std::begin(buttons.Channels), std::end(buttons.Channels), std::begin(ChannelButtons));
    MipBox = buttons.Mip;
    bar->addSpacing(8);
    DifferenceBox = new QCheckBox(QStringLiteral("Difference"), PictureBar);
    DifferenceBox->setObjectName(QStringLiteral("compareDifference"));
    DifferenceBox->setToolTip(
        QStringLiteral("Show |left − right| per channel, amplified, in place of the right version"));
    bar->addWidget(DifferenceBox);
    AmplifyBox = new QComboBox(PictureBar);
    AmplifyBox->setObjectName(QStringLiteral("compareAmplify"));
    // The factor is stored as the item's data, and the difference is made from that and not from
    // the label or the row.
    for (int factor : kAmplifications)
        AmplifyBox->addItem(QStringLiteral("× %1").arg(factor), factor);
    AmplifyBox->setCurrentIndex(2);
    AmplifyBox->setToolTip(QStringLiteral("How much the difference is amplified"));
    bar->addWidget(AmplifyBox);
    bar->addStretch(1);
    layout->addWidget(PictureBar);

    auto* titles = new QHBoxLayout;
    auto* infos = new QHBoxLayout;
    LeftTitle = new QLabel(this);
    RightTitle = new QLabel(this);
    LeftInfo = new QLabel(this);
    RightInfo = new QLabel(this);
    for (QLabel* label : {LeftTitle, RightTitle}) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    for (QLabel* label : {LeftTitle, RightTitle, LeftInfo, RightInfo}) {
        // Titles and infos come from outside, so they are shown as they are; otherwise Qt could
        // take text with tags in it for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // An explicit minimum replaces the one a label derives from its text, so a long title is
        // cut off instead of forcing the window wider.
        label->setMinimumWidth(50);
    }
    titles->addWidget(LeftTitle, 1);
    titles->addWidget(RightTitle, 1);
    infos->addWidget(LeftInfo, 1);
    infos->addWidget(RightInfo, 1);
    layout->addLayout(titles);
    layout->addLayout(infos);

    Pages = new QStackedWidget(this);
    MessageLabel = new QLabel(Pages);
    MessageLabel->setObjectName(QStringLiteral("compareMessage"));
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setWordWrap(true);
    // Added in the order of TPage: message 0, picture 1, text 2, bytes 3, mesh 4. A page put in
    // between would shift the indexes of those after it.
    Pages->addWidget(MessageLabel);
    Pages->addWidget(makePicturePage());
    Pages->addWidget(makeTextPage(LeftText, RightText, QStringLiteral("compareText")));
    Pages->addWidget(makeTextPage(LeftHex, RightHex, QStringLiteral("compareHex")));
    Pages->addWidget(makeMeshPage());
    layout->addWidget(Pages, 1);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("compareSummary"));
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setTextFormat(Qt::PlainText);
    SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DifferencesLabel = new QLabel(this);
    DifferencesLabel->setObjectName(QStringLiteral("compareDifferences"));
    DifferencesLabel->setWordWrap(true);
    DifferencesLabel->setTextFormat(Qt::PlainText);
    DifferencesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(DifferencesLabel);
    layout->addWidget(SummaryLabel);

    // Connected only after the boxes above have been filled, so that building the window calls
    // none of these handlers.
    connect(OtherBox, &QComboBox::currentIndexChanged, this, &TCompareView::chooseOther);
    connect(MipBox, &QComboBox::currentIndexChanged, this, &TCompareView::chooseMip);
    connect(DifferenceBox, &QCheckBox::toggled, this, [this] { showPictures(); });
    connect(AmplifyBox, &QComboBox::currentIndexChanged, this, [this] { showPictures(); });
    connect(FitButton, &QToolButton::clicked, this, [this] {
        LeftCanvas->Fit();
        RightCanvas->Fit();
    });
    // Entry 0 of the mip box is the fitting one, so entry 1 is mip 0. Setting it runs chooseMip,
    // which posts a job; the canvases go to 1:1 at once without waiting for the result.
    connect(ActualSizeButton, &QToolButton::clicked, this, [this] {
        // 1:1 wants the largest mip when a smaller one shows.
        if (shown_.Kind == TCompareKind::Picture && shown_.Left.Kind == TPreviewKind::Texture &&
            shown_.Left.Texture.Mip != 0 && MipBox->currentIndex() == 0)
            MipBox->setCurrentIndex(1);
        LeftCanvas->ActualSize();
        RightCanvas->ActualSize();
    });

    // The tiles are owned here and the canvases get plain pointers to them, while each callback
    // reaches back to a canvas. The destructor has to undo both ties.
    leftTiles_ = std::make_unique<TTextureTiles>([this] { LeftCanvas->update(); });
    rightTiles_ = std::make_unique<TTextureTiles>([this] { RightCanvas->update(); });
    LeftCanvas->SetTiles(leftTiles_.get());
    RightCanvas->SetTiles(rightTiles_.get());

    resize(1100, 680);
    // Clear touches the canvases, tiles, editors and labels, so it can run only once all of them
    // are made. It gives the window the same empty state as later calls.
    Clear();
    work_.Start();
}

TCompareView::~TCompareView() {
    // The canvases are children and outlive this body, so they must let go of the tiles before the
    // tiles are destroyed.
    LeftCanvas->SetTiles(nullptr);
    RightCanvas->SetTiles(nullptr);
    leftTiles_.reset();
    rightTiles_.reset();
    work_.Stop();
}

QWidget* TCompareView::makePicturePage() {
    auto* page = new QWidget(Pages);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    LeftCanvas = new TTextureCanvas(page);
    LeftCanvas->setObjectName(QStringLiteral("compareLeftCanvas"));
    RightCanvas = new TTextureCanvas(page);
    RightCanvas->setObjectName(QStringLiteral("compareRightCanvas"));
    row->addWidget(LeftCanvas, 1);
    row->addWidget(RightCanvas, 1);
    // Zoom and place follow each other; the zoom chooses the tiles.
    connect(LeftCanvas, &TTextureCanvas::ViewChanged, this, [this] {
        copyView(LeftCanvas, RightCanvas);
        updateTiles();
    });
    connect(RightCanvas, &TTextureCanvas::ViewChanged, this, [this] {
        // The copy goes first because updateTiles takes the zoom from the left canvas alone; the
        // other way round it would choose tiles for the zoom before the change.
        copyView(RightCanvas, LeftCanvas);
        updateTiles();
    });
    return page;
}

QWidget* TCompareView::makeMeshPage() {
    auto* page = new QWidget(Pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QString why;
    // Either both mesh views are made or neither is, so the rest of the class tests only
    // LeftMeshView. Without drawing, a label gives the reason and the table of shapes still
    // serves.
    if (MeshDrawingAvailable(&why)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        LeftMeshView = new TMeshView(page);
        LeftMeshView->setObjectName(QStringLiteral("compareLeftMesh"));
        RightMeshView = new TMeshView(page);
        RightMeshView->setObjectName(QStringLiteral("compareRightMesh"));
        row->addWidget(LeftMeshView, 1);
        row->addWidget(RightMeshView, 1);
        column->addLayout(row, 3);
        // One camera for both.
        connect(LeftMeshView, &TMeshView::CameraChanged, RightMeshView, &TMeshView::SetCamera);
        // The views are linked in both directions, so SetCamera must not answer every call with a
        // new CameraChanged, or the two would call each other without end.
        connect(RightMeshView, &TMeshView::CameraChanged, LeftMeshView, &TMeshView::SetCamera);
    } else {
        MeshNoDrawingLabel = new QLabel(QStringLiteral("The meshes can't be drawn here: %1.").arg(why), page);
        MeshNoDrawingLabel->setObjectName(QStringLiteral("compareMeshNoDrawing"));
        MeshNoDrawingLabel->setAlignment(Qt::AlignCenter);
        MeshNoDrawingLabel->setWordWrap(true);
        column->addWidget(MeshNoDrawingLabel, 1);
    }
    MeshShapes = new QTreeWidget(page);
    MeshShapes->setObjectName(QStringLiteral("compareMeshShapes"));
    MeshShapes->setHeaderLabels({QStringLiteral("Shape"), QStringLiteral("Left"), QStringLiteral("Right")});
    MeshShapes->setRootIsDecorated(false);
    MeshShapes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    column->addWidget(MeshShapes, 1);
    return page;
}

// Needs both meshes, which CompareVersions sets before it returns a result of kind Mesh.
void TCompareView::showMeshes() {
    LeftInfo->setText(FromUtf8(shown_.LeftMesh->Info));
    RightInfo->setText(FromUtf8(shown_.RightMesh->Info));
    MeshShapes->clear();
    const auto counts = [](const TMeshDrawShape& S) {
        return QStringLiteral("%1 vertices, %2 triangles").arg(S.VertexCount).arg(S.TriangleCount);
    };
    // By name, the left's order first; a shape only one side has shows "—" on the other.
    std::vector<bool> paired(shown_.RightMesh->Shapes.size(), false);
    // Each left shape takes the first right shape of its name that isn't taken yet, so repeated
    // names pair up in order. With "A" twice on the left and once on the right, the first "A" gets
    // the counts and the second a dash.
    for (const TMeshDrawShape& s : shown_.LeftMesh->Shapes) {
        QString right = QStringLiteral("—");
        for (std::size_t j = 0; j < paired.size(); ++j)
            if (!paired[j] && shown_.RightMesh->Shapes[j].Name == s.Name) {
                paired[j] = true;
                right = counts(shown_.RightMesh->Shapes[j]);
                break;
            }
        MeshShapes->addTopLevelItem(new QTreeWidgetItem({FromUtf8(s.Name), counts(s), right}));
    }
    // What is still unpaired exists on the right only and follows at the end, in the right's
    // order.
    for (std::size_t j = 0; j < paired.size(); ++j)
        if (!paired[j])
            MeshShapes->addTopLevelItem(new QTreeWidgetItem(
                {FromUtf8(shown_.RightMesh->Shapes[j].Name), QStringLiteral("—"), counts(shown_.RightMesh->Shapes[j])}));
    if (LeftMeshView) {
        LeftMeshView->SetMesh(shown_.LeftMesh);
        RightMeshView->SetMesh(shown_.RightMesh);
        LeftMeshView->SetPictures(shown_.LeftPictures);
        RightMeshView->SetPictures(shown_.RightPictures);
        // Both from the left's fitted camera, so that they line up.
        RightMeshView->SetCamera(LeftMeshView->Camera());
    }
}

// Builds the page for texts as well as the one for hex. The editors are returned through the two
// reference parameters, which are the class's own members.
QWidget* TCompareView::makeTextPage(QPlainTextEdit*& Left, QPlainTextEdit*& Right, const QString& Name) {
    auto* page = new QWidget(Pages);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Wrapping must stay off: a wrapped line would take more than one row on its side, and the two
    // sides would no longer line up.
    for (QPlainTextEdit** view : {&Left, &Right}) {
        *view = new QPlainTextEdit(page);
        (*view)->setReadOnly(true);
        (*view)->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        (*view)->setLineWrapMode(QPlainTextEdit::NoWrap);
        row->addWidget(*view, 1);
    }
    Left->setObjectName(Name + QStringLiteral("Left"));
    Right->setObjectName(Name + QStringLiteral("Right"));
    // The rows line up: both sides scroll together.
    for (auto [from, to] : {std::pair{Left, Right}, std::pair{Right, Left}}) {
        // The loop links the scroll bars both ways. It comes to rest because a scroll bar emits
        // valueChanged only when its value really changes.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
                &QScrollBar::setValue);
    }
    return page;
}

// ---- Requests ----------------------------------------------------------------------------

void TCompareView::SetVersions(const QString& Name, const QStringList& Versions,
                               std::function<TPreviewReader(int)> Read, int Other) {
    // Version 0 is always the left side, and the box offers the others. Read makes a reader for a
    // version's index; nothing is read until the job runs.
    name_ = Name;
    versions_ = Versions;
    read_ = std::move(Read);
    setWindowTitle(QStringLiteral("Compare versions of ") + PrintableName(Name));
    // Dropping the old result also drops its bytes, so request can't take the left version of the
    // file shown before for this one.
    shown_ = {};
    // Clearing and filling the box changes its current index, which would otherwise start a job
    // through chooseOther for each step.
    filling_ = true;
    OtherBox->clear();
    for (int i = 1; i < Versions.size(); ++i)
        OtherBox->addItem(Versions[i], i);
    // findData gives −1 when Other isn't offered, and the first entry is chosen instead. Version 3
    // sits in row 2, as the left version has no row.
    OtherBox->setCurrentIndex(std::max(0, OtherBox->findData(Other)));
    filling_ = false;
    MessageLabel->setText(QStringLiteral("Reading the versions..."));
    Pages->setCurrentIndex(kMessagePage);
    PictureBar->hide();
    request(false, std::nullopt);
}

void TCompareView::Clear() {
    // Pending work is dropped first, before the state it belongs to is emptied.
    work_.Drop();
    if (leftTiles_) {
        // A source holds on to the file's bytes, so it has to go for the memory to be released.
        leftTiles_->SetSource(nullptr);
        rightTiles_->SetSource(nullptr);
    }
    read_ = nullptr;
    meshFiles_.reset();
    versions_.clear();
    name_.clear();
    shown_ = {};
    markedRows_.clear();
    filling_ = true;
    OtherBox->clear();
    MipBox->clear();
    filling_ = false;
    for (QLabel* label : {LeftTitle, RightTitle, LeftInfo, RightInfo, SummaryLabel, DifferencesLabel})
        label->clear();
    DifferencesLabel->hide();
    MessageLabel->clear();
    Pages->setCurrentIndex(kMessagePage);
    PictureBar->hide();
    LeftCanvas->Clear();
    RightCanvas->Clear();
    for (QPlainTextEdit* view : {LeftText, RightText, LeftHex, RightHex})
        view->clear();
    MeshShapes->clear();
    if (LeftMeshView) {
        LeftMeshView->SetMesh(nullptr);
        RightMeshView->SetMesh(nullptr);
    }
}

// The tiles have work of their own beside that of work_, so all three have to be told.
void TCompareView::Quiesce() {
    work_.Quiesce();
    leftTiles_->Quiesce();
    rightTiles_->Quiesce();
}

// Gives the index into versions_, which is one more than the row in the box, or −1 when nothing is
// chosen.
int TCompareView::OtherVersion() const {
    return OtherBox->currentIndex() >= 0 ? OtherBox->currentData().toInt() : -1;
}

// Gathers all a job needs from the widgets and members here, so that compare, which is static in
// its use, works from the job alone. Without a reader or a version to compare with it does
// nothing.
void TCompareView::request(bool KeepBytes, std::optional<std::uint32_t> Mip) {
    const int other = OtherVersion();
    if (!read_ || other < 0) return;
    TJob job;
    job.Name = name_.toStdString();
    // A change of mip keeps both sides' bytes. If one of them is missing, because no result has
    // come yet or chooseOther has dropped it, the other path fetches what is needed.
    if (KeepBytes && shown_.LeftBytes && shown_.RightBytes) {
        job.LeftBytes = shown_.LeftBytes;
        job.RightBytes = shown_.RightBytes;
    } else {
        // The left version read before is kept when only the other changes.
        if (shown_.LeftBytes) job.LeftBytes = shown_.LeftBytes;
        else job.ReadLeft = read_(0);
        // The right side gets a reader even if older bytes are in shown_, as those may belong to
        // another version.
        job.ReadRight = read_(other);
    }
    job.Mip = Mip;
    job.MeshFiles = meshFiles_;
    // A canvas's size: half the pages less the gap (the canvases have no
    // size of their own while another page shows).
    const QSize pane = Pages->currentIndex() == kPicturePage
                           ? LeftCanvas->size()
                           : QSize((Pages->width() - 4) / 2, Pages->height() - 40);
    // The sizes above can be tiny or negative before the window is laid out: a height of 30 less
    // 40 gives −10, which becomes 64.
    job.Width = std::max(pane.width(), 64);
    job.Height = std::max(pane.height(), 64);
    work_.Post(std::move(job));
}

void TCompareView::chooseOther(int) {
    if (filling_) return;
    // Until the new result arrives, shown_ still describes the old pair. With the right bytes
    // gone, a change of mip in the meantime reads the version now chosen instead of using the old
    // one again.
    shown_.RightBytes.reset();
    MessageLabel->setText(QStringLiteral("Reading the versions..."));
    // The mip chosen stays chosen.
    std::optional<std::uint32_t> mip;
    // Entry 0 means the fitting mip and passes none; entry n stands for mip n − 1, so row 3 asks
    // for mip 2.
    if (shown_.Kind == TCompareKind::Picture && MipBox->currentIndex() > 0)
        mip = static_cast<std::uint32_t>(MipBox->currentIndex() - 1);
    request(false, mip);
}

void TCompareView::chooseMip(int Index) {
    if (filling_ || shown_.Kind != TCompareKind::Picture) return;
    std::optional<std::uint32_t> mip;
    if (Index > 0) mip = static_cast<std::uint32_t>(Index - 1);
    // The bytes are kept, as only what is decoded from them changes.
    request(true, mip);
}

// On the worker.
TCompared TCompareView::compare(TJob& Job, const std::function<bool()>& Current) {
    // Left as it is when the job is no longer current: the steps below are then skipped and an
    // empty result is returned.
    TCompared compared;
    QString error;
    const auto read = [&](const TPreviewReader& Read, TPreviewBytes& Into, const char* Side) {
        // Skips a side whose bytes were handed along, a second side after the first has failed,
        // and a job that has been overtaken.
        if (Into || !error.isEmpty() || !Current()) return;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        std::string why;
        try {
            // A reader reports failure by returning text; an exception is turned into the same
            // form. Into is set only on success, so a null pointer means not read, while an empty
            // file is a valid pointer to no bytes.
            why = Read(*bytes);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) error = QStringLiteral("The %1 version can't be read: ").arg(QLatin1String(Side)) + FromUtf8(why);
        else Into = std::move(bytes);
    };
    read(Job.ReadLeft, Job.LeftBytes, "left");
    read(Job.ReadRight, Job.RightBytes, "right");
    if (!error.isEmpty()) {
        compared.Kind = TCompareKind::Message;
        compared.Message = error;
    } else if (Job.LeftBytes && Job.RightBytes && Current()) {
        // Decoding can throw, std::bad_alloc on large files included. Caught here, it becomes a
        // message on the page instead of leaving the worker's function.
        try {
            compared = CompareVersions(Job.Name, Job.LeftBytes, Job.RightBytes, Job.Mip, Job.Width,
                                       Job.Height, Job.MeshFiles);
        } catch (const std::exception& e) {
            compared = {};
            compared.Kind = TCompareKind::Message;
            compared.Message = FromUtf8(e.what());
        }
    }
    return compared;
}

// ---- Showing ----------------------------------------------------------------------------

void TCompareView::showCompared(TCompared Compared) {
    // The same left texture keeps its mip list and choice.
    const bool sameLeft = Compared.Kind == TCompareKind::Picture &&
                          shown_.Kind == TCompareKind::Picture && Compared.LeftBytes == shown_.LeftBytes;
    // sameLeft must be settled before this line, which overwrites the old result. It compares
    // pointers and not contents, which is enough because request hands on the same pointer when
    // the left version is kept.
    shown_ = std::move(Compared);
    markedRows_.clear();
    const int other = OtherVersion();
    // value() gives an empty string for an index out of range, so the titles need no check after a
    // Clear.
    LeftTitle->setText(versions_.value(0));
    RightTitle->setText(other >= 0 ? versions_.value(other) : QString());
    LeftInfo->clear();
    RightInfo->clear();
    PictureBar->setVisible(shown_.Kind == TCompareKind::Picture);
    SummaryLabel->setText(shown_.Summary);
    DifferencesLabel->setText(shown_.Differences.join(u'\n'));
    DifferencesLabel->setVisible(!shown_.Differences.isEmpty());
    switch (shown_.Kind) {
    case TCompareKind::Nothing:
    case TCompareKind::Message:
        // An empty result is treated as a message without text, so shown_ never keeps the kind
        // Nothing after this.
        shown_.Kind = TCompareKind::Message;
        MessageLabel->setText(shown_.Message);
        Pages->setCurrentIndex(kMessagePage);
        break;
    case TCompareKind::Picture: {
        LeftInfo->setText(shown_.Left.Info);
        RightInfo->setText(shown_.Right.Info);
        const bool texture = shown_.Left.Kind == TPreviewKind::Texture;
        MipBox->setVisible(texture);
        // The list is rebuilt only for another left texture; rebuilding it always would throw the
        // user's choice back to the fitting mip after every job. filling_ stops the rebuild from
        // posting one.
        if (texture && !sameLeft) {
            filling_ = true;
            MipBox->clear();
            MipBox->addItem(QStringLiteral("Mip: fit"));
            const DdsTexture& t = shown_.Left.Texture.Texture;
            for (std::uint32_t m = 0; m < t.mips; ++m)
                MipBox->addItem(QStringLiteral("Mip %1 (%2 × %3)").arg(m).arg(t.MipWidth(m)).arg(t.MipHeight(m)));
            filling_ = false;
        }
        if (texture) MipBox->setToolTip(QStringLiteral("Showing mip %1").arg(shown_.Left.Texture.Mip));
        Pages->setCurrentIndex(kPicturePage);
        showPictures();
        break;
    }
    case TCompareKind::Text:
        Pages->setCurrentIndex(kTextPage);
        showTexts();
        break;
    case TCompareKind::Binary:
        LeftHex->setPlainText(shown_.LeftHex);
        RightHex->setPlainText(shown_.RightHex);
        Pages->setCurrentIndex(kBinaryPage);
        break;
    case TCompareKind::Mesh:
        Pages->setCurrentIndex(kMeshPage);
        showMeshes();
        break;
    }
    // A picture has had its tiles set by showPictures. For the other kinds this call takes the
    // sources away, as they would hold on to the previous file's bytes.
    if (shown_.Kind != TCompareKind::Picture) updateTiles();
    // Emitted last, when the page, labels and tiles already match the new result.
    emit ComparisonShown();
}

// Runs for each new picture and again whenever a channel, the difference or its amplification
// changes. It draws from shown_ alone and so needs no job; with another kind showing it has
// nothing to do.
void TCompareView::showPictures() {
    if (shown_.Kind != TCompareKind::Picture) return;
    TChannelChoice channels;
    channels.R = ChannelButtons[0]->isChecked();
    channels.G = ChannelButtons[1]->isChecked();
    channels.B = ChannelButtons[2]->isChecked();
    channels.A = ChannelButtons[3]->isChecked();
    // An image is passed as neither signed nor HDR; a texture brings its own flags.
    const auto picture = [&](const TPrepared& Side) {
        if (Side.Kind == TPreviewKind::Image) {
            return TexturePicture(ImagePixels(Side.Picture), false, false, channels);
        }
        return TexturePicture(Side.Texture.Pixels, Side.Texture.Signed, Side.Texture.Hdr, channels);
    };
    // Both show over the left one's area, so that they line up whatever
    // their sizes.
    const QSizeF size = PictureSize(shown_.Left);
    LeftCanvas->SetImage(picture(shown_.Left), size);

    const bool comparable = shown_.DifferenceError.isEmpty();
    QString summary = shown_.PixelSummary;
    // Identical files need no pixel figures. For textures that differ, the mips are named because
    // the figures hold for those two only.
    if (shown_.Identical)
        summary = FromUtf8(DescribeFirstDifference(shown_.LeftBytes->size(), shown_.RightBytes->size(),
                                                   std::nullopt));
    else if (shown_.Left.Kind == TPreviewKind::Texture)
        summary = QStringLiteral("At mip %1 (left) and %2 (right): ").arg(shown_.LeftMip).arg(shown_.RightMip) +
                  summary;
    SummaryLabel->setText(summary);
    DifferenceBox->setEnabled(comparable);
    DifferenceBox->setToolTip(comparable ? QStringLiteral("Show |left − right| per channel, amplified, "
                                                          "in place of the right version")
                                         : shown_.DifferenceError);
    // The factor has an effect only while a difference is showing.
    AmplifyBox->setEnabled(comparable && DifferenceBox->isChecked());
    TPixelDifference difference;
    // The mips compared aren't the ones decoded, so a difference of the pixels in hand would be
    // one of other mips. The tiles make it instead, in updateTiles.
    if (comparable && DifferenceBox->isChecked() && differenceInTiles()) {
        // Black until the tiles of the difference in sight are made.
        QImage black(1, 1, QImage::Format_RGBA8888);
        black.fill(Qt::black);
        RightCanvas->SetImage(black, size);
        RightTitle->setText(QStringLiteral("Difference |%1 − %2| × %3")
                                .arg(versions_.value(0), versions_.value(OtherVersion()))
                                .arg(AmplifyBox->currentData().toInt()));
    } else if (comparable && DifferenceBox->isChecked()) {
        DecodedImage leftScratch, rightScratch;
        bool leftSigned = false, rightSigned = false;
        const DecodedImage& a = SidePixels(shown_.Left, leftScratch, leftSigned);
        const DecodedImage& b = SidePixels(shown_.Right, rightScratch, rightSigned);
        const std::array<bool, 4> mask = {channels.R, channels.G, channels.B, channels.A};
        const float amplify = static_cast<float>(AmplifyBox->currentData().toInt());
        // The error returned isn't needed: comparable already says that the worker could make a
        // difference of these same pixels. Unlike there, the channels and the amplification are
        // now the ones chosen.
        PixelDifference(a, leftSigned, b, rightSigned, amplify, mask, difference);
        const DecodedImage& d = difference.Image;
        QImage image(static_cast<int>(d.width), static_cast<int>(d.height), QImage::Format_RGBA8888);
        for (std::uint32_t y = 0; y < d.height; ++y)
            std::memcpy(image.scanLine(static_cast<int>(y)), d.pixels.data() + y * d.RowBytes(), d.RowBytes());
        RightCanvas->SetImage(image, size);
        RightTitle->setText(QStringLiteral("Difference |%1 − %2| × %3")
                                .arg(versions_.value(0), versions_.value(OtherVersion()))
                                .arg(AmplifyBox->currentData().toInt()));
    } else {
        RightCanvas->SetImage(picture(shown_.Right), size);
        RightTitle->setText(versions_.value(OtherVersion()));
    }
    // Once both pictures are in, the right takes over the left's zoom and place; the tiles come
    // after that, as their detail depends on the zoom.
    copyView(LeftCanvas, RightCanvas);
    updateTiles();
}

// True when at least one side compares a mip other than the one it holds, for example mip 0 named
// while mip 2 is decoded. One such side is enough, since a difference needs both.
bool TCompareView::differenceInTiles() const {
    return shown_.Kind == TCompareKind::Picture && shown_.Left.Kind == TPreviewKind::Texture &&
           (shown_.LeftMip != shown_.Left.Texture.Mip || shown_.RightMip != shown_.Right.Texture.Mip);
}

void TCompareView::updateTiles() {
    if (shown_.Kind != TCompareKind::Picture || shown_.Left.Kind != TPreviewKind::Texture ||
        shown_.Right.Kind != TPreviewKind::Texture || !shown_.LeftBytes || !shown_.RightBytes ||
        shown_.Left.Texture.Texture.cubeMap() || shown_.Right.Texture.Texture.cubeMap()) {
        // Cube maps end up here too: they show only at the mip held, so there is nothing larger to
        // make tiles of.
        leftTiles_->SetSource(nullptr);
        rightTiles_->SetSource(nullptr);
        return;
    }
    TChannelChoice channels;
    channels.R = ChannelButtons[0]->isChecked();
    channels.G = ChannelButtons[1]->isChecked();
    channels.B = ChannelButtons[2]->isChecked();
    channels.A = ChannelButtons[3]->isChecked();
    const TPreparedTexture& l = shown_.Left.Texture;
    const TPreparedTexture& r = shown_.Right.Texture;
    // Describes one side for the tiles. The source shares the file's bytes, so they stay alive for
    // as long as the tiles use it.
    const auto side = [&](const TPreparedTexture& T, const TPreviewBytes& Bytes, std::uint32_t Mip, int Shift) {
        auto source = std::make_shared<TTileSource>();
        source->Texture = T.Texture;
        source->Bytes = Bytes;
        source->Mip = Mip;
        source->Shift = Shift;
        source->Reconstruct = T.Reconstructed;
        source->Signed = T.Signed;
        source->Hdr = T.Hdr;
        source->Channels = channels;
        return source;
    };
    // Whether Tiles already make what Wanted would.
    const auto same = [](const TTileSource* Now, const TTileSource& Wanted) {
        // The pointer to the bytes stands for the file, so the flags that follow from the file
        // needn't be compared. What remains can change while one file is showing.
        const auto alike = [](const TTileSource& A, const TTileSource& B) {
            return A.Bytes == B.Bytes && A.Mip == B.Mip && A.Shift == B.Shift && A.Channels.R == B.Channels.R &&
                   A.Channels.G == B.Channels.G && A.Channels.B == B.Channels.B && A.Channels.A == B.Channels.A;
        };
        // The order guards the pointers: Now is tested first, and both must agree on having an
        // Against before either is followed. Amplify counts only for a difference.
        return Now && alike(*Now, Wanted) && (Now->Against == nullptr) == (Wanted.Against == nullptr) &&
               (!Now->Against || (alike(*Now->Against, *Wanted.Against) && Now->Amplify == Wanted.Amplify));
    };
    // The comparison with the present source matters because this runs on every zoom and pan;
    // setting an equal source anew each time would discard what has been made.
    const auto show = [&](TTextureTiles& Tiles, TTextureCanvas* Canvas, std::shared_ptr<TTileSource> Source) {
        if (!Source) {
            Tiles.SetSource(nullptr);
        } else if (!same(Tiles.Source(), *Source)) {
            Tiles.SetSource(std::move(Source));
            Canvas->update();
        }
    };
    // Everything shows at the mips compared: a mip held whole as it is, a
    // larger one in tiles; zoomed out, each pixel of a tile stands for
    // several of the mip's (their mean, or the largest difference).
    const double zoom = LeftCanvas->Zoom();
    const auto shiftFor = [&](std::uint32_t MipWidth) {
        // How many of the mip's pixels fall on one screen pixel. At zoom 0.2 a mip 4096 wide in a
        // texture 4096 wide gives 5, and log2 of 5 rounded down is 2, so one tile pixel covers 4 ×
        // 4. Below 2 the shift is 0, and it stops at 8. The left texture's width serves for the
        // right side too, as both are shown over the left's area.
        const double perScreenPixel = MipWidth / (l.Texture.width * zoom);
        return perScreenPixel >= 2 ? std::min(8, static_cast<int>(std::floor(std::log2(perScreenPixel)))) : 0;
    };
    const int leftShift = shiftFor(l.Texture.MipWidth(shown_.LeftMip));
    // No source is given when the mip compared is the one held, as the canvas already has its
    // pixels.
    show(*leftTiles_, LeftCanvas,
         shown_.LeftMip != l.Mip ? side(l, shown_.LeftBytes, shown_.LeftMip, leftShift) : nullptr);
    // The box can stay ticked while it is disabled for a pair that can't be compared, so both
    // states are tested.
    if (DifferenceBox->isChecked() && DifferenceBox->isEnabled() && differenceInTiles()) {
        auto difference = side(l, shown_.LeftBytes, shown_.LeftMip, leftShift);
        // Both sides take the left's shift, so that their pixels are reduced alike before one is
        // set against the other.
        difference->Against = side(r, shown_.RightBytes, shown_.RightMip, leftShift);
        difference->Amplify = static_cast<float>(AmplifyBox->currentData().toInt());
        show(*rightTiles_, RightCanvas, std::move(difference));
        return;
    }
    show(*rightTiles_, RightCanvas,
         shown_.RightMip != r.Mip
             ? side(r, shown_.RightBytes, shown_.RightMip, shiftFor(r.Texture.MipWidth(shown_.RightMip)))
             : nullptr);
}

void TCompareView::showTexts() {
    // Joined with one line per diff row, so a row's index is also its block number in both
    // editors; the marks below rely on that.
    LeftText->setPlainText(shown_.LeftLines.join(u'\n'));
    RightText->setPlainText(shown_.RightLines.join(u'\n'));
    // Changed rows on both sides, removed ones on the left and added ones on
    // the right, with a grey gap on the side that has no line.
    const QColor changed(255, 236, 179), removed(255, 210, 210), added(205, 240, 205), gap(228, 228, 228);
    QList<QTextEdit::ExtraSelection> left, right;
    const auto mark = [](QPlainTextEdit* View, int Row, const QColor& Colour,
                         QList<QTextEdit::ExtraSelection>& Into) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(View->document()->findBlockByNumber(Row));
        selection.format.setBackground(Colour);
        // The colour has to reach across the whole width, because a gap row has no text that could
        // carry it.
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        Into << selection;
    };
    const std::vector<TDiffRow>& rows = shown_.Diff.Rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        switch (rows[i].Change) {
        case TLineChange::Same:
            // continue, unlike the break of the other cases, also skips the push below, so
            // markedRows_ lists changed rows only.
            continue;
        case TLineChange::Changed:
            mark(LeftText, row, changed, left);
            mark(RightText, row, changed, right);
            break;
        case TLineChange::Removed:
            mark(LeftText, row, removed, left);
            mark(RightText, row, gap, right);
            break;
        case TLineChange::Added:
            mark(LeftText, row, gap, left);
            mark(RightText, row, added, right);
            break;
        }
        markedRows_.push_back(row);
    }
    // Replaces all earlier marks at once, so those of the previous comparison needn't be removed
    // first.
    LeftText->setExtraSelections(left);
    RightText->setExtraSelections(right);
    // The first change in sight.
    if (!markedRows_.empty()) {
        // Leaves three rows of context above: a first change in row 10 scrolls to 7, one in row 1
        // to 0. Only the left side is moved, as the linked scroll bars take the right along.
        const int first = std::max(0, markedRows_.front() - 3);
        LeftText->verticalScrollBar()->setValue(first);
    }
}

// Changing To makes it report a change of view, which would copy straight back to From; syncing_
// cuts that off. A fitted view is passed on as fitted and not as numbers, so each canvas fits its
// own size.
void TCompareView::copyView(TTextureCanvas* From, TTextureCanvas* To) {
    if (syncing_) return;
    syncing_ = true;
    if (From->Fitted()) To->Fit();
    else To->SetView(From->Zoom(), From->Origin());
    syncing_ = false;
}

QString TCompareView::SummaryText() const {
    return SummaryLabel->text();
}

QString TCompareView::DifferencesText() const {
    return DifferencesLabel->text();
}
