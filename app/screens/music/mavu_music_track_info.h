// The track-info dialog: the display title, the stored artist, album, year,
// genre and description texts, the verification notes and a link to the
// public web search for the track, opened outside the application.
#pragma once

#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>

#include "services/music/mavu_track_record.h"
#include "widgets/common/mavu_dialog.h"

class MavuMusicTrackInfo : public MavuDialog {
  Q_OBJECT
 public:
  // Opens an address outside the application; false when refused.
  using Opener = std::function<bool(const QUrl&)>;

  MavuMusicTrackInfo(const MavuTrackRecord& track, QWidget* parent = nullptr);

  QStringList lines() const;
  // The search link's button; none without a search text.
  QAbstractButton* searchButton() const { return _search; }
  const QUrl& searchLink() const { return _link; }

  // The desktop's opener unless a suite sets its own.
  static void setOpener(Opener opener);

 private:
  QAbstractButton* _search = nullptr;
  QUrl _link;
};

QCoro::Task<> mavuShowTrackInfo(QWidget* context, MavuTrackRecord track);
