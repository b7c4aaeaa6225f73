// The conversation page: a header in three modes (the chat's name with
// search, call and menu buttons; the search field; the selection count with
// select-all and cancel), the search summary, the filter bar, the pinned
// banner, the message area with its row actions, and at the bottom the
// selection bar while selecting, else the composer.
// Everything it shows comes from its ChatScreenState; the page holds no I/O
// of its own. Destroying the page closes the state in order: the state
// stops first, open dialogs then close without a choice, and the state
// lives on until its writes have ended.
#pragma once

#include <QWidget>

#include <memory>

#include "screens/messenger/chat_composer_host.h"
#include "screens/messenger/chat_screen_state.h"

class MavuProfileBadges;
class ChatReplyBanner;
class ChatAttachmentSheet;
class ChatHeaderAvatar;
class MavuActivityLabel;
enum class ChatAttachmentTile;
class ChatMessageArea;
class ChatPinnedBanner;
class MavuCircularProgress;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ChatMediaShelf;
class ChatUploadBar;
class ChatVoiceBar;
class ChatVoiceRecording;
class ChatMessageActions;
class ChatComposer;
class MavuChatKeyboard;
class QBoxLayout;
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
  ChatMessageArea* area() const { return _area; }
  ChatPinnedBanner* pinnedBanner() const { return _pinned; }
  // The header's band across the window.
  QWidget* headerBand() const { return _headerBand; }
  QLineEdit* searchField() const { return _searchField; }
  ChatMessageActions& actions() const { return *_actions; }
  ChatMediaShelf& media() const { return *_media; }
  ChatVoiceRecording& voice() const { return *_voice; }
  // The in-app keyboard, made when it is first shown.
  MavuChatKeyboard* keyboard() const { return _keyboard; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void sendComposer();
  void goBack();
  // The in-app keyboard under the composer, or beside it on short wide
  // windows (chat_screen_keyboard.cpp).
  void syncKeyboard();
  void makeKeyboard();

  void syncSelection();
  void syncHeader();
  void syncBars(qsizetype visibleCount);
  QCoro::Task<void> showMenu();
  QCoro::Task<void> showPinned();
  QCoro::Task<void> showQuickReplies();
  QCoro::Task<void> showComfort();
  void showNotice(const ChatNotice& notice);
  // Plays a voice message in place or opens the viewer of the row's media.
  void openMedia(int row);
  // The rows showing `id` (a media or message id) measure their media again.
  void remeasureMedia(const QString& id);
  // Which video circles lie in the visible band of a shown, foreground page.
  void checkCircles();
  QCoro::Task<void> attach();
  // Music, graffiti and stickers open from here (chat_composer_actions.cpp).
  QCoro::Task<void> runAttachmentTile(ChatAttachmentTile tile);
  QCoro::Task<void> viewMedia(QString kind, QString id, QStringList photoIds);
  // Media beyond the bubbles (chat_screen_media.cpp): the attachments and
  // links browser, the translation and transcript dialogs.
  void connectMedia();
  QCoro::Task<void> showAttachments(bool linksOnly);
  QCoro::Task<void> translateText(QString text);
  QCoro::Task<void> showTranscript(QString messageId, QString mediaId);
  QCoro::Task<void> playVoiceAlone(QString id);
  QCoro::Task<void> playMusicAlone(QString id);

  std::shared_ptr<ChatScreenDialogs> _dialogs;
  std::shared_ptr<ChatAttachmentSheet> _sheet;
  std::unique_ptr<ChatScreenState> _state;
  std::unique_ptr<ChatMessageActions> _actions;
  std::unique_ptr<ChatMediaShelf> _media;
  std::unique_ptr<ChatVoiceRecording> _voice;
  bool _viewingMedia = false;
  // The media button lost its focus to being disabled; it gets it back.
  bool _micFocusParked = false;
  ChatMessageListModel* _model;
  QToolButton* _back;
  QLabel* _title;
  MavuProfileBadges* _peerBadges;
  QLabel* _subtitle;
  ChatHeaderAvatar* _avatar;
  MavuActivityLabel* _activity;
  QLabel* _chevron;
  QPushButton* _retryLink;
  QWidget* _titleBox;
  QWidget* _searchBox;
  QLineEdit* _searchField;
  QToolButton* _clearSearch;
  QToolButton* _searchButton;
  QToolButton* _audioCall;
  QToolButton* _videoCall;
  MavuCircularProgress* _audioSpinner;
  MavuCircularProgress* _videoSpinner;
  QToolButton* _menuButton;
  QToolButton* _closeSearch;
  QToolButton* _selectAll;
  QToolButton* _cancelSelection;
  QWidget* _searchSummary;
  QLabel* _foundLabel;
  QPushButton* _searchEarlier;
  QWidget* _filterBar;
  QLabel* _filterLabel;
  QProgressBar* _deletionLine;
  ChatPinnedBanner* _pinned;
  ChatMessageListView* _list;
  ChatMessageArea* _area;
  ChatSelectionBar* _selectionBar;
  ChatScreenComposerHost _composerHost;
  QLabel* _composerNotice;
  ChatReplyBanner* _replyBanner;
  ChatUploadBar* _uploadBar;
  ChatVoiceBar* _voiceBar;
  ChatComposer* _composer;
  QBoxLayout* _composerSplit = nullptr;
  // The header, the bars above the list and what lies below it: held to the
  // page's column by their side margins.
  QList<QBoxLayout*> _columnRows;
  QWidget* _headerBand = nullptr;
  static constexpr int kHeaderMargin = 8;
  void syncColumn();
  QWidget* _composerColumn = nullptr;
  MavuChatKeyboard* _keyboard = nullptr;
};
