// The status card of a profile. The own profile (with a tap action) reads
// "Установить статус" with a plus, or the status with an edit mark; another
// user's shows the status and no mark. A broadcast shows the listening-now
// card (MavuMusicStatusCard), with its play button when a listen action is
// given.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/profile/mavu_activity_status.h"
#include "widgets/activity/mavu_music_status_card.h"

class QLabel;

class MavuActivityCard : public QWidget {
  Q_OBJECT

 public:
  MavuActivityCard(std::optional<MavuActivityStatus> status, std::function<void()> tap = {},
                   MavuMusicStatusCard::Listen listen = {}, QWidget* parent = nullptr);

  // The Material icon names of the leading square and the trailing mark
  // (empty without a tap action).
  QString leadingIcon() const { return _leading; }
  QString markIcon() const { return _mark; }
  QString markName() const { return _markName; }
  bool listening() const { return _status && _status->isMusicBroadcast(); }
  // The listening-now card of a broadcast, else none.
  MavuMusicStatusCard* musicCard() const { return _music; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::optional<MavuActivityStatus> _status;
  std::function<void()> _tap;
  MavuMusicStatusCard* _music = nullptr;
  QString _leading;
  QString _mark;
  QString _markName;
};
