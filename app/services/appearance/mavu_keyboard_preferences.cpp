/*
 * Holds the in-app keyboard's settings in memory, reads them from the stored preferences and
 * writes changes back. A setter awaits load(), checks that the object still exists, updates its
 * field, emits changed() and stores the value under kPrefix. Photo decoding, encoding and file
 * access run on pool threads in plain functions that return a result or an error text; the
 * coroutines then copy that result into the members. setPhoto() and removePhoto() share
 * _photoBusy, so one photo operation runs at a time.
 */
#include "services/appearance/mavu_keyboard_preferences.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <filesystem>

#include <unistd.h>

#include "base/mavu_once_load.h"
#include "base/mavu_private_files.h"
#include "services/preferences/mavu_preferences.h"

namespace {

// The outcome of work done on a worker thread: a result or a message.
struct PhotoOutcome {
  // Empty bytes together with an empty error mean that there is no usable stored photo, which is
  // not reported as a failure.
  QByteArray bytes;
  // Set by preparePhoto() and thrown to the caller by setPhoto(); readPhotoFile() leaves it empty.
  QString error;
  // The photo decoded on the worker, so painting it never decodes.
  QImage image;
};

// Accepts a real bool or its text form, ignoring case and outer spaces: " TRUE " and "1" give
// true. Other text, such as "yes", counts as absent, so the caller's default applies.
std::optional<bool> storedBool(const QString& key) {
  const QVariant value = MavuPreferences::value(key);
  if (!value.isValid()) return std::nullopt;
  if (value.userType() == QMetaType::Bool) return value.toBool();
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return std::nullopt;
}

std::optional<qreal> storedReal(const QString& key) {
  const QVariant value = MavuPreferences::value(key);
  // Lists are refused before the text conversion, because QVariant turns a one-entry string list
  // into that entry: a list holding "0.7" would otherwise pass as the number 0.7.
  if (!value.isValid() || value.userType() == QMetaType::QStringList ||
      value.userType() == QMetaType::QVariantList) {
    return std::nullopt;
  }
  bool ok = false;
  const qreal number = value.toString().trimmed().toDouble(&ok);
  if (ok) return number;
  const QString text = value.toString().trimmed().toLower();
  // Words for non-finite numbers are passed on as such; bounded() then replaces them with the
  // fallback.
  if (text == QLatin1String("inf") || text == QLatin1String("infinity")) return INFINITY;
  if (text == QLatin1String("nan")) return NAN;
  return std::nullopt;
}

std::optional<QStringList> storedList(const QString& key) {
  const QVariant value = MavuPreferences::value(key);
  if (!value.isValid()) return std::nullopt;
  if (value.userType() == QMetaType::QStringList) return value.toStringList();
  if (value.userType() == QMetaType::QVariantList) {
    QStringList list;
    for (const QVariant& entry : value.toList()) {
      // One entry without a text form rejects the whole list, so positions within a returned list
      // can be relied on.
      if (!entry.canConvert<QString>()) return std::nullopt;
      list << entry.toString();
    }
    return list;
  }
  // The settings file keeps a one-entry list as a plain text.
  if (value.userType() == QMetaType::QString) return QStringList{value.toString()};
  return std::nullopt;
}

// Seventeen significant digits are enough for a double to come back from its text unchanged.
QString decimal(qreal value) { return QString::number(value, 'g', 17); }

// Runs on a worker thread and touches no members. A missing, empty, oversized or unreadable file
// gives an empty outcome; bytes that do not decode are still returned, with a null image.
PhotoOutcome readPhotoFile(const QString& path) {
  // A photo kept by an earlier run in the default mode is the user's alone too.
  mavuMakePrivateFile(path);
  QFile file(path);
  if (!file.exists() || file.size() <= 0 || file.size() > MavuKeyboardPreferences::kMaxPhotoBytes) {
    return {};
  }
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  // The size is tested again on what was actually read, since the file can change after the first
  // test.
  if (bytes.isEmpty() || bytes.size() > MavuKeyboardPreferences::kMaxPhotoBytes) return {};
  QImage image = QImage::fromData(bytes);
  return {bytes, {}, std::move(image)};
}

// Turns the user's picked file into a PNG of at most kMaxPhotoSide on its longer side. The tests
// go from cheap to costly: byte count, header size, pixel count, and only then decoding.
PhotoOutcome preparePhoto(QByteArray input) {
  using P = MavuKeyboardPreferences;
  if (input.isEmpty() || input.size() > P::kMaxInputBytes) return {{}, P::kTooLarge, {}};
  // The buffer reads straight from `input`, which is this function's own copy and so outlives the
  // reader.
  QBuffer buffer(&input);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The orientation stored in the file is applied by read(), while size() and setScaledSize() work
  // with the untransformed dimensions.
  reader.setAutoTransform(true);
  const QSize size = reader.size();  // from the header, before any decoding
  if (!size.isValid() || size.isEmpty()) return {{}, P::kPrepareFailed, {}};
  // Widened to 64 bits before multiplying, so a huge header size cannot overflow int and slip
  // under the limit.
  if (qint64(size.width()) * size.height() > P::kMaxPixels) return {{}, P::kTooManyPixels, {}};
  // The factor never exceeds 1, so small photos are not enlarged. 4000x3000 gives 0.256 and a
  // target of 1024x768; 10000x2 gives 0.1024, where the height rounds to 0 and is raised to 1.
  const qreal scale =
      std::min(1.0, qreal(P::kMaxPhotoSide) / std::max(size.width(), size.height()));
  const QSize target(std::max(1, int(std::lround(size.width() * scale))),
                     std::max(1, int(std::lround(size.height() * scale))));
  // The pixel count is already bounded above; let the decoder hold that much.
  reader.setAllocationLimit(int((P::kMaxPixels * 4) / (1024 * 1024)) + 16);
  reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return {{}, P::kPrepareFailed, {}};
  // A quarter turn swaps the sides after scaling: for a target of 1024x768 the image arrives as
  // 768x1024, which is right as it is. Any other size means the decoder did not scale exactly, and
  // the image is scaled to the target here.
  const QSize expected = image.size().transposed() == target ? image.size() : target;
  if (image.size() != expected) {
    image = image.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "png");
  // The limit is the same one readPhotoFile() applies, so a photo accepted now is not refused for
  // its size on the next run.
  if (!writer.write(image) || png.isEmpty() || png.size() > P::kMaxPhotoBytes) {
    return {{}, P::kPrepareFailed, {}};
  }
  return {png, {}, std::move(image)};
}

// Writes through "<path>.tmp", flushed to disk, then renames it onto the
// final name, so the previous photo survives every failure.
QString writePhotoFile(const QString& path, const QByteArray& bytes) {
  const QString temporary = path + QStringLiteral(".tmp");
  QString error;
  if (!mavuMakePrivateFolder(QFileInfo(path).absolutePath())) {
    return QStringLiteral("Не удалось сохранить фотографию: нет доступа к папке приложения");
  }
  {
    // The inner block closes the file before the rename below.
    QFile file(temporary);
    // The conditions run left to right and stop at the first failure. Permissions are narrowed
    // before the first byte is written, and fsync follows flush, since data still in Qt's buffer
    // would not reach the disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(kMavuPrivateFile) || file.write(bytes) != bytes.size() ||
        !file.flush() || ::fsync(file.handle()) != 0) {
      error = QStringLiteral("Не удалось сохранить фотографию: ") + file.errorString();
    }
  }
  if (error.isEmpty()) {
    std::error_code code;
    // std::filesystem::rename replaces an existing target, whereas QFile::rename refuses to;
    // replacing an earlier photo depends on this.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(path).toStdString(), code);
    if (code) {
      error = QStringLiteral("Не удалось сохранить фотографию: ") +
              QString::fromLocal8Bit(code.message().c_str());
    }
  }
  // After a successful rename the temporary name is gone, so this cleans up after a failed write
  // or rename.
  if (QFile::exists(temporary)) QFile::remove(temporary);
  return error;
}

void removePhotoFile(const QString& path) {
  if (QFile::exists(path)) QFile::remove(path);
}

// Clears the busy flag however the operation ends.
struct BusyGuard {
  // `flag` points into the owner, so the destructor writes through it only while the owner is
  // alive. It runs on co_return as well as on an exception.
  QPointer<MavuKeyboardPreferences> owner;
  bool* flag;
  ~BusyGuard() {
    if (owner) *flag = false;
  }
};

}  // namespace

MavuKeyboardPreferences& MavuKeyboardPreferences::instance() {
  static MavuKeyboardPreferences preferences;
  return preferences;
}

MavuKeyboardPreferences::MavuKeyboardPreferences() : _loading(new MavuOnceLoad(this)) {}

qreal MavuKeyboardPreferences::bounded(std::optional<qreal> value, qreal minimum, qreal maximum,
                                       qreal fallback) {
  // The finite test must come before the clamp, as std::clamp would let NaN through. With the
  // shade's range 0.55 to 0.8 and fallback 0.58, 0.9 gives 0.8 and NaN gives 0.58.
  if (!value || !std::isfinite(*value)) return fallback;
  return std::clamp(*value, minimum, maximum);
}

QString MavuKeyboardPreferences::photoPath() const {
  const QString directory = _photoDirectory.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                : _photoDirectory;
  return QDir(directory).filePath(kPhotoFileName);
}

void MavuKeyboardPreferences::setPhotoDirectoryForTesting(const QString& directory) {
  _photoDirectory = directory;
}

// These values repeat the member initialisers in the header and the fallbacks in read(); change
// all three together. Nothing is emitted or stored here.
void MavuKeyboardPreferences::setDefaults() {
  _customKeyboard = false;
  _enterToSend = false;
  _autoCapitalize = true;
  _haptic = true;
  _keyPreview = true;
  _numberRow = false;
  _russian = true;
  _inputFontSize = 16;
  _recentEmoji.clear();
  _style = MavuKeyboardStyle::Graphite;
  _keySize = MavuKeyboardSize::Standard;
  _photo.reset();
  _photoImage = QImage();
  _photoShade = 0.58;
  _photoPosition = QPointF(0, 0);
}

void MavuKeyboardPreferences::resetForTesting() {
  setDefaults();
  _loaded = false;
  _photoBusy = false;
  _loading->resetForTesting();
}

QCoro::Task<> MavuKeyboardPreferences::load() {
  return _loading->run([this]() { return read(); });
}

// Fills the plain values first and then waits for the photo file. _loaded is set and changed()
// emitted once, at the very end, so listeners get a single notification for the complete state.
QCoro::Task<> MavuKeyboardPreferences::read() {
  // Each key on its own: a malformed value falls back to its default and
  // leaves every other key as stored.
  auto readBool = [](const QString& name, bool fallback) {
    return storedBool(kPrefix + name).value_or(fallback);
  };
  _customKeyboard = readBool(QStringLiteral("custom"), false);
  _enterToSend = readBool(QStringLiteral("enter_send"), false);
  _autoCapitalize = readBool(QStringLiteral("auto_capitalize"), true);
  _haptic = readBool(QStringLiteral("haptic"), true);
  _keyPreview = readBool(QStringLiteral("key_preview"), true);
  _numberRow = readBool(QStringLiteral("number_row"), false);
  _russian = readBool(QStringLiteral("ru"), true);

  const auto style = mavuKeyboardStyleFromName(
      MavuPreferences::value(kPrefix + QStringLiteral("style")).toString());
  if (style) {
    _style = *style;
  } else {
    // Without a known style name the "dark" flag decides: false gives Light, while true or an
    // absent flag gives Graphite.
    const auto dark = storedBool(kPrefix + QStringLiteral("dark"));
    _style = (!dark || *dark) ? MavuKeyboardStyle::Graphite : MavuKeyboardStyle::Light;
  }
  _keySize = mavuKeyboardSizeFromName(
                 MavuPreferences::value(kPrefix + QStringLiteral("key_size")).toString())
                 .value_or(MavuKeyboardSize::Standard);
  _photoShade = bounded(storedReal(kPrefix + QStringLiteral("photo_shade")), 0.55, 0.8, 0.58);
  _photoPosition = QPointF(0, 0);
  // Anything but two entries leaves the photo centred. A bad coordinate falls back alone: "0.5"
  // and "x" give (0.5, 0).
  if (const auto position = storedList(kPrefix + QStringLiteral("photo_position"));
      position && position->size() == 2) {
    auto coordinate = [](const QString& text) -> std::optional<qreal> {
      bool ok = false;
      const qreal value = text.trimmed().toDouble(&ok);
      return ok ? std::optional<qreal>(value) : std::nullopt;
    };
    _photoPosition = QPointF(bounded(coordinate(position->at(0)), -1, 1, 0),
                             bounded(coordinate(position->at(1)), -1, 1, 0));
  }
  _inputFontSize = bounded(storedReal(kPrefix + QStringLiteral("font")), 14, 21, 16);
  _recentEmoji.clear();
  if (const auto recent = storedList(kPrefix + QStringLiteral("recent_emoji"))) {
    for (const QString& emoji : *recent) {
      // Empty and repeated entries are dropped and the first occurrence keeps its place, so the
      // newest-first order holds.
      if (emoji.isEmpty() || _recentEmoji.contains(emoji)) continue;
      _recentEmoji << emoji;
      if (_recentEmoji.size() == kMaxRecentEmoji) break;
    }
  }

  QPointer<MavuKeyboardPreferences> self(this);
  const QString path = photoPath();
  // Plain functions, not lambdas, go to the pool: GCC mishandles captures of
  // temporaries inside co_await expressions.
  QFuture<PhotoOutcome> reading = QtConcurrent::run(readPhotoFile, path);
  PhotoOutcome photo = co_await reading;
  if (!self) co_return;
  if (!photo.bytes.isEmpty()) {
    _photo = photo.bytes;
    _photoImage = photo.image;
  } else {
    _photo.reset();
    _photoImage = QImage();
    // The photo style needs a photo. The fallback is made in memory and the stored style is left
    // as it was.
    if (_style == MavuKeyboardStyle::Photo) _style = MavuKeyboardStyle::Graphite;
  }
  _loaded = true;
  Q_EMIT changed();
}

void MavuKeyboardPreferences::store(const QString& key, const QVariant& value) {
  try {
    MavuPreferences::setValue(kPrefix + key, value);
  } catch (...) {
    // A value that cannot be stored stays changed in memory for this run.
  }
}

// Saved as two texts, x then y, the form read() expects.
void MavuKeyboardPreferences::storePosition() {
  store(QStringLiteral("photo_position"),
        QStringList{decimal(_photoPosition.x()), decimal(_photoPosition.y())});
}

// Shared body of the on/off setters; `field` selects the member to change. The key is taken by
// value because the coroutine can outlive the caller's temporary string. An unchanged value is
// still announced and stored.
QCoro::Task<> MavuKeyboardPreferences::setBool(bool MavuKeyboardPreferences::*field, QString key,
                                               bool value) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self) co_return;
  this->*field = value;
  Q_EMIT changed();
  store(key, value);
}

QCoro::Task<> MavuKeyboardPreferences::setCustomKeyboard(bool value) {
  return setBool(&MavuKeyboardPreferences::_customKeyboard, QStringLiteral("custom"), value);
}
QCoro::Task<> MavuKeyboardPreferences::setEnterToSend(bool value) {
  return setBool(&MavuKeyboardPreferences::_enterToSend, QStringLiteral("enter_send"), value);
}
QCoro::Task<> MavuKeyboardPreferences::setAutoCapitalize(bool value) {
  return setBool(&MavuKeyboardPreferences::_autoCapitalize, QStringLiteral("auto_capitalize"),
                 value);
}
QCoro::Task<> MavuKeyboardPreferences::setHaptic(bool value) {
  return setBool(&MavuKeyboardPreferences::_haptic, QStringLiteral("haptic"), value);
}
QCoro::Task<> MavuKeyboardPreferences::setKeyPreview(bool value) {
  return setBool(&MavuKeyboardPreferences::_keyPreview, QStringLiteral("key_preview"), value);
}
QCoro::Task<> MavuKeyboardPreferences::setNumberRow(bool value) {
  return setBool(&MavuKeyboardPreferences::_numberRow, QStringLiteral("number_row"), value);
}
QCoro::Task<> MavuKeyboardPreferences::setRussian(bool value) {
  return setBool(&MavuKeyboardPreferences::_russian, QStringLiteral("ru"), value);
}

QCoro::Task<> MavuKeyboardPreferences::setInputFontSize(qreal value) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self) co_return;
  _inputFontSize = bounded(value, 14, 21, 16);
  Q_EMIT changed();
  store(QStringLiteral("font"), _inputFontSize);
}

QCoro::Task<> MavuKeyboardPreferences::setStyle(MavuKeyboardStyle style) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self) co_return;
  // Tested after load(), because until then _photo is empty even if a photo is stored.
  if (style == MavuKeyboardStyle::Photo && !_photo) co_return;
  _style = style;
  Q_EMIT changed();
  store(QStringLiteral("style"), mavuKeyboardStyleName(style));
}

QCoro::Task<> MavuKeyboardPreferences::setKeySize(MavuKeyboardSize size) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self || size == _keySize) co_return;
  _keySize = size;
  Q_EMIT changed();
  store(QStringLiteral("key_size"), mavuKeyboardSizeName(size));
}

QCoro::Task<> MavuKeyboardPreferences::setPhotoShade(qreal value, bool persist) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self) co_return;
  const qreal shade = bounded(value, 0.55, 0.8, 0.58);
  if (shade != _photoShade) {
    _photoShade = shade;
    Q_EMIT changed();
  }
  // Stored even when the shade did not change just now: after a drag to 0.7 with persist=false,
  // the closing call with 0.7 finds no difference but still has to save it.
  if (persist) store(QStringLiteral("photo_shade"), _photoShade);
}

QCoro::Task<> MavuKeyboardPreferences::setPhotoPosition(QPointF value, bool persist) {
  QPointer<MavuKeyboardPreferences> self(this);
  co_await load();
  if (!self) co_return;
  // Each axis is bounded separately, and a non-finite coordinate becomes 0, the centre.
  const QPointF position(bounded(value.x(), -1, 1, 0), bounded(value.y(), -1, 1, 0));
  if (position != _photoPosition) {
    _photoPosition = position;
    Q_EMIT changed();
  }
  if (persist) storePosition();
}

// Works in the order prepare, write the file, then change the members, so a failure at either
// earlier step leaves the current photo and style in place.
QCoro::Task<> MavuKeyboardPreferences::setPhoto(QByteArray image) {
  if (_photoBusy) throw MavuKeyboardPhotoError(kBusy);
  // Taken before the first co_await, so no second photo operation can pass the test above while
  // this one is suspended.
  _photoBusy = true;
  QPointer<MavuKeyboardPreferences> self(this);
  BusyGuard guard{self, &_photoBusy};
  co_await load();
  if (!self) co_return;
  QFuture<PhotoOutcome> preparing = QtConcurrent::run(preparePhoto, std::move(image));
  const PhotoOutcome prepared = co_await preparing;
  if (!self) co_return;
  if (!prepared.error.isEmpty()) throw MavuKeyboardPhotoError(prepared.error);
  const QString path = photoPath();
  const QByteArray png = prepared.bytes;
  QFuture<QString> writing = QtConcurrent::run(writePhotoFile, path, png);
  const QString written = co_await writing;
  if (!self) co_return;
  if (!written.isEmpty()) throw MavuKeyboardPhotoError(written);
  // Bytes and decoded image change together, with no suspension between them and changed(), so
  // listeners see the new photo, its centred position and the style at once.
  _photo = png;
  _photoImage = prepared.image;
  _photoPosition = QPointF(0, 0);
  storePosition();
  _style = MavuKeyboardStyle::Photo;
  Q_EMIT changed();
  store(QStringLiteral("style"), mavuKeyboardStyleName(_style));
}

QCoro::Task<> MavuKeyboardPreferences::removePhoto() {
  if (_photoBusy) throw MavuKeyboardPhotoError(kBusy);
  _photoBusy = true;
  QPointer<MavuKeyboardPreferences> self(this);
  BusyGuard guard{self, &_photoBusy};
  co_await load();
  if (!self) co_return;
  const QString path = photoPath();
  QFuture<void> removing = QtConcurrent::run(removePhotoFile, path);
  co_await removing;
  if (!self) co_return;
  // The members are cleared after the worker has finished, and changed() is emitted once on either
  // path. The stored style is rewritten only if it was the photo.
  _photo.reset();
  _photoImage = QImage();
  if (_style == MavuKeyboardStyle::Photo) {
    _style = MavuKeyboardStyle::Graphite;
    Q_EMIT changed();
    store(QStringLiteral("style"), mavuKeyboardStyleName(_style));
  } else {
    Q_EMIT changed();
  }
}

QCoro::Task<> MavuKeyboardPreferences::recordEmoji(QString emoji) {
  QPointer<MavuKeyboardPreferences> self(this);
  // Waits for the stored list: recording into the empty list of a fresh run
  // would wipe the user's history.
  co_await load();
  if (!self || emoji.isEmpty()) co_return;
  // An emoji already at the front needs no signal and no write, which covers repeated taps on the
  // same one.
  if (!_recentEmoji.isEmpty() && _recentEmoji.first() == emoji) co_return;
  // The new entry leads and its old copy is skipped: recording C into A, B, C gives C, A, B. With
  // 24 stored entries and a new emoji, the last one drops out.
  QStringList list{emoji};
  for (const QString& entry : std::as_const(_recentEmoji)) {
    if (entry == emoji) continue;
    if (list.size() == kMaxRecentEmoji) break;
    list << entry;
  }
  _recentEmoji = list;
  Q_EMIT changed();
  store(QStringLiteral("recent_emoji"), _recentEmoji);
}
