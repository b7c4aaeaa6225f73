// The play-queue sheet's content: the current track, the upcoming entries in
// queue order with play, remove and move (drag, or Ctrl+Up/Down), shuffle and
// clear. Everything is read from the player again on each of its changes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_player_rules.h"

class MavuIconButton;
class MavuMusicPlayer;
class QLabel;
class QListWidget;

class MavuMusicQueueSheet : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicQueueSheet(MavuMusicPlayer& player, QWidget* parent = nullptr);

  QListWidget* list() const { return _list; }
  const MavuMusicQueueView& view() const { return _view; }
  // A drop that left the row of `from` at final row `to`.
  void moveRow(int from, int to);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();

  QPointer<MavuMusicPlayer> _player;
  MavuMusicQueueView _view;
  QWidget* _currentCard = nullptr;
  QLabel* _currentTitle = nullptr;
  QLabel* _currentSubtitle = nullptr;
  QLabel* _count = nullptr;
  MavuIconButton* _shuffle = nullptr;
  MavuIconButton* _clear = nullptr;
  QListWidget* _list = nullptr;
  QLabel* _empty = nullptr;
  bool _moving = false;
};

// Opens the play-queue sheet over `context`; completes when it is closed.
QCoro::Task<> mavuShowMusicQueue(QWidget* context, MavuMusicPlayer& player);
