// The post composer's music choice without widgets: the candidates (own or
// published tracks of the catalogue), the ones of the user's music, the
// ticked ids in the order ticked (at most 30), "Мои"/"Все" and the search
// with "ё" read as "е". `prepare` reads the catalogue from the player's
// library when it holds one, else from the server.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <memory>

#include "services/music/mavu_track_record.h"

class MavuMusicOperations;
class MavuMusicPlayer;

class MavuNewsMusicPickerState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxTracks = 30;
  static constexpr int kMaxTitle = 45;

  // The candidates from the tracks of a catalogue and the saved ids of its
  // playlists; `chosen` are the composer's tracks, ticked when offered.
  MavuNewsMusicPickerState(const QList<MavuTrackRecord>& tracks, const QSet<QString>& savedIds,
                           const QList<MavuTrackRecord>& chosen, QObject* parent = nullptr);

  // Synchronises the player's library (when there is a player) and reads
  // its catalogue, else asks the server. Fails with the composer's texts.
  static QCoro::Task<std::unique_ptr<MavuNewsMusicPickerState>> prepare(
      MavuMusicOperations music, MavuMusicPlayer* player, QList<MavuTrackRecord> chosen);

  const QList<MavuTrackRecord>& candidates() const { return _candidates; }
  const QList<MavuTrackRecord>& mine() const { return _mine; }
  const QStringList& selection() const { return _selection; }
  bool showMine() const { return _showMine; }
  void setShowMine(bool mine);
  const QString& query() const { return _query; }
  // The field's text: trimmed, lower-cased, "ё" as "е".
  void setQuery(const QString& text);
  // The rows shown now.
  QList<MavuTrackRecord> visible() const;
  bool isTicked(const QString& id) const { return _selection.contains(id); }
  // Unticked rows are disabled while 30 are ticked.
  bool canToggle(const QString& id) const;
  void toggle(const QString& id);
  // The empty list's text ("" when there are rows).
  QString emptyText() const;
  // "Показать все" under the empty text.
  bool offersShowAll() const { return _showMine && _mine.isEmpty(); }
  // "Добавить · 3/30".
  QString addLabel() const;
  // The tracks of the selection, in its order.
  QList<MavuTrackRecord> result() const;

  // A row's preview: toggles the player's current track, else starts this
  // one in the application's player. Fails with the text after "Не удалось
  // прослушать трек: ".
  static QCoro::Task<void> preview(MavuMusicPlayer* player, MavuTrackRecord track);
  // "Пауза", "Продолжить" or "Послушать" for the row's button.
  static QString previewTip(MavuMusicPlayer* player, const MavuTrackRecord& track);

  static QString normalise(const QString& text);
  static QString searchText(const MavuTrackRecord& track);

 Q_SIGNALS:
  void changed();

 private:
  QList<MavuTrackRecord> _candidates;
  QList<MavuTrackRecord> _mine;
  QHash<QString, MavuTrackRecord> _byId;
  QStringList _selection;
  bool _showMine = true;
  QString _query;
};
