// The full-window story player over MavuStoryViewerState: the page (backdrop,
// blurred preview, picture or video, drawing, caption, layers), the segmented
// progress bar, the author row with delete and close, the music badge or
// button and the views button; taps, holds and the downward drag by mouse or
// touch; Esc closes, Left and Right move.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "services/stories/mavu_story_viewer_state.h"

class MavuAvatar;
class MavuIconButton;
class MavuVideoView;
class QLabel;
class QPainter;
class QPushButton;

class MavuStoryViewer : public QWidget {
  Q_OBJECT

 public:
  MavuStoryViewer(QList<mavu::stories::StoryRecord> stories, int initialIndex,
                  MavuStoryViewerActions actions, QWidget* parent = nullptr);
  ~MavuStoryViewer() override;

  MavuStoryViewerState& state() const { return *_state; }
  QPushButton* retryButton() const { return _retry; }
  QPushButton* viewsButton() const { return _views; }
  MavuIconButton* deleteButton() const { return _delete; }
  MavuIconButton* closeButton() const { return _close; }
  QList<QWidget*> layerWidgets() const { return _layers; }

  // Opens the viewers sheet of the current own story.
  void showViewers();
  // Asks and deletes the current own story.
  void confirmDelete();
  // Where a sideways drag holds the page (0 at rest), and whether the pager
  // is sliding to a new page (180 ms; never under reduced motion).
  qreal swipeOffset() const;
  bool isSliding() const;

 Q_SIGNALS:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<bool> loadPicture(QUrl url);
  void requestImage(const QString& url, bool filtered);
  void rebuild();
  void paintPage(QPainter& p, const mavu::stories::StoryRecord& story, const QRectF& page,
                 qreal opacity, bool current);
  void slideTo(int index);
  void placeLayers();
  void finish();
  void updateForeground();

  std::unique_ptr<MavuStoryViewerState> _state;
  QWidget* _header;
  QWidget* _progressBar;
  MavuAvatar* _avatar;
  QLabel* _name;
  QLabel* _subtitle;
  MavuIconButton* _delete;
  MavuIconButton* _close;
  QPushButton* _music;
  QPushButton* _views;
  QLabel* _failedLine;
  QPushButton* _retry;
  QLabel* _empty = nullptr;
  QPointer<MavuVideoView> _video;
  QList<QWidget*> _layers;
  // Pictures by address, and the filtered ones by address and filter.
  QHash<QString, QImage> _images;
  QHash<QString, QImage> _filtered;
  QHash<QString, QImage> _blurred;

  // The gesture in progress.
  QPointF _pressAt;
  QElapsedTimer _pressTime;
  QElapsedTimer _dragTime;
  QTimer _longPress;
  bool _pressed = false;
  bool _longHold = false;
  bool _dragging = false;
  bool _finished = false;
  // The pager: the slide to a new page, and a sideways drag with its spring back.
  QVariantAnimation _slide;
  int _slideFrom = -1;
  int _slideTo = -1;
  qreal _slideStart = 0;
  QVariantAnimation _springBack;
  qreal _swipe = 0;
  bool _swiping = false;
};

// Shows the viewer as a page over `from`'s page stack; the page goes when the
// viewer closes.
MavuStoryViewer* mavuOpenStoryViewer(QWidget* from, QList<mavu::stories::StoryRecord> stories,
                                     int index, MavuStoryViewerActions actions);
