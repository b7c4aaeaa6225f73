// The small sticker glyph that marks sticker buttons, drawn from vectors: a
// sticker with a folded corner and a smiling face.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QPainter;

// Paints the glyph (designed on a 24 × 24 grid) scaled into `square`.
void mavuPaintStickerGlyph(QPainter& painter, const QRectF& square, const QColor& color);

class MavuStickerIcon : public QWidget {
  Q_OBJECT

 public:
  // Without a colour: the surrounding icon colour (the palette's button
  // text), else the theme's on-surface colour.
  explicit MavuStickerIcon(qreal size = 24, std::optional<QColor> color = std::nullopt,
                           QWidget* parent = nullptr);

  void setColor(std::optional<QColor> color);
  QColor color() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _size;
  std::optional<QColor> _color;
};
