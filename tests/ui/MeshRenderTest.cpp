// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh view's drawing, on a real OpenGL context (Mesa's software
// renderer on a virtual display): a cube with a checker texture seen face
// on from a fixed camera. The expected picture is worked out here: inside
// the front face's projected outline the checker's colours where the cells
// lie (lit fully, the light coming from the camera), the background
// outside it; then untextured (white), a hidden shape (background alone),
// and back faces drawn from inside; the preview's mesh page's check box,
// Wireframe and Reset. Skips where no OpenGL 3.3 context can
// be had.
#include <filesystem>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "MeshPage.h"
#include "MeshView.h"

class TestMeshRender : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cubeWithCheckerFromTheFront();
    void pageControlsTheDrawing();
};

namespace {

constexpr int kCells = 8;       // per side of the checker
constexpr int kTexels = 64;     // per side of the texture
const QColor kCellA(230, 60, 30), kCellB(30, 90, 220);

// A cube of side 2 around the origin: six faces of four corners each,
// wound counter-clockwise seen from outside, each face's texture
// coordinates 0..1 with v = 0 at its top (the highest z, or the farthest y
// on the top and bottom faces).
std::shared_ptr<NifModel> Cube() {
    auto model = std::make_shared<NifModel>();
    model->version = 0x14020007;
    model->userVersion = 12;
    model->stream = 100;
    NifShape s;
    s.name = "Cube";
    s.blockType = "BSTriShape";
    // Each face: its normal, and the corners at (u, v) = (0,0) (1,0) (1,1) (0,1).
    const struct {
        float n[3];
        float c[4][3];
    } faces[] = {
        {{0, -1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},  // front (−y)
        {{0, 1, 0}, {{1, 1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}},      // back
        {{1, 0, 0}, {{1, -1, 1}, {1, 1, 1}, {1, 1, -1}, {1, -1, -1}}},      // right
        {{-1, 0, 0}, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}}, // left
        {{0, 0, 1}, {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}},      // top
        {{0, 0, -1}, {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}}, // bottom
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& f : faces) {
        const auto base = static_cast<std::uint32_t>(s.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            s.positions.insert(s.positions.end(), f.c[k], f.c[k] + 3);
            s.normals.insert(s.normals.end(), f.n, f.n + 3);
            s.uvs.insert(s.uvs.end(), uv[k], uv[k] + 2);
        }
        // (0,0) (0,1) (1,1) and (0,0) (1,1) (1,0) of the face: counter-clockwise
        // from outside, as the corners run clockwise seen from outside.
        for (std::uint32_t i : {0u, 3u, 2u, 0u, 2u, 1u}) s.indices.push_back(base + i);
    }
    s.textures.push_back({NifTextureSlot::Diffuse, 0, "textures\\checker.dds"});
    s.boundsMin = {-1, -1, -1};
    s.boundsMax = {1, 1, 1};
    model->shapes.push_back(std::move(s));
    model->hasBounds = true;
    model->boundsMin = {-1, -1, -1};
    model->boundsMax = {1, 1, 1};
    return model;
}

std::shared_ptr<TMeshPictures> Checker() {
    auto pictures = std::make_shared<TMeshPictures>();
    DecodedImage image;
    image.width = image.height = kTexels;
    image.pixels.resize(std::size_t{kTexels} * kTexels * 4);
    for (int y = 0; y < kTexels; ++y)
        for (int x = 0; x < kTexels; ++x) {
            const int per = kTexels / kCells;
            const QColor& c = ((x / per + y / per) % 2) ? kCellB : kCellA;
            std::uint8_t* p = image.pixels.data() + (std::size_t(y) * kTexels + x) * 4;
            p[0] = std::uint8_t(c.red());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.blue());
            p[3] = 255;
        }
    pictures->Pictures.emplace_back(0, std::move(image));
    return pictures;
}

bool Near(QColor A, QColor B, int Tolerance) {
    return std::abs(A.red() - B.red()) <= Tolerance && std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// Where the front face lies on a picture of W × H: its outline, in pixels.
QRectF FrontOutline(const TMeshView& View, int W, int H) {
    const QMatrix4x4 m = View.ViewProjection(W, H);
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (QVector3D corner : {QVector3D(-1, -1, 1), QVector3D(1, -1, 1), QVector3D(1, -1, -1), QVector3D(-1, -1, -1)}) {
        const QVector3D ndc = m.map(corner); // divides by w
        const double x = (ndc.x() + 1) / 2 * W, y = (1 - ndc.y()) / 2 * H;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// No face anywhere in the picture.
const QRectF kNoFace(-1000, -1000, 10, 10);

struct TTally {
    int inside = 0, outside = 0, wrong = 0;
    QString firstWrong;
};

// Every third pixel of Picture against what should be there: inside the
// outline (away from its edge and the cells' borders) Inside(u, v), outside
// it the background.
template <typename TInside>
TTally Check(const QImage& Picture, const QRectF& Face, TInside Inside) {
    TTally t;
    const QColor background(qRound(TMeshView::kBackground[0] * 255), qRound(TMeshView::kBackground[1] * 255),
                            qRound(TMeshView::kBackground[2] * 255));
    const double cell = Face.width() / kCells;
    for (int y = 1; y < Picture.height(); y += 3)
        for (int x = 1; x < Picture.width(); x += 3) {
            const QPointF c(x + 0.5, y + 0.5);
            const QColor got = Picture.pixelColor(x, y);
            if (Face.adjusted(3, 3, -3, -3).contains(c)) {
                const double u = (c.x() - Face.left()) / Face.width();
                const double v = (c.y() - Face.top()) / Face.height();
                // Filtered across the cells' borders: left out near them.
                const double du = std::fmod(u * kCells, 1.0), dv = std::fmod(v * kCells, 1.0);
                const double margin = 5 / cell;
                if (du < margin || du > 1 - margin || dv < margin || dv > 1 - margin) continue;
                ++t.inside;
                const QColor want = Inside(u, v);
                if (!Near(got, want, 6)) {
                    if (!t.wrong++)
                        t.firstWrong = QStringLiteral("(%1, %2): %3 for %4").arg(x).arg(y).arg(got.name(), want.name());
                }
            } else if (!Face.adjusted(-3, -3, 3, 3).contains(c)) {
                ++t.outside;
                if (!Near(got, background, 2)) {
                    if (!t.wrong++)
                        t.firstWrong =
                            QStringLiteral("(%1, %2): %3 for the background").arg(x).arg(y).arg(got.name());
                }
            }
        }
    return t;
}

} // namespace

void TestMeshRender::init() {
    QString why;
    if (!MeshDrawingAvailable(&why)) QSKIP(qPrintable(QStringLiteral("no OpenGL 3.3 here: ") + why));
}

void TestMeshRender::cubeWithCheckerFromTheFront() {
    TPreparedMesh prepared;
    PrepareMeshModel(Cube(), nullptr, 0, prepared);
    QCOMPARE(prepared.Shapes.size(), std::size_t{1});
    QCOMPARE(prepared.Shapes[0].Texture, 0);
    auto mesh = std::make_shared<const TPreparedMesh>(std::move(prepared));

    TMeshView view;
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetMesh(mesh);
    view.SetPictures(Checker());
    TMeshCamera camera;
    camera.Distance = 4;
    view.SetCamera(camera);
    QImage picture = view.grabFramebuffer();
    if (!view.Ready()) QSKIP(qPrintable(QStringLiteral("the view cannot draw: ") + view.Failure()));
    picture = picture.convertToFormat(QImage::Format_RGB32);
    const QRectF face = FrontOutline(view, picture.width(), picture.height());
    // Face on, the face spans most of the picture's height.
    QVERIFY2(face.height() > picture.height() * 0.7 && face.height() < picture.height(),
             qPrintable(QStringLiteral("%1 of %2").arg(face.height()).arg(picture.height())));

    const auto checker = [](double U, double V) {
        const int cu = std::min(int(U * kCells), kCells - 1), cv = std::min(int(V * kCells), kCells - 1);
        return (cu + cv) % 2 ? kCellB : kCellA;
    };
    TTally t = Check(picture, face, checker);
    QVERIFY2(t.wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, first %2").arg(t.wrong).arg(t.firstWrong)));
    QVERIFY2(t.inside > 1000 && t.outside > 500, qPrintable(QStringLiteral("%1, %2").arg(t.inside).arg(t.outside)));

    // Untextured: the face white, lit fully.
    view.SetTextured(false);
    t = Check(view.grabFramebuffer().convertToFormat(QImage::Format_RGB32), face,
              [](double, double) { return QColor(255, 255, 255); });
    QVERIFY2(t.wrong == 0, qPrintable(QStringLiteral("untextured: %1 pixels wrong, first %2").arg(t.wrong).arg(t.firstWrong)));
    view.SetTextured(true);

    // Hidden: nothing but the background.
    view.SetShapeVisible(0, false);
    t = Check(view.grabFramebuffer().convertToFormat(QImage::Format_RGB32), kNoFace, checker);
    QVERIFY2(t.wrong == 0, qPrintable(QStringLiteral("hidden: %1 pixels wrong, first %2").arg(t.wrong).arg(t.firstWrong)));
    view.SetShapeVisible(0, true);

    // From inside the cube the faces are seen from behind: culled, nothing
    // shows; with back faces drawn, the back face fills the picture.
    camera.Distance = 0.5f;
    view.SetCamera(camera);
    t = Check(view.grabFramebuffer().convertToFormat(QImage::Format_RGB32), kNoFace, checker);
    QVERIFY2(t.wrong == 0, qPrintable(QStringLiteral("culled: %1 pixels wrong, first %2").arg(t.wrong).arg(t.firstWrong)));
    view.SetBackFaces(true);
    const QImage inside = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // Half a cell (about an eighth of the height from here) off the middle,
    // where four cells meet.
    const int off = inside.height() / 8;
    const QColor middle = inside.pixelColor(inside.width() / 2 + off, inside.height() / 2 + off);
    QVERIFY2(Near(middle, kCellA, 6) || Near(middle, kCellB, 6), qPrintable(middle.name()));
}

// The preview's mesh page: its shape check box hides the shape, Wireframe
// leaves only edges (the face's middle shows the background), Reset brings
// the fitted camera back.
void TestMeshRender::pageControlsTheDrawing() {
    auto prepared = std::make_shared<TPreparedMesh>();
    PrepareMeshModel(Cube(), nullptr, 0, *prepared);
    TMeshPage page;
    page.resize(400, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.View);
    page.SetMesh(prepared);
    page.SetPictures(Checker());
    TMeshCamera camera;
    camera.Distance = 4;
    page.View->SetCamera(camera);
    const auto middle = [&] {
        const QImage picture = page.View->grabFramebuffer();
        // Half a cell up and right of the middle: a cell's middle, off the
        // edge that halves the face.
        return picture.pixelColor(picture.width() / 2 + picture.height() / 16, picture.height() / 2 - picture.height() / 16);
    };
    const QColor background(qRound(TMeshView::kBackground[0] * 255), qRound(TMeshView::kBackground[1] * 255),
                            qRound(TMeshView::kBackground[2] * 255));
    QVERIFY2(Near(middle(), kCellA, 6) || Near(middle(), kCellB, 6), qPrintable(middle().name()));
    page.ShapeList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QVERIFY2(Near(middle(), background, 2), qPrintable(middle().name()));
    page.ShapeList->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page.WireframeButton->click();
    QVERIFY2(Near(middle(), background, 2), qPrintable(middle().name()));
    page.WireframeButton->click();
    QVERIFY2(Near(middle(), kCellA, 6) || Near(middle(), kCellB, 6), qPrintable(middle().name()));
    page.ResetButton->click();
    QCOMPARE(page.View->Camera(), page.View->FittedCamera());
}

int main(int argc, char** argv) {
    // Without the virtual display, no window system: then no context, and
    // the test says so and skips.
    const QByteArray display = qgetenv("DISPLAY");
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" &&
        (display.isEmpty() ||
         !std::filesystem::exists("/tmp/.X11-unix/X" + display.mid(display.indexOf(':') + 1).split('.').first().toStdString())))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestMeshRender test;
    return QTest::qExec(&test, argc, argv);
}

#include "MeshRenderTest.moc"
