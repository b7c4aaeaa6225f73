// The listening-now card of a music broadcast status: cover or placeholder,
// the label with an equaliser, the track and the artist, and a round play
// button when the caller can start the track. The activity card shows it for
// every broadcast status.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/profile/mavu_activity_status.h"

class QAbstractButton;
class QLabel;
class MavuMusicEqualizer;
class MavuTextTable;

// The music status texts (music_status_texts.json), shared by this card and
// the own broadcast panel.
const MavuTextTable& musicStatusTable();
// The music status text in the interface language, else the Russian text.
QString musicStatusText(const QString& russian);

class MavuMusicStatusCard : public QWidget {
  Q_OBJECT

 public:
  // Starts the status's track; a throw is the failure the snack bar reports.
  using Listen = std::function<QCoro::Task<void>()>;

  MavuMusicStatusCard(MavuActivityStatus status, Listen listen = {}, std::function<void()> tap = {},
                      bool playing = false, std::optional<QString> label = std::nullopt,
                      QWidget* parent = nullptr);
  ~MavuMusicStatusCard() override;

  // A listen action is given and the status has a track to listen to.
  bool canListen() const { return _listen && _status.canListen(); }
  bool busy() const { return _busy; }
  // The play button (none when listening is not possible).
  QAbstractButton* listenButton() const { return _button; }
  // The small settings mark of a card that can only be tapped.
  bool showsSettingsMark() const { return _settingsMark; }
  // The placeholder stands until a cover arrives.
  bool showsPlaceholder() const { return _cover.isNull(); }
  MavuMusicEqualizer* equalizer() const { return _equalizer; }
  QString titleText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void activate();
  QCoro::Task<void> listen();
  void showBusy();

  MavuActivityStatus _status;
  Listen _listen;
  std::function<void()> _tap;
  bool _busy = false;
  bool _settingsMark = false;
  QImage _cover;
  QWidget* _artwork = nullptr;
  QLabel* _title = nullptr;
  MavuMusicEqualizer* _equalizer = nullptr;
  QAbstractButton* _button = nullptr;
  // Shared with a running listen, which must not touch the card once it goes.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
