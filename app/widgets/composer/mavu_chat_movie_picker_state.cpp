/*
 * Fetches the film catalogue page by page into an id list that keeps the order and a hash that
 * keeps the records. Every way in ends in load(), which takes a new generation, waits for the
 * answer and applies it only if that generation is still the newest. changed() tells the view to
 * read the getters again.
 */
#include "widgets/composer/mavu_chat_movie_picker_state.h"

#include <QtCore/QPointer>

#include <limits>

#include "base/mavu_launch.h"

MavuChatMoviePickerState::MavuChatMoviePickerState(MavuCinemaOperations cinema,
                                                   MavuMoviePickerTimings timings, QObject* parent)
    : QObject(parent), _cinema(cinema) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(timings.debounce);
  connect(&_debounce, &QTimer::timeout, this,
          [this] { mavuLaunch(this, load(0), "Film picker search"); });
}

void MavuChatMoviePickerState::start() { mavuLaunch(this, load(0), "Film picker load"); }

void MavuChatMoviePickerState::searchChanged(const QString& text, bool immediate) {
  _debounce.stop();
  _query = text.left(kMaxQueryLength);
  // Makes a request still in flight stale during the pause too, or its answer would fill the list
  // just cleared.
  ++_generation;
  _order.clear();
  _items.clear();
  _nextPage.reset();
  // Set before the pause ends, so loadMore() and retry() do nothing until the search has been
  // answered.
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

QList<MavuMovieRecord> MavuChatMoviePickerState::items() const {
  QList<MavuMovieRecord> out;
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
  MavuMovieQuery query;
  query.page = page;
  query.query = _query.trimmed();
  try {
    auto loading = _cinema.pickedMoviePage(query);
    const MavuMoviePage answer = co_await std::move(loading);
    if (!self) co_return;
    Q_EMIT settled(generation);
    if (generation != _generation) co_return;
    for (const MavuMovieRecord& record : answer.items) {
      // A record met again keeps its place and takes the new data: ids 5, 7 and then 7, 9 give 5,
      // 7, 9.
      if (!_items.contains(record.id)) _order.append(record.id);
      _items.insert(record.id, record);
    }
    const std::optional<qint64> next = answer.nextPage;
    // A next page that does not go forward could load the same films forever: after page 2 only 3
    // or more is accepted, and it must fit an int.
    if (next && *next > page && *next <= std::numeric_limits<int>::max()) {
      _nextPage = int(*next);
    } else {
      _nextPage.reset();
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    Q_EMIT settled(generation);
    if (generation != _generation) co_return;
    // _nextPage is left as it was, so loadMore() can ask for the same page again.
    _failed = true;
  }
  _loading = false;
  Q_EMIT changed();
}

QString MavuChatMoviePickerState::title(const MavuMovieRecord& item) {
  return item.title.isEmpty() ? QStringLiteral("Без названия") : item.title;
}

QString MavuChatMoviePickerState::subtitle(const MavuMovieRecord& item) {
  QString out = item.series() ? QStringLiteral("Сериал") : QStringLiteral("Фильм");
  if (item.year > 0) out += QStringLiteral(" · ") + QString::number(item.year);
  return out;
}

std::optional<QUrl> MavuChatMoviePickerState::posterUrl(const MavuMovieRecord& item) {
  const QUrl url(item.poster, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  return url;
}
