// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshPage.h"

#include <algorithm>

#include <QBrush>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ByteSize.h"
#include "MeshView.h"

namespace {

// The length is passed on, so a zero byte inside the text doesn't cut it short. Bytes that aren't
// valid UTF-8 come out as replacement characters.
QString FromUtf8(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Checkable decides which signal the constructor can use: toggled fires only for a checkable
// button, so the buttons made without it are connected through clicked.
QToolButton* MakeButton(QWidget* Parent, const QString& Name, const QString& Text, bool Checkable,
                        const QString& Tip) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setText(Text);
    b->setCheckable(Checkable);
    b->setToolTip(Tip);
    b->setAutoRaise(true);
    return b;
}

// Makes a flat list without expand arrows. Uniform row heights let the tree measure one row
// instead of each one, which holds only while the rows are equally tall. The last column takes the
// spare width unless the caller turns that off.
QTreeWidget* MakeList(QWidget* Parent, const QString& Name, const QStringList& Columns) {
    auto* list = new QTreeWidget(Parent);
    list->setObjectName(Name);
    list->setColumnCount(static_cast<int>(Columns.size()));
    list->setHeaderLabels(Columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(true);
    return list;
}

} // namespace

// Builds the button bar, the drawing (or a note in its place) above the tabbed lists, and the line
// of notes, then connects the signals last. The page starts without a mesh; SetMesh fills the
// lists and SetPictures follows with the textures.
TMeshPage::TMeshPage(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    ResetButton = MakeButton(this, QStringLiteral("meshResetButton"), QStringLiteral("Reset"), false,
                             QStringLiteral("Show the whole mesh again (drag: orbit, right or Shift-drag: pan, wheel: zoom)"));
    WireframeButton = MakeButton(this, QStringLiteral("meshWireframeButton"), QStringLiteral("Wireframe"), true,
                                 QStringLiteral("Draw the triangles' edges only"));
    TexturedButton = MakeButton(this, QStringLiteral("meshTexturedButton"), QStringLiteral("Textured"), true,
                                QStringLiteral("Draw the diffuse textures (off: the shapes' colours only)"));
    // Set before toggled is connected further down, so this call reaches no slot. The button's
    // first state therefore has to agree with what a new view draws.
    TexturedButton->setChecked(true);
    BackFacesButton = MakeButton(this, QStringLiteral("meshBackFacesButton"), QStringLiteral("Back faces"), true,
                                 QStringLiteral("Draw the back of every triangle (the game draws it only for two-sided shapes)"));
    ExportButton = MakeButton(this, QStringLiteral("meshExportButton"), QStringLiteral("Export mesh..."), false,
                              QStringLiteral("Write the mesh as glTF (.glb, .gltf) or OBJ"));
    for (QToolButton* b : {ResetButton, WireframeButton, TexturedButton, BackFacesButton}) bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(ExportButton);
    layout->addLayout(bar);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("meshSplitter"));
    split->setChildrenCollapsible(false);
    QString why;
    // Exactly one of View and NoDrawingLabel is made, and the other stays null. Later code tests
    // View before using it, and the lists work either way.
    if (MeshDrawingAvailable(&why)) {
        View = new TMeshView(split);
        View->setObjectName(QStringLiteral("meshView"));
        split->addWidget(View);
    } else {
        NoDrawingLabel = new QLabel(QStringLiteral("The mesh can't be drawn here: %1. Its shapes, textures "
                                                   "and blocks are listed below.")
                                        .arg(why),
                                    split);
        NoDrawingLabel->setObjectName(QStringLiteral("meshNoDrawing"));
        NoDrawingLabel->setAlignment(Qt::AlignCenter);
        NoDrawingLabel->setWordWrap(true);
        split->addWidget(NoDrawingLabel);
    }
    Panel = new QTabWidget(split);
    Panel->setObjectName(QStringLiteral("meshPanel"));
    Panel->setDocumentMode(true);
    ShapeList = MakeList(Panel, QStringLiteral("meshShapes"),
                         {QStringLiteral("Shape"), QStringLiteral("Kind"), QStringLiteral("Vertices"),
                          QStringLiteral("Triangles")});
    TextureList = MakeList(Panel, QStringLiteral("meshTextures"),
                           {QStringLiteral("Texture"), QStringLiteral("Slot"), QStringLiteral("Found in"),
                            QStringLiteral("Shapes")});
    BlockList = MakeList(Panel, QStringLiteral("meshBlocks"),
                         {QStringLiteral("#"), QStringLiteral("Type"), QStringLiteral("Name"),
                          QStringLiteral("Size")});
    // SetMesh retitles the textures tab by its index, 1, so the order of these tabs matters.
    Panel->addTab(ShapeList, QStringLiteral("Shapes"));
    Panel->addTab(TextureList, QStringLiteral("Textures"));
    Panel->addTab(BlockList, QStringLiteral("Blocks"));
    split->addWidget(Panel);
    // Index 0 is the drawing or its note, index 1 the lists. Both the stretch and the starting
    // sizes are 3 to 1, so a window 200 pixels taller gives roughly 150 to the drawing and 50 to
    // the lists.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({450, 150});
    // The counts stay beside the names.
    ShapeList->header()->setStretchLastSection(false);
    BlockList->header()->setStretchLastSection(false);
    layout->addWidget(split, 1);
    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("meshNote"));
    NoteLabel->setWordWrap(true);
    NoteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NoteLabel->setVisible(false);
    layout->addWidget(NoteLabel);

    // Without a drawing the view buttons have nothing to act on. Export stays out of this, as it
    // depends on the mesh alone.
    const bool drawing = View != nullptr;
    for (QToolButton* b : {ResetButton, WireframeButton, TexturedButton, BackFacesButton}) b->setEnabled(drawing);
    if (View) {
        connect(ResetButton, &QToolButton::clicked, View, &TMeshView::ResetCamera);
        connect(WireframeButton, &QToolButton::toggled, View, &TMeshView::SetWireframe);
        connect(TexturedButton, &QToolButton::toggled, View, &TMeshView::SetTextured);
        connect(BackFacesButton, &QToolButton::toggled, View, &TMeshView::SetBackFaces);
        // The page keeps no pixels, only the TDecoded rows, so it can't refill the view by itself
        // and passes the request to its owner.
        connect(View, &TMeshView::PicturesWanted, this, &TMeshPage::PicturesWanted);
    }
    connect(ExportButton, &QToolButton::clicked, this, &TMeshPage::ExportRequested);
    // itemChanged fires for a change of text, colour or font as well as for a tick, hence the
    // checks for filling_ and for column 0, where the check box is. The row number serves as the
    // shape's index in the mesh, so sorting or filtering this list would hide the wrong shape.
    connect(ShapeList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        if (filling_ || Column != 0 || !View) return;
        View->SetShapeVisible(ShapeList->indexOfTopLevelItem(Item), Item->checkState(0) == Qt::Checked);
    });
}

// Looked is tested first: an empty Where means "missing" only after a search was made. SetMesh
// uses the same test to mark and count the missing rows.
QString TMeshPage::WhereText(const TMeshTextureRow& Row) {
    if (!Row.Looked) return QStringLiteral("not looked for");
    return Row.Where.empty() ? QStringLiteral("missing") : FromUtf8(Row.Where);
}

void TMeshPage::Clear() {
    SetMesh(nullptr);
}

// Replaces the mesh, or empties the page when Mesh is null. It also drops the decoded rows and
// errors of the former mesh, so SetPictures has to come after it.
void TMeshPage::SetMesh(std::shared_ptr<const TPreparedMesh> Mesh) {
    mesh_ = std::move(Mesh);
    decoded_.clear();
    picturesShown_ = false;
    pictureErrors_.clear();
    // Held while the rows are rebuilt, so that a change made here isn't taken for the user's tick.
    // The view still has the former mesh until the end of this method.
    filling_ = true;
    ShapeList->clear();
    TextureList->clear();
    BlockList->clear();
    if (mesh_) {
        // One row for each shape, in the mesh's order, which the itemChanged handler relies on.
        for (const TMeshDrawShape& s : mesh_->Shapes) {
            auto* item = new QTreeWidgetItem({FromUtf8(s.Name), FromUtf8(s.Kind),
                                              QString::number(s.VertexCount), QString::number(s.TriangleCount)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            ShapeList->addTopLevelItem(item);
        }
        for (const TMeshTextureRow& t : mesh_->Textures) {
            auto* item = new QTreeWidgetItem(
                {FromUtf8(t.Path), FromUtf8(t.Slot), WhereText(t), FromUtf8(t.Shapes)});
            item->setToolTip(0, FromUtf8(t.GamePath));
            if (t.Looked && t.Where.empty()) {
                // As the game shows a texture it cannot find.
                item->setForeground(2, QBrush(QColor(0xb0, 0x20, 0xc0)));
                QFont bold = item->font(2);
                bold.setBold(true);
                item->setFont(2, bold);
            }
            TextureList->addTopLevelItem(item);
        }
        // Model is dereferenced without a check here and in showNotes, so a mesh that isn't null
        // must carry one.
        const NifModel& m = *mesh_->Model;
        for (std::size_t i = 0; i < m.blocks.size(); ++i) {
            const NifBlock& b = m.blocks[i];
            // The first column is the block's index, counted from 0. A size of 0 shows as a blank
            // cell.
            auto* item = new QTreeWidgetItem({QString::number(i), FromUtf8(b.type), FromUtf8(b.name),
                                              b.size ? FromUtf8(ByteSizeText(b.size)) : QString()});
            if (!b.read) item->setToolTip(1, QStringLiteral("Not drawn"));
            BlockList->addTopLevelItem(item);
        }
        std::size_t missing = 0;
        // Each test adds 0 or 1. With five textures, four of them looked for and two of those
        // without a source, the sum is 2 and the tab reads "Textures (2 missing)".
        for (const TMeshTextureRow& t : mesh_->Textures) missing += t.Looked && t.Where.empty();
        Panel->setTabText(1, missing ? QStringLiteral("Textures (%1 missing)").arg(missing)
                                     : QStringLiteral("Textures"));
    }
    filling_ = false;
    ExportButton->setEnabled(mesh_ != nullptr);
    if (View) View->SetMesh(mesh_);
    showNotes();
}

// Null means that no pictures are there. A set holding nothing but errors still counts as shown,
// and its errors go to the notes.
void TMeshPage::SetPictures(std::shared_ptr<const TMeshPictures> Pictures) {
    decoded_.clear();
    picturesShown_ = Pictures != nullptr;
    pictureErrors_.clear();
    if (Pictures) {
        for (const std::string& e : Pictures->Errors) pictureErrors_ << FromUtf8(e);
        for (const auto& [row, image] : Pictures->Pictures) {
            TDecoded d;
            d.Row = row;
            d.Width = image.width;
            d.Height = image.height;
            // An image with fewer than four pixel values leaves First at zeros, since copying
            // would read past its end.
            if (image.pixels.size() >= 4) std::copy_n(image.pixels.begin(), 4, d.First.begin());
            decoded_.push_back(d);
        }
    }
    // Moved only after the loops above have read it. The page keeps no reference, so the pixels
    // can be freed once the view lets go of them.
    if (View) View->SetPictures(std::move(Pictures));
    showNotes();
}

// Rebuilds the note from both sources each time, the reader's notes before the decoding errors, so
// either setter can call it in any state.
void TMeshPage::showNotes() {
    QStringList lines;
    if (mesh_)
        for (const std::string& n : mesh_->Model->notes) lines << FromUtf8(n);
    for (const QString& e : pictureErrors_) lines << QStringLiteral("Not decoded: ") + e;
    constexpr int kMaxLines = 8;
    // Eight lines show in full. With eleven, more is 3, counted before the cut: the first eight
    // stay and a ninth says "... and 3 more".
    if (lines.size() > kMaxLines) {
        const auto more = lines.size() - kMaxLines;
        lines = lines.mid(0, kMaxLines);
        lines << QStringLiteral("... and %1 more").arg(more);
    }
    NoteLabel->setText(lines.join(u'\n'));
    // Hidden when empty, so that the label takes no room in the layout.
    NoteLabel->setVisible(!lines.isEmpty());
}
