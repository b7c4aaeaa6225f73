// The singer header's two lists without widgets: the banner clips and the
// tracks, loaded together and again on every reload; an answer of an older
// load changes nothing. A failed clips load leaves no clips, a failed tracks
// load no release card.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "screens/profile/mavu_singer_clip.h"
#include "services/profile/mavu_profile_operations.h"

class MavuSingerHeaderState : public QObject {
  Q_OBJECT

 public:
  MavuSingerHeaderState(MavuProfileOperations operations, QString userId,
                        QObject* parent = nullptr);
  ~MavuSingerHeaderState() override;

  const QString& userId() const { return _userId; }
  // Both lists again; the slider starts at its first clip.
  void reload();
  bool clipsLoading() const { return _clipsLoading; }
  bool tracksLoading() const { return _tracksLoading; }
  // Only clips with a source.
  const QList<MavuSingerClip>& clips() const { return _clips; }
  const QList<MavuSingerTrack>& tracks() const { return _tracks; }
  // Raised by every load: the slider is made again for each.
  quint64 generation() const { return _generation; }

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> loadClips(quint64 generation);
  QCoro::Task<void> loadTracks(quint64 generation);

  MavuProfileOperations _operations;
  QString _userId;
  quint64 _generation = 0;
  bool _clipsLoading = false;
  bool _tracksLoading = false;
  QList<MavuSingerClip> _clips;
  QList<MavuSingerTrack> _tracks;
};
