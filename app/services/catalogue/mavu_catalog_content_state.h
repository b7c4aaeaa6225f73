// One content section of a catalogue entry (posts, photos or videos), loaded
// 12 items a page from the site's page-content script.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/catalogue/mavu_catalog_client.h"

class MavuCatalogContentState : public QObject {
  Q_OBJECT

 public:
  // `type` "groups" or "pages"; `section` "posts", "photos" or "videos".
  MavuCatalogContentState(MavuApi& api, QJsonObject entry, QString type, QString section,
                          MavuHttpLimits limits = MavuCatalogClient::productLimits(),
                          QObject* parent = nullptr);

  // The next page; the first load runs although loading is already on.
  QCoro::Task<> fetch();
  void start();

  const QJsonObject& entry() const { return _entry; }
  const QString& type() const { return _type; }
  const QString& section() const { return _section; }
  const QList<QJsonObject>& items() const { return _items; }
  bool loading() const { return _loading; }
  bool hasMore() const { return _hasMore; }
  bool supported() const { return _supported; }
  const std::optional<QString>& message() const { return _message; }
  int page() const { return _page; }
  const MavuCatalogClient& client() const { return _client; }

 Q_SIGNALS:
  void changed();

 private:
  MavuCatalogClient _client;
  QJsonObject _entry;
  QString _type;
  QString _section;
  QList<QJsonObject> _items;
  bool _loading = true;
  bool _hasMore = false;
  bool _supported = true;
  std::optional<QString> _message;
  int _page = 0;
};
