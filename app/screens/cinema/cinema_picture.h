// One cinema picture in a box: covered and cropped, rounded corners, loaded
// through the image loader at the width it is shown, with a film mark until
// it arrives or when it fails. The caller applies its link rule first: an
// empty link is never requested.
#pragma once

#include <QtGui/QGradient>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

class CinemaImageFade;
class QFont;
class QPainter;

// A name in at most two lines from the top of `box`, the second one cut with
// an ellipsis.
void cinemaPaintTwoLines(QPainter& painter, const QRect& box, const QString& text,
                         const QFont& font, qreal lineHeight = 1.25);

class CinemaPicture : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaPicture(QWidget* parent = nullptr);

  // `decodeWidth` in logical pixels; 0 decodes at the box's longer side.
  void setLink(const QString& link, int decodeWidth = 0);
  void setRadius(qreal radius);
  // A dark veil of this alpha over the picture with a white play mark.
  void setPlayMark(int veilAlpha, qreal markSize);
  // Where the picture's anchor sits, -1 top .. 1 bottom.
  void setVerticalAlignment(qreal alignment);
  const QString& link() const { return _link; }
  bool loaded() const { return !_image.isNull(); }
  // The picture's fade in, 0 .. 1.
  qreal opacity() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // What shows without a picture.
  virtual void paintPlaceholder(QPainter& painter);

 private:
  void request();

  QString _link;
  int _decodeWidth = 0;
  bool _requested = false;
  qreal _radius = 0;
  qreal _alignment = 0;
  int _veil = 0;
  qreal _mark = 0;
  QImage _image;
  CinemaImageFade* _fade;
};

// A veil laid over a picture: a gradient from its top to its bottom, its
// stops asked for at each paint, so they may follow the design in use.
class CinemaVeil : public QWidget {
 public:
  CinemaVeil(std::function<QGradientStops()> stops, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QGradientStops()> _stops;
};
