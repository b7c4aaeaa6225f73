#include "widgets/common/mavu_qr_code.h"

#include <QtGui/QPainter>

#include <cmath>
#include <memory>

#include <qrencode.h>

MavuQrCode::MavuQrCode(QWidget* parent) : MavuQrCode(kSide, kQuietMargin, parent) {}

MavuQrCode::MavuQrCode(int side, int margin, QWidget* parent)
    : QWidget(parent), _side(side), _margin(margin) {
  setFixedSize(_side, _side);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MavuQrCode::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  _width = 0;
  _dots.clear();
  if (!text.isEmpty()) {
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (code) {
      _width = code->width;
      _dots.resize(size_t(_width) * size_t(_width));
      // Bit 0 of each byte is the module's colour; the others are libqrencode's
      // own bookkeeping.
      for (size_t i = 0; i < _dots.size(); ++i) _dots[i] = code->data[i] & 1;
    }
  }
  setAccessibleName(text);
  update();
}

void MavuQrCode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (_width == 0) return;
  // Drawn in device pixels: the module is the largest whole number of them
  // that fits inside the quiet margin, the symbol centred in what is left.
  const qreal ratio = painter.device()->devicePixelRatioF();
  const int side = int(std::floor(qMin(width(), height()) * ratio));
  const int inner = int(std::floor((qMin(width(), height()) - 2 * _margin) * ratio));
  const int module = qMax(1, inner / _width);
  const int origin = (side - module * _width) / 2;
  painter.scale(1 / ratio, 1 / ratio);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  for (int y = 0; y < _width; ++y) {
    for (int x = 0; x < _width; ++x) {
      if (dark(x, y))
        painter.fillRect(origin + x * module, origin + y * module, module, module, Qt::black);
    }
  }
}
