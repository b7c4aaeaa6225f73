// The comment controls every comment list shows: one comment with its
// translation and actions (`MavuCommentCard`), the input for a comment or a
// reply (`MavuCommentComposer`) and the search over loaded comments
// (`MavuCommentSearch`). They know nothing of where comments come from: the
// owner passes the record, the actions and the flags.
#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QFrame>

#include <functional>

#include "services/feed/mavu_comment_card_state.h"

class MavuAvatar;
class MavuCircularProgress;
class MavuIconButton;
class MavuProfileBadges;
class MavuTextField;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class MavuCommentCard : public QFrame {
  Q_OBJECT

 public:
  struct Inputs {
    QJsonObject comment;
    // Who the translations come from; another one starts afresh.
    const void* client = nullptr;
    MavuCommentCardState::Translate translate;
    std::function<void()> onReply;   // none: no "Ответить"
    std::function<void()> onDelete;  // none: no delete entry
    bool isReply = false;
  };

  explicit MavuCommentCard(Inputs inputs, QWidget* parent = nullptr);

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
