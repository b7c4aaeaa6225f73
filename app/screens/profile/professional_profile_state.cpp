#include "screens/profile/professional_profile_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/profile/mavu_profile_operations.h"

using mavu::operations::parseInteger;
using mavu::operations::textForm;

namespace mavu::professional {

namespace {

bool critic(const QString& role) { return role == QLatin1String("critic"); }

QString field(const QJsonObject& item, const char* key) {
  return textForm(item.value(QLatin1String(key)));
}

}  // namespace

QString label(const QString& role) {
  return critic(role) ? mavuProfileText("Кинокритик") : mavuProfileText("Певец");
}

QString title(const QString& role) {
  return critic(role) ? mavuProfileText("Рецензии") : mavuProfileText("Музыка");
}

QString icon(const QString& role) {
  return critic(role) ? QStringLiteral("theaters") : QStringLiteral("graphic_eq");
}

QStringList albums(const QList<QJsonObject>& tracks) {
  QStringList list;
  for (const QJsonObject& track : tracks) {
    const QString album = field(track, "album").trimmed();
    if (!album.isEmpty() && !list.contains(album)) list << album;
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return list;
}

QList<QJsonObject> shown(const QString& role, const QList<QJsonObject>& items, const QString& query,
                         const std::optional<QString>& album, MavuReviewOrder order) {
  const QString q = query.trimmed().toLower();
  const bool isCritic = critic(role);
  std::optional<QString> filter;
  if (!isCritic && album && albums(items).contains(*album)) filter = album;
  QList<QJsonObject> kept;
  for (const QJsonObject& item : items) {
    if (filter && field(item, "album").trimmed() != *filter) continue;
    if (!q.isEmpty()) {
      const QStringList fields =
          isCritic ? QStringList{field(item, "title"), field(item, "text")}
                   : QStringList{field(item, "title"), field(item, "artist"), field(item, "album")};
      if (std::none_of(fields.begin(), fields.end(),
                       [&](const QString& text) { return text.toLower().contains(q); })) {
        continue;
      }
    }
    kept.append(item);
  }
  if (!isCritic) return kept;
  if (order == MavuReviewOrder::oldest) std::reverse(kept.begin(), kept.end());
  if (order == MavuReviewOrder::title) {
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject& a, const QJsonObject& b) {
      const QString ta = field(a, "title").toLower();
      const QString tb = field(b, "title").toLower();
      if (ta != tb) return ta < tb;
      return field(a, "time") > field(b, "time");
    });
  }
  return kept;
}

QString orderLabel(MavuReviewOrder order) {
  switch (order) {
    case MavuReviewOrder::recent:
      return mavuProfileText("Сначала новые");
    case MavuReviewOrder::oldest:
      return mavuProfileText("Сначала ранние");
    case MavuReviewOrder::title:
      break;
  }
  return mavuProfileText("По названию фильма");
}

QString trackTitle(const QJsonObject& track) {
  const QJsonValue value = track.value(QLatin1String("title"));
  QString text = value.isUndefined() || value.isNull() ? mavuProfileText("Трек") : textForm(value);
  static const QRegularExpression mp3(QStringLiteral("\\.mp3$"),
                                      QRegularExpression::CaseInsensitiveOption);
  return text.remove(mp3);
}

QString trackLine(const QJsonObject& track) {
  QStringList parts;
  for (const char* key : {"artist", "album"}) {
    const QString text = field(track, key).trimmed();
    if (!text.isEmpty()) parts << text;
  }
  const auto seconds = parseInteger(field(track, "duration"));
  if (seconds && *seconds > 0) {
    parts << QStringLiteral("%1:%2").arg(*seconds / 60).arg(*seconds % 60, 2, 10, QLatin1Char('0'));
  }
  return parts.join(QStringLiteral(" · "));
}

QString reviewLine(const QJsonObject& review) {
  QStringList parts;
  const auto year = parseInteger(field(review, "year"));
  if (year && *year > 0) parts << QString::number(*year);
  const QDateTime time = QDateTime::fromString(field(review, "time"), Qt::ISODate);
  if (time.isValid()) {
    parts << QLocale().toString(time.toLocalTime().date(), QLocale::ShortFormat);
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace mavu::professional

ProfessionalProfileState::ProfessionalProfileState(MavuApi& api, QString userId,
                                                   QString displayName, QString role,
                                                   QObject* parent)
    : QObject(parent),
      _api(api),
      _operations(std::make_unique<MavuProfileOperations>(api)),
      _userId(std::move(userId)),
      _displayName(std::move(displayName)),
      _role(std::move(role)) {}

ProfessionalProfileState::~ProfessionalProfileState() { ++_generation; }

void ProfessionalProfileState::start() { mavuLaunch(this, refresh(), "Professional profile"); }

ProfessionalProfileState* ProfessionalProfileState::makePage() const {
  return new ProfessionalProfileState(_api, _userId, _displayName, _role);
}

void ProfessionalProfileState::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

std::optional<QString> ProfessionalProfileState::effectiveAlbum() const {
  if (_album && mavu::professional::albums(_items).contains(*_album)) return _album;
  return std::nullopt;
}

void ProfessionalProfileState::setAlbum(std::optional<QString> album) {
  // The empty text of "Все альбомы" matches no album: no filter.
  if (album && album->isEmpty()) album.reset();
  _album = std::move(album);
  Q_EMIT changed();
}

void ProfessionalProfileState::setOrder(MavuReviewOrder order) {
  _order = order;
  Q_EMIT changed();
}

QList<QJsonObject> ProfessionalProfileState::shownItems() const {
  return mavu::professional::shown(_role, _items, _query, _album, _order);
}

QCoro::Task<void> ProfessionalProfileState::refresh() {
  QPointer<ProfessionalProfileState> self(this);
  const quint64 generation = ++_generation;
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  std::optional<QList<QJsonObject>> items;
  QString failure;
  try {
    auto pending = _operations->professionalProfile(_userId, _role);
    items = co_await std::move(pending);
  } catch (const MavuApiException& error) {
    failure = error.statusCode() == 404 ? mavuProfileText("Раздел недоступен · Проверить снова")
                                        : mavuProfileText("Не удалось загрузить · Повторить");
  } catch (...) {
    failure = mavuProfileText("Не удалось загрузить · Повторить");
  }
  if (!self || generation != _generation) co_return;
  _loading = false;
  if (items) {
    _items = std::move(*items);
  } else {
    _items.clear();
    _error = failure;
  }
  Q_EMIT changed();
}
