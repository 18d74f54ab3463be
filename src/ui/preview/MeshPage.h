// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's page for a NIF mesh: the drawn mesh (or, where no OpenGL
// context can be had, a plain note saying so) with its view buttons, and
// beside it the shapes (each can be hidden), the textures the mesh names
// with where the game finds them (or "missing"), and the blocks of the
// file with what the reader noted.
#pragma once

#include <functional>
#include <array>
#include <memory>
#include <vector>

#include <QWidget>

#include "MeshPrepare.h"

class QLabel;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TMeshView;

class TMeshPage : public QWidget {
    Q_OBJECT
  public:
    explicit TMeshPage(QWidget* Parent = nullptr);

    void SetMesh(std::shared_ptr<const TPreparedMesh> Mesh);
    void SetPictures(std::shared_ptr<const TMeshPictures> Pictures);
    void Clear();
    const std::shared_ptr<const TPreparedMesh>& Mesh() const { return mesh_; }
    // The textures decoded: their rows, sizes and first pixels (the pixels
    // themselves go to the drawing, which lets go of them once drawn).
    struct TDecoded {
        int Row = -1;
        std::uint32_t Width = 0, Height = 0;
        std::array<std::uint8_t, 4> First{};
    };
    const std::vector<TDecoded>& Decoded() const { return decoded_; }
    bool PicturesShown() const { return picturesShown_; }

    // The texture rows' "found in" column: the source, or "missing".
    static QString WhereText(const TMeshTextureRow& Row);

    // ---- Controls ------------------------------------------------------------------
    TMeshView* View = nullptr;   // null where no OpenGL context can be had
    QLabel* NoDrawingLabel = nullptr;
    QToolButton* ResetButton = nullptr;
    QToolButton* WireframeButton = nullptr;
    QToolButton* TexturedButton = nullptr;
    QToolButton* BackFacesButton = nullptr;
    QToolButton* ExportButton = nullptr;
    QTabWidget* Panel = nullptr;
    QTreeWidget* ShapeList = nullptr;   // name, kind, vertices, triangles; checked: shown
    QTreeWidget* TextureList = nullptr; // path, slot, found in, shapes
    QTreeWidget* BlockList = nullptr;   // index, type, name, size
    QLabel* NoteLabel = nullptr;        // what the reader noted, textures not decoded

  signals:
    void ExportRequested();
    // The drawing lost its textures with its context.
    void PicturesWanted();

  private:
    void showNotes();
    std::shared_ptr<const TPreparedMesh> mesh_;
    std::vector<TDecoded> decoded_;
    bool picturesShown_ = false;
    QStringList pictureErrors_;
    bool filling_ = false;
};
