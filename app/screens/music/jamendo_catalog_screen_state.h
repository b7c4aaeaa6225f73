// The Jamendo catalogue page without widgets: the search with its debounce
// (only the newest search changes the page), the results and their covers,
// a preview on a player of the page's own that takes no playback focus, and
// the import of a track into the user's music. An import carries on after
// the page has closed; what it reports then goes nowhere.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/music/jamendo_music_api.h"

class MavuMediaPlayer;
class MavuMusicPlayer;

class JamendoCatalogScreenState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 350;
  static constexpr int kCoveredResults = 12;
  static constexpr int kFileNameUnits = 170;

  // Asks the catalogue over the transport of the player's client; `options`
  // leave the artwork folder empty for the music library's own.
  explicit JamendoCatalogScreenState(MavuMusicPlayer& player, JamendoMusicApiOptions options = {},
                                     QObject* parent = nullptr);
  // Stops the debounce and the preview (its player goes on a worker).
  ~JamendoCatalogScreenState() override;

  bool isConfigured() const { return _catalogue.isConfigured(); }
  const QString& query() const { return _query; }
  const QList<JamendoTrack>& results() const { return _results; }
  // The cover picture of a result, once its file was kept and read.
  QImage cover(const QString& id) const { return _covers.value(id); }
  std::optional<QString> coverPath(const QString& id) const;
  const std::optional<QString>& importingId() const { return _importingId; }
  const std::optional<QString>& previewingId() const { return _previewingId; }
  const std::optional<QString>& error() const { return _error; }
  bool loading() const { return _loading; }
  // A search waits for the typing to pause.
  bool searchPending() const { return _debounce.isActive(); }
  MavuMediaPlayer* previewPlayer() const { return _preview; }
  const JamendoMusicApi& catalogue() const { return _catalogue; }

  // The search field changed: the newest text is searched 350 ms later.
  void search(const QString& text);
  void load(const QString& query);
  // Plays or pauses the result's stream on the page's own player.
  void preview(const JamendoTrack& result);
  // Imports a result whose licence allows download (one import at a time).
  void import(const JamendoTrack& result);

  // "Artist - Title" with the characters file systems refuse replaced, at
  // most 170 UTF-16 units (never half a surrogate pair), then ".mp3".
  static QString safeFilename(const QString& title, const QString& artist);

 Q_SIGNALS:
  void changed();
  // An import ended well; the page shows the text.
  void imported(const QString& message);

 private:
  QCoro::Task<> runLoad(int number, QString query);
  QCoro::Task<> readCover(QString id, QCoro::Task<std::optional<QString>> caching);
  void recordCover(const QString& id, const QString& path);
  bool previewPlays() const;
  void failPreview(const QString& message);
  // The import's end as it reports it to the page, if the page is still there.
  void importEnded(std::optional<QString> failure, const QString& message);

  // Holds nothing of the page but a guarded pointer: it runs to its end
  // after the page has gone.
  static QCoro::Task<> runImport(QPointer<JamendoCatalogScreenState> state,
                                 JamendoMusicApi catalogue, QPointer<MavuMusicPlayer> player,
                                 JamendoTrack result);

  QPointer<MavuMusicPlayer> _player;
  JamendoMusicApi _catalogue;
  MavuMediaPlayer* _preview = nullptr;
  qint64 _previewEntry = -1;
  QTimer _debounce;
  QString _query;
  QList<JamendoTrack> _results;
  QHash<QString, QString> _coverPaths;
  QHash<QString, QImage> _covers;
  std::optional<QString> _importingId;
  std::optional<QString> _previewingId;
  std::optional<QString> _error;
  bool _loading = false;
  int _request = 0;
};
