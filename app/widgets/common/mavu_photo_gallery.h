// A profile's photos as one painted grid of square tiles, at most 170 px wide
// and 6 apart, each decoded 512 px wide when it comes near the viewport
// (pictures live in the shared loader's bounded cache, not here). Click,
// Enter or Space opens the viewer on a tile; the arrows move between tiles.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class ProfilePhotoGallery : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxTile = 170;
  static constexpr int kGap = 6;
  static constexpr int kTilePixels = 512;

  explicit ProfilePhotoGallery(QStringList photos, QWidget* parent = nullptr);

  const QStringList& photos() const { return _photos; }
  void setShowThumbnails(bool show) { _showThumbnails = show; }
  int columns() const;
  QRect tileRect(int index) const;
  int current() const { return _current; }
  // Opens the viewer at `index` (nothing outside the list).
  void open(int index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int columnsFor(int width) const;
  int tileAt(QPoint point) const;
  void setCurrent(int index);

  QStringList _photos;
  bool _showThumbnails = false;
  int _current = 0;
  int _pressed = -1;
  QSet<int> _broken;
  QSet<int> _requested;
};
