// The server diagnostics page's state: which server the client talks to, one
// check at a time, and its answer as indented JSON.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "services/diagnostics/mavu_diagnostics_operations.h"

class MavuApiPanelState : public QObject {
  Q_OBJECT

 public:
  using Check = MavuDiagnosticsOperations::Check;

  explicit MavuApiPanelState(MavuDiagnosticsOperations diagnostics, QObject* parent = nullptr);

  // The checks in button order with their button texts.
  static const QList<QPair<Check, QString>>& checks();

  QString siteName() const;
  const QString& result() const { return _result; }
  bool busy() const { return _busy; }

  // Ignored while another check runs.
  QCoro::Task<void> check(Check check);

 Q_SIGNALS:
  void changed();

 private:
  MavuDiagnosticsOperations _diagnostics;
  QString _result = QStringLiteral("Нажмите «Проверить сервер», чтобы получить ответ API.");
  bool _busy = false;
};
