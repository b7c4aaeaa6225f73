// The confirmation of deleting a conversation for oneself: "Отмена" or
// "Удалить у меня", which asks the server; a failure keeps the dialog open
// with "Повторить". A tap outside does not close it, nor does Escape while
// the request runs.
#pragma once

#include <QtCore/QPointer>

#include <optional>

#include "widgets/common/mavu_dialog.h"

class MavuApi;

class MavuDeleteChatDialog : public MavuDialog {
  Q_OBJECT

 public:
  MavuDeleteChatDialog(MavuApi& api, QString conversationId, QString name, qint64 historyHead,
                       QWidget* parent = nullptr);

  bool deleting() const { return _deleting; }
  bool failed() const { return _failed; }
  // The cleared-through message id once the server confirmed.
  std::optional<qint64> result() const { return _result; }
  MavuButton* confirmButton() const { return _confirm; }
  MavuButton* cancelButton() const { return _cancel; }

 public Q_SLOTS:
  void reject() override;

 private:
  void confirm();
  void restate();

  MavuApi& _api;
  QString _id;
  QString _name;
  qint64 _historyHead;
  MavuButton* _cancel;
  MavuButton* _confirm;
  bool _deleting = false;
  bool _failed = false;
  std::optional<qint64> _result;
};
