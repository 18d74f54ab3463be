// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewPane.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CoreText.h"
#include "MeshExport.h"
#include "MeshFiles.h"
#include "MeshPage.h"
#include "Platform.h"
#include "SoundPlayer.h"
#include "StringTableModel.h"
#include "TextureCanvas.h"
#include "TextureTiles.h"
#include "TextureViews.h"

namespace {

// The pages of the preview tab, in the stack's order.
enum TPage { kMessagePage, kTexturePage, kTextPage, kStringsPage, kSoundPage, kMeshPage };

// The length is passed along, so the text need not end in a null and an embedded null does not cut
// it short.
QString FromUtf8(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Failures in prepare become an ordinary result this way, so show needs no separate error path:
// the reason lands on the message page.
TPrepared MessageOnly(const QString& Message) {
    TPrepared prepared;
    prepared.Kind = TPreviewKind::Message;
    prepared.Message = Message;
    return prepared;
}

} // namespace

// Results of prepare come back through show. The order in the body matters: the pages come first,
// then the tiles, then ShowNothing, which touches the canvas, the player, the string model and the
// mesh page; the worker starts last, once there is something to show a result in.
TPreviewPane::TPreviewPane(QWidget* Parent)
    : QWidget(Parent),
      work_(&TPreviewPane::prepare, [this](TPrepared Prepared) { show(std::move(Prepared)); }) {
    setObjectName(QStringLiteral("previewPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("previewInfo"));
    InfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(InfoLabel);

    Tabs = new QTabWidget(this);
    Tabs->setDocumentMode(true);
    Pages = new QStackedWidget(Tabs);
    MessageLabel = new QLabel(Pages);
    MessageLabel->setObjectName(QStringLiteral("previewMessage"));
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setWordWrap(true);
    // The pages are added in the order of TPage, since setCurrentIndex is given those values: a
    // page inserted here needs its enumerator at the same place.
    Pages->addWidget(MessageLabel);
    Pages->addWidget(makeTexturePage());
    Pages->addWidget(makeTextPage());
    Pages->addWidget(makeStringsPage());
    Player = new TSoundPlayer(Pages);
    Pages->addWidget(Player);
    MeshPage = new TMeshPage(Pages);
    MeshPage->setObjectName(QStringLiteral("meshPage"));
    Pages->addWidget(MeshPage);
    connect(MeshPage, &TMeshPage::ExportRequested, this, &TPreviewPane::exportMesh);
    // show hands the decoded pictures to the mesh page and keeps no copy, so a request for them
    // means decoding them again from the mesh, which prepared_ still holds.
    connect(MeshPage, &TMeshPage::PicturesWanted, this, [this] {
        if (shown_ != TPreviewKind::Mesh || !prepared_.Mesh) return;
        TJob job;
        job.MeshTextures = prepared_.Mesh;
        work_.Post(std::move(job));
    });
    Tabs->addTab(Pages, QStringLiteral("Preview"));

    PropertiesView = new QTreeWidget(Tabs);
    PropertiesView->setObjectName(QStringLiteral("entryProperties"));
    PropertiesView->setColumnCount(2);
    PropertiesView->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    PropertiesView->setRootIsDecorated(false);
    PropertiesView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Tabs->addTab(PropertiesView, QStringLiteral("Properties"));
    layout->addWidget(Tabs, 1);

    // The callback uses Canvas, which makeTexturePage has set by now. The canvas gets a plain
    // pointer while the pane keeps ownership, hence the detaching in the destructor.
    tiles_ = std::make_unique<TTextureTiles>([this] { Canvas->update(); });
    Canvas->SetTiles(tiles_.get());
    ShowNothing();
    work_.Start();
}

// The canvas is a child widget and is destroyed only after the pane's members, so it must let go
// of the tiles before they are deleted. The worker is stopped here while the members that show
// uses still exist.
TPreviewPane::~TPreviewPane() {
    Canvas->SetTiles(nullptr);
    tiles_.reset();
    work_.Stop();
}

QWidget* TPreviewPane::makeTexturePage() {
    auto* page = new QWidget(Pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    const TTextureButtons buttons = AddTextureButtons(
        bar, page,
        {QStringLiteral("fitButton"), QStringLiteral("actualSizeButton"), QStringLiteral("channel%1Button"),
         QStringLiteral("mipBox")},
        this, [this] { showTexturePicture(); });
    FitButton = buttons.Fit;
    ActualSizeButton = buttons.ActualSize;
    std::copy(std::begin(buttons.Channels), std::end(buttons.Channels), std::begin(ChannelButtons));
    MipBox = buttons.Mip;
    ExposureLabel = new QLabel(QStringLiteral("Exposure"), page);
    ExposureSlider = new QSlider(Qt::Horizontal, page);
    ExposureSlider->setObjectName(QStringLiteral("exposureSlider"));
    ExposureSlider->setRange(-80, 80); // tenths of a stop
    ExposureSlider->setMaximumWidth(120);
    ExposureSlider->setToolTip(QStringLiteral("Exposure (stops)"));
    bar->addWidget(ExposureLabel);
    bar->addWidget(ExposureSlider);
    bar->addStretch(1);
    layout->addLayout(bar);
    Canvas = new TTextureCanvas(page);
    Canvas->setObjectName(QStringLiteral("textureCanvas"));
    layout->addWidget(Canvas, 1);
    NoteLabel = new QLabel(page);
    NoteLabel->setObjectName(QStringLiteral("textureNote"));
    NoteLabel->setWordWrap(true);
    layout->addWidget(NoteLabel);

    connect(FitButton, &QToolButton::clicked, Canvas, &TTextureCanvas::Fit);
    // 1:1 and any other zoom draw from the mip that zoom wants (followView).
    connect(ActualSizeButton, &QToolButton::clicked, Canvas, &TTextureCanvas::ActualSize);
    // Each change of the view may call for another mip or for tiles, so zooming and panning go
    // through the same choice as a redraw does.
    connect(Canvas, &TTextureCanvas::ViewChanged, this, &TPreviewPane::followView);
    connect(MipBox, &QComboBox::currentIndexChanged, this, &TPreviewPane::chooseMip);
    // Exposure is applied to pixels already decoded, so moving the slider redraws without reading
    // the entry again.
    connect(ExposureSlider, &QSlider::valueChanged, this, [this] { showTexturePicture(); });
    return page;
}

QWidget* TPreviewPane::makeTextPage() {
    auto* page = new QWidget(Pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    WrapBox = new QCheckBox(QStringLiteral("Wrap lines"), page);
    WrapBox->setObjectName(QStringLiteral("wrapBox"));
    layout->addWidget(WrapBox);
    TextView = new QPlainTextEdit(page);
    TextView->setObjectName(QStringLiteral("textView"));
    TextView->setReadOnly(true);
    TextView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tabs stay tabs, at every fourth column of the monospace font (scripts
    // and ini files are indented so), not at Qt's 80 pixels.
    TextView->setTabStopDistance(kTextTabColumns *
                                 QFontMetricsF(TextView->font()).horizontalAdvance(u' '));
    TextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(TextView, 1);
    // This acts on the text view at once. The hex view is kept unwrapped by show, which hides the
    // box for it but leaves its check mark as it was.
    connect(WrapBox, &QCheckBox::toggled, this, [this](bool Wrap) {
        TextView->setLineWrapMode(Wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    return page;
}

QWidget* TPreviewPane::makeStringsPage() {
    auto* page = new QWidget(Pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    StringFilter = new QLineEdit(page);
    StringFilter->setObjectName(QStringLiteral("stringFilter"));
    StringFilter->setPlaceholderText(QStringLiteral("Filter"));
    StringFilter->setClearButtonEnabled(true);
    layout->addWidget(StringFilter);
    StringModel = new TStringTableModel(page);
    StringView = new QTableView(page);
    StringView->setObjectName(QStringLiteral("stringView"));
    StringView->setModel(StringModel);
    StringView->verticalHeader()->hide();
    // Rows as tight as a list's, so that a screenful shows many strings.
    StringView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringView->verticalHeader()->setDefaultSectionSize(StringView->fontMetrics().height() + 6);
    StringView->horizontalHeader()->setStretchLastSection(true);
    StringView->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringView->setWordWrap(false);
    layout->addWidget(StringView, 1);
    connect(StringFilter, &QLineEdit::textChanged, StringModel, &TStringTableModel::SetFilterText);
    return page;
}

// ---- Requests --------------------------------------------------------------------------

void TPreviewPane::ShowEntry(const QString& Name, TPreviewReader Read, const TInfoLines& Properties,
                             TPreviewParts Parts, std::shared_ptr<TMeshFiles> MeshFiles) {
    // The properties, the name and the silence of the player take effect at once, while the page,
    // shown_ and prepared_ stay those of the previous entry until show receives the new result.
    PropertiesView->clear();
    for (const TInfoLine& line : Properties)
        PropertiesView->addTopLevelItem(new QTreeWidgetItem({FromUtf8(line.Name), FromUtf8(line.Value)}));
    shownName_ = Name;
    Player->Stop();
    tiles_->SetSource(nullptr);
    // The name stands in until the result arrives; show replaces it only if that result has an
    // Info text.
    InfoLabel->setText(PrintableName(Name));
    TJob job;
    job.Name = Name.toStdString();
    job.Read = std::move(Read);
    job.MeshFiles = std::move(MeshFiles);
    // Only a texture is read in parts.
    if (Parts && Name.endsWith(QStringLiteral(".dds"), Qt::CaseInsensitive))
        job.Parts = std::move(Parts);
    job.Width = Canvas->width();
    job.Height = Canvas->height();
    if (Pages->currentIndex() != kTexturePage) {
        // The canvas has no size of its own while hidden: the pane's.
        job.Width = std::max(Pages->width(), 64);
        // The width and the height have a floor of 64, so a pane not laid out yet still asks for a
        // usable size. A page area 500 high gives 440, one 100 high gives 64.
        job.Height = std::max(Pages->height() - 60, 64);
    }
    work_.Post(std::move(job));
}

void TPreviewPane::ShowNothing(const QString& Message) {
    // Work is dropped before the state is cleared, so that the result of an earlier selection does
    // not replace the empty page.
    work_.Drop();
    if (tiles_) tiles_->SetSource(nullptr);
    Player->Stop();
    // This releases the pane's hold on the entry's bytes, parts, pixels and mesh.
    prepared_ = {};
    // Without a message the kind is Nothing, which also turns followView, chooseMip and exportMesh
    // into no-ops.
    shown_ = Message.isEmpty() ? TPreviewKind::Nothing : TPreviewKind::Message;
    shownName_.clear();
    InfoLabel->clear();
    MessageLabel->setText(Message);
    Pages->setCurrentIndex(kMessagePage);
    PropertiesView->clear();
    Canvas->Clear();
    if (StringModel->Rows()) StringModel->SetRows(nullptr);
    MeshPage->Clear();
}

void TPreviewPane::Quiesce() {
    // The tile source holds the entry's parts or bytes too, so waiting for work_ alone would not
    // be enough.
    work_.Quiesce();
    tiles_->Quiesce();
}

// On the worker.
TPrepared TPreviewPane::prepare(TJob& Job, const std::function<bool()>& Current) {
    // The fields set in the job decide what is done, in this order: the textures of a mesh, a
    // texture in parts, then bytes, which are read first if the job brings none. The function is
    // static and works from the job alone, so it shares no pane state with the window's thread.
    TPrepared prepared;
    TPreviewBytes bytes = Job.Bytes;
    if (Job.MeshTextures) {
        return PrepareMeshTextures(Job.MeshTextures, Current);
    } else if (Job.Parts) {
        // An exception must not leave the worker: its text becomes the message shown.
        try {
            prepared = PrepareTextureParts(Job.Parts, Job.Mip, Job.Width, Job.Height);
        } catch (const std::exception& e) {
            prepared = MessageOnly(FromUtf8(e.what()));
        }
    } else if (!bytes) {
        // The reader can fail in two ways, by returning a reason or by throwing. Both end up in
        // error, and an empty error means success.
        auto read = std::make_shared<std::vector<std::uint8_t>>();
        std::string error;
        try {
            error = Job.Read(*read);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // After a failure bytes stays null, which skips the decoding below and keeps the message.
        if (!error.empty()) prepared = MessageOnly(FromUtf8(error));
        else bytes = std::move(read);
    }
    // Reading may have taken long, so the job is checked again before the costly decoding. If a
    // newer one has come, the result is returned empty.
    if (bytes && Current()) {
        try {
            // Bytes brought by the job belong to a texture already shown, so only another mip is
            // decoded. Bytes just read are a new entry, whose kind has yet to be found.
            prepared = Job.Bytes ? PrepareTextureMip(bytes, Job.Mip, Job.Width, Job.Height)
                                 : PreparePreview(Job.Name, bytes, Job.Mip, Job.Width, Job.Height, Job.MeshFiles);
        } catch (const std::exception& e) {
            prepared = MessageOnly(FromUtf8(e.what()));
        }
    }
    return prepared;
}

// ---- Showing -------------------------------------------------------------------------

void TPreviewPane::show(TPrepared Prepared) {
    // Mesh textures add to what is shown and must not overwrite prepared_, which holds the mesh
    // they belong to. Comparing the mesh pointers discards textures that arrive after another mesh
    // has taken its place.
    if (Prepared.Kind == TPreviewKind::MeshTextures) {
        // The textures of the mesh shown follow it.
        if (shown_ == TPreviewKind::Mesh && Prepared.Mesh == prepared_.Mesh) {
            // The pixels go to the drawing alone, which lets go of them once drawn.
            MeshPage->SetPictures(std::move(Prepared.MeshPictures));
        }
        emit Shown();
        return;
    }
    // This has to be worked out before prepared_ is overwritten below. The same parts or bytes
    // mean another mip of the same texture, so the mip list and the row chosen in it are kept;
    // otherwise the list is rebuilt and starts at auto.
    const bool sameTexture =
        Prepared.Kind == TPreviewKind::Texture && shown_ == TPreviewKind::Texture &&
        (Prepared.Parts ? Prepared.Parts == prepared_.Parts : Prepared.Bytes == prepared_.Bytes);
    prepared_ = std::move(Prepared);
    shown_ = prepared_.Kind;
    // A table shown before lets its rows go.
    if (shown_ != TPreviewKind::Strings && StringModel->Rows()) StringModel->SetRows(nullptr);
    if (!prepared_.Info.isEmpty()) InfoLabel->setText(prepared_.Info);
    switch (shown_) {
    case TPreviewKind::Nothing:
    case TPreviewKind::Message:
        // A result with nothing in it counts as a message too, so the kind Nothing is left to
        // ShowNothing.
        shown_ = TPreviewKind::Message;
        MessageLabel->setText(prepared_.Message);
        Pages->setCurrentIndex(kMessagePage);
        break;
    case TPreviewKind::Texture: {
        const DdsTexture& t = prepared_.Texture.Texture;
        if (!sameTexture) {
            // Clearing the list and adding its first row both change the current index. The flag
            // keeps chooseMip from posting a job for each of these changes.
            fillingMips_ = true;
            MipBox->clear();
            // Auto is row 0, so mip m sits at row m + 1; followView, showDrawnMip and chooseMip
            // rely on that offset.
            MipBox->addItem(QStringLiteral("Mip: auto"));
            for (std::uint32_t m = 0; m < t.mips; ++m)
                MipBox->addItem(QStringLiteral("Mip %1 (%2 × %3)").arg(m).arg(t.MipWidth(m)).arg(t.MipHeight(m)));
            fillingMips_ = false;
        }
        MipBox->setVisible(true);
        ExposureLabel->setVisible(prepared_.Texture.Hdr);
        ExposureSlider->setVisible(prepared_.Texture.Hdr);
        NoteLabel->setText(prepared_.Message);
        NoteLabel->setVisible(!prepared_.Message.isEmpty());
        Pages->setCurrentIndex(kTexturePage);
        // This also calls followView, so the mip just decoded shows at once and a better one for
        // the zoom may be asked for right after.
        showTexturePicture();
        break;
    }
    case TPreviewKind::Image:
        MipBox->setVisible(false);
        ExposureLabel->setVisible(false);
        ExposureSlider->setVisible(false);
        NoteLabel->setVisible(false);
        Pages->setCurrentIndex(kTexturePage);
        showTexturePicture();
        break;
    case TPreviewKind::Text:
    case TPreviewKind::Hex:
        WrapBox->setVisible(shown_ == TPreviewKind::Text);
        TextView->setLineWrapMode(shown_ == TPreviewKind::Text && WrapBox->isChecked()
                                      ? QPlainTextEdit::WidgetWidth
                                      : QPlainTextEdit::NoWrap);
        // A message that comes with a text is a note on it and goes on a line of its own below.
        TextView->setPlainText(prepared_.Message.isEmpty() ? prepared_.Text
                                                           : prepared_.Text + u'\n' + prepared_.Message);
        Pages->setCurrentIndex(kTextPage);
        break;
    case TPreviewKind::Strings:
        // The rows were made on the worker: the model takes them whole.
        StringModel->SetRows(prepared_.Strings);
        StringView->resizeColumnToContents(0);
        Pages->setCurrentIndex(kStringsPage);
        break;
    case TPreviewKind::Sound:
        Player->SetSound(prepared_.Sound, prepared_.Message);
        Pages->setCurrentIndex(kSoundPage);
        break;
    case TPreviewKind::Mesh: {
        MeshPage->SetMesh(prepared_.Mesh);
        Pages->setCurrentIndex(kMeshPage);
        // The mesh is on screen before its textures are decoded. If none of them was found, there
        // is nothing to decode and no second job.
        const bool found = std::any_of(prepared_.Mesh->Textures.begin(), prepared_.Mesh->Textures.end(),
                                       [](const TMeshTextureRow& t) { return !t.Where.empty(); });
        if (found) {
            TJob job;
            job.MeshTextures = prepared_.Mesh;
            work_.Post(std::move(job));
        }
        break;
    }
    // Such results have returned at the top.
    case TPreviewKind::MeshTextures:
        break;
    }
    emit Shown();
}

TChannelChoice TPreviewPane::channels() const {
    TChannelChoice channels;
    channels.R = ChannelButtons[0]->isChecked();
    channels.G = ChannelButtons[1]->isChecked();
    channels.B = ChannelButtons[2]->isChecked();
    channels.A = ChannelButtons[3]->isChecked();
    // The slider counts in tenths, so -25 gives -2.5 stops and its ends are -8 and 8.
    channels.Exposure = ExposureSlider->value() / 10.0;
    return channels;
}

// Rebuilds the picture from pixels already decoded, so channels and exposure change without the
// worker. The size given to the canvas is that of mip 0 whichever mip the pixels come from, so a
// sharper mip arriving later does not change the picture's size.
void TPreviewPane::showTexturePicture() {
    const TChannelChoice channels = this->channels();
    if (shown_ == TPreviewKind::Texture) {
        const TPreparedTexture& t = prepared_.Texture;
        // Sizes in the largest mip's pixels; a cube map's cross is 4 × 3 faces.
        QSizeF size(t.Texture.width, t.Texture.height);
        // Faces of 512 × 512 make a cross of 2048 × 1536.
        if (t.Texture.cubeMap()) size = QSizeF(size.width() * 4, size.height() * 3);
        Canvas->SetImage(TexturePicture(t.Pixels, t.Signed, t.Hdr, channels), size);
        followView();
    } else if (shown_ == TPreviewKind::Image) {
        // Tiles left from a texture would otherwise be drawn over the image.
        tiles_->SetSource(nullptr);
        DecodedImage pixels;
        const QImage& picture = prepared_.Picture;
        pixels.width = static_cast<std::uint32_t>(picture.width());
        pixels.height = static_cast<std::uint32_t>(picture.height());
        pixels.pixels.resize(pixels.RowBytes() * pixels.height);
        // Rows are copied one at a time because a QImage may pad its scan lines. Each scan line
        // must hold at least RowBytes bytes.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(pixels.pixels.data() + pixels.RowBytes() * static_cast<std::size_t>(y),
                        picture.constScanLine(y), pixels.RowBytes());
        Canvas->SetImage(TexturePicture(pixels, false, false, channels), QSizeF(picture.size()));
    }
}

void TPreviewPane::followView() {
    // While the mip list is being filled its current row does not yet mean a choice.
    if (shown_ != TPreviewKind::Texture || fillingMips_) return;
    const TPreparedTexture& t = prepared_.Texture;
    const DdsTexture& texture = t.Texture;
    // With no mips, the mips - 1 below would wrap round to a huge index.
    if (texture.mips == 0) return;
    // The smallest mip at least as large as the picture on screen, or the
    // one chosen, unless that one is too large to decode whole and larger
    // than the screen wants (its tiles in sight would be too many).
    const std::uint32_t wanted = MipForZoom(texture, Canvas->Zoom());
    std::uint32_t drawn = wanted;
    if (const int choice = MipBox->currentIndex(); choice > 0) {
        // Row 3 means mip 2, held to the last mip the texture has.
        const std::uint32_t chosen = std::min<std::uint32_t>(static_cast<std::uint32_t>(choice - 1), texture.mips - 1);
        // A higher mip number is a smaller picture. If mip 0 is chosen but too large to decode
        // whole, and the zoom wants mip 2, then mip 2 is drawn; once zoomed in so far that mip 0
        // is wanted, mip 0 is drawn in tiles.
        drawn = MipFitsWhole(texture, chosen) || chosen >= wanted ? chosen : wanted;
    }
    const bool readable = prepared_.Parts || prepared_.Bytes;
    if (!readable || texture.cubeMap() || MipFitsWhole(texture, drawn)) {
        // Decoded whole (a cube map's cross never in tiles): as large a mip
        // as the pane keeps.
        tiles_->SetSource(nullptr);
        drawn = ChooseMip(texture, drawn, 1, 1);
        // Nothing is posted while a job is pending, or each step of the wheel would supersede the
        // decoding under way. When that job's result is shown, followView runs again and asks for
        // whatever the zoom wants by then. It settles once the decoded mip equals the one to draw.
        if (readable && drawn != t.Mip && !work_.Pending()) {
            TJob job;
            job.Bytes = prepared_.Bytes;
            job.Parts = prepared_.Parts;
            job.Mip = drawn;
            job.Width = Canvas->width();
            job.Height = Canvas->height();
            work_.Post(std::move(job));
        }
    } else {
        // Its tiles in sight, over the mip decoded whole.
        const TChannelChoice channels = this->channels();
        const TTileSource* now = tiles_->Source();
        // The source is replaced only if something that alters the tiles' pixels has changed, so
        // panning keeps it. Exposure counts for HDR textures alone, as the slider is hidden for
        // others.
        if (!now || now->Mip != drawn || now->Parts != prepared_.Parts ||
            (!prepared_.Parts && now->Bytes != prepared_.Bytes) || now->Channels.R != channels.R ||
            now->Channels.G != channels.G || now->Channels.B != channels.B || now->Channels.A != channels.A ||
            (t.Hdr && now->Channels.Exposure != channels.Exposure)) {
            auto source = std::make_shared<TTileSource>();
            source->Texture = texture;
            source->Parts = prepared_.Parts;
            // Parts win over bytes, just as in the comparison above; a source set otherwise would
            // look changed on each call.
            source->Bytes = prepared_.Parts ? nullptr : prepared_.Bytes;
            source->Mip = drawn;
            source->Reconstruct = t.Reconstructed;
            source->Signed = t.Signed;
            source->Hdr = t.Hdr;
            source->Channels = channels;
            tiles_->SetSource(std::move(source));
            Canvas->update();
        }
    }
    showDrawnMip();
}

std::uint32_t TPreviewPane::DrawnMip() const {
    if (tiles_->Active()) return tiles_->Source()->Mip;
    return prepared_.Texture.Mip;
}

void TPreviewPane::showDrawnMip() {
    const DdsTexture& t = prepared_.Texture.Texture;
    // A texture of 13 mips needs 14 rows. Any other count means the list was not filled for this
    // texture, and its rows are left alone.
    if (MipBox->count() != static_cast<int>(t.mips) + 1) return;
    const std::uint32_t drawn = DrawnMip();
    const int choice = MipBox->currentIndex();
    const auto name = [&](std::uint32_t m) {
        return QStringLiteral("Mip %1 (%2 × %3)").arg(m).arg(t.MipWidth(m)).arg(t.MipHeight(m));
    };
    // The row chosen says which mip shows: the one the zoom wants, or the
    // one chosen, or what shows in its place.
    const bool blocker = MipBox->blockSignals(true);
    MipBox->setItemText(0, choice == 0 ? QStringLiteral("Auto: mip %1 (%2 × %3)").arg(drawn).arg(t.MipWidth(drawn)).arg(t.MipHeight(drawn))
                                       : QStringLiteral("Mip: auto"));
    for (std::uint32_t m = 0; m < t.mips; ++m) {
        const int row = static_cast<int>(m) + 1;
        // With mip 0 chosen and mip 2 drawn, row 1 gets the suffix "shows mip 2 at this zoom"; the
        // other rows keep their plain names.
        MipBox->setItemText(row, row == choice && m != drawn
                                     ? name(m) + QStringLiteral(": shows mip %1 at this zoom").arg(drawn)
                                     : name(m));
    }
    // The earlier state is put back rather than false, in case the signals were already blocked.
    MipBox->blockSignals(blocker);
    MipBox->setToolTip(QStringLiteral("Showing mip %1").arg(drawn));
}

void TPreviewPane::chooseMip(int Index) {
    if (fillingMips_ || shown_ != TPreviewKind::Texture || (!prepared_.Bytes && !prepared_.Parts))
        return;
    TJob job;
    job.Bytes = prepared_.Bytes;
    job.Parts = prepared_.Parts;
    // Row 0 leaves Mip unset, and row 3 asks for mip 2. Once the result is shown, followView
    // applies its own rule again, so what is drawn may still differ from the row chosen.
    if (Index > 0) job.Mip = static_cast<std::uint32_t>(Index - 1);
    job.Width = Canvas->width();
    job.Height = Canvas->height();
    work_.Post(std::move(job));
}

void TPreviewPane::exportMesh() {
    if (!platform_ || shown_ != TPreviewKind::Mesh || !prepared_.Mesh) return;
    // This copy keeps the mesh alive if another preview replaces prepared_ while a dialog is open.
    const std::shared_ptr<const TPreparedMesh> mesh = prepared_.Mesh;
    // Backslashes are turned round because QFileInfo does not split at them on every platform.
    // Only the last suffix goes: "meshes\sword.v2.nif" suggests "sword.v2.glb".
    QString name = QFileInfo(QString(shownName_).replace(u'\\', u'/')).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("mesh");
    const std::optional<QString> path = platform_->SaveFileDialog(this, name + QStringLiteral(".glb"));
    // No path, or an empty one, ends the export without a message.
    if (!path || path->isEmpty()) return;
    MeshExportFormat format;
    if (!MeshExportFormatFor(path->toStdString(), format)) {
        platform_->ShowMessage({QStringLiteral("A mesh is exported as glTF or OBJ: choose a name ending in .glb, "
                                               ".gltf or .obj."),
                                TMessageIcon::Warning, {}});
        return;
    }
    if (QFileInfo::exists(*path) &&
        !platform_->AskYesNo({QStringLiteral("%1 already exists. Replace it?").arg(*path), TMessageIcon::Warning, {}}))
        return;
    NifFileLookup textures;
    // The lookup holds its own reference to the files. It succeeds only if the texture is found
    // and Read returns an empty error; for a mesh without files it stays empty.
    if (mesh->Files)
        textures = [files = mesh->Files](std::string_view Path, std::vector<std::uint8_t>& Bytes) {
            const TMeshFiles::TFound found = files->FindTexture(Path);
            return !found.Where.empty() && files->Read(found.GamePath, Bytes, std::uint64_t{512} << 20).empty();
        };
    // An error ends the export, while notes come with a file that was written. An export with
    // neither says nothing.
    std::vector<std::string> notes;
    const std::string error = ExportMesh(*mesh->Model, path->toStdString(), format, textures, &notes);
    if (!error.empty()) {
        platform_->ShowMessage({QStringLiteral("The mesh could not be exported: ") + FromUtf8(error),
                                TMessageIcon::Error, {}});
        return;
    }
    if (!notes.empty()) {
        QStringList lines;
        for (const std::string& n : notes) lines << FromUtf8(n);
        platform_->ShowMessage({QStringLiteral("The mesh was exported to %1, without some of what it names.").arg(*path),
                                TMessageIcon::Information, lines.join(u'\n')});
    }
}

QString TPreviewPane::InfoText() const {
    return InfoLabel->text();
}

QString TPreviewPane::MessageText() const {
    // ShowNothing sets the label but leaves prepared_ empty, so a plain message is read from the
    // label. For other kinds this is the note that came with the preview.
    return shown_ == TPreviewKind::Message ? MessageLabel->text() : prepared_.Message;
}

QString TPreviewPane::PreviewText() const {
    // The view keeps its last text when another kind of preview is shown, so this is current only
    // while Kind is Text or Hex.
    return TextView->toPlainText();
}
