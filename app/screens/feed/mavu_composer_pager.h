// The composer's pictures of its attachments: the gallery's pager (one page
// per attachment, turned by a swipe, the arrow keys or the wheel, with its
// dots) and the media part of the post preview. Both paint what the composer
// state decoded; neither reads a file.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

class QVariantAnimation;

struct MavuComposerPage {
  // Null for a video, or a photo that does not decode.
  QImage picture;
  bool video = false;
  QString name;
  // A photo still being decoded: a plain surface meanwhile.
  bool decoding = false;
};

class MavuComposerPager : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 226;

  explicit MavuComposerPager(QWidget* parent = nullptr);

  void setPages(QList<MavuComposerPage> pages);
  int count() const { return static_cast<int>(_pages.size()); }
  // The page turned to last (the one the pager comes to rest on).
  int current() const { return _current; }
  // Shows a page without sliding.
  void jumpTo(int index);
  // Slides to a page (at once under reduced motion) and reports it.
  void turnTo(int index);
  // Where the pager stands, in pages: fractional while it slides or is dragged.
  qreal position() const { return _position; }
  bool isSliding() const;

  QSize sizeHint() const override { return {480, kHeight}; }

 Q_SIGNALS:
  void pageTurned(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void slide(qreal to);
  void moveDots(int to);
  void paintDots(QPainter& painter);

  QList<MavuComposerPage> _pages;
  int _current = 0;
  qreal _position = 0;
  qreal _dots = 0;
  QVariantAnimation* _slide;
  QVariantAnimation* _dotSlide;
  std::optional<QPointF> _press;
  qreal _pressPosition = 0;
  bool _dragging = false;
  int _wheel = 0;
};

// The preview's media: a video as a black block 190 high with its name, a
// photo cropped to cover a block 1.15 times as wide as high.
class MavuComposerPreviewMedia : public QWidget {
  Q_OBJECT

 public:
  explicit MavuComposerPreviewMedia(QWidget* parent = nullptr);

  void setPage(MavuComposerPage page);
  const MavuComposerPage& page() const { return _page; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {440, heightForWidth(440)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuComposerPage _page;
};
