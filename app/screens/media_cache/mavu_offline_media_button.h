// The round button a feed photo or video carries to keep that file for
// offline viewing in the media category. It takes no space for an address
// the cache would refuse or a file that is neither mp4 nor a photo.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QAbstractButton>

#include <QCoro/QCoroTask>

class MavuApi;
class MavuMediaCache;

class MavuOfflineMediaButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr qint64 kPhotoLimit = 41943040;  // 40 MiB

  MavuOfflineMediaButton(MavuApi& api, MavuMediaCache& cache, QString url,
                         QWidget* parent = nullptr);

  // The extension the file is saved with; empty when the button is hidden.
  const QString& extension() const { return _extension; }
  bool saving() const { return _saving; }
  QSize sizeHint() const override;

  // The lower-cased text after the last "." of the path when it is mp4 or a
  // photo extension and the address is one the cache accepts; else empty.
  static QString savedExtension(const QUrl& site, const QString& url);

 Q_SIGNALS:
  // The save ended; `message` is what the user was told (empty when cancelled).
  void finished(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QCoro::Task<void> save();

  MavuApi& _api;
  MavuMediaCache& _cache;
  QUrl _url;
  QString _extension;
  bool _saving = false;
  int _spin = 0;
  int _spinTimer = 0;
};
