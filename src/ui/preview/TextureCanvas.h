// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of a texture or an image in the preview: fitted to the pane or
// at any zoom (the wheel zooms around the pointer, dragging pans), over a
// checkerboard where it is transparent. Sizes are in the texture's own
// pixels (its largest mip), so that a smaller mip shows at the same size.
#pragma once

#include <functional>

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QComboBox;
class QPainter;
class QHBoxLayout;
class QToolButton;
class TTextureTiles;

// The controls over a texture's picture: Fit, 1:1, the channels R, G, B and
// A (all on) and the mip box.
struct TTextureButtons {
    QToolButton* Fit = nullptr;
    QToolButton* ActualSize = nullptr;
    QToolButton* Channels[4] = {};
    QComboBox* Mip = nullptr;
};
// Their object names; in Channel, %1 stands for the channel's letter.
struct TTextureButtonNames {
    QString Fit, ActualSize, Channel, Mip;
};
// Makes the controls, children of Parent, and adds them to Bar; a channel
// turned on or off runs ChannelToggled (for as long as Context lives).
TTextureButtons AddTextureButtons(QHBoxLayout* Bar, QWidget* Parent,
                                  const TTextureButtonNames& Names, QObject* Context,
                                  std::function<void()> ChannelToggled);

class TTextureCanvas : public QWidget {
    Q_OBJECT
  public:
    explicit TTextureCanvas(QWidget* Parent = nullptr);

    // Shows Image as a picture of Size texture pixels; keeps the zoom and
    // place when the size is the one shown before (another mip, other
    // channels), else fits.
    void SetImage(const QImage& Image, const QSizeF& Size);
    void Clear();
    const QImage& Image() const { return image_; }

    void Fit();
    // One texture pixel to one screen pixel, centred.
    void ActualSize();
    bool Fitted() const { return fitted_; }
    // Screen pixels per texture pixel.
    double Zoom() const { return zoom_; }
    // Zooms by Factor keeping the texture point under At (widget
    // coordinates) where it is.
    void ZoomAround(double Factor, const QPointF& At);
    // Where the texture's top left corner is, in widget coordinates.
    QPointF Origin() const { return origin_; }
    // Takes another canvas's zoom and place (no ViewChanged).
    void SetView(double Zoom, const QPointF& Origin);
    // Tiles of a mip too large to decode whole, drawn over the picture
    // (spread over the same area) as they are made, while they are active
    // (null: none). Not owned.
    void SetTiles(TTextureTiles* Tiles) { tiles_ = Tiles; }

  signals:
    // The zoom or the place changed (by the user or a call; a fitted
    // picture's zoom as the canvas is resized).
    void ViewChanged();

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

  private:
    void fitNow();
    // Asks for the tiles in sight and draws those made.
    void paintTiles(QPainter& Painter);

    QImage image_;
    QSizeF size_;
    double zoom_ = 1;
    QPointF origin_;
    bool fitted_ = true;
    bool dragging_ = false;
    QPointF dragFrom_;
    TTextureTiles* tiles_ = nullptr;
};
