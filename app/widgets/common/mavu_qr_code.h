// A QR code of a text on a white square: libqrencode with the automatic
// symbol version and error correction level L, black modules inside a quiet
// margin. Modules are painted on whole device pixels, so the edges stay sharp
// for a scanner at any device-pixel ratio.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class MavuQrCode : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 225;
  static constexpr int kQuietMargin = 10;

  explicit MavuQrCode(QWidget* parent = nullptr);
  // A square of `side` logical pixels with a quiet margin of `margin`.
  MavuQrCode(int side, int margin, QWidget* parent = nullptr);

  // The empty text, or one too long for a symbol, draws the white square only.
  void setText(const QString& text);
  const QString& text() const { return _text; }
  // The symbol's width in modules, 0 without a symbol.
  int modules() const { return _width; }
  bool dark(int x, int y) const { return _dots[size_t(y) * size_t(_width) + size_t(x)] != 0; }

  int side() const { return _side; }
  int margin() const { return _margin; }
  QSize sizeHint() const override { return {_side, _side}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _side = kSide;
  int _margin = kQuietMargin;
  QString _text;
  int _width = 0;
  std::vector<unsigned char> _dots;
};
