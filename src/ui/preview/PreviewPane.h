// SPDX-License-Identifier: GPL-3.0-or-later
// The preview pane beside a window's list: what the selected file holds
// (a texture, an image, a mesh, a text, a string table, a sound, or its
// first bytes in hex) on one tab, its properties on the other. A worker thread reads
// and decodes the entry; a newer selection supersedes an older one, whose
// result is dropped, and the window never waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "ArchiveInfo.h"
#include "LatestWork.h"
#include "PreviewPrepare.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class TMeshFiles;
class TMeshPage;
class TPlatform;
class TSoundPlayer;
class TStringTableModel;
class TTextureCanvas;
class TTextureTiles;
struct TTileSource;

// The columns between the text view's tab stops.
constexpr int kTextTabColumns = 4;

// Reads an entry's bytes on the worker thread: "" or why it could not.
using TPreviewReader = std::function<std::string(std::vector<std::uint8_t>& Bytes)>;

class TPreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit TPreviewPane(QWidget* Parent = nullptr);
    ~TPreviewPane() override;

    // Previews the entry Name (its path), read by Read on the worker;
    // Properties show on their tab at once. A texture that can be read in
    // Parts is: only the mip shown is read.
    // A mesh's textures are found through MeshFiles (none: not looked for);
    // the mesh shows first, its textures once decoded.
    void ShowEntry(const QString& Name, TPreviewReader Read, const TInfoLines& Properties,
                   TPreviewParts Parts = nullptr, std::shared_ptr<TMeshFiles> MeshFiles = nullptr);
    // Where "Export mesh..." asks for a file name and tells what happened.
    void SetPlatform(TPlatform* Platform) { platform_ = Platform; }
    // Shows nothing (no file, or several, selected), or a plain message.
    void ShowNothing(const QString& Message = {});
    // Drops the work under way and waits until the workers no longer read
    // an entry: before the entries' archive goes.
    void Quiesce();

    // What shows now, for the tests and the window.
    TPreviewKind Kind() const { return shown_; }
    bool Pending() const { return work_.Pending(); }
    QString InfoText() const;
    QString MessageText() const;
    QString PreviewText() const; // the text or the hex view
    QString ShownName() const { return shownName_; }
    // The tiles of a mip too large to decode whole, when the zoom wants it.
    TTextureTiles& Tiles() { return *tiles_; }
    // The mip a texture is drawn from: the one decoded whole, or the one
    // whose tiles are drawn over it.
    std::uint32_t DrawnMip() const;

    // ---- Controls ----------------------------------------------------------------
    QLabel* InfoLabel = nullptr;
    QTabWidget* Tabs = nullptr;
    QStackedWidget* Pages = nullptr;
    QLabel* MessageLabel = nullptr;
    // Textures and images.
    TTextureCanvas* Canvas = nullptr;
    QToolButton* FitButton = nullptr;
    QToolButton* ActualSizeButton = nullptr;
    QToolButton* ChannelButtons[4] = {};
    QComboBox* MipBox = nullptr;
    QSlider* ExposureSlider = nullptr;
    QLabel* ExposureLabel = nullptr;
    QLabel* NoteLabel = nullptr;
    // Texts and the hex view.
    QPlainTextEdit* TextView = nullptr;
    QCheckBox* WrapBox = nullptr;
    // String tables.
    QLineEdit* StringFilter = nullptr;
    QTableView* StringView = nullptr;
    // Over the rows the worker made, and filtered by StringFilter.
    TStringTableModel* StringModel = nullptr;
    // Sounds.
    TSoundPlayer* Player = nullptr;
    // Meshes.
    TMeshPage* MeshPage = nullptr;
    // Properties.
    QTreeWidget* PropertiesView = nullptr;

  signals:
    // A preview was shown (or a message in its place).
    void Shown();

  private:
    struct TJob {
        std::string Name;
        TPreviewReader Read;   // a new entry, or
        TPreviewBytes Bytes;   // another mip of the texture shown
        TPreviewParts Parts;   // a texture read in parts (a new one, or another mip)
        std::optional<std::uint32_t> Mip;
        int Width = 0, Height = 0;
        std::shared_ptr<TMeshFiles> MeshFiles;
        std::shared_ptr<const TPreparedMesh> MeshTextures; // the textures of a mesh shown
    };
    static TPrepared prepare(TJob& Job, const std::function<bool()>& Current);
    void show(TPrepared Prepared);
    void showTexturePicture();
    TChannelChoice channels() const;
    // Draws the texture from the mip its zoom wants (or the one chosen):
    // decoded whole when the pane keeps it so, else in tiles.
    void followView();
    // The mip list names the mip drawn.
    void showDrawnMip();
    void chooseMip(int Index);
    QWidget* makeTexturePage();
    QWidget* makeTextPage();
    QWidget* makeStringsPage();
    void exportMesh();

    TLatestWork<TJob, TPrepared> work_;
    std::unique_ptr<TTextureTiles> tiles_;

    // The window's side.
    TPlatform* platform_ = nullptr;
    TPreviewKind shown_ = TPreviewKind::Nothing;
    QString shownName_;
    TPrepared prepared_;
    bool fillingMips_ = false;
};
