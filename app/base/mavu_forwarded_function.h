// A C library the program calls by the functions' own names but does not link:
// an area defines each function it uses as a forwarder (MAVU_FORWARD) to the
// function of the same name in the library, which is opened by name on the
// first call. Start-up then neither maps the library nor runs its
// initialisers, and the callers keep the library's own interface. The
// forwarders are hidden from app.so's exports (--exclude-libs), so no other
// library binds to them.
#pragma once

// The function `name` of the library (a file name the loader finds, e.g.
// "libcrypto.so.3"), opening the library on the first need and keeping it
// open. A library or function that cannot be had ends the program with the
// loader's reason, as a missing linked library would have at the start: the
// callers cannot go on without it.
void* mavuForwardedSymbol(const char* library, const char* name);

// The library's function `name`, typed as its declaration and resolved once,
// on the first call from any thread.
#define MAVU_FORWARD(library, name)                                             \
  ([] {                                                                         \
    static const auto function =                                                \
        reinterpret_cast<decltype(&name)>(mavuForwardedSymbol(library, #name)); \
    return function;                                                            \
  }())
