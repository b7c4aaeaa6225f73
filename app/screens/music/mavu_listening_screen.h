// The listen-together room page: the room's track card with the host's
// controls above the room panel (members, chat, invitations), the track
// change and the shared queue in its bar. It shows one room state and hands
// it the track picker; the state owns the room's player.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "screens/home/mavu_titled_page.h"
#include "screens/music/mavu_listening_screen_state.h"

class ErrorView;
class MavuBadge;
class MavuBottomSheet;
class MavuIconButton;
class MavuWatchPanel;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class TrackControls;

class MavuListeningScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  // The screen takes the state and starts it.
  explicit MavuListeningScreen(MavuListeningScreenState* state, QWidget* parent = nullptr);
  ~MavuListeningScreen() override;

  // Below this body height the track card is left out.
  static constexpr int kCardFrom = 266;

  MavuListeningScreenState& state() const { return *_state; }
  MavuIconButton* changeButton() const { return _change; }
  MavuIconButton* queueButton() const { return _queue; }
  MavuBadge* queueBadge() const { return _badge; }
  // The track card's controls; none while loading, failed or without a player.
  TrackControls* controls() const { return _controls; }
  QWidget* trackCard() const { return _card; }
  MavuWatchPanel* panel() const { return _panel; }
  ErrorView* errorView() const { return _errorView; }
  // The open queue sheet, if any.
  MavuBottomSheet* queueSheet() const;

  // The picker hook suites use instead of the picker page.
  void setPickTrack(MavuListeningScreenState::PickTrack pick);
  QCoro::Task<> openQueue();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildCard();
  QCoro::Task<std::optional<QString>> pick(MavuListeningPickerMode mode, QSet<QString> excluded);

  MavuListeningScreenState* _state;
  MavuIconButton* _change;
  MavuIconButton* _queue;
  MavuBadge* _badge;
  QStackedWidget* _pages;
  ErrorView* _errorView;
  QWidget* _room;
  QVBoxLayout* _roomColumn;
  QWidget* _card = nullptr;
  TrackControls* _controls = nullptr;
  MavuWatchPanel* _panel;
  QPointer<MavuBottomSheet> _sheet;
  // What the card was built from: rebuilt only when it changes.
  QString _cardKey;
};

// Opens the room over the page stack of `anchor`: a new one for the track, or
// the invitation's room.
void mavuOpenListeningRoom(QWidget* anchor, MavuListeningServices services,
                           MavuListeningRoomArgs args);
// The picker in its open mode: the chosen track opens a room, with
// `inviteUserId` preselected among the friends.
void mavuOpenListeningPicker(QWidget* anchor, MavuListeningServices services,
                             QString inviteUserId = {});
