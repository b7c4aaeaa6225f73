/*
 * Loads the karaoke audio library at run time, binds its C functions into one table and wraps an
 * open mixer in a class that speaks microseconds. The table is filled under a lock on first use
 * and does not change once bound. Each mixer object keeps its own copy of the table, opens its
 * handle in the constructor and converts between time and frames on the way in and out.
 */
#include "services/karaoke_engine/mavu_karaoke_library.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

#include <stdexcept>

#include "services/gateway/mavu_api_exception.h"

namespace {

constexpr uint64_t kFramesPerSecond = 44100;

template <typename F>
bool bind(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace

MavuKaraokeLibrary::MavuKaraokeLibrary(QString path) : _path(std::move(path)) {}

// Never closed: a mixer or a worker may still run code of it at exit.
MavuKaraokeLibrary::~MavuKaraokeLibrary() = default;

QString MavuKaraokeLibrary::besideProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/libmavu_karaoke_audio.so");
}

MavuKaraokeLibrary& MavuKaraokeLibrary::shared() {
  // The path is fixed on the first call, which therefore has to come after the QCoreApplication
  // exists.
  static MavuKaraokeLibrary library(besideProgram());
  return library;
}

const MavuKaraokeLibrary::Functions& MavuKaraokeLibrary::functions() {
  std::lock_guard guard(_lock);
  if (_bound) return _functions;
  // The handle stays when a function turns out to be missing, so the next call skips the load and
  // only repeats the lookups.
  if (!_handle) {
    // An absolute path: dlopen takes it as it stands and searches nowhere.
    const QByteArray native = QFile::encodeName(_path);
    if (!native.startsWith('/')) throw std::runtime_error("karaoke library path is not absolute");
    _handle = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
      const char* text = dlerror();
      throw std::runtime_error(text ? text : "cannot load the karaoke library");
    }
  }
  // Bound into a local table first: `_functions` is replaced only when every name was found, and a
  // partly filled table is never handed out.
  Functions f;
  const char* missing = nullptr;
  const auto need = [&](auto& slot, const char* name) {
    // After the first missing name the remaining lookups are skipped, so the error names that one.
    if (!missing && !bind(_handle, slot, name)) missing = name;
  };
  need(f.mixerOpen, "mavu_mixer_open");
  need(f.mixerClose, "mavu_mixer_close");
  need(f.mixerPlay, "mavu_mixer_play");
  need(f.mixerPause, "mavu_mixer_pause");
  need(f.mixerSeek, "mavu_mixer_seek");
  need(f.mixerPosition, "mavu_mixer_position");
  need(f.mixerLength, "mavu_mixer_length");
  need(f.mixerEnded, "mavu_mixer_ended");
  need(f.mixerVocal, "mavu_mixer_vocal");
  need(f.mixerMaster, "mavu_mixer_master");
  need(f.referenceOpen, "mavu_reference_open");
  need(f.referenceRead, "mavu_reference_read");
  need(f.referenceClose, "mavu_reference_close");
  if (missing) {
    throw std::runtime_error(std::string("karaoke library has no function ") + missing);
  }
  _functions = f;
  _bound = true;
  return _functions;
}

MavuKaraokeAudio::MavuKaraokeAudio(MavuKaraokeLibrary& library, const QString& file)
    : _f(library.functions()) {
  const QByteArray native = file.toUtf8();
  _handle = _f.mixerOpen(native.constData());
  if (!_handle) throw MavuStateError(QStringLiteral("Не удалось открыть дорожки"));
}

MavuKaraokeAudio::~MavuKaraokeAudio() { close(); }

void MavuKaraokeAudio::close() {
  if (!_handle) return;
  // The handle is cleared as it is passed on, so the destructor's own `close` after an explicit
  // one does nothing.
  _f.mixerClose(std::exchange(_handle, nullptr));
}

void MavuKaraokeAudio::play() {
  if (_f.mixerPlay(_handle) == 0) {
    throw MavuStateError(QStringLiteral("Не удалось включить звук"));
  }
}

void MavuKaraokeAudio::pause() { _f.mixerPause(_handle); }

void MavuKaraokeAudio::seek(std::chrono::microseconds time) {
  _f.mixerSeek(_handle, framesOfTime(time));
}

std::chrono::microseconds MavuKaraokeAudio::position() const {
  return timeOfFrames(_f.mixerPosition(_handle));
}

std::chrono::microseconds MavuKaraokeAudio::duration() const {
  return timeOfFrames(_f.mixerLength(_handle));
}

bool MavuKaraokeAudio::ended() const { return _f.mixerEnded(_handle) != 0; }

void MavuKaraokeAudio::vocal(double gain) { _f.mixerVocal(_handle, static_cast<float>(gain)); }

void MavuKaraokeAudio::master(double gain) { _f.mixerMaster(_handle, static_cast<float>(gain)); }

// Example: 66150 frames are 1 whole second and 22050 left over, which gives 1,000,000 + 500,000
// µs. The fraction is cut off, so frame 1 gives 22 µs.
std::chrono::microseconds MavuKaraokeAudio::timeOfFrames(uint64_t frames) {
  // Whole seconds first: frames × 1,000,000 alone overflows past ~116 hours.
  const uint64_t seconds = frames / kFramesPerSecond;
  const uint64_t rest = frames % kFramesPerSecond;
  return std::chrono::microseconds(
      static_cast<int64_t>(seconds * 1000000 + rest * 1000000 / kFramesPerSecond));
}

uint64_t MavuKaraokeAudio::framesOfTime(std::chrono::microseconds time) {
  // A negative time would turn into a huge unsigned number, so it goes to the start instead.
  if (time.count() <= 0) return 0;
  const auto us = static_cast<uint64_t>(time.count());
  // Split into whole seconds and a remainder to keep the products small: 1,500,000 µs gives 44100
  // + 22050 = 66150 frames.
  return us / 1000000 * kFramesPerSecond + us % 1000000 * kFramesPerSecond / 1000000;
}
