// Pull to refresh over a scroll area: turning the wheel (or swiping on a
// touchpad) up past the top, or dragging down with the left button from the
// top, pulls a ring down from the area's top edge. A full pull runs the
// owner's refresh and the ring spins until that completes; a pull not taken
// further lets go. Only what the area's contents leave unhandled comes here,
// so buttons still click and selectable text still selects. A short list is
// always at its top, so it can be pulled too.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuCircularProgress;
class QAbstractScrollArea;
class QEvent;
class QWheelEvent;

class MavuPullToRefresh : public QObject {
  Q_OBJECT

 public:
  // How far past the top a full pull goes, in wheel units; a drag pulls as
  // far at kPullDragDistance pixels.
  static constexpr int kPullDistance = 240;
  static constexpr int kPullDragDistance = 96;
  // A wheel pull not turned further within this lets go.
  static constexpr int kLetGoMs = 450;

  using Refresh = std::function<QCoro::Task<void>()>;

  // Watches `area`'s viewport and lives as its child.
  MavuPullToRefresh(QAbstractScrollArea* area, Refresh refresh);

  // Runs the refresh with the ring spinning (F5 and buttons may come here
  // too); nothing while one runs.
  void refresh();
  bool refreshing() const { return _refreshing; }
  // The ring over the area's top edge (object name "pullIndicator").
  MavuCircularProgress* indicator() const { return _indicator; }

 Q_SIGNALS:
  // A refresh started here has completed.
  void refreshed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool atTop() const;
  bool pullByWheel(QWheelEvent* wheel);
  bool pullByDrag(QEvent* event);
  void place();

  // The parent, so it outlives this object.
  QAbstractScrollArea* _area;
  // Compared by address only: events can come while the area is being
  // destroyed, when asking it for its viewport would call into a half-gone
  // object.
  const QObject* _viewport;
  Refresh _refresh;
  MavuCircularProgress* _indicator;
  QTimer _letGo;
  int _pull = 0;
  std::optional<qreal> _dragFrom;
  bool _refreshing = false;
};
