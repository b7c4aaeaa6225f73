// The call part of a room panel: microphone, camera, camera switch and
// hang-up buttons over the room's call, and the strip of call tiles (the
// own first, then each member with a call on, in room order). It shows the
// party's call and runs its actions through the panel's runner.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class MavuWatchParty;
class MavuWatchVideoTile;
class QHBoxLayout;
class QProgressBar;
class QPushButton;

class MavuWatchCallBlock : public QWidget {
  Q_OBJECT

 public:
  using Runner = std::function<void(QCoro::Task<>)>;
  MavuWatchCallBlock(MavuWatchParty& party, Runner run, QWidget* parent = nullptr);

  void rebuild();

  QPushButton* microphone() const { return _microphone; }
  QPushButton* camera() const { return _camera; }
  QPushButton* switchCamera() const { return _switch; }
  QPushButton* hangUp() const { return _hangUp; }
  const QList<MavuWatchVideoTile*>& tiles() const { return _tiles; }

 private:
  void styleButton(QPushButton* button, const QString& icon, const QString& label, bool active,
                   bool danger);

  MavuWatchParty& _party;
  Runner _run;
  QPushButton* _microphone;
  QPushButton* _camera;
  QPushButton* _switch;
  QPushButton* _hangUp;
  QProgressBar* _progress;
  QWidget* _stripScroll;
  QWidget* _strip;
  QHBoxLayout* _stripRow;
  QList<MavuWatchVideoTile*> _tiles;
};
