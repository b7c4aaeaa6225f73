// About's activity card over MavuAiActivityCardState: the header with the
// update time and the refresh button, the failure line, the audience tiles
// (online, registered) and the feed tiles (likes, views), each pair with the
// selected metric marked. The trend charts come with their own painter.
#pragma once

#include <QtWidgets/QFrame>

#include <memory>

class MavuActivityTrend;
class MavuAiActivityCardState;
class MavuIconButton;
class QAbstractButton;
class QLabel;
class QProgressBar;

class MavuAiActivityCard : public QFrame {
  Q_OBJECT

 public:
  // The card owns its state from then on.
  explicit MavuAiActivityCard(std::unique_ptr<MavuAiActivityCardState> state,
                              QWidget* parent = nullptr);
  ~MavuAiActivityCard() override;

  MavuAiActivityCardState& state() const { return *_state; }
  QLabel* updatedLine() const { return _updated; }
  QLabel* failureLine() const { return _failure; }
  MavuIconButton* refreshButton() const { return _refresh; }
  // online, registered, likes, views.
  QList<QAbstractButton*> metricTiles() const { return _tiles; }
  QWidget* audienceSection() const { return _audience; }
  QWidget* feedSection() const { return _feed; }
  MavuActivityTrend* audienceTrend() const { return _audienceTrend; }
  MavuActivityTrend* feedTrend() const { return _feedTrend; }

 private:
  void sync();

  MavuAiActivityCardState* _state;
  QLabel* _title = nullptr;
  QLabel* _updated = nullptr;
  MavuIconButton* _refresh = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _failure = nullptr;
  QWidget* _audience = nullptr;
  QWidget* _feed = nullptr;
  MavuActivityTrend* _audienceTrend = nullptr;
  MavuActivityTrend* _feedTrend = nullptr;
  QList<QAbstractButton*> _tiles;
};
