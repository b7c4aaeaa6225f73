/*
 * Loads a section page by page and appends what is new to one growing list. Each fetch announces
 * itself through `changed`, waits for the client, then stores either a failure text or the new
 * items and announces again. The page number moves on only after a good answer that promises more,
 * so a fetch after a failure asks for the same page and keeps the items already shown.
 */
#include "services/catalogue/mavu_catalog_content_state.h"

#include <QPointer>
#include <QSet>

#include "base/mavu_launch.h"
#include "services/catalogue/mavu_catalog_data.h"
#include "services/gateway/mavu_json.h"

MavuCatalogContentState::MavuCatalogContentState(MavuCatalogClient client, MavuCatalogEntry entry,
                                                 QString type, QString section, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _entry(std::move(entry)),
      _type(std::move(type)),
      _section(std::move(section)) {}

void MavuCatalogContentState::start() { mavuLaunch(this, fetch(), "catalogue section"); }

QCoro::Task<> MavuCatalogContentState::fetch() {
  // `_loading` starts out true, before anything was asked, so on page 0 it can't hold the call
  // back; from page 1 on, a running load does.
  if (_loading && _page > 0) co_return;
  _loading = true;
  _message.reset();
  Q_EMIT changed();

  MavuCatalogQuery query = {{QStringLiteral("type"), _type},
                            {QStringLiteral("id"), _entry.id},
                            {QStringLiteral("section"), _section},
                            {QStringLiteral("page"), QString::number(_page)},
                            {QStringLiteral("limit"), QStringLiteral("12")}};
  // The object may be deleted during the wait. From the wait to the check of `self`, only locals
  // are touched.
  QPointer<MavuCatalogContentState> self(this);
  QJsonObject data;
  std::optional<QString> failure;
  try {
    QCoro::Task<QJsonObject> requesting = _client.request(std::move(query), kMavuPageContentScript);
    data = co_await std::move(requesting);
    if (!data.value(QLatin1String("items")).isArray()) {
      throw MavuCatalogFailure(QStringLiteral("API не вернул items."));
    }
  } catch (const MavuCatalogFailure& catalogue) {
    failure = catalogue.message();
  } catch (...) {
    failure = QStringLiteral("Не удалось загрузить данные.");
  }
  // A closed section drops its answers.
  if (!self) co_return;
  if (failure) {
    _loading = false;
    _message = failure;
    Q_EMIT changed();
    co_return;
  }
  const QList<QJsonObject> items = asRecords(data.value(QLatin1String("items")));
  _supported = data.value(QLatin1String("supported")) == QJsonValue(true);
  // Ids of earlier pages and of this one, so an item that slid onto the next page isn't shown
  // twice. Items of one page without an id share the same text, and only the first of them stays.
  QSet<QString> known;
  for (const MavuCatalogItem& item : std::as_const(_items)) known.insert(item.id);
  const QString siteHost = _client.siteHost();
  for (const QJsonObject& item : items) {
    const QString id = MavuCatalogData::idText(item);
    if (known.contains(id)) continue;
    known.insert(id);
    _items.append(MavuCatalogItem::read(item, siteHost));
  }
  // An empty page ends the section even if the server claims more; otherwise paging could go on
  // without end. Only a JSON true counts, not 1 or "true".
  _hasMore = data.value(QLatin1String("has_more")) == QJsonValue(true) && !items.isEmpty();
  if (_hasMore) ++_page;
  const QJsonValue message = data.value(QLatin1String("message"));
  if (message.isUndefined() || message.isNull()) {
    _message.reset();
  } else {
    _message = mavuValueText(message);
  }
  _loading = false;
  Q_EMIT changed();
}
