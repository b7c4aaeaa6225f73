// The confirmation of deleting a conversation for oneself: "Отмена" or
// "Удалить у меня", which asks through its state; a failure keeps the dialog
// open with "Повторить". A tap outside does not close it, nor does Escape
// while the request runs.
#pragma once

#include <optional>

#include "widgets/common/mavu_dialog.h"

class MavuDeleteChatState;

class MavuDeleteChatDialog : public MavuDialog {
  Q_OBJECT

 public:
  // Takes `state` over.
  MavuDeleteChatDialog(MavuDeleteChatState* state, QString name, QWidget* parent = nullptr);

  MavuDeleteChatState& state() const { return *_state; }
  // The cleared-through message id once the server confirmed.
  std::optional<qint64> result() const;
  MavuButton* confirmButton() const { return _confirm; }
  MavuButton* cancelButton() const { return _cancel; }

 public Q_SLOTS:
  void reject() override;

 private:
  void restate();

  MavuDeleteChatState* _state;
  QString _name;
  MavuButton* _cancel;
  MavuButton* _confirm;
};
