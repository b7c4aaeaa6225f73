// One user's gifts over ProfileGiftsState: the received gifts with
// "Показать ещё", the catalogue with search and categories; on another
// user's page a catalogue tile sends its gift after the confirmation dialog
// with an optional note. Snack bars tell each result.
#pragma once

#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <optional>

#include "screens/home/mavu_titled_page.h"
#include "services/profile/mavu_profile_gifts.h"

class MavuTabs;
class MavuTextField;
class ProfileGiftsState;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

class MavuProfileGiftsScreen : public MavuTitledPage {
  Q_OBJECT

 public:
  // Takes the state and loads the first page.
  explicit MavuProfileGiftsScreen(ProfileGiftsState* state, QWidget* parent = nullptr);

  ProfileGiftsState& state() const { return *_state; }
  MavuTabs* tabs() const { return _tabs; }
  MavuTextField* searchField() const { return _search; }

  // The confirmation dialog of a send over `anchor`: the trimmed note, or
  // none when cancelled.
  static QCoro::Task<std::optional<QString>> confirmSend(QPointer<QWidget> anchor, MavuGift gift,
                                                         QString recipient, QString initialNote);
  // The dialog of one gift (received or from the catalogue).
  static void showGift(QWidget* anchor, const MavuGift& gift, const class QUrl& site);

 private:
  void rebuild();
  void rebuildReceived();
  void rebuildCatalog();
  void tapGift(const MavuGift& gift);

  ProfileGiftsState* _state;
  MavuTabs* _tabs;
  QStackedLayout* _body;
  class QPushButton* _retry;
  QStackedLayout* _pages;
  QScrollArea* _received;
  QScrollArea* _catalog;
  MavuTextField* _search;
  QWidget* _chips;
  QLabel* _sendClosed;
};
