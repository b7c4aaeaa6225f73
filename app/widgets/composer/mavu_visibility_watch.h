// How much of a block is on screen, and a watch that asks again whenever the
// block or anything around it is shown, hidden, moved, resized or scrolled:
// checks are coalesced into one per event-loop turn.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// The share (0..1) of `widget` that is shown: nothing while it or its
// window is hidden or minimised, else its rectangle clipped by every
// ancestor (a scroll area's viewport, the window).
double mavuVisibleShare(const QWidget* widget);

class MavuVisibilityWatch : public QObject {
 public:
  MavuVisibilityWatch(QWidget* widget, std::function<void()> check);

  // Asks once more on the next turn (for changes the events do not show).
  void recheck();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchAncestors();

  QPointer<QWidget> _widget;
  std::function<void()> _check;
  bool _queued = false;
};
