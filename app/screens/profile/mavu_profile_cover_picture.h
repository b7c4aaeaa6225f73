// A profile's cover picture, fetched at the width it is shown: asked for
// again only when the width needs another preview size or the link changes.
#pragma once

#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

class QPainter;
class QRectF;
class QWidget;

class MavuProfileCoverPicture {
 public:
  // A new link drops the picture of the old one; the same link keeps it.
  void setLink(const QUrl& link);
  const QUrl& link() const { return _link; }
  bool hasPicture() const { return !_picture.isNull(); }

  // Asks for the picture at `owner`'s width; `arrived` runs when a picture
  // of the current link came. A failed load keeps what was shown.
  void request(QWidget* owner, std::function<void()> arrived);
  // The picture fitted to cover `band`: scaled to fill it, the overflow cut
  // in the middle; nothing without a picture.
  void paint(QPainter& painter, const QRectF& band) const;

 private:
  QUrl _link;
  QImage _picture;
  int _side = 0;
};
