// SPDX-License-Identifier: GPL-3.0-or-later
// Two versions of one file side by side: the left one (the version that
// wins) against a chosen other. Textures and images show as two pictures
// that share their zoom, place, mip and channels, with a "Difference"
// toggle that shows |left − right| per channel, amplified, in place of the
// right one, and the differences of format, size and mips listed; texts
// and string tables as a line diff with the changed lines marked; anything
// meshes as two drawings that share one camera, with the shapes' counts
// and the header's differences listed; anything else as where the bytes
// first differ. A worker thread reads and prepares
// the versions; a newer request supersedes an older one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "LatestWork.h"
#include "PreviewPane.h"
#include "PreviewPrepare.h"
#include "VersionDiff.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class TMeshFiles;
class TMeshView;
class TTextureCanvas;
class TTextureTiles;
struct TTileSource;

enum class TCompareKind { Nothing, Message, Picture, Text, Binary, Mesh };

// What the worker made of the two versions.
struct TCompared {
    TCompareKind Kind = TCompareKind::Nothing;
    QString Message;   // for Message: why nothing can be compared
    QString Summary;   // the line below: what differs
    bool Identical = false; // the bytes are the same
    QStringList Differences; // textures: format, size and mips that differ
    TPreviewBytes LeftBytes, RightBytes;
    // Pictures: each side as the preview prepares it (a texture's mip or an
    // image).
    TPrepared Left, Right;
    // Textures: the mips compared, the left's the one named in the mip
    // list. A mip too large to hold whole is compared a band of rows at a
    // time, and drawn in tiles over the smaller mip Left or Right holds.
    std::uint32_t LeftMip = 0, RightMip = 0;
    QString PixelSummary;    // how many pixels differ, by how much
    QString DifferenceError; // why no difference can be made, or ""
    // Texts: the rows side by side.
    QStringList LeftLines, RightLines;
    TLineDiff Diff;
    // Binary: the rows around the first difference.
    QString LeftHex, RightHex;
    // Meshes: each side prepared and its textures decoded.
    std::shared_ptr<const TPreparedMesh> LeftMesh, RightMesh;
    std::shared_ptr<const TMeshPictures> LeftPictures, RightPictures;
};

// Compares the two versions of the file Name (its path tells the kind);
// textures at the left's mip Mip (none: the one that fits a pane of
// Width × Height) and the right's mip of the same size; meshes with their
// textures found through MeshFiles (none: not looked for).
TCompared CompareVersions(const std::string& Name, const TPreviewBytes& Left,
                          const TPreviewBytes& Right, std::optional<std::uint32_t> Mip,
                          int Width, int Height, const std::shared_ptr<TMeshFiles>& MeshFiles = nullptr);

class TCompareView : public QDialog {
    Q_OBJECT
  public:
    explicit TCompareView(QWidget* Parent = nullptr);
    ~TCompareView() override;

    // Compares the versions of Name, named by Versions (the left one first)
    // and read by Read(index) on the worker, the left one against Other.
    void SetVersions(const QString& Name, const QStringList& Versions,
                     std::function<TPreviewReader(int Version)> Read, int Other);
    // Where a mesh's textures are found (set before SetVersions).
    void SetMeshFiles(std::shared_ptr<TMeshFiles> Files) { meshFiles_ = std::move(Files); }
    // Drops what shows and the work under way (the versions' source goes).
    void Clear();
    // Waits until the worker reads nothing.
    void Quiesce();

    // What shows now, for the tests.
    TCompareKind Kind() const { return shown_.Kind; }
    bool Pending() const { return work_.Pending(); }
    const TCompared& Shown() const { return shown_; }
    QString SummaryText() const;
    QString DifferencesText() const;
    // The text rows marked as changed, removed or added, by row number.
    std::vector<int> MarkedRows() const { return markedRows_; }
    int OtherVersion() const;
    // The tiles each canvas draws of a mip not held whole (the right one's
    // of the difference when it shows).
    TTextureTiles& LeftTiles() { return *leftTiles_; }
    TTextureTiles& RightTiles() { return *rightTiles_; }

    // ---- Controls ------------------------------------------------------------------
    QComboBox* OtherBox = nullptr;
    QLabel* LeftTitle = nullptr;
    QLabel* RightTitle = nullptr;
    QLabel* LeftInfo = nullptr;
    QLabel* RightInfo = nullptr;
    QStackedWidget* Pages = nullptr;
    QLabel* MessageLabel = nullptr;
    QWidget* PictureBar = nullptr;
    QToolButton* FitButton = nullptr;
    QToolButton* ActualSizeButton = nullptr;
    QToolButton* ChannelButtons[4] = {};
    QComboBox* MipBox = nullptr;
    QCheckBox* DifferenceBox = nullptr;
    QComboBox* AmplifyBox = nullptr;
    TTextureCanvas* LeftCanvas = nullptr;
    TTextureCanvas* RightCanvas = nullptr;
    QPlainTextEdit* LeftText = nullptr;
    QPlainTextEdit* RightText = nullptr;
    QPlainTextEdit* LeftHex = nullptr;
    QPlainTextEdit* RightHex = nullptr;
    // Meshes: the two drawings (null where no OpenGL context can be had,
    // a note in their place) and their shapes side by side.
    TMeshView* LeftMeshView = nullptr;
    TMeshView* RightMeshView = nullptr;
    QLabel* MeshNoDrawingLabel = nullptr;
    QTreeWidget* MeshShapes = nullptr; // shape, left's vertices / triangles, right's
    QLabel* SummaryLabel = nullptr;
    QLabel* DifferencesLabel = nullptr;

  signals:
    // A comparison was shown (or a message in its place).
    void ComparisonShown();

  private:
    struct TJob {
        std::string Name;
        TPreviewReader ReadLeft, ReadRight; // or the bytes read before:
        TPreviewBytes LeftBytes, RightBytes;
        std::optional<std::uint32_t> Mip;
        int Width = 0, Height = 0;
        std::shared_ptr<TMeshFiles> MeshFiles;
    };
    static TCompared compare(TJob& Job, const std::function<bool()>& Current);
    void showCompared(TCompared Compared);
    void request(bool KeepBytes, std::optional<std::uint32_t> Mip);
    void showPictures();
    void showTexts();
    void chooseOther(int Index);
    void chooseMip(int Index);
    void copyView(TTextureCanvas* From, TTextureCanvas* To);
    // The tiles of the mips the zoom wants that are not held whole, and of
    // the difference of mips compared in bands.
    void updateTiles();
    bool differenceInTiles() const;
    QWidget* makePicturePage();
    QWidget* makeMeshPage();
    void showMeshes();
    QWidget* makeTextPage(QPlainTextEdit*& Left, QPlainTextEdit*& Right, const QString& Name);

    TLatestWork<TJob, TCompared> work_;
    std::unique_ptr<TTextureTiles> leftTiles_, rightTiles_;

    // The window's side.
    QString name_;
    QStringList versions_;
    std::function<TPreviewReader(int)> read_;
    std::shared_ptr<TMeshFiles> meshFiles_;
    TCompared shown_;
    std::vector<int> markedRows_;
    bool filling_ = false;
    bool syncing_ = false;
};
