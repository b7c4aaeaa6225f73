// A shared library the program does not link but opens when a feature first
// needs it, so that start-up neither maps it nor runs its initialisers.
#pragma once

#include <mutex>
#include <string>

class MavuLazyLibrary {
 public:
  explicit MavuLazyLibrary(std::string fileName) : _fileName(std::move(fileName)) {}
  MavuLazyLibrary(const MavuLazyLibrary&) = delete;
  MavuLazyLibrary& operator=(const MavuLazyLibrary&) = delete;

  const std::string& fileName() const { return _fileName; }

  // Opens the library on the first call (from any thread) and keeps it open
  // for the life of the process; false when it cannot be opened.
  bool load();
  // The exported symbol, loading the library first; null when either is missing.
  void* symbol(const char* name);
  // Why the library could not be opened (trying it first); empty when it could.
  const std::string& error();

 private:
  std::string _fileName;
  std::once_flag _once;
  void* _handle = nullptr;
  std::string _error;
};
