// The karaoke's server operations with typed replies: the timed lyrics and
// the stems mix. The requests are the music operations' own.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/karaoke/mavu_lyric_line.h"
#include "services/music/mavu_music_types.h"

class MavuApi;

struct MavuLyricsReply {
  QString status = QStringLiteral("error");
  std::optional<QString> message;
  double progress = 0;  // 0..1
  // Present only when the reply sent them (none keeps what was shown).
  std::optional<QStringList> languages;  // without duplicates, ordered by label
  std::optional<QString> requestedLanguage;
  std::optional<QString> language;
  bool languageUncertain = false;
  std::optional<QList<MavuLyricLine>> lines;

  static MavuLyricsReply read(const QJsonObject& data);
};

struct MavuKaraokeMixReply {
  QString status = QStringLiteral("error");
  std::optional<QString> message;
  // The server's progress when it is above 0.
  std::optional<double> progress;
  std::optional<QString> url;

  static MavuKaraokeMixReply read(const QJsonObject& data);
};

class MavuKaraokeOperations {
 public:
  explicit MavuKaraokeOperations(MavuApi& api) : _api(api) {}

  QCoro::Task<MavuLyricsReply> lyrics(QString trackId, MavuLyricsOptions options = {});
  QCoro::Task<MavuKaraokeMixReply> karaokeMix(QString trackId, bool generate);

 private:
  MavuApi& _api;
};
