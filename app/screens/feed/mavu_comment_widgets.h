// The comment controls every comment list shows: one comment with its
// translation and actions (`MavuCommentCard`), the input for a comment or a
// reply (`MavuCommentComposer`), the search over loaded comments
// (`MavuCommentSearch`) and the column of threads with its status and paging
// lines (`MavuCommentThreads`). They know nothing of where comments come
// from: the owner passes the record, the actions and the flags.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QFrame>

#include <functional>

#include "services/feed/mavu_comment_card_state.h"

class MavuAvatar;
class MavuCommentRows;
class MavuCircularProgress;
class MavuIconButton;
class MavuProfileBadges;
class MavuTextField;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class MavuCommentCard : public QFrame {
  Q_OBJECT

 public:
  struct Inputs {
    MavuFeedComment comment;
    // Who the translations come from; another one starts afresh.
    const void* client = nullptr;
    MavuCommentCardState::Translate translate;
    std::function<void()> onReply;   // none: no "Ответить"
    std::function<void()> onDelete;  // none: no delete entry
    bool isReply = false;
  };

  explicit MavuCommentCard(Inputs inputs, QWidget* parent = nullptr);
  // Over a state that outlives the card (a list keeps one per comment, so a
  // card made again shows the translation it was left with).
  MavuCommentCard(Inputs inputs, MavuCommentCardState* state, QWidget* parent = nullptr);

  // A rebuild by the owner; the same client and text keep the translation.
  void setInputs(Inputs inputs);

  MavuCommentCardState& state() const { return *_state; }
  MavuAvatar* avatar() const { return _avatar; }
  QLabel* nameLabel() const { return _name; }
  QLabel* textLabel() const { return _text; }
  QLabel* translatingLine() const { return _translating; }
  QLabel* failedLine() const { return _failed; }
  QLabel* translationLabel() const { return _translation; }
  QLabel* timeLabel() const { return _time; }
  QPushButton* replyButton() const { return _reply; }
  QPushButton* translateButton() const { return _translate; }
  MavuIconButton* menuButton() const { return _menu; }
  // The menu's entries, values "copy" and "delete".
  QStringList menuEntries() const;
  // What choosing an entry does.
  void choose(const QString& value);

  // The picker the translate button opens; tests answer it themselves.
  void setLanguagePicker(MavuCommentCardState::PickLanguage pick) { _pick = std::move(pick); }

 private:
  void refresh();
  void restyle();
  void openMenu();

  Inputs _inputs;
  MavuCommentCardState* _state;
  MavuCommentCardState::PickLanguage _pick;
  MavuAvatar* _avatar = nullptr;
  QLabel* _name = nullptr;
  MavuProfileBadges* _badges = nullptr;
  QLabel* _text = nullptr;
  QLabel* _translating = nullptr;
  QLabel* _failed = nullptr;
  QLabel* _translation = nullptr;
  QLabel* _time = nullptr;
  QPushButton* _reply = nullptr;
  QPushButton* _translate = nullptr;
  MavuIconButton* _menu = nullptr;
};

// Opens the language picker over `anchor`'s window: a key, or none when it
// was dismissed.
QCoro::Task<std::optional<QString>> mavuPickTranslationLanguage(QWidget* anchor);

class MavuCommentComposer : public QWidget {
  Q_OBJECT

 public:
  // At most this many user-perceived characters.
  static constexpr int kMaxLength = 1000;

  explicit MavuCommentComposer(QWidget* parent = nullptr);

  // The owner's values; the input's text stays the owner's.
  void setSending(bool sending);
  void setSendEnabled(bool enabled);
  void setReplyToName(const std::optional<QString>& name);

  QPlainTextEdit* input() const { return _input; }
  QString text() const;
  void setText(const QString& text);
  MavuIconButton* sendButton() const { return _send; }
  MavuIconButton* cancelReplyButton() const { return _cancel; }
  QLabel* replyBanner() const { return _bannerText; }
  QLabel* counter() const { return _counter; }
  bool sending() const { return _sending; }

 Q_SIGNALS:
  void textChanged(const QString& text);
  void sendRequested();
  void cancelReplyRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void fitHeight();
  void restyle();

  QWidget* _banner = nullptr;
  QLabel* _bannerText = nullptr;
  MavuIconButton* _cancel = nullptr;
  QPlainTextEdit* _input = nullptr;
  QLabel* _counter = nullptr;
  MavuIconButton* _send = nullptr;
  MavuCircularProgress* _spinner = nullptr;
  bool _sending = false;
  bool _sendEnabled = true;
  bool _replying = false;
  bool _heldFocus = false;
};

class MavuCommentSearch : public QWidget {
  Q_OBJECT

 public:
  explicit MavuCommentSearch(QWidget* parent = nullptr);
  MavuTextField* field() const { return _field; }

 Q_SIGNALS:
  // Trimmed and lower-cased.
  void queryChanged(const QString& query);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  MavuTextField* _field;
  bool _focused = false;
};

// The column of a comment list: the error line with its retry, the empty and
// no-matches lines, the threads (cards, reply toggles, "Ещё ответы"), the
// progress line and "Ещё комментарии". The owner lists each rebuild's rows
// between beginRows() and endRows(). A card's translation is kept per
// comment id over rebuilds, and a loaded comment a search leaves out keeps
// it too. Once the owner gives the part of the threads in view (setView),
// only the rows near it exist as widgets, so a search keystroke or a page of
// comments lays out a screenful of cards, not the whole list.
class MavuCommentThreads : public QWidget {
  Q_OBJECT

 public:
  explicit MavuCommentThreads(QWidget* parent = nullptr);

  QLabel* errorLine() const { return _error; }
  QPushButton* retryButton() const { return _retry; }
  QLabel* emptyLine() const { return _empty; }
  QLabel* noMatchesLine() const { return _noMatches; }
  QProgressBar* progress() const { return _progress; }
  QPushButton* moreButton() const { return _more; }
  // The cards that exist, top to bottom.
  QList<MavuCommentCard*> cards() const;
  MavuCommentCard* card(const QString& commentId) const;
  // The card of a listed comment, made if it is out of view.
  MavuCommentCard* ensureCard(const QString& commentId);
  QPushButton* threadToggle(const QString& commentId) const;
  QPushButton* moreReplies(const QString& commentId) const;

  // The widget holding the threads' rows, and the band of it in view, in
  // its coordinates.
  QWidget* rows() const;
  void setView(int top, int bottom);

  void beginRows();
  // A card for the comment.
  void addCard(const QString& commentId, MavuCommentCard::Inputs inputs);
  // A thread's toggle ("Ответы · N" or "Свернуть ответы") and its "Ещё ответы".
  void addToggle(const QString& commentId, const QString& text, bool enabled,
                 std::function<void()> onClick);
  void addMoreReplies(const QString& commentId, bool enabled, std::function<void()> onClick);
  // The translations of `loaded` comments not listed stay; the rest go.
  // True when rows were made, dropped or moved: the owner then re-chains
  // Tab.
  bool endRows(const QSet<QString>& loaded);

 Q_SIGNALS:
  void retryRequested();
  void moreRequested();
  // Rows were made or dropped (a scroll, a card grown): the Tab chain needs
  // a look.
  void rowsChanged();

 private:
  QLabel* _error = nullptr;
  QPushButton* _retry = nullptr;
  QLabel* _empty = nullptr;
  QLabel* _noMatches = nullptr;
  MavuCommentRows* _rows = nullptr;
  QProgressBar* _progress = nullptr;
  QPushButton* _more = nullptr;
};

// Asks "Удалить комментарий?" over `anchor`'s window, with the note that the
// thread's replies go too when `withReplies`; true when confirmed.
QCoro::Task<bool> mavuConfirmCommentDeletion(QPointer<QWidget> anchor, bool withReplies);
