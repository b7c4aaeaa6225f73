// The photos of one post: a 4:3 block showing the current photo through the
// preview loader, the position badge from two photos on and the dots for two
// to ten. Left and Right page while it has the focus.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class MavuPostPhotos : public QWidget {
  Q_OBJECT

 public:
  explicit MavuPostPhotos(QWidget* parent = nullptr);

  // A new list keeps the index when it still points at a photo, else the last.
  void setPhotos(const QStringList& photos);
  const QStringList& photos() const { return _photos; }
  int index() const { return _index; }
  void setIndex(int index);
  // "2 / 5", empty for one photo.
  QString badgeText() const;
  bool showsDots() const { return _photos.size() >= 2 && _photos.size() <= 10; }
  // The current photo failed to load.
  bool currentFailed() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void opened(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void request(const QString& link);

  QStringList _photos;
  int _index = 0;
  // A null image while loading or after a failure; each link is asked once.
  QHash<QString, QImage> _images;
  QHash<QString, bool> _failed;
};
