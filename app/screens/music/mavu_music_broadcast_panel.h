// "Музыка в статусе": the switch of the listening broadcast, the card of what
// friends see (or would see) and a line with the broadcast's state, with
// "Повторить" after a failure. Rebuilt on every change of the player and of
// its broadcast. Shown in the full player's broadcast sheet and in the own
// profile.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <tuple>

#include "services/profile/mavu_activity_status.h"

class MavuMusicPlayer;
class MavuMusicSession;
class MavuMusicStatusCard;
class MavuSwitch;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuMusicBroadcastPanel : public QWidget {
  Q_OBJECT
 public:
  // `onTap` goes to the status card (none in the player's own sheet).
  explicit MavuMusicBroadcastPanel(MavuMusicPlayer& player, std::function<void()> onTap = {},
                                   QWidget* parent = nullptr);

  // The state line, first match of the broadcast's state (Russian).
  static QString stateLine(bool enabled, bool syncing, bool failed, bool live, bool shown);
  // The card's label (Russian): `previewed` says the broadcast wants a track.
  static QString cardLabel(bool live, bool syncing, bool failed, bool previewed);

  MavuSwitch* toggle() const { return _toggle; }
  QPushButton* retryButton() const { return _retry; }
  QString stateText() const;
  // None while the card is not shown.
  MavuMusicStatusCard* card() const { return _card; }

 private:
  void rebuild();

  QPointer<MavuMusicPlayer> _player;
  std::function<void()> _onTap;
  MavuSwitch* _toggle = nullptr;
  QVBoxLayout* _cardSlot = nullptr;
  MavuMusicStatusCard* _card = nullptr;
  // What the card was made of: it is remade only when that changes.
  std::optional<std::tuple<MavuActivityStatus, bool, QString>> _cardMade;
  QLabel* _stateIcon = nullptr;
  QLabel* _state = nullptr;
  QPushButton* _retry = nullptr;
};

// The own profile's panel: the panel above over the session's player, made
// again whenever the session makes or disposes one (nothing shown without a
// player); a tap on the card opens the full player.
QWidget* makeMavuBroadcastPanel(MavuMusicSession& session, QWidget* parent);
