// Singing practice on the track the music player plays with a stems mix:
// the reference curve, the microphone taken from the assistant, the vocal
// muted, one take captured while the song plays, everything put back and
// the take scored. A change notifier the practice panel rebuilds from.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/karaoke/mavu_karaoke_result.h"
#include "services/karaoke/mavu_karaoke_take.h"
#include "services/karaoke_engine/mavu_microphone_capture.h"

#include "services/music/mavu_music_player.h"

class MavuMusicNativePlayer;

enum class KaraokePracticeStatus { idle, preparing, singing, finishing };

class MavuKaraokePractice : public QObject {
  Q_OBJECT
 public:
  using LinesSource = std::function<QList<MavuLyricLine>()>;

  MavuKaraokePractice(MavuMusicPlayer& player, LinesSource lines,
                      MavuMicrophoneCaptureFactory recorders, QObject* parent = nullptr);
  ~MavuKaraokePractice() override;

  KaraokePracticeStatus status() const { return _status; }
  const std::optional<QString>& message() const { return _message; }
  // Shared, so that a retry can tell this result from an older one.
  const std::shared_ptr<const MavuKaraokeResult>& result() const { return _result; }
  const std::optional<QString>& resultTitle() const { return _resultTitle; }

  int countdown() const;
  qint64 elapsedMs() const;
  std::optional<double> pitchDeviation() const;
  QList<double> levels() const;

  QCoro::Task<> start();
  QCoro::Task<> finish(bool pausePlayback = false);
  QCoro::Task<> retry(std::shared_ptr<const MavuKaraokeResult> result, MavuKaraokePhrase phrase);
  bool canRetry(const std::shared_ptr<const MavuKaraokeResult>& result) const;
  // The window went to the background (minimised, hidden, suspended).
  void background();
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> startTake(std::optional<MavuKaraokePhrase> phrase);
  static QCoro::Task<> release(QPointer<MavuMusicPlayer> player,
                               std::shared_ptr<MavuKaraokeTake> take);
  std::optional<QString> currentId() const;
  bool hasMix(const std::optional<QString>& id) const;
  bool canStart(const QString& id) const;
  MavuMusicNativePlayer* native() const;
  void notify();
  void musicChanged();
  void positionChanged(qint64 positionMs);
  void onChunk(MavuKaraokeTake* take, const QByteArray& pcm);

  QPointer<MavuMusicPlayer> _player;
  LinesSource _lines;
  MavuMicrophoneCaptureFactory _recorders;
  KaraokePracticeStatus _status = KaraokePracticeStatus::idle;
  std::optional<QString> _message;
  std::shared_ptr<const MavuKaraokeResult> _result;
  std::optional<QString> _resultTitle;
  std::optional<QString> _resultTrackId;
  std::optional<QString> _lastTrackId;
  std::optional<QString> _preparingId;
  bool _disposed = false;
  std::shared_ptr<MavuKaraokeTake> _take;
  std::optional<qint64> _lastPosition;
  std::optional<bool> _lastPlaying;
};
