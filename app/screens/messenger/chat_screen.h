// The conversation page: a header with the back button and the chat's name
// (the count and the select-all and cancel buttons while selecting), the
// message list with its row actions, the selection bar and the composer.
// Everything it shows comes from its ChatScreenState; the page holds no I/O
// of its own. Destroying the page closes the state in order: the state
// stops first, open dialogs then close without a choice, and the state
// lives on until its writes have ended.
#pragma once

#include <QWidget>

#include <memory>

#include "screens/messenger/chat_composer_host.h"
#include "screens/messenger/chat_screen_state.h"

class ChatAttachmentSheet;
class ChatMediaShelf;
class ChatUploadBar;
class ChatVoiceBar;
class ChatVoiceRecording;
class ChatMessageActions;
class ChatComposer;
class ChatMessageListModel;
class ChatMessageListView;
class ChatScreenDialogs;
class ChatSelectionBar;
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
  ChatUploadBar* uploadBar() const { return _uploadBar; }
  ChatMessageListView* list() const { return _list; }
  ChatMessageActions& actions() const { return *_actions; }
  ChatMediaShelf& media() const { return *_media; }
  ChatVoiceRecording& voice() const { return *_voice; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void sendComposer();
  void goBack();

  void syncSelection();
  void showNotice(const ChatNotice& notice);
  // Plays a voice message in place or opens the viewer of the row's media.
  void openMedia(int row);
  QCoro::Task<void> attach();
  QCoro::Task<void> viewMedia(QString kind, QString id, QStringList photoIds);

  std::shared_ptr<ChatScreenDialogs> _dialogs;
  std::shared_ptr<ChatAttachmentSheet> _sheet;
  std::unique_ptr<ChatScreenState> _state;
  std::unique_ptr<ChatMessageActions> _actions;
  std::unique_ptr<ChatMediaShelf> _media;
  std::unique_ptr<ChatVoiceRecording> _voice;
  bool _viewingMedia = false;
  ChatMessageListModel* _model;
  QToolButton* _back;
  QLabel* _title;
  QToolButton* _selectAll;
  QToolButton* _cancelSelection;
  ChatMessageListView* _list;
  ChatSelectionBar* _selectionBar;
  ChatScreenComposerHost _composerHost;
  QLabel* _composerNotice;
  ChatUploadBar* _uploadBar;
  ChatVoiceBar* _voiceBar;
  ChatComposer* _composer;
};
