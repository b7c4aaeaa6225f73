// The Russian speech model: the archive data/assets/mavu_speech/vosk_ru.zip
// (none ships; the user puts it there) unpacked once, on a worker, into
// vosk_ru_022/ under the application-support folder. It counts as unpacked
// when its conf/model.conf exists. The archive is the user's copy, so only
// regular files and folders inside the unpacking folder are written, up to a
// size cap; an unpack that fails leaves nothing behind.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

// The archive is not there: naming the assistant cannot work at all, and
// trying again does not help until the user adds it.
class MavuSpeechModelMissing : public std::runtime_error {
 public:
  MavuSpeechModelMissing();
};

class MavuVoskModel {
 public:
  static const QString kMissingText;
  static const QString kTopFolder;
  static constexpr qint64 kSizeCap = qint64(512) * 1024 * 1024;

  struct Places {
    // The application-support folder.
    QString support;
    QString archive;
    qint64 sizeCap = kSizeCap;
  };
  static Places defaultPlaces();
  static QString defaultArchive();

  // The model folder with a trailing separator, unpacked first when needed.
  // Runs on a worker; fails with MavuSpeechModelMissing without the archive.
  static QCoro::Task<QString> directory(Places places = defaultPlaces());
  // The same, blocking; one caller at a time within the process.
  static QString prepare(const Places& places);
};
