/*
 * Checks a zero-terminated string byte by byte, decoding each UTF-8 sequence so that its value,
 * not just its bit pattern, can be judged.
 */
#include "karaoke_utf8.h"

#include <stdint.h>

bool karaoke_utf8_valid(const char* text) {
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    unsigned char c = *p;
    int extra;
    uint32_t code;
    uint32_t min;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false; /* also stops at the terminator */
      code = (code << 6) | (*p & 0x3F);
    }
    /* C0 80 has a valid shape but decodes to 0, below the two-byte minimum 0x80, so it is refused
       as overlong. */
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}
