// SPDX-License-Identifier: GPL-3.0-or-later
#include "Artwork.h"

#include <functional>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

using TDrawing = std::function<void(QPainter&)>;

// Draws on a 16 x 16 grid, scaled to each requested size.
QIcon Draw(const TDrawing& drawing, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        // A new QPixmap starts with undefined pixels; clearing it keeps the parts that no shape
        // covers see-through.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Pen widths scale along with the coordinates: at size 48 the factor is 3, so a 0.8
        // outline comes out 2.4 pixels wide.
        p.scale(size / 16.0, size / 16.0);
        drawing(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QColor kOutline(0x3b, 0x3b, 0x3b);
const QColor kFolder(0xf2, 0xc1, 0x4e);
const QColor kFolderDark(0xd9, 0x9a, 0x1e);
const QColor kCrate(0xc8, 0x8a, 0x4a);
const QColor kCrateDark(0x8f, 0x5b, 0x2b);
const QColor kArrow(0x2a, 0x7a, 0xd5);
const QColor kGreen(0x3f, 0x9b, 0x3a);
const QColor kRed(0xd0, 0x3a, 0x2f);

// The back, with its tab at the upper left, is painted first and the front over it; both forms of
// the front end at the back's lower edge, 13.5.
void Folder(QPainter& p, bool open) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kFolderDark);
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    if (open) {
        // The top edge is shifted two units right of the bottom one, so the front leans out past
        // the back's right side at 14.5.
        QPolygonF front({{3.5, 7}, {15.5, 7}, {13.5, 13.5}, {1.5, 13.5}});
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

// Fills r, then paints a darker band over its top 30 percent: 2.4 units for a height of 8. The
// painter keeps the outline pen and dark brush afterwards, so callers set their own before drawing
// on.
void Crate(QPainter& p, QRectF r) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kCrate);
    p.drawRect(r);
    p.setBrush(kCrateDark);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3));
}

// x is the centre line and bottom the tip. The head takes the last 3.5 units, so bottom must lie
// more than 3.5 below top for a shaft to show: from 1.2 to 9.5 the shaft ends at 6.
void DownArrow(QPainter& p, double x, double top, double bottom, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPolygonF arrow({{x - 1.5, top}, {x + 1.5, top}, {x + 1.5, bottom - 3.5}, {x + 3.5, bottom - 3.5},
                     {x, bottom}, {x - 3.5, bottom - 3.5}, {x - 1.5, bottom - 3.5}});
    p.setPen(QPen(Qt::white, 0.6));
    p.drawPolygon(arrow);
}

void Page(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::white);
    QPolygonF page({{3.5, 1.5}, {10, 1.5}, {13.5, 5}, {13.5, 14.5}, {3.5, 14.5}});
    p.drawPolygon(page);
    // The outline cuts the corner from (10, 1.5) to (13.5, 5); these two strokes close the
    // triangle that reads as the folded flap.
    p.drawPolyline(QPolygonF({{10, 1.5}, {10, 5}, {13.5, 5}}));
    p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 0.8));
    for (double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
}

} // namespace

// Each size is painted afresh from the same shapes instead of being scaled from one bitmap, so the
// edges stay sharp.
QIcon ProgramIcon() {
    return Draw(
        [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x23, 0x3d, 0x5c));
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
            Crate(p, QRectF(3, 5.5, 10, 8));
            p.setPen(QPen(kOutline, 0.6));
            // The seam halves the crate, which spans 3 to 13. The arrow comes last because it has
            // to cover the seam down to 9.5.
            p.drawLine(QPointF(8, 5.5), QPointF(8, 13.5));
            DownArrow(p, 8, 1.2, 9.5, QColor(0x6c, 0xc4, 0xff));
        },
        {16, 24, 32, 48, 64, 128});
}

// The order of the appends is the index that the header promises, so a picture put in between
// would shift those after it. At size 16 one unit is one pixel: a 0.8 line centred on 1.5 covers
// 1.1 to 1.9 and stays within a single pixel column.
QList<QIcon> MenuPictures() {
    QList<QIcon> pictures;
    pictures << Draw([](QPainter& p) { Folder(p, true); }, {16});
    pictures << Draw(
        [](QPainter& p) {
            Folder(p, false);
            p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8.5, 8), QPointF(14, 13.5));
            p.drawLine(QPointF(14, 8), QPointF(8.5, 13.5));
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            p.setPen(QPen(kOutline, 0.8));
            p.setBrush(kCrateDark);
            p.drawRect(QRectF(2.5, 1.5, 7, 13));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(8, 8), 0.8, 0.8);
            p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The shaft starts inside the door, whose right edge is at 9.5, and runs out through
            // it.
            p.drawLine(QPointF(9, 8), QPointF(15, 8));
            p.drawPolyline(QPolygonF({{12.5, 5.5}, {15, 8}, {12.5, 10.5}}));
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            Crate(p, QRectF(1.5, 8.5, 13, 6));
            DownArrow(p, 8, 0.8, 12, kArrow);
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            Crate(p, QRectF(5.5, 3.5, 9, 4.5));
            Crate(p, QRectF(5.5, 9.5, 9, 4.5));
            p.setPen(QPen(kOutline, 0.8));
            // The branches meet the crates at half height: 3.5 + 4.5 / 2 = 5.75 and 9.5 + 4.5 / 2
            // = 11.75.
            p.drawPolyline(QPolygonF({{2.5, 1.5}, {2.5, 11.75}, {5.5, 11.75}}));
            p.drawLine(QPointF(2.5, 5.75), QPointF(5.5, 5.75));
            DownArrow(p, 10, 0.5, 7.5, kArrow);
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            Page(p);
            p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(6, 12.5), QPointF(12, 6.5));
            // The head's corner is the shaft's end point, (12, 6.5), so the two strokes join
            // without a gap.
            p.drawPolyline(QPolygonF({{8.5, 6.5}, {12, 6.5}, {12, 10}}));
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            p.setPen(QPen(kOutline, 0.8));
            p.setBrush(kArrow);
            QPolygonF disk({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}});
            p.drawPolygon(disk);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 1.5, 7.5, 4.5));
            p.drawRect(QRectF(3.5, 8.5, 9, 6));
            p.setBrush(kArrow);
            p.drawRect(QRectF(8.5, 2.5, 1.5, 2.5));
        },
        {16});
    pictures << Draw(
        [](QPainter& p) {
            Crate(p, QRectF(1.5, 6.5, 11, 8));
            p.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 7.5));
            p.drawLine(QPointF(9.5, 4.5), QPointF(15.5, 4.5));
        },
        {16});
    return pictures;
}

QFont FormFont(int PixelSize) {
    // Tahoma where it is installed; otherwise a face of about its width, so
    // that the texts fit the columns and dialogs as laid out.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    // Pixels rather than points, so that the text does not grow with the screen's DPI and outgrow
    // the layout.
    font.setPixelSize(PixelSize);
    return font;
}
