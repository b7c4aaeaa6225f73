// A track's cover from the service's own host, drawn with rounded corners
// over a fallback control that stays in place while the cover is missing,
// loading or broken. Covers elsewhere (another host, user information, plain
// http) are never requested. The picture fades in when it was not at hand.
#pragma once

#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class MavuMusicPlayer;
class MavuTrackRecord;

class MavuMusicArtwork : public QWidget {
  Q_OBJECT
 public:
  MavuMusicArtwork(MavuMusicPlayer& player, const MavuTrackRecord& track, qreal radius,
                   int decodeWidth, QWidget* fallback, QWidget* parent = nullptr);
  // The same for the cover address `cover` of the service at `site`.
  MavuMusicArtwork(const QUrl& site, const QString& cover, qreal radius, int decodeWidth,
                   QWidget* fallback, QWidget* parent = nullptr);

  // The address loaded; empty when the fallback is all there is.
  const QUrl& source() const { return _source; }
  bool hasPicture() const { return !_picture.isNull(); }
  QWidget* fallback() const { return _fallback; }

  // Whether the player's service may serve this cover.
  static QUrl usableCover(const MavuMusicPlayer& player, const MavuTrackRecord& track);
  // The same for a cover address of the service at `site`.
  static QUrl usableCover(const QUrl& site, const QString& cover);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrived(const QImage& picture, bool atOnce);

  QWidget* _fallback;
  qreal _radius;
  QUrl _source;
  QImage _picture;
  QVariantAnimation _fade;
};
