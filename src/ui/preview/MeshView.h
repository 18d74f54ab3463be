// SPDX-License-Identifier: GPL-3.0-or-later
// A NIF mesh drawn with OpenGL 3.3 (core profile): lit from the camera,
// textured with each shape's diffuse texture once it is decoded, blended
// or alpha-tested as the shape asks. Dragging orbits around the mesh's
// fitted bounds, a right or middle drag (or a drag with Shift) pans, the
// wheel zooms; the view can draw wireframe, untextured, and back faces.
#pragma once

#include <memory>
#include <vector>

#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QPoint>

#include "MeshPrepare.h"

// Where the camera stands: around Target at Distance, turned by Yaw about
// the up axis (Z) and raised by Pitch (radians).
struct TMeshCamera {
    float Target[3] = {0, 0, 0};
    float Distance = 1;
    float Yaw = 0, Pitch = 0;
    bool operator==(const TMeshCamera& O) const {
        return Target[0] == O.Target[0] && Target[1] == O.Target[1] && Target[2] == O.Target[2] &&
               Distance == O.Distance && Yaw == O.Yaw && Pitch == O.Pitch;
    }
};

// Whether an OpenGL 3.3 core context can be had here; why not in Why.
// Asked once, the answer kept.
bool MeshDrawingAvailable(QString* Why = nullptr);

class TMeshView : public QOpenGLWidget {
    Q_OBJECT
  public:
    explicit TMeshView(QWidget* Parent = nullptr);
    ~TMeshView() override;

    // The mesh to draw (null: nothing); the camera fits it.
    void SetMesh(std::shared_ptr<const TPreparedMesh> Mesh);
    // Its decoded textures, once they are. Their pixels are let go once the
    // context holds them; a new context asks for them again
    // (PicturesWanted).
    void SetPictures(std::shared_ptr<const TMeshPictures> Pictures);
    void SetShapeVisible(int Shape, bool Visible);

    // ---- The view ------------------------------------------------------------------
    void SetWireframe(bool On);
    void SetTextured(bool On);
    void SetBackFaces(bool On);
    bool Wireframe() const { return wireframe_; }
    bool Textured() const { return textured_; }
    bool BackFaces() const { return backFaces_; }

    TMeshCamera Camera() const { return camera_; }
    void SetCamera(const TMeshCamera& Camera);
    // The camera that shows the whole mesh from the front and a little above.
    TMeshCamera FittedCamera() const;
    void ResetCamera() { SetCamera(FittedCamera()); }
    // Projection × view for a picture of Width × Height.
    QMatrix4x4 ViewProjection(int Width, int Height) const;
    static constexpr float kFieldOfView = 40; // degrees, vertical
    // The colour behind the mesh (RGB, 0..1).
    static constexpr float kBackground[3] = {0.16f, 0.17f, 0.19f};

    // Whether the context could be made and the shaders built; why not.
    bool Ready() const { return ready_; }
    QString Failure() const { return failure_; }

  signals:
    void CameraChanged(const TMeshCamera& Camera);
    void PicturesWanted();

  protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int W, int H) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

  private:
    struct TGl;
    void upload();
    void uploadPictures();
    void release();
    float radius() const;

    std::unique_ptr<TGl> gl_;
    std::shared_ptr<const TPreparedMesh> mesh_;
    std::shared_ptr<const TMeshPictures> pictures_;
    bool meshUploaded_ = true, picturesUploaded_ = true;
    bool hadPictures_ = false; // given, uploaded and let go
    std::vector<bool> visible_;
    bool wireframe_ = false, textured_ = true, backFaces_ = false;
    TMeshCamera camera_;
    QPoint last_;
    bool ready_ = false;
    QString failure_;
    QMetaObject::Connection contextGone_;
};
