// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshView.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>
#include <QVector3D>
#include <QWheelEvent>

namespace {

// Draws a prepared mesh in an OpenGL widget and turns mouse input into camera moves. The setters
// store state and ask for a repaint; OpenGL objects are made in paintGL, where the context is
// current, whenever the uploaded flags are down. initializeGL prepares each new context and raises
// ready_, without which nothing is drawn, and the context's end frees its objects and lowers it.
// Uploaded data is dropped from memory: vertex arrays can be made again from the model, while
// pictures must be asked for through PicturesWanted.
constexpr float kPi = 3.14159265358979f;
// In radians, about 26 and 17 degrees: a little to the side and from above.
constexpr float kDefaultYaw = 0.45f, kDefaultPitch = 0.3f;

// Shared by the probe in MeshDrawingAvailable and the widget, so that the probe tries what the
// widget will ask for.
QSurfaceFormat MeshFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setSamples(0);
    return f;
}

// Positions and normals are already in the scene's space, so there is no model matrix. The
// locations 0 to 3 must match the attributes set in upload().
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 colour;
uniform mat4 viewProjection;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColour;
void main() {
    vNormal = normal;
    vUv = uv;
    vColour = colour;
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

// Lit from the camera, both sides alike: a quarter ambient, the rest by the
// angle to the light.
const char* const kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec4 vColour;
uniform vec4 shapeColour;
uniform bool textured;
uniform sampler2D diffuse;
uniform bool alphaTest;
uniform float alphaThreshold;
uniform bool blended;
uniform bool lit;
uniform vec3 light;
out vec4 fragColour;
void main() {
    vec4 base = shapeColour * vColour;
    if (textured) base *= texture(diffuse, vUv);
    if (alphaTest && base.a < alphaThreshold) discard;
    float n = length(vNormal) > 0.0 ? abs(dot(normalize(vNormal), light)) : 1.0;
    float l = lit ? 0.25 + 0.75 * n : 1.0;
    fragColour = vec4(base.rgb * l, blended ? base.a : 1.0);
}
)";

} // namespace

// Tries once and keeps the answer for the life of the process: -1 is untried, 0 no, 1 yes. An
// offscreen surface has to be made on the GUI thread, so the first call belongs there.
bool MeshDrawingAvailable(QString* Why) {
    static int known = -1;
    static QString why;
    if (known < 0) {
        // Set to no beforehand, so a failing branch only has to give its reason.
        known = 0;
        // Only the variable's presence counts, not its value.
        if (qEnvironmentVariableIsSet("PELKRAN_NO_OPENGL")) {
            why = QStringLiteral("OpenGL is turned off (PELKRAN_NO_OPENGL)");
        } else {
            QOpenGLContext context;
            context.setFormat(MeshFormat());
            QOffscreenSurface surface;
            if (!context.create()) {
                why = QStringLiteral("no OpenGL context can be made on this display");
            } else if (context.format().version() < qMakePair(3, 3) || context.isOpenGLES()) {
                why = QStringLiteral("OpenGL 3.3 is not available (the display offers %1.%2)")
                          .arg(context.format().majorVersion())
                          .arg(context.format().minorVersion());
            } else {
                // The surface takes the format the context really got, which may differ from the
                // one asked for; the two must be compatible for makeCurrent.
                surface.setFormat(context.format());
                surface.create();
                if (!surface.isValid() || !context.makeCurrent(&surface)) {
                    why = QStringLiteral("an OpenGL context cannot be used on this display");
                } else {
                    context.doneCurrent();
                    known = 1;
                }
            }
        }
    }
    // Empty when drawing is available.
    if (Why) *Why = why;
    return known == 1;
}

// The OpenGL functions and the objects made through them. Shapes runs parallel to the mesh's
// shapes, as paintGL pairs them by index.
struct TMeshView::TGl : QOpenGLFunctions_3_3_Core {
    struct TShape {
        GLuint Vao = 0, Vbo = 0, Ebo = 0;
        GLsizei Indices = 0;
    };
    QOpenGLShaderProgram Program;
    std::vector<TShape> Shapes;
    std::map<int, GLuint> Textures; // by texture row
};

// The format has to be set before the widget makes its context; later it would have no effect.
TMeshView::TMeshView(QWidget* Parent) : QOpenGLWidget(Parent), gl_(std::make_unique<TGl>()) {
    setFormat(MeshFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
}

TMeshView::~TMeshView() {
    // The context goes after this object's members: it must not call back.
    disconnect(contextGone_);
    // Deleting objects needs their context current. ready_ is false if setup failed or the context
    // has already gone, and then there is nothing to free.
    if (ready_ && context()) {
        makeCurrent();
        release();
        doneCurrent();
    }
}

// Pictures are keyed by the texture rows of their own mesh, so the old ones go and SetPictures has
// to follow this call. A null mesh leaves an empty view.
void TMeshView::SetMesh(std::shared_ptr<const TPreparedMesh> Mesh) {
    mesh_ = std::move(Mesh);
    pictures_.reset();
    hadPictures_ = false;
    visible_.assign(mesh_ ? mesh_->Shapes.size() : 0, true);
    // Only the flag is lowered: no context is current here, so the old buffers wait for upload()
    // to free them.
    meshUploaded_ = false;
    picturesUploaded_ = false;
    // Set directly, not through SetCamera, so that the signal goes out even when the fitted camera
    // equals the old one.
    camera_ = FittedCamera();
    update();
    emit CameraChanged(camera_);
}

void TMeshView::SetPictures(std::shared_ptr<const TMeshPictures> Pictures) {
    pictures_ = std::move(Pictures);
    picturesUploaded_ = false;
    update();
}

// An index outside the current mesh is ignored, which covers the view without a mesh.
void TMeshView::SetShapeVisible(int Shape, bool Visible) {
    if (Shape < 0 || static_cast<std::size_t>(Shape) >= visible_.size()) return;
    visible_[static_cast<std::size_t>(Shape)] = Visible;
    update();
}

void TMeshView::SetWireframe(bool On) {
    wireframe_ = On;
    update();
}
void TMeshView::SetTextured(bool On) {
    textured_ = On;
    update();
}
// When off, a shape's own DoubleSided still shows its back faces.
void TMeshView::SetBackFaces(bool On) {
    backFaces_ = On;
    update();
}

// Half the diagonal of the bounds: a box of 3 x 4 x 12 gives 6.5. Without bounds, or with a
// point-like or non-finite box, it is 1, so callers can count on a positive size.
float TMeshView::radius() const {
    if (!mesh_ || !mesh_->HasBounds) return 1;
    const auto& a = mesh_->BoundsMin;
    const auto& b = mesh_->BoundsMax;
    const float r = 0.5f * std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                     (b[2] - a[2]) * (b[2] - a[2]));
    return std::isfinite(r) && r > 1e-6f ? r : 1;
}

TMeshCamera TMeshView::FittedCamera() const {
    TMeshCamera c;
    if (mesh_ && mesh_->HasBounds)
        for (int k = 0; k < 3; ++k) c.Target[k] = 0.5f * (mesh_->BoundsMin[k] + mesh_->BoundsMax[k]);
    // The bounding sphere inside the narrower field of view, with a margin.
    const float aspect = height() > 0 ? static_cast<float>(width()) / static_cast<float>(height()) : 1;
    const float half = kFieldOfView * 0.5f * kPi / 180;
    // The field of view is vertical. In a window taller than wide the horizontal angle is the
    // smaller one, and it follows from the tangent scaled by the aspect.
    const float narrow = aspect < 1 ? std::atan(std::tan(half) * aspect) : half;
    // Sine, not tangent, because the view's edge touches the sphere at its side: radius 10 and a
    // half angle of 30 degrees give 20, or 21 with the margin. The tangent would cut the sphere
    // off.
    c.Distance = radius() / std::sin(narrow) * 1.05f;
    c.Yaw = kDefaultYaw;
    c.Pitch = kDefaultPitch;
    return c;
}

// Returning on an equal camera also lets views that pass their cameras to each other through
// CameraChanged come to rest instead of looping.
void TMeshView::SetCamera(const TMeshCamera& Camera) {
    if (camera_ == Camera) return;
    camera_ = Camera;
    update();
    emit CameraChanged(camera_);
}

namespace {

// The unit vector from the target to the eye, with z up. Yaw 0 and pitch 0 give (0, -1, 0), a look
// along +y.
QVector3D EyeOffset(const TMeshCamera& C) {
    return QVector3D(std::cos(C.Pitch) * std::sin(C.Yaw), -std::cos(C.Pitch) * std::cos(C.Yaw),
                     std::sin(C.Pitch));
}

} // namespace

QMatrix4x4 TMeshView::ViewProjection(int Width, int Height) const {
    const QVector3D target(camera_.Target[0], camera_.Target[1], camera_.Target[2]);
    const QVector3D eye = target + camera_.Distance * EyeOffset(camera_);
    const float r = radius();
    QMatrix4x4 projection;
    // Near and far lie two radii either side of the target. With radius 10, distance 50 gives 30
    // to 70; at distance 15 the near plane would be -5, so a hundredth of the distance, 0.15, is
    // used, as it must stay above zero.
    const float nearPlane = std::max(camera_.Distance - r * 2, camera_.Distance * 0.01f);
    projection.perspective(kFieldOfView, Height > 0 ? static_cast<float>(Width) / static_cast<float>(Height) : 1,
                           nearPlane, camera_.Distance + r * 2);
    QMatrix4x4 view;
    view.lookAt(eye, target, QVector3D(0, 0, 1));
    return projection * view;
}

// ---- Drawing -----------------------------------------------------------------------------

void TMeshView::initializeGL() {
    // Qt calls this for every new context, as when the widget moves to another window. An early
    // return below leaves ready_ false and paintGL idle.
    ready_ = false;
    QOpenGLContext* c = context();
    if (!c || !c->isValid() || c->format().version() < qMakePair(3, 3) || c->isOpenGLES()) {
        failure_ = QStringLiteral("OpenGL 3.3 is not available here");
        return;
    }
    // Has to succeed before any other call through gl_.
    if (!gl_->initializeOpenGLFunctions()) {
        failure_ = QStringLiteral("the OpenGL 3.3 functions cannot be had");
        return;
    }
    if (!gl_->Program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !gl_->Program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
        !gl_->Program.link()) {
        failure_ = QStringLiteral("the shaders cannot be built: ") + gl_->Program.log();
        return;
    }
    ready_ = true;
    // Objects of an earlier context mean nothing in this one, so both uploads are due again.
    meshUploaded_ = false;
    picturesUploaded_ = false;
    // A new context: the textures let go of are wanted again.
    if (mesh_ && hadPictures_ && !pictures_)
        QMetaObject::invokeMethod(this, &TMeshView::PicturesWanted, Qt::QueuedConnection);
    // The context goes with the widget's window: what it held goes first.
    disconnect(contextGone_);
    // The handler makes the context current so that the deletions reach it. Lowering ready_ then
    // keeps the destructor and paintGL away from it until initializeGL runs again.
    contextGone_ = connect(c, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        release();
        doneCurrent();
        ready_ = false;
    });
}

// Needs the context current. Lowers both flags, so the next paint uploads again.
void TMeshView::release() {
    for (TGl::TShape& s : gl_->Shapes) {
        gl_->glDeleteVertexArrays(1, &s.Vao);
        gl_->glDeleteBuffers(1, &s.Vbo);
        gl_->glDeleteBuffers(1, &s.Ebo);
    }
    gl_->Shapes.clear();
    for (auto& [row, id] : gl_->Textures) gl_->glDeleteTextures(1, &id);
    gl_->Textures.clear();
    meshUploaded_ = picturesUploaded_ = false;
}

void TMeshView::upload() {
    release();
    // Raised after release(), which lowers it, and before the null test, so that an empty view
    // does not come back here at each paint.
    meshUploaded_ = true;
    if (!mesh_) return;
    // Let go of after an earlier context took them: made again.
    const bool released = std::any_of(mesh_->Shapes.begin(), mesh_->Shapes.end(), [](const TMeshDrawShape& S) {
        // A shape that never had triangles is also without indices, so the count tells the two
        // cases apart.
        return S.TriangleCount > 0 && S.Indices.empty();
    });
    if (released) MakeDrawBuffers(*mesh_);
    for (const TMeshDrawShape& s : mesh_->Shapes) {
        TGl::TShape g;
        gl_->glGenVertexArrays(1, &g.Vao);
        gl_->glBindVertexArray(g.Vao);
        gl_->glGenBuffers(1, &g.Vbo);
        gl_->glBindBuffer(GL_ARRAY_BUFFER, g.Vbo);
        gl_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.Vertices.size() * sizeof(float)),
                          s.Vertices.data(), GL_STATIC_DRAW);
        gl_->glGenBuffers(1, &g.Ebo);
        // The vertex array object records this binding, so it must be bound here; paintGL then
        // binds only the Vao.
        gl_->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.Ebo);
        gl_->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                          static_cast<GLsizeiptr>(s.Indices.size() * sizeof(std::uint32_t)), s.Indices.data(),
                          GL_STATIC_DRAW);
        const GLsizei stride = kMeshVertexFloats * sizeof(float);
        // Floats per attribute, adding up to kMeshVertexFloats. The offsets come to 0, 3, 6 and 8
        // floats, that is bytes 0, 12, 24 and 32 in a stride of 48.
        const int sizes[4] = {3, 3, 2, 4};
        std::size_t offset = 0;
        for (GLuint a = 0; a < 4; ++a) {
            gl_->glEnableVertexAttribArray(a);
            gl_->glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                                       reinterpret_cast<const void*>(offset * sizeof(float)));
            offset += static_cast<std::size_t>(sizes[a]);
        }
        g.Indices = static_cast<GLsizei>(s.Indices.size());
        gl_->Shapes.push_back(g);
    }
    gl_->glBindVertexArray(0);
    // The context holds them now.
    for (const TMeshDrawShape& s : mesh_->Shapes) {
        // Swapping with an empty vector gives the memory back, where clear() would keep it.
        // Another view sharing the mesh finds the arrays empty and has them made again in its own
        // upload().
        std::vector<float>().swap(s.Vertices);
        std::vector<std::uint32_t>().swap(s.Indices);
    }
}

void TMeshView::uploadPictures() {
    picturesUploaded_ = true;
    // With nothing new to upload, the textures already in the context stay.
    if (!pictures_) return;
    for (auto& [row, id] : gl_->Textures) gl_->glDeleteTextures(1, &id);
    gl_->Textures.clear();
    for (const auto& [row, image] : pictures_->Pictures) {
        // A picture passed over here has no texture, and its shapes are drawn in their plain
        // colours.
        if (image.type != PixelType::Rgba8 || image.width == 0 || image.height == 0) continue;
        GLuint id = 0;
        gl_->glGenTextures(1, &id);
        gl_->glBindTexture(GL_TEXTURE_2D, id);
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                          static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        // One level is uploaded, but the minifying filter reads the whole chain; without the
        // smaller levels the texture would be incomplete.
        gl_->glGenerateMipmap(GL_TEXTURE_2D);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Coordinates may run past 0..1, where the texture tiles.
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl_->Textures[row] = id;
    }
    gl_->glBindTexture(GL_TEXTURE_2D, 0);
    // The context holds them now.
    pictures_.reset();
    // Tells initializeGL that a later context has to ask for the pictures again, since their
    // pixels are gone.
    hadPictures_ = true;
}

// Nothing to do: paintGL sets the viewport and projection each time.
void TMeshView::resizeGL(int, int) {}

void TMeshView::paintGL() {
    if (!ready_) return;
    TGl& g = *gl_;
    // The mesh goes first: upload() calls release(), which would delete textures made before it.
    if (!meshUploaded_) upload();
    if (!picturesUploaded_) uploadPictures();
    // Cleared before the test for a mesh, so that an empty view shows the background.
    g.glClearColor(kBackground[0], kBackground[1], kBackground[2], 1);
    g.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!mesh_) return;
    // The widget's size is in logical pixels and the framebuffer's in device pixels: 400 x 300 at
    // a ratio of 1.5 needs a viewport of 600 x 450.
    const qreal ratio = devicePixelRatioF();
    const int w = static_cast<int>(width() * ratio), h = static_cast<int>(height() * ratio);
    g.glViewport(0, 0, w, h);
    g.glEnable(GL_DEPTH_TEST);
    g.glDepthFunc(GL_LEQUAL);
    g.glPolygonMode(GL_FRONT_AND_BACK, wireframe_ ? GL_LINE : GL_FILL);
    g.Program.bind();
    g.Program.setUniformValue("viewProjection", ViewProjection(w, h));
    g.Program.setUniformValue("light", EyeOffset(camera_).normalized());
    g.Program.setUniformValue("lit", !wireframe_);
    // The sampler's value is a texture unit, the one made active below, not a texture's name.
    g.Program.setUniformValue("diffuse", 0);
    g.glActiveTexture(GL_TEXTURE0);
    // Opaque and alpha-tested shapes first, then the blended ones over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < mesh_->Shapes.size() && i < g.Shapes.size(); ++i) {
            const TMeshDrawShape& s = mesh_->Shapes[i];
            // Wireframe treats blended shapes as opaque, so they are drawn in the first pass.
            const bool blended = s.AlphaBlend && !wireframe_;
            // The middle test gives a shape exactly one of the two passes.
            if (!visible_[i] || blended != (pass == 1) || g.Shapes[i].Indices == 0) continue;
            if (backFaces_ || s.DoubleSided) {
                g.glDisable(GL_CULL_FACE);
            } else {
                g.glEnable(GL_CULL_FACE);
                g.glCullFace(GL_BACK);
                g.glFrontFace(GL_CCW);
            }
            if (blended) {
                g.glEnable(GL_BLEND);
                g.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                // Blended shapes are tested against the depth but do not write it, so one does not
                // cut out another drawn after it.
                g.glDepthMask(GL_FALSE);
            } else {
                g.glDisable(GL_BLEND);
                g.glDepthMask(GL_TRUE);
            }
            // A shape without a diffuse texture has -1, which is never a key here, as rows count
            // from 0.
            const auto texture = g.Textures.find(s.Texture);
            const bool textured = textured_ && texture != g.Textures.end();
            g.glBindTexture(GL_TEXTURE_2D, textured ? texture->second : 0);
            g.Program.setUniformValue("textured", textured);
            g.Program.setUniformValue("shapeColour", QVector4D(s.Colour[0], s.Colour[1], s.Colour[2], s.Colour[3]));
            g.Program.setUniformValue("alphaTest", s.AlphaTest && !wireframe_);
            g.Program.setUniformValue("alphaThreshold", s.AlphaThreshold);
            g.Program.setUniformValue("blended", blended);
            g.glBindVertexArray(g.Shapes[i].Vao);
            // With an element buffer bound, the null pointer means offset 0 in it.
            g.glDrawElements(GL_TRIANGLES, g.Shapes[i].Indices, GL_UNSIGNED_INT, nullptr);
        }
    }
    g.glBindVertexArray(0);
    // glClear obeys the depth mask, so one left off by a blended shape would keep this frame's
    // depths in the next.
    g.glDepthMask(GL_TRUE);
    g.glDisable(GL_BLEND);
    g.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    g.Program.release();
}

// ---- Input -----------------------------------------------------------------------------

void TMeshView::mousePressEvent(QMouseEvent* Event) {
    last_ = Event->position().toPoint();
    Event->accept();
}

void TMeshView::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint at = Event->position().toPoint();
    const QPoint d = at - last_;
    // Each event moves by the step since the one before, so this is updated even when no button is
    // held.
    last_ = at;
    TMeshCamera c = camera_;
    const Qt::MouseButtons buttons = Event->buttons();
    const bool pan = (buttons & (Qt::RightButton | Qt::MiddleButton)) ||
                     ((buttons & Qt::LeftButton) && (Event->modifiers() & Qt::ShiftModifier));
    if (pan) {
        // The point under the mouse stays under it at the target's depth.
        const float perPixel = 2 * c.Distance * std::tan(kFieldOfView * 0.5f * kPi / 180) /
                               static_cast<float>(std::max(height(), 1));
        const QVector3D forward = -EyeOffset(c);
        const QVector3D right = QVector3D::crossProduct(forward, QVector3D(0, 0, 1)).normalized();
        const QVector3D up = QVector3D::crossProduct(right, forward).normalized();
        // The target moves against the mouse so that the mesh follows it. The signs differ because
        // y grows downwards on screen.
        const QVector3D move = (-static_cast<float>(d.x()) * right + static_cast<float>(d.y()) * up) * perPixel;
        for (int k = 0; k < 3; ++k) c.Target[k] += move[k];
    } else if (buttons & Qt::LeftButton) {
        c.Yaw -= static_cast<float>(d.x()) * 0.01f;
        // A hundredth of a radian per pixel. The limit stops short of a quarter turn, about 1.571,
        // where the view would run parallel to the z axis and neither lookAt nor the panning axes
        // could be worked out.
        c.Pitch = std::clamp(c.Pitch + static_cast<float>(d.y()) * 0.01f, -1.55f, 1.55f);
    } else {
        return;
    }
    SetCamera(c);
    Event->accept();
}

void TMeshView::mouseReleaseEvent(QMouseEvent* Event) {
    Event->accept();
}

void TMeshView::wheelEvent(QWheelEvent* Event) {
    // A usual wheel notch is 120, and finer devices give fractions of a step.
    const float steps = static_cast<float>(Event->angleDelta().y()) / 120.0f;
    if (steps == 0) return;
    TMeshCamera c = camera_;
    const float r = radius();
    // One step forward takes distance 100 to 85, two to 72.25. The limits scale with the mesh, and
    // as radius() is above zero the distance stays so too.
    c.Distance = std::clamp(c.Distance * std::pow(0.85f, steps), r * 0.05f, r * 50);
    SetCamera(c);
    Event->accept();
}
