#include "services/stories/mavu_story_viewers_state.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/stories/mavu_story_records.h"

MavuStoryViewersState::MavuStoryViewersState(QJsonObject story, Loader load,
                                             std::function<void(qint64)> writeTotal,
                                             QObject* parent)
    : QObject(parent),
      _story(std::move(story)),
      _load(std::move(load)),
      _writeTotal(std::move(writeTotal)),
      _viewsCount(mavu::stories::storyViewsCount(_story)) {}

MavuStoryViewersState::~MavuStoryViewersState() { _closed = true; }

QCoro::Task<void> MavuStoryViewersState::load() {
  if (_closed || _loading || !_more || !_load) co_return;
  QPointer<MavuStoryViewersState> self(this);
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  std::optional<QString> failed;
  QJsonObject answer;
  try {
    auto loading = _load(_story, _page);
    answer = co_await std::move(loading);
  } catch (const MavuApiException& error) {
    failed = error.message();
  } catch (...) {
    failed = QStringLiteral("Не удалось загрузить список просмотров");
  }
  if (!self || _closed) co_return;
  if (failed) {
    _error = failed;
  } else {
    const qint64 total = mavuWholeText(mavuValueText(answer.value(QLatin1String("views_count"))))
                             .value_or(_viewsCount);
    QSet<QString> listed;
    for (const QJsonObject& viewer : std::as_const(_viewers))
      listed.insert(mavuValueText(viewer.value(QLatin1String("user_id"))));
    for (const QJsonObject& viewer : asRecords(answer.value(QLatin1String("items")))) {
      const QString id = mavuValueText(viewer.value(QLatin1String("user_id")));
      if (listed.contains(id)) continue;
      listed.insert(id);
      _viewers.append(viewer);
    }
    _viewsCount = total;
    _story.insert(QStringLiteral("views_count"), total);
    if (_writeTotal) _writeTotal(total);
    const QJsonValue more = answer.value(QLatin1String("more"));
    _more = (more.isBool() && more.toBool()) || mavuJsonInteger(more) == 1;
    ++_page;
  }
  _loading = false;
  Q_EMIT changed();
}
