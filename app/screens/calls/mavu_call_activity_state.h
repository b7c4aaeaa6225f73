// One call's record as its activity page shows it, without widgets: read
// when the page opens, again by "Повторить" and after every answer attempt;
// nothing refreshes it on a timer. `changed` announces every change.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/people/mavu_call_records.h"

class MavuCallActivityState : public QObject {
  Q_OBJECT

 public:
  using Load = std::function<QCoro::Task<std::optional<MavuCallRecord>>(QString)>;
  enum class Phase { loading, shown, failed };

  // `load` reads a call record by id (MavuPeopleOperations::callDetails);
  // `onAnswer` is the home's incoming-call check for this call.
  MavuCallActivityState(Load load, QString callId, std::function<QCoro::Task<void>()> onAnswer,
                        QObject* parent = nullptr);

  const QString& callId() const { return _callId; }
  Phase phase() const { return _phase; }
  // The record while shown.
  const MavuCallRecord& call() const { return _call; }
  const std::optional<MavuActivityPerson>& person() const { return _call.peer; }
  // The person's display name, else "Собеседник".
  QString name() const;
  // "Входящий видеозвонок", "Исходящий аудиозвонок" and so on.
  QString kindLine() const;
  // The status text, " · " and the friendly time of "created_at".
  QString statusLine(const QDateTime& now = QDateTime::currentDateTime()) const;
  bool canAnswer() const;
  bool answering() const { return _answering; }

  // The text of a "status" value.
  static QString statusText(const QString& status);

  // Reads the record again; an earlier read still in flight is dropped.
  void reload();
  // Runs the answer action, then reads the record again whether it succeeded
  // or failed; a failure is passed on afterwards.
  QCoro::Task<void> answer();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> read(int generation);
  void apply(int generation, std::optional<MavuCallRecord> record);

  Load _load;
  QString _callId;
  std::function<QCoro::Task<void>()> _onAnswer;
  Phase _phase = Phase::loading;
  MavuCallRecord _call;
  bool _answering = false;
  int _generation = 0;
};
