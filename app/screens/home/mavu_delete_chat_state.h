// Deleting a conversation for oneself: one request at a time, a failure kept
// until the next try, the cleared-through message id once the server agrees.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

class MavuChatOperations;

class MavuDeleteChatState : public QObject {
  Q_OBJECT

 public:
  MavuDeleteChatState(MavuChatOperations& chat, QString conversationId, qint64 historyHead,
                      QObject* parent = nullptr);

  bool deleting() const { return _deleting; }
  bool failed() const { return _failed; }
  std::optional<qint64> result() const { return _result; }
  // Asks the server; does nothing while a request runs or after success.
  void confirm();

 Q_SIGNALS:
  void changed();
  void deleted(qint64 clearedThrough);

 private:
  QCoro::Task<void> run();

  MavuChatOperations& _chat;
  QString _id;
  qint64 _historyHead;
  bool _deleting = false;
  bool _failed = false;
  std::optional<qint64> _result;
};
