// A colour pass over a video picture, run by a GL shader: the picture, drawn
// alone into a texture, goes through a colour matrix and then one curve per
// colour channel on its way to the screen.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QtGlobal>

#include <array>
#include <memory>

class QOpenGLShaderProgram;

struct MavuVideoColourPass {
  // Rows red, green, blue, alpha of (r, g, b, a, offset) on the 0..255 scale;
  // each result is rounded and clamped to 0..255.
  std::array<float, 20> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  // Then red, green and blue each through their own table.
  std::array<std::array<quint8, 256>, 3> curves = identityCurves();

  static std::array<std::array<quint8, 256>, 3> identityCurves();
  bool operator==(const MavuVideoColourPass&) const = default;
};

// The shader of a pass, made in the current GL context and used only while
// that context is current.
class MavuVideoColourShader {
 public:
  MavuVideoColourShader();
  ~MavuVideoColourShader();

  // Compiles the program and makes the curves' texture; false when the
  // context cannot run it.
  bool prepare();
  void setPass(const MavuVideoColourPass& pass);
  // Draws `texture` (a picture whose first row is its top) into `viewport` of
  // the bound framebuffer (GL window coordinates), one texel per pixel.
  void draw(unsigned texture, const QRect& viewport);
  // Frees the GL objects (the context must be current).
  void release();

 private:
  std::unique_ptr<QOpenGLShaderProgram> _program;
  unsigned _curves = 0;
  unsigned _vertices = 0;
  MavuVideoColourPass _pass;
  bool _uploaded = false;
};
