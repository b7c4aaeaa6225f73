// The server diagnostics page's state: which server the client talks to, one
// check at a time, and its answer as indented JSON.
#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuApi;

// JSON text indented by two spaces with the members in the given order
// (nested objects from the server keep their own order).
QString mavuIndentedJson(const QList<QPair<QString, QJsonValue>>& members);

class MavuApiPanelState : public QObject {
  Q_OBJECT

 public:
  enum class Check { health, routes, ping, feed, settings, calls };

  explicit MavuApiPanelState(MavuApi& api, QObject* parent = nullptr);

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
  QCoro::Task<QString> run(Check check);
  QCoro::Task<QString> sweep();

  MavuApi& _api;
  QString _result = QStringLiteral("Нажмите «Проверить сервер», чтобы получить ответ API.");
  bool _busy = false;
};
