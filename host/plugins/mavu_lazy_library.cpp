#include "host/plugins/mavu_lazy_library.h"

#include <dlfcn.h>

bool MavuLazyLibrary::load() {
  // call_once also publishes the handle and the error to every later caller.
  std::call_once(_once, [this] {
    _handle = ::dlopen(_fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
      const char* reason = ::dlerror();
      _error = reason ? reason : "cannot be opened";
    }
  });
  return _handle != nullptr;
}

void* MavuLazyLibrary::symbol(const char* name) {
  return load() ? ::dlsym(_handle, name) : nullptr;
}

const std::string& MavuLazyLibrary::error() {
  load();
  return _error;
}
