// The chats tab: the search row (or the selection bar), the filter chips, the
// assistant tile and the list of conversations and friends, refreshed every
// 15 s while it is the page on top and the window is in the foreground.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/home/mavu_chat_list_model.h"
#include "screens/home/mavu_conversations_state.h"

class MavuChip;
class MavuHomeContext;
class MavuHomePages;
class MavuIconButton;
class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

class ConversationsPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 15000;

  // `clock` gives now for the people rule and the time labels (the local
  // clock when empty).
  ConversationsPanel(const MavuHomeContext& home, const MavuHomePages& pages,
                     MavuConversationsState::Clock clock = {}, QWidget* parent = nullptr);

  MavuConversationsState& state() const { return *_state; }
  MavuChatListModel& model() const { return *_model; }
  QListView* list() const { return _list; }
  QTimer& refreshTimer() { return _refresh; }

  // Row actions, also reached by the keyboard.
  void activateRow(int row);
  void selectRow(int row);
  void confirmDeleteChat(const QString& id);
  void newMessage();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void restyle();
  void onTick();
  void openChat(const MavuChatListRecord& record);
  void openContact(const MavuChatListRecord& person);
  void showDialogMenu(const QString& id, const QPoint& at);

  const MavuHomeContext& _home;
  const MavuHomePages& _pages;
  MavuConversationsState* _state;
  MavuChatListModel* _model;
  QWidget* _searchRow;
  QLineEdit* _search;
  QAction* _searchIcon;
  MavuIconButton* _clear;
  MavuIconButton* _compose;
  QWidget* _selectionBar;
  QLabel* _selectionText;
  QList<MavuChip*> _chips;
  QPushButton* _assistant;
  QStackedWidget* _body;
  QListView* _list;
  QWidget* _empty;
  QLabel* _emptyText;
  QPushButton* _writeFriend;
  QWidget* _spinner;
  QTimer _refresh;
};
