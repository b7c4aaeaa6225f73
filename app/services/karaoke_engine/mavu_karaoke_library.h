// The run-time binding of libmavu_karaoke_audio.so: its 13 C functions, the
// open mixer with times in microseconds, and the reference decoder's three
// functions for the pitch analysis.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

// The library opened from one absolute path. Functions are looked up on the
// first call that needs them and kept; a failed open or a missing function
// is retried on the next use. Usable from any thread.
class MavuKaraokeLibrary {
 public:
  struct Mixer;
  struct Reference;

  using MixerOpen = Mixer* (*)(const char*);
  using MixerVoid = void (*)(Mixer*);
  using MixerInt = int32_t (*)(Mixer*);
  using MixerSeek = void (*)(Mixer*, uint64_t);
  using MixerPosition = uint64_t (*)(Mixer*);
  using MixerGain = void (*)(Mixer*, float);
  using ReferenceOpen = Reference* (*)(const char*, uint32_t);
  using ReferenceRead = int32_t (*)(Reference*, float*, uint32_t);
  using ReferenceClose = void (*)(Reference*);

  // All 13 functions, bound together.
  struct Functions {
    MixerOpen mixerOpen = nullptr;
    MixerVoid mixerClose = nullptr;
    MixerInt mixerPlay = nullptr;
    MixerInt mixerPause = nullptr;
    MixerSeek mixerSeek = nullptr;
    MixerPosition mixerPosition = nullptr;
    MixerPosition mixerLength = nullptr;
    MixerInt mixerEnded = nullptr;
    MixerGain mixerVocal = nullptr;
    MixerGain mixerMaster = nullptr;
    ReferenceOpen referenceOpen = nullptr;
    ReferenceRead referenceRead = nullptr;
    ReferenceClose referenceClose = nullptr;
  };

  explicit MavuKaraokeLibrary(QString path);
  ~MavuKaraokeLibrary();

  // The program's own: the file beside the program, by its absolute path.
  // A bare name would be searched on LD_LIBRARY_PATH and the system paths
  // and could run a library of that name from anywhere.
  static MavuKaraokeLibrary& shared();
  static QString besideProgram();

  const QString& path() const { return _path; }
  // The bound functions; throws std::runtime_error with the loader's text.
  const Functions& functions();

 private:
  QString _path;
  std::mutex _lock;
  void* _handle = nullptr;
  bool _bound = false;
  Functions _functions;
};

// One open mixer. Times convert at 44100 frames per second with truncating
// integer arithmetic. UI thread only; the owner calls `close` exactly once.
class MavuKaraokeAudio {
 public:
  // Fails with MavuStateError "Не удалось открыть дорожки".
  MavuKaraokeAudio(MavuKaraokeLibrary& library, const QString& file);
  MavuKaraokeAudio(const MavuKaraokeAudio&) = delete;
  MavuKaraokeAudio& operator=(const MavuKaraokeAudio&) = delete;
  ~MavuKaraokeAudio();

  void close();
  // Fails with MavuStateError "Не удалось включить звук".
  void play();
  void pause();
  void seek(std::chrono::microseconds time);
  std::chrono::microseconds position() const;
  std::chrono::microseconds duration() const;
  bool ended() const;
  void vocal(double gain);
  void master(double gain);

  static std::chrono::microseconds timeOfFrames(uint64_t frames);
  static uint64_t framesOfTime(std::chrono::microseconds time);

 private:
  MavuKaraokeLibrary::Functions _f;
  MavuKaraokeLibrary::Mixer* _handle = nullptr;
};
