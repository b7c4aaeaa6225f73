/*
 * Draws a video picture through a colour matrix and three lookup curves with one GL program.
 * prepare() builds the program, curve texture and corner buffer; setPass() only stores values and
 * marks the curves stale; draw() uploads them when stale and paints the rectangle. The program
 * pointer doubles as the mark that the GL objects exist, so draw() does nothing before a
 * successful prepare() or after release().
 */
#include "services/media_player/mavu_video_colour_pass.h"

#include <QtGui/QMatrix4x4>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtGui/QOpenGLFunctions>
#include <QtOpenGL/QOpenGLShaderProgram>

#include <QtCore/QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPass, "mavu.media")

constexpr char kVertex[] = R"(
attribute vec2 position;
varying vec2 coord;
void main() {
  // The picture's first row is its top.
  coord = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Levels as the picture path has them: the matrix on 0..255, rounded and
// clamped, then each colour through its curve (texel i of a 256-wide table).
constexpr char kFragment[] = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
uniform sampler2D picture;
uniform sampler2D curves;
uniform mat4 matrix;
uniform vec4 offset;
varying vec2 coord;
void main() {
  vec4 level = floor(texture2D(picture, coord) * 255.0 + 0.5);
  vec4 mixed = clamp(floor(matrix * level + offset + 0.5), 0.0, 255.0);
  vec3 at = (mixed.rgb + 0.5) / 256.0;
  gl_FragColor = vec4(texture2D(curves, vec2(at.r, 0.5)).r, texture2D(curves, vec2(at.g, 0.5)).g,
                      texture2D(curves, vec2(at.b, 0.5)).b, mixed.a / 255.0);
}
)";

}  // namespace

// Each entry holds its own index (curve[200] is 200), so a default pass leaves the colours as they
// are.
std::array<std::array<quint8, 256>, 3> MavuVideoColourPass::identityCurves() {
  std::array<std::array<quint8, 256>, 3> out{};
  for (auto& curve : out) {
    for (int v = 0; v < 256; ++v) curve[size_t(v)] = quint8(v);
  }
  return out;
}

MavuVideoColourShader::MavuVideoColourShader() = default;

MavuVideoColourShader::~MavuVideoColourShader() = default;

bool MavuVideoColourShader::prepare() {
  if (_program) return true;
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return false;
  auto program = std::make_unique<QOpenGLShaderProgram>();
  if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
      !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment)) {
    qCWarning(lcPass) << "the colour pass does not compile:" << program->log();
    return false;
  }
  // A location takes effect only when bound before linking; draw() feeds the corners to index 0.
  program->bindAttributeLocation("position", 0);
  if (!program->link()) {
    qCWarning(lcPass) << "the colour pass does not link:" << program->log();
    return false;
  }
  QOpenGLFunctions* gl = context->functions();
  gl->glGenTextures(1, &_curves);
  gl->glGenBuffers(1, &_vertices);
  // Strip order: bottom left, bottom right, top left, top right, giving two triangles that cover
  // the whole viewport.
  static const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  gl->glBindBuffer(GL_ARRAY_BUFFER, _vertices);
  gl->glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Stored last, after every step that can fail, so a failed prepare() leaves no GL names behind
  // and can be called again.
  _program = std::move(program);
  // The new texture has no contents yet, even if the same curves were uploaded before a release().
  _uploaded = false;
  return true;
}

void MavuVideoColourShader::setPass(const MavuVideoColourPass& pass) {
  // An unchanged pass keeps the uploaded table. No GL call is made here, so no context need be
  // current.
  if (pass == _pass) return;
  _pass = pass;
  _uploaded = false;
}

void MavuVideoColourShader::draw(unsigned texture, const QRect& viewport) {
  if (!_program) return;
  QOpenGLContext* context = QOpenGLContext::currentContext();
  QOpenGLFunctions* gl = context->functions();
  // The engine leaves its own state behind: everything this draw relies on
  // is set here.
  if (context->format().majorVersion() >= 3) context->extraFunctions()->glBindVertexArray(0);
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glDisable(GL_STENCIL_TEST);
  gl->glDisable(GL_CULL_FACE);
  gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl->glActiveTexture(GL_TEXTURE1);
  gl->glBindTexture(GL_TEXTURE_2D, _curves);
  if (!_uploaded) {
    // Four bytes per level, alpha left at 255: green for level 10 sits at byte 41 (10 * 4 + 1).
    QByteArray table(256 * 4, char(0xFF));
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 3; ++c) table[v * 4 + c] = char(_pass.curves[size_t(c)][size_t(v)]);
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     table.constData());
    // The shader samples at texel centres, (level + 0.5) / 256, and nearest filtering returns that
    // exact entry. The default minifying filter would need mipmaps, which this texture lacks.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    _uploaded = true;
  }
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, texture);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  _program->bind();
  const auto& m = _pass.matrix;
  // The constructor takes values row by row. The fifth value of each row does not fit a 4x4 matrix
  // and goes into offset: with a red row of 2, 0, 0, 0, -10, red 100 becomes 190, and the red
  // curve's entry 190 is shown. Alpha skips the curves.
  _program->setUniformValue(
      "matrix", QMatrix4x4(m[0], m[1], m[2], m[3], m[5], m[6], m[7], m[8], m[10], m[11], m[12],
                           m[13], m[15], m[16], m[17], m[18]));
  _program->setUniformValue("offset", m[4], m[9], m[14], m[19]);
  _program->setUniformValue("picture", 0);
  _program->setUniformValue("curves", 1);
  gl->glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
  gl->glBindBuffer(GL_ARRAY_BUFFER, _vertices);
  gl->glEnableVertexAttribArray(0);
  gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->glDisableVertexAttribArray(0);
  gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
  _program->release();
  gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// The stored pass survives, so a later prepare() and draw() bring the same colours back.
void MavuVideoColourShader::release() {
  if (!_program) return;
  if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
    context->functions()->glDeleteTextures(1, &_curves);
    context->functions()->glDeleteBuffers(1, &_vertices);
  }
  _curves = 0;
  _vertices = 0;
  _program.reset();
}
