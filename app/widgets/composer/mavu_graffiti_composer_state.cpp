/*
 * Keeps a drawing as a list of strokes and turns that list into pixels and PNG bytes. Edits change
 * the strokes or the pen and emit changed only when something really differs, so a view can redraw
 * by reading the state back. paint does the drawing on a given painter, and render wraps it with
 * an image of the right pixel size. exportPng hands a copy of the strokes to a worker, which
 * renders and encodes them, and then checks the result before returning it.
 */
#include "widgets/composer/mavu_graffiti_composer_state.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/gateway/mavu_api_exception.h"
#include "widgets/composer/mavu_composer_texts.h"

namespace {

// Runs on a worker thread, so it takes its own copies and touches no member. A failure comes back
// as a null array, which exportPng tests for.
QByteArray encodePng(QList<GraffitiStroke> strokes, QSizeF size) {
  QByteArray png;
  {
    // The inner scope ends the buffer before png is returned, as the buffer writes straight into
    // that array.
    const QImage image = MavuGraffitiComposerState::render(strokes, size);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
  }
  return png;
}

}  // namespace

const QList<QColor>& MavuGraffitiComposerState::palette() {
  static const QList<QColor> colours = {QColor(Qt::white),
                                        QColor::fromRgba(0xFFFF6B75),
                                        QColor::fromRgba(0xFFFFB343),
                                        QColor::fromRgba(0xFF68D99D),
                                        QColor::fromRgba(0xFF69BCFF),
                                        QColor::fromRgba(0xFFB19BFF)};
  return colours;
}

MavuGraffitiComposerState::MavuGraffitiComposerState(QObject* parent) : QObject(parent) {}

void MavuGraffitiComposerState::setColour(const QColor& colour) {
  if (_colour == colour) return;
  _colour = colour;
  Q_EMIT changed();
}

void MavuGraffitiComposerState::setWidth(qreal width) {
  // Clamping comes before the comparison, so a request for 20 while the width is already 15 emits
  // nothing.
  width = std::clamp(width, qreal(kMinWidth), qreal(kMaxWidth));
  if (_width == width) return;
  _width = width;
  Q_EMIT changed();
}

void MavuGraffitiComposerState::beginStroke(QPointF at) {
  // The stroke stores the pen's colour and width of this moment, so later pen changes leave it as
  // it was.
  _strokes.append(GraffitiStroke{_colour, _width, {at}});
  Q_EMIT changed();
}

void MavuGraffitiComposerState::extendStroke(QPointF at) {
  if (_strokes.isEmpty()) return;
  _strokes.last().points.append(at);
  Q_EMIT changed();
}

void MavuGraffitiComposerState::undo() {
  if (_strokes.isEmpty()) return;
  _strokes.removeLast();
  Q_EMIT changed();
}

void MavuGraffitiComposerState::clear() {
  if (_strokes.isEmpty()) return;
  _strokes.clear();
  Q_EMIT changed();
}

void MavuGraffitiComposerState::paint(QPainter& painter, QSizeF size,
                                      const QList<GraffitiStroke>& strokes) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), kCornerRadius, kCornerRadius);
  // The clip has to be set before the fill, or the background would cover the corners too.
  painter.setClipPath(clip);
  painter.fillRect(QRectF(QPointF(0, 0), size), background());
  for (const GraffitiStroke& stroke : strokes) {
    if (stroke.points.isEmpty()) continue;
    // A single point makes a path with no length, so a tap is drawn as a filled circle: width 4
    // gives radius 2.
    if (stroke.points.size() == 1) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(stroke.colour);
      painter.drawEllipse(stroke.points.first(), stroke.width / 2, stroke.width / 2);
      continue;
    }
    QPainterPath path(stroke.points.first());
    for (qsizetype n = 1; n < stroke.points.size(); ++n) path.lineTo(stroke.points.at(n));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke.colour, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
  }
}

QImage MavuGraffitiComposerState::render(const QList<GraffitiStroke>& strokes, QSizeF size,
                                         qreal ratio) {
  // A 300 by 200 canvas at ratio 1.8 becomes 540 by 360 pixels.
  const QSize pixels(int(std::lround(size.width() * ratio)),
                     int(std::lround(size.height() * ratio)));
  if (pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // paint keeps working in logical units; at 1.8 a stroke of width 4 covers 7.2 pixels.
  painter.scale(ratio, ratio);
  paint(painter, size, strokes);
  return image;
}

std::optional<QString> MavuGraffitiComposerState::pngProblem(const QByteArray& png) {
  if (png.isEmpty() || png.size() > kMaxPngBytes)
    return composerText(QStringLiteral("Граффити слишком большое"));
  return std::nullopt;
}

QCoro::Task<QByteArray> MavuGraffitiComposerState::exportPng(QSizeF size) {
  if (_strokes.isEmpty() || _preparing) throw MavuStateError(QStringLiteral("busy"));
  // The object may be destroyed while the coroutine waits, so members are touched afterwards only
  // if this pointer still holds.
  QPointer<MavuGraffitiComposerState> self(this);
  _preparing = true;
  Q_EMIT changed();
  const QList<GraffitiStroke> strokes = _strokes;
  // The failure is kept until preparing is reset and changed has gone out, so the caller sees it
  // with the state ready again.
  std::exception_ptr failure;
  QByteArray png;
  try {
    auto encoding = QtConcurrent::run(encodePng, strokes, size);
    png = co_await std::move(encoding);
    // This test must precede pngProblem, which reports an empty array as too large.
    if (png.isNull())
      throw MavuApiException(composerText(QStringLiteral("Не удалось создать PNG")));
    if (const auto problem = pngProblem(png)) throw MavuApiException(*problem);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    _preparing = false;
    Q_EMIT changed();
  }
  if (failure) std::rethrow_exception(failure);
  co_return png;
}
