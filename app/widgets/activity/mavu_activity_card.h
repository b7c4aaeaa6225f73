// The status card of a profile. The own profile (with a tap action) reads
// "Установить статус" with a plus, or the status with an edit mark; another
// user's shows the status and no mark. A broadcast shows the listening-now
// card; until the music area provides its card it has no play button.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/people/mavu_activity_status.h"

class QLabel;

class MavuActivityCard : public QWidget {
  Q_OBJECT

 public:
  MavuActivityCard(std::optional<MavuActivityStatus> status, std::function<void()> tap = {},
                   std::function<void()> listen = {}, QWidget* parent = nullptr);

  // The Material icon names of the leading square and the trailing mark
  // (empty without a tap action).
  QString leadingIcon() const { return _leading; }
  QString markIcon() const { return _mark; }
  QString markName() const { return _markName; }
  bool listening() const { return _status && _status->isMusicBroadcast(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::optional<MavuActivityStatus> _status;
  std::function<void()> _tap;
  std::function<void()> _listen;
  QString _leading;
  QString _mark;
  QString _markName;
};
