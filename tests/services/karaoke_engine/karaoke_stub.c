/* A library of the mixer's name that lacks mavu_reference_close: the binding
 * must refuse it, and must never find it on LD_LIBRARY_PATH. */
#include <stddef.h>
#include <stdint.h>

#define STUB __attribute__((visibility("default")))

STUB void* mavu_mixer_open(const char* path) {
  (void)path;
  return NULL;
}
STUB void mavu_mixer_close(void* m) { (void)m; }
STUB int32_t mavu_mixer_play(void* m) {
  (void)m;
  return 0;
}
STUB int32_t mavu_mixer_pause(void* m) {
  (void)m;
  return 0;
}
STUB void mavu_mixer_seek(void* m, uint64_t f) {
  (void)m;
  (void)f;
}
STUB int64_t mavu_mixer_position(void* m) {
  (void)m;
  return 0;
}
STUB uint64_t mavu_mixer_length(void* m) {
  (void)m;
  return 0;
}
STUB int32_t mavu_mixer_ended(void* m) {
  (void)m;
  return 0;
}
STUB void mavu_mixer_vocal(void* m, float g) {
  (void)m;
  (void)g;
}
STUB void mavu_mixer_master(void* m, float g) {
  (void)m;
  (void)g;
}
STUB void* mavu_reference_open(const char* path, uint32_t rate) {
  (void)path;
  (void)rate;
  return NULL;
}
STUB int32_t mavu_reference_read(void* r, float* out, uint32_t n) {
  (void)r;
  (void)out;
  (void)n;
  return -1;
}
