#include "widgets/composer/mavu_chat_movie_picker_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"

using mavu::operations::integerValue;
using mavu::operations::textForm;

MavuChatMoviePickerState::MavuChatMoviePickerState(MavuApi& api, MavuMoviePickerTimings timings,
                                                   QObject* parent)
    : QObject(parent), _api(api) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(timings.debounce);
  connect(&_debounce, &QTimer::timeout, this,
          [this] { mavuLaunch(this, load(0), "Film picker search"); });
}

void MavuChatMoviePickerState::start() { mavuLaunch(this, load(0), "Film picker load"); }

void MavuChatMoviePickerState::searchChanged(const QString& text, bool immediate) {
  _debounce.stop();
  _query = text.left(kMaxQueryLength);
  ++_generation;
  _order.clear();
  _items.clear();
  _nextPage.reset();
  _loading = true;
  _failed = false;
  Q_EMIT changed();
  if (immediate) {
    mavuLaunch(this, load(0), "Film picker search");
  } else {
    _debounce.start();
  }
}

void MavuChatMoviePickerState::loadMore() {
  if (_nextPage && !_loading) mavuLaunch(this, load(*_nextPage), "Film picker page");
}

void MavuChatMoviePickerState::retry() {
  if (!_loading) mavuLaunch(this, load(0), "Film picker reload");
}

QList<QJsonObject> MavuChatMoviePickerState::items() const {
  QList<QJsonObject> out;
  out.reserve(_order.size());
  for (qint64 id : _order) out.append(_items.value(id));
  return out;
}

QCoro::Task<void> MavuChatMoviePickerState::load(int page) {
  QPointer<MavuChatMoviePickerState> self(this);
  const int generation = ++_generation;
  _loading = true;
  _failed = false;
  Q_EMIT changed();
  MavuCinemaOperations cinema(_api);
  MavuMovieQuery query;
  query.page = page;
  query.query = _query.trimmed();
  try {
    auto loading = cinema.movies(query);
    const QJsonObject answer = co_await std::move(loading);
    if (!self) co_return;
    Q_EMIT settled(generation);
    if (generation != _generation) co_return;
    for (const QJsonObject& record : asRecords(answer.value(QLatin1String("items")))) {
      const std::optional<qint64> id = itemId(record);
      if (!id) continue;
      if (!_items.contains(*id)) _order.append(*id);
      _items.insert(*id, record);
    }
    const std::optional<qint64> next = integerValue(answer.value(QLatin1String("next_page")));
    if (next && *next > page && *next <= std::numeric_limits<int>::max()) {
      _nextPage = int(*next);
    } else {
      _nextPage.reset();
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    Q_EMIT settled(generation);
    if (generation != _generation) co_return;
    _failed = true;
  }
  _loading = false;
  Q_EMIT changed();
}

std::optional<qint64> MavuChatMoviePickerState::itemId(const QJsonObject& item) {
  const QJsonValue raw = item.contains(QLatin1String("id")) ? item.value(QLatin1String("id"))
                                                            : item.value(QLatin1String("movie_id"));
  const std::optional<qint64> id = integerValue(raw);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

QString MavuChatMoviePickerState::title(const QJsonObject& item) {
  const QString text = textForm(item.value(QLatin1String("title")));
  return text.isEmpty() ? QStringLiteral("Без названия") : text;
}

QString MavuChatMoviePickerState::subtitle(const QJsonObject& item) {
  QString out = item.value(QLatin1String("content_type")).toString() == QLatin1String("series")
                    ? QStringLiteral("Сериал")
                    : QStringLiteral("Фильм");
  // The catalogue screens read `year` for items of the same list: taken when
  // `release_year` gives none.
  std::optional<qint64> year = integerValue(item.value(QLatin1String("release_year")));
  if (!year || *year <= 0) year = integerValue(item.value(QLatin1String("year")));
  if (year && *year > 0) out += QStringLiteral(" · ") + QString::number(*year);
  return out;
}

std::optional<QUrl> MavuChatMoviePickerState::posterUrl(const QJsonObject& item) {
  const QUrl url(textForm(item.value(QLatin1String("poster"))), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  return url;
}
