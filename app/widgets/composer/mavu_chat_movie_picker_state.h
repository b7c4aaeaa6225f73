// The film picker for watching together without widgets: the catalogue page
// by page with a title search after a pause; only the newest request may
// change the list.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_movie_records.h"

struct MavuMoviePickerTimings {
  std::chrono::milliseconds debounce{300};
};

class MavuChatMoviePickerState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxQueryLength = 100;

  explicit MavuChatMoviePickerState(MavuCinemaOperations cinema,
                                    MavuMoviePickerTimings timings = {}, QObject* parent = nullptr);

  // The first page; called once the page opens.
  void start();
  // A changed search text: after the pause, or at once (submit, clear).
  void searchChanged(const QString& text, bool immediate);
  // The next page, when there is one and nothing is loading.
  void loadMore();
  // A failed first page again.
  void retry();

  QList<MavuMovieRecord> items() const;
  const QString& query() const { return _query; }
  std::optional<int> nextPage() const { return _nextPage; }
  bool loading() const { return _loading; }
  bool failed() const { return _failed; }
  int generation() const { return _generation; }
  // A search waits for its pause.
  bool searchPending() const { return _debounce.isActive(); }

  // The title, else "Без названия".
  static QString title(const MavuMovieRecord& item);
  // "Фильм" or "Сериал", and " · " with the year when there is one.
  static QString subtitle(const MavuMovieRecord& item);
  // An https poster with a host and no user information, else none.
  static std::optional<QUrl> posterUrl(const MavuMovieRecord& item);

 Q_SIGNALS:
  void changed();
  // A page request of `generation` came back, applied or superseded.
  void settled(int generation);

 private:
  QCoro::Task<void> load(int page);

  MavuCinemaOperations _cinema;
  QTimer _debounce;
  QString _query;
  QList<qint64> _order;
  QHash<qint64, MavuMovieRecord> _items;
  int _generation = 0;
  std::optional<int> _nextPage;
  bool _loading = true;
  bool _failed = false;
};
