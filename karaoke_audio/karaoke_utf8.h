#ifndef KARAOKE_UTF8_H
#define KARAOKE_UTF8_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when text is well-formed UTF-8: no overlong forms, no surrogates,
 * nothing above U+10FFFF. */
bool karaoke_utf8_valid(const char* text);

#ifdef __cplusplus
}
#endif

#endif
