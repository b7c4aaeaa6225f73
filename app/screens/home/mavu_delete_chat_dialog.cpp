/*
 * Puts the question to the user and redraws its text and buttons from the deletion state. Pressing
 * the filled button starts the state's request, each change comes back through restate(), and
 * success closes the dialog as accepted, after which result() still reads the id from the state.
 */
#include "screens/home/mavu_delete_chat_dialog.h"

#include "screens/home/mavu_delete_chat_state.h"

MavuDeleteChatDialog::MavuDeleteChatDialog(MavuDeleteChatState* state, QString name,
                                           QWidget* parent)
    : MavuDialog(QStringLiteral("Удалить чат?"), parent), _state(state), _name(std::move(name)) {
  setObjectName(QStringLiteral("deleteChatDialog"));
  // The dialog owns the state from here on, so destroying the dialog also ends the state.
  _state->setParent(this);
  _cancel = addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  _cancel->setObjectName(QStringLiteral("cancel"));
  // Not a closing button: it asks the server first.
  _confirm = new MavuButton(QString(), MavuButton::Kind::Filled, this);
  _confirm->setObjectName(QStringLiteral("confirm"));
  _confirm->setProperty("mavuTone", QStringLiteral("error"));
  addToButtonRow(_confirm);
  connect(_confirm, &QPushButton::clicked, _state, &MavuDeleteChatState::confirm);
  connect(_state, &MavuDeleteChatState::changed, this, &MavuDeleteChatDialog::restate);
  connect(_state, &MavuDeleteChatState::deleted, this, &QDialog::accept);
  // Focus starts on the cancel button, so pressing Space right after opening dismisses instead of
  // deleting.
  _cancel->setFocus();
  _cancel->setDefault(false);
  restate();
}

std::optional<qint64> MavuDeleteChatDialog::result() const { return _state->result(); }

void MavuDeleteChatDialog::reject() {
  // Escape arrives here through QDialog; ignoring it keeps the dialog up to show the outcome.
  if (_state->deleting()) return;
  MavuDialog::reject();
}

void MavuDeleteChatDialog::restate() {
  // A retry clears the failure first, so running and failed are not true together.
  const bool deleting = _state->deleting();
  const bool failed = _state->failed();
  setMessage(
      failed ? QStringLiteral("Не удалось удалить чат. Проверьте подключение и попробуйте ещё раз.")
             : QStringLiteral("Чат «") + _name +
                   QStringLiteral("» и текущая история исчезнут у вас. При новом "
                                  "сообщении откроется новая история."));
  _confirm->setText(deleting ? QStringLiteral("Удаление…")
                    : failed ? QStringLiteral("Повторить")
                             : QStringLiteral("Удалить у меня"));
  _confirm->setEnabled(!deleting);
  _cancel->setEnabled(!deleting);
}
