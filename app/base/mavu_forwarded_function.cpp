/*
 * Resolves one function from a library opened at run time; the handle is never closed, so the
 * returned pointer stays valid.
 */
#include "base/mavu_forwarded_function.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

void* mavuForwardedSymbol(const char* library, const char* name) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle ? ::dlsym(handle, name) : nullptr;
  if (!symbol) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "%s from %s cannot be had: %s\n", name, library,
                 why ? why : "no such function");
    std::abort();
  }
  return symbol;
}
