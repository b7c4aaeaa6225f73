// Everything the user sets for the in-app keyboard: one shared state object
// that reads all values once, notifies on every change and writes each change
// back. Every setter waits for that first read, so an early change is never
// overwritten by the stored value.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

#include "services/appearance/mavu_keyboard_style.h"

class MavuOnceLoad;

// A keyboard photo could not be set or removed; `message` is ready to show.
class MavuKeyboardPhotoError : public std::runtime_error {
 public:
  explicit MavuKeyboardPhotoError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const noexcept { return _message; }

 private:
  QString _message;
};

class MavuKeyboardPreferences : public QObject {
  Q_OBJECT

 public:
  static MavuKeyboardPreferences& instance();

  static inline const QString kPrefix = QStringLiteral("mavu_keyboard_v099_");
  static inline const QString kPhotoFileName = QStringLiteral("mavu_keyboard_photo.png");
  static constexpr qint64 kMaxInputBytes = 25'165'824;  // 24 MiB
  static constexpr qint64 kMaxPixels = 64'000'000;
  static constexpr int kMaxPhotoSide = 1024;
  static constexpr qint64 kMaxPhotoBytes = 5'242'880;  // 5 MiB
  static constexpr int kMaxRecentEmoji = 24;

  static inline const QString kBusy = QStringLiteral("Дождитесь обработки фотографии");
  static inline const QString kTooLarge = QStringLiteral("Выберите фотографию размером до 24 МБ");
  static inline const QString kTooManyPixels =
      QStringLiteral("Размер фото превышает 64 мегапикселя");
  static inline const QString kPrepareFailed = QStringLiteral("Не удалось подготовить фотографию");

  bool customKeyboard() const { return _customKeyboard; }
  bool enterToSend() const { return _enterToSend; }
  bool autoCapitalize() const { return _autoCapitalize; }
  bool haptic() const { return _haptic; }
  bool keyPreview() const { return _keyPreview; }
  bool numberRow() const { return _numberRow; }
  bool russian() const { return _russian; }
  qreal inputFontSize() const { return _inputFontSize; }
  const QStringList& recentEmoji() const { return _recentEmoji; }
  MavuKeyboardStyle style() const { return _style; }
  MavuKeyboardSize keySize() const { return _keySize; }
  const std::optional<QByteArray>& photo() const { return _photo; }
  // The stored photo decoded on a worker when it was read or prepared; null
  // without a photo.
  const QImage& photoImage() const { return _photoImage; }
  qreal photoShade() const { return _photoShade; }
  QPointF photoPosition() const { return _photoPosition; }
  bool loaded() const { return _loaded; }
  bool photoBusy() const { return _photoBusy; }
  MavuKeyboardPalette palette() const { return MavuKeyboardPalette::of(_style); }

  // The once-only read of every value; the same run for every caller.
  QCoro::Task<> load();

  QCoro::Task<> setCustomKeyboard(bool value);
  QCoro::Task<> setEnterToSend(bool value);
  QCoro::Task<> setAutoCapitalize(bool value);
  QCoro::Task<> setHaptic(bool value);
  QCoro::Task<> setKeyPreview(bool value);
  QCoro::Task<> setNumberRow(bool value);
  QCoro::Task<> setRussian(bool value);
  // Clamped to 14..21.
  QCoro::Task<> setInputFontSize(qreal value);
  // `photo` without a photo is ignored; stored also when unchanged.
  QCoro::Task<> setStyle(MavuKeyboardStyle style);
  QCoro::Task<> setKeySize(MavuKeyboardSize size);
  // While a slider or the photo is dragged, callers pass persist=false and
  // once more persist=true when the gesture ends.
  QCoro::Task<> setPhotoShade(qreal value, bool persist = true);
  QCoro::Task<> setPhotoPosition(QPointF value, bool persist = true);
  // Prepares the image (decoding and encoding on a worker), stores it and
  // makes `photo` the style. Fails with MavuKeyboardPhotoError.
  QCoro::Task<> setPhoto(QByteArray image);
  // Deletes the photo; a `photo` style falls back to `graphite`. Fails with
  // MavuKeyboardPhotoError only while another photo operation runs.
  QCoro::Task<> removePhoto();
  // Moves the emoji to the front of the recent list.
  QCoro::Task<> recordEmoji(QString emoji);

  // The photo file: mavu_keyboard_photo.png in the application-support folder.
  QString photoPath() const;
  void setPhotoDirectoryForTesting(const QString& directory);
  void resetForTesting();

  // Absent, infinite or not-a-number gives the fallback; else clamped.
  static qreal bounded(std::optional<qreal> value, qreal minimum, qreal maximum, qreal fallback);

 Q_SIGNALS:
  void changed();

 private:
  MavuKeyboardPreferences();
  QCoro::Task<> read();
  QCoro::Task<> setBool(bool MavuKeyboardPreferences::*field, QString key, bool value);
  void store(const QString& key, const QVariant& value);
  void storePosition();
  void setDefaults();

  bool _customKeyboard = false;
  bool _enterToSend = false;
  bool _autoCapitalize = true;
  bool _haptic = true;
  bool _keyPreview = true;
  bool _numberRow = false;
  bool _russian = true;
  qreal _inputFontSize = 16;
  QStringList _recentEmoji;
  MavuKeyboardStyle _style = MavuKeyboardStyle::Graphite;
  MavuKeyboardSize _keySize = MavuKeyboardSize::Standard;
  std::optional<QByteArray> _photo;
  QImage _photoImage;
  qreal _photoShade = 0.58;
  QPointF _photoPosition{0, 0};
  bool _loaded = false;
  bool _photoBusy = false;
  QString _photoDirectory;
  MavuOnceLoad* _loading;
};
