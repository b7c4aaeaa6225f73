// The conversation page: a header with the back button and the chat's name,
// the message list and the composer. Everything it shows comes from its
// ChatScreenState; the page holds no I/O of its own.
#pragma once

#include <QWidget>

#include <memory>

#include "screens/messenger/chat_composer_host.h"
#include "screens/messenger/chat_screen_state.h"

class ChatComposer;
class ChatMessageListModel;
class ChatMessageListView;
class QLabel;
class QPlainTextEdit;
class QToolButton;

class ChatScreen : public QWidget {
  Q_OBJECT

 public:
  // `context`'s references outlive the page.
  ChatScreen(ChatScreenContext context, ChatScreenArguments arguments, QWidget* parent = nullptr);
  ~ChatScreen() override;

  ChatScreenState& state() const { return *_state; }
  ChatMessageListModel& messages() const { return *_model; }
  QPlainTextEdit* composer() const;
  ChatComposer* composerRow() const { return _composer; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void sendComposer();
  void goBack();

  std::unique_ptr<ChatScreenState> _state;
  ChatMessageListModel* _model;
  QToolButton* _back;
  QLabel* _title;
  ChatMessageListView* _list;
  ChatScreenComposerHost _composerHost;
  ChatComposer* _composer;
};
