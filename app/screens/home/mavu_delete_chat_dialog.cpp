#include "screens/home/mavu_delete_chat_dialog.h"

#include "base/mavu_launch.h"
#include "services/messenger/mavu_chat_operations.h"

MavuDeleteChatDialog::MavuDeleteChatDialog(MavuApi& api, QString conversationId, QString name,
                                           qint64 historyHead, QWidget* parent)
    : MavuDialog(QStringLiteral("Удалить чат?"), parent),
      _api(api),
      _id(std::move(conversationId)),
      _name(std::move(name)),
      _historyHead(historyHead) {
  setObjectName(QStringLiteral("deleteChatDialog"));
  _cancel = addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  _cancel->setObjectName(QStringLiteral("cancel"));
  // Not a closing button: it asks the server first.
  _confirm = new MavuButton(QString(), MavuButton::Kind::Filled, this);
  _confirm->setObjectName(QStringLiteral("confirm"));
  _confirm->setProperty("mavuTone", QStringLiteral("error"));
  addToButtonRow(_confirm);
  connect(_confirm, &QPushButton::clicked, this, &MavuDeleteChatDialog::confirm);
  _cancel->setFocus();
  _cancel->setDefault(false);
  restate();
}

void MavuDeleteChatDialog::reject() {
  if (_deleting) return;
  MavuDialog::reject();
}

void MavuDeleteChatDialog::confirm() {
  if (_deleting) return;
  _deleting = true;
  _failed = false;
  restate();
  auto run = [](QPointer<MavuDeleteChatDialog> self, MavuApi& api, QString id,
                qint64 head) -> QCoro::Task<void> {
    MavuChatOperations chat(api);
    std::optional<qint64> cleared;
    try {
      auto deleting = chat.deleteChatForMe(id, head);
      cleared = co_await std::move(deleting);
    } catch (...) {
    }
    if (!self) co_return;
    self->_deleting = false;
    if (cleared) {
      self->_result = cleared;
      self->accept();
      co_return;
    }
    self->_failed = true;
    self->restate();
  };
  mavuLaunch(this, run(QPointer<MavuDeleteChatDialog>(this), _api, _id, _historyHead),
             "Chat deletion");
}

void MavuDeleteChatDialog::restate() {
  setMessage(_failed ? QStringLiteral(
                           "Не удалось удалить чат. Проверьте подключение и попробуйте ещё раз.")
                     : QStringLiteral("Чат «") + _name +
                           QStringLiteral("» и текущая история исчезнут у вас. При новом "
                                          "сообщении откроется новая история."));
  _confirm->setText(_deleting ? QStringLiteral("Удаление…")
                    : _failed ? QStringLiteral("Повторить")
                              : QStringLiteral("Удалить у меня"));
  _confirm->setEnabled(!_deleting);
  _cancel->setEnabled(!_deleting);
}
