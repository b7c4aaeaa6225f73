// Pull to refresh over a scrolling page: a drag down that starts at the very
// top and goes past `kThreshold` pixels asks for a refresh when let go. A
// ring at the top of the page fills as the pull goes on. A drag far enough to
// count is not also a click on what it started on.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class MavuCircularProgress;
class QScrollArea;
class QWidget;

class CinemaPullRefresh : public QObject {
  Q_OBJECT

 public:
  static constexpr int kThreshold = 72;
  // Moves shorter than this stay a click.
  static constexpr int kSlop = 8;

  explicit CinemaPullRefresh(QScrollArea* area);
  // Also follows drags that start on `widget` inside the page (a view that
  // takes its own presses). Watch it before its owner filters its events,
  // so the owner still sees the release of a pull.
  void watch(QWidget* widget);
  // Pixels pulled so far; 0 while nobody pulls.
  int pull() const { return _pull; }
  MavuCircularProgress* mark() const { return _mark; }

 Q_SIGNALS:
  void refresh();
  // A pull went past the slop: the page is being dragged.
  void dragStarted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show(int pull);

  QPointer<QScrollArea> _area;
  MavuCircularProgress* _mark;
  std::optional<qreal> _start;
  int _pull = 0;
};
