// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextureCanvas.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include "TextureTiles.h"

namespace {

// Draws a picture in a widget through one mapping: texture point p lands at origin_ + p * zoom_ in
// widget coordinates. Fitting, zooming, dragging and SetView() change that pair and fitted_, then
// ask for a repaint; paintEvent() works from them and lays down the background, the checkerboard,
// the image and last the tiles. While fitted_ holds, a resize or a new image works the pair out
// again; a zoom or a drag by the user ends that. The row of buttons built at the end knows nothing
// of the canvas: its caller ties them together.
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;
constexpr int kCheckerSide = 8;

QPixmap Checkerboard() {
    QPixmap tile(2 * kCheckerSide, 2 * kCheckerSide);
    QPainter painter(&tile);
    painter.fillRect(tile.rect(), QColor(204, 204, 204));
    painter.fillRect(0, 0, kCheckerSide, kCheckerSide, QColor(255, 255, 255));
    painter.fillRect(kCheckerSide, kCheckerSide, kCheckerSide, kCheckerSide, QColor(255, 255, 255));
    return tile;
}

} // namespace

TTextureCanvas::TTextureCanvas(QWidget* Parent) : QWidget(Parent) {
    setMinimumSize(64, 64);
    setMouseTracking(false);
    // Qt then erases nothing before a paint, so paintEvent() has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTextureCanvas::SetImage(const QImage& Image, const QSizeF& Size) {
    // After Clear() the image is null, so the next one counts as a new size and is fitted.
    const bool sameSize = !image_.isNull() && Size == size_;
    image_ = Image;
    size_ = Size;
    if (!sameSize || fitted_) fitNow();
    update();
}

void TTextureCanvas::Clear() {
    image_ = QImage();
    size_ = {};
    fitted_ = true;
    update();
}

void TTextureCanvas::fitNow() {
    fitted_ = true;
    if (size_.isEmpty()) return;
    // Never enlarged past 1:1 when fitting.
    zoom_ = std::min({1.0, width() / size_.width(), height() / size_.height()});
    // A 1600 × 800 texture in an 800 × 600 widget gets zoom min(1, 0.5, 0.75) = 0.5 and origin (0,
    // 100).
    origin_ = QPointF((width() - size_.width() * zoom_) / 2, (height() - size_.height() * zoom_) / 2);
}

void TTextureCanvas::Fit() {
    fitNow();
    update();
    emit ViewChanged();
}

void TTextureCanvas::ActualSize() {
    fitted_ = false;
    zoom_ = 1;
    // On whole pixels, so that each texel covers one screen pixel.
    origin_ = QPointF(std::round((width() - size_.width()) / 2), std::round((height() - size_.height()) / 2));
    update();
    emit ViewChanged();
}

// Emits nothing, so that two canvases passing their views to each other do not go round for ever.
void TTextureCanvas::SetView(double Zoom, const QPointF& Origin) {
    zoom_ = std::clamp(Zoom, kMinZoom, kMaxZoom);
    origin_ = Origin;
    fitted_ = false;
    update();
}

void TTextureCanvas::ZoomAround(double Factor, const QPointF& At) {
    if (size_.isEmpty()) return;
    const double zoom = std::clamp(zoom_ * Factor, kMinZoom, kMaxZoom);
    // The texture point under At is (At - origin_) / zoom_, and it must land on At again. With At
    // 100, origin 20 and zoom 1 going to 2, the origin becomes 100 - 80 * 2 = -60, and point 80 is
    // still at -60 + 160 = 100. The ratio uses the clamped zoom, so at a limit the picture stays
    // put; zoom_ must change after this line.
    origin_ = At - (At - origin_) * (zoom / zoom_);
    zoom_ = zoom;
    fitted_ = false;
    update();
    emit ViewChanged();
}

void TTextureCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (image_.isNull()) return;
    const QRectF target(origin_, size_ * zoom_);
    static const QPixmap checker = Checkerboard();
    painter.save();
    painter.setClipRect(target);
    painter.drawTiledPixmap(target.toAlignedRect(), checker,
                            QPoint(-static_cast<int>(origin_.x()) % (2 * kCheckerSide),
                                   -static_cast<int>(origin_.y()) % (2 * kCheckerSide)));
    painter.restore();
    // Smooth when shrinking; magnified texels stay sharp squares.
    const double perImagePixel = target.width() / image_.width();
    // Measured against the image, not the texture: a 256 wide mip of a 1024 wide texture at zoom
    // 0.5 covers 512 pixels, 2 for each of its own, and is drawn sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, perImagePixel < 1);
    painter.drawImage(target, image_);
    paintTiles(painter);
}

void TTextureCanvas::paintTiles(QPainter& Painter) {
    if (!tiles_ || !tiles_->Active()) return;
    const QSize picture = tiles_->PictureSize();
    if (picture.isEmpty() || size_.isEmpty()) return;
    // The tiles' picture spread over the texture's area: texture pixels a
    // picture pixel.
    const double sx = size_.width() / picture.width(), sy = size_.height() / picture.height();
    // The widget's area in texture pixels: with origin x -200, zoom 2 and a width of 400, it runs
    // from 100 to 300.
    const QRectF seen = QRectF(-origin_ / zoom_, QSizeF(size()) / zoom_).intersected(QRectF(QPointF(), size_));
    const QRect visible = QRectF(seen.x() / sx, seen.y() / sy, seen.width() / sx, seen.height() / sy)
                              .toAlignedRect()
                              .intersected(QRect(QPoint(), picture));
    // Called for an empty area too, which empties the queue of tiles no longer in sight.
    tiles_->Want(visible);
    if (visible.isEmpty()) return;
    // Smooth when shrinking; magnified pixels stay sharp squares.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ * sx < 1 - 1e-9);
    const int w = tiles_->TileWidth(), h = tiles_->TileHeight();
    // QRect's right and bottom are the last pixels inside, hence <=. Where a tile is not made yet,
    // the image drawn before shows through.
    for (int y = visible.top() / h; y <= visible.bottom() / h; ++y)
        for (int x = visible.left() / w; x <= visible.right() / w; ++x)
            if (const QImage* tile = tiles_->Tile(x, y))
                Painter.drawImage(QRectF(origin_ + QPointF(x * w * sx, y * h * sy) * zoom_,
                                         QSizeF(tile->width() * sx, tile->height() * sy) * zoom_),
                                  *tile);
}

void TTextureCanvas::resizeEvent(QResizeEvent*) {
    if (!fitted_) return;
    fitNow();
    // The zoom that fits has changed: the view may want another mip.
    if (!image_.isNull()) emit ViewChanged();
}

void TTextureCanvas::wheelEvent(QWheelEvent* Event) {
    // A wheel notch is 120 units: one step zooms by 1.25, a step back by 1 / 1.25, and a
    // touchpad's 30 units by 1.25 to the power 0.25.
    const double steps = Event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAround(std::pow(1.25, steps), Event->position());
    Event->accept();
}

void TTextureCanvas::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
    dragging_ = true;
    dragFrom_ = Event->position();
    setCursor(Qt::ClosedHandCursor);
}

void TTextureCanvas::mouseMoveEvent(QMouseEvent* Event) {
    if (!dragging_) return QWidget::mouseMoveEvent(Event);
    origin_ += Event->position() - dragFrom_;
    // Each move adds just the distance since the last one, so the start point has to follow the
    // pointer.
    dragFrom_ = Event->position();
    fitted_ = false;
    update();
    emit ViewChanged();
}

void TTextureCanvas::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(Event);
    dragging_ = false;
    unsetCursor();
}

namespace {

QToolButton* ToolButton(const QString& Text, const QString& Name, QWidget* Parent, bool Checkable) {
    auto* button = new QToolButton(Parent);
    button->setText(Text);
    button->setObjectName(Name);
    button->setCheckable(Checkable);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TTextureButtons AddTextureButtons(QHBoxLayout* Bar, QWidget* Parent,
                                  const TTextureButtonNames& Names, QObject* Context,
                                  std::function<void()> ChannelToggled) {
    TTextureButtons made;
    made.Fit = ToolButton(QStringLiteral("Fit"), Names.Fit, Parent, false);
    made.ActualSize = ToolButton(QStringLiteral("1:1"), Names.ActualSize, Parent, false);
    Bar->addWidget(made.Fit);
    Bar->addWidget(made.ActualSize);
    Bar->addSpacing(8);
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        made.Channels[c] = ToolButton(QString::fromLatin1(names[c]),
                                      Names.Channel.arg(QLatin1String(names[c])), Parent, true);
        // Checked before the signal is connected, so that building the buttons does not run
        // ChannelToggled.
        made.Channels[c]->setChecked(true);
        Bar->addWidget(made.Channels[c]);
        QObject::connect(made.Channels[c], &QToolButton::toggled, Context,
                         [ChannelToggled] { ChannelToggled(); });
    }
    Bar->addSpacing(8);
    made.Mip = new QComboBox(Parent);
    made.Mip->setObjectName(Names.Mip);
    made.Mip->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Bar->addWidget(made.Mip);
    return made;
}
