// Saving one feed photo or video for offline viewing in the media category:
// what the save button shows, with the download behind it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>

// The offline cache as a save uses it: the site whose addresses it keeps, and
// its download through the shared transport (MavuMediaCache::download, the
// client bound by whoever holds it), which answers the cached file's path.
struct MavuOfflineSaves {
  using Download =
      std::function<QCoro::Task<QString>(QString extension, QString kind, qint64 maxBytes,
                                         QString mediaId, QString url, QString title)>;
  QUrl site;
  Download download;
};

class MavuOfflineSaveState : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kPhotoLimit = 41943040;  // 40 MiB

  MavuOfflineSaveState(MavuOfflineSaves saves, QString url, QObject* parent = nullptr);

  // The extension the file is saved with; empty when nothing can be saved.
  const QString& extension() const { return _extension; }
  bool saving() const { return _saving; }
  // Starts the save; nothing while one runs or when nothing can be saved.
  void save();

  // The lower-cased text after the last "." of the path when it is mp4 or a
  // photo extension and the address is one the cache accepts; else empty.
  static QString savedExtension(const QUrl& site, const QString& url);

 Q_SIGNALS:
  void changed();
  // The save ended; `message` is what the user is told (empty when cancelled).
  void finished(const QString& message);

 private:
  QCoro::Task<void> run();

  MavuOfflineSaves _saves;
  QUrl _url;
  QString _extension;
  bool _saving = false;
};
