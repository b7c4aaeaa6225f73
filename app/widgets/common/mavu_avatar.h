// The circular user picture: the picture behind an https link, else the first
// character of the name (or "M") in the secondary colour.
#pragma once

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class MavuAvatar : public QWidget {
  Q_OBJECT

 public:
  explicit MavuAvatar(QString name = {}, QString pictureLink = {}, qreal radius = 20,
                      QWidget* parent = nullptr);

  void setName(const QString& name);
  void setPictureLink(const QString& link);
  void setRadius(qreal radius);

  const QString& name() const { return _name; }
  qreal radius() const { return _radius; }
  // The link the picture is loaded from; empty when it is not usable.
  QUrl pictureUrl() const { return _url; }
  // The letter shown without a picture.
  QString letter() const;
  bool hasPicture() const { return !_picture.isNull(); }

  QSize sizeHint() const override;

  // What the avatar draws, for list delegates: the picture when there is a
  // usable link (nothing while it loads), else the name's letter.
  static void paint(QPainter& painter, const QRectF& circle, const QString& name, bool hasLink,
                    const QImage& picture, QFont font);
  static QString letterOf(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void requestPicture();

  QString _name;
  QUrl _url;
  qreal _radius;
  QImage _picture;
  // The picture cut to its circle at the device's pixel size, made once per
  // picture, size and look: scaling it smoothly on every paint took
  // milliseconds per card while a feed scrolled.
  QImage _round;
  QRgb _roundBackground = 0;
  int _request = 0;
};
