// The group chat composer as a page: name the group, tick 2 to 20 friends,
// create it. The page closes with the new conversation; back is refused
// while the creation runs.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/people/mavu_friend_record.h"
#include "widgets/composer/mavu_chat_group_composer_state.h"

class QCheckBox;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class MavuButton;
class MavuPageStack;
class MavuTextField;

// What the page gives back: the new conversation and its trimmed name.
struct MavuChatGroupResult {
  QString id;
  QString name;
};

// A centred message with "Повторить" under it (the film picker's too).
class ChatFeatureRetry : public QWidget {
  Q_OBJECT

 public:
  ChatFeatureRetry(const QString& message, QWidget* parent = nullptr);
  QLabel* message() const { return _message; }

 Q_SIGNALS:
  void retry();

 private:
  QLabel* _message;
};

class MavuChatGroupComposer : public QWidget {
  Q_OBJECT

 public:
  // Takes `state` over.
  explicit MavuChatGroupComposer(MavuChatGroupComposerState* state, QWidget* parent = nullptr);

  MavuChatGroupComposerState& state() { return _state; }
  MavuTextField* nameField() const { return _name; }
  MavuTextField* searchField() const { return _search; }
  MavuButton* createButton() const { return _create; }
  // The tick box of a friend's row, or none when the row is not shown.
  QCheckBox* box(qint64 userId) const { return _boxes.value(userId); }
  // The centred text instead of the list ("" while the list or a ring shows).
  QString notice() const;
  bool showsRetry() const;
  QString errorText() const;

 Q_SIGNALS:
  void created(const MavuChatGroupResult& result);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void rebuildRows(const QList<MavuFriendRecord>& visible);

  MavuChatGroupComposerState& _state;
  MavuTextField* _name;
  MavuTextField* _search;
  QStackedLayout* _body;
  ChatFeatureRetry* _retry;
  QLabel* _notice;
  QWidget* _rows;
  QVBoxLayout* _rowColumn;
  QLabel* _error;
  MavuButton* _create;
  QList<qint64> _shown;
  QHash<qint64, QCheckBox*> _boxes;
  bool _focused = false;
};

// Pushes the composer over `state` (taken over) on `stack`; the new group,
// or none when it is left.
QCoro::Task<std::optional<MavuChatGroupResult>> openMavuChatGroupComposer(
    MavuPageStack& stack, MavuChatGroupComposerState* state);
