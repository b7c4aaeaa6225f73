/*
 * Holds the list's copy of an entry and replaces it with a fresh one once a reload succeeds.
 * Reloads may overlap: each takes a number, and only the holder of the newest one sets the
 * failure, ends the reloading state and signals the end. The chosen section is plain state here;
 * its content is a separate object, made on request from the entry currently shown.
 */
#include "services/catalogue/mavu_catalog_detail_state.h"

#include <QPointer>

#include <algorithm>

#include "base/mavu_launch.h"
#include "services/catalogue/mavu_catalog_content_state.h"

MavuCatalogDetailState::MavuCatalogDetailState(MavuCatalogClient client, MavuCatalogEntry entry,
                                               bool communities, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _listEntry(std::move(entry)),
      _communities(communities) {}

void MavuCatalogDetailState::start() { mavuLaunch(this, reload(), "catalogue entry"); }

QString MavuCatalogDetailState::type() const {
  return _communities ? QStringLiteral("groups") : QStringLiteral("pages");
}

const MavuCatalogEntry& MavuCatalogDetailState::shownEntry() const {
  return _latest ? *_latest : _listEntry;
}

void MavuCatalogDetailState::selectSection(int section) {
  _section = section;
  Q_EMIT changed();
}

QString MavuCatalogDetailState::sectionIdentity() const {
  // Built from the list entry's id, so the arrival of a fresh copy doesn't change the identity.
  return type() + QLatin1Char(':') + _listEntry.id + QLatin1Char(':') + QString::number(_section);
}

QCoro::Task<> MavuCatalogDetailState::reload() {
  // Taken before the wait and compared after it; a later call raises the member and so overtakes
  // this one.
  const int reload = ++_reload;
  _reloading = true;
  Q_EMIT changed();
  MavuCatalogQuery query = {{QStringLiteral("type"), type()},
                            {QStringLiteral("id"), _listEntry.id}};
  QPointer<MavuCatalogDetailState> self(this);
  std::optional<QString> failure;
  std::optional<MavuCatalogEntry> fresh;
  try {
    QCoro::Task<QJsonObject> requesting = _client.request(std::move(query));
    const QJsonObject data = co_await std::move(requesting);
    if (!data.value(QLatin1String("item")).isObject()) {
      throw MavuCatalogFailure(QStringLiteral("Нет данных записи."));
    }
    fresh = MavuCatalogEntry::read(data.value(QLatin1String("item")).toObject());
  } catch (const MavuCatalogFailure& catalogue) {
    failure = catalogue.message();
  } catch (const std::exception& other) {
    // Other errors show their own text here, unlike in a content section, which has one general
    // text for them.
    failure = QString::fromUtf8(other.what());
  }
  if (!self) co_return;
  // A failure leaves the last good copy in place. This comes before the number check, so an
  // overtaken reload still leaves its copy.
  if (!failure) _latest = std::move(fresh);
  // Only the newest reload decides what the page shows.
  if (reload != _reload) co_return;
  // Empty after a success, which clears the previous failure; until then the old one stays
  // visible.
  _failure = failure;
  _reloading = false;
  Q_EMIT changed();
}

std::unique_ptr<MavuCatalogContentState> MavuCatalogDetailState::makeSectionContent() const {
  static const char* const kSections[] = {"posts", "photos", "videos"};
  // `selectSection` stores any number, so the index is limited here: -1 gives posts, 7 gives
  // videos.
  const int section = std::clamp(_section, 0, 2);
  // Made without a parent, so the caller owns it, and nothing loads until its `start` or `fetch`
  // is called.
  return std::make_unique<MavuCatalogContentState>(_client, shownEntry(), type(),
                                                   QString::fromLatin1(kSections[section]));
}
