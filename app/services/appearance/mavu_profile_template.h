// The profile template of the account: kept on the server, published here so
// every profile screen lays its header out by the same value.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuApi;
class MavuProfileOperations;

class MavuProfileTemplate : public QObject {
  Q_OBJECT

 public:
  static MavuProfileTemplate& instance();

  // "classic", "wide_cover", "compact" or "editorial"; "classic" at first.
  const QString& selected() const { return _selected; }

  // Reads the account's template (an unknown value reads as "classic"),
  // publishes and returns it. Failures publish nothing.
  static QCoro::Task<QString> load(MavuApi& api);
  static QCoro::Task<QString> load(MavuProfileOperations operations);
  // Saves a template; publishes and returns the server's echo, also when
  // the page that asked is gone by then.
  static QCoro::Task<QString> save(MavuApi& api, QString id);

  void resetForTesting();

 Q_SIGNALS:
  void changed();

 private:
  MavuProfileTemplate() = default;
  void publish(const QString& id);

  QString _selected = QStringLiteral("classic");
};
