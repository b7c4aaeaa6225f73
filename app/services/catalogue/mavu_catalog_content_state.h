// One content section of a catalogue entry (posts, photos or videos), loaded
// 12 items a page from the site's page-content script.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/catalogue/mavu_catalog_client.h"
#include "services/catalogue/mavu_catalog_records.h"

class MavuCatalogContentState : public QObject {
  Q_OBJECT

 public:
  // `type` "groups" or "pages"; `section` "posts", "photos" or "videos".
  MavuCatalogContentState(MavuCatalogClient client, MavuCatalogEntry entry, QString type,
                          QString section, QObject* parent = nullptr);

  // The next page; the first load runs although loading is already on.
  QCoro::Task<> fetch();
  void start();

  const MavuCatalogEntry& entry() const { return _entry; }
  const QString& type() const { return _type; }
  const QString& section() const { return _section; }
  const QList<MavuCatalogItem>& items() const { return _items; }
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
  MavuCatalogEntry _entry;
  QString _type;
  QString _section;
  QList<MavuCatalogItem> _items;
  bool _loading = true;
  bool _hasMore = false;
  bool _supported = true;
  std::optional<QString> _message;
  int _page = 0;
};
