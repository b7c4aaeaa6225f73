/* A stand-in for libvosk.so with the same functions, for the recogniser's
 * suites: a model is a folder; its file "result.json" is what every final
 * result says, and a file "fail" makes the recogniser refuse audio. What it
 * was given can be read back through the mavu_standin_* functions. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct VoskModel {
  char result[4096];
  int fails;
} VoskModel;

typedef struct VoskRecognizer {
  VoskModel* model;
} VoskRecognizer;

static atomic_int models_alive;
static atomic_int recognizers_alive;
static atomic_long bytes_accepted;
static atomic_int last_rate;
static atomic_int last_alternatives;

static int exists(const char* folder, const char* name) {
  char path[4096];
  struct stat info;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  return stat(path, &info) == 0;
}

EXPORT VoskModel* vosk_model_new(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return NULL;
  VoskModel* model = calloc(1, sizeof *model);
  strcpy(model->result, "{\"alternatives\": []}");
  char file[4096];
  snprintf(file, sizeof file, "%s/result.json", path);
  FILE* f = fopen(file, "rb");
  if (f) {
    size_t n = fread(model->result, 1, sizeof model->result - 1, f);
    model->result[n] = 0;
    fclose(f);
  }
  model->fails = exists(path, "fail");
  atomic_fetch_add(&models_alive, 1);
  return model;
}

EXPORT void vosk_model_free(VoskModel* model) {
  if (!model) return;
  atomic_fetch_sub(&models_alive, 1);
  free(model);
}

EXPORT VoskRecognizer* vosk_recognizer_new(VoskModel* model, float sample_rate) {
  if (!model) return NULL;
  VoskRecognizer* recognizer = calloc(1, sizeof *recognizer);
  recognizer->model = model;
  atomic_store(&last_rate, (int)sample_rate);
  atomic_fetch_add(&recognizers_alive, 1);
  return recognizer;
}

EXPORT void vosk_recognizer_free(VoskRecognizer* recognizer) {
  if (!recognizer) return;
  atomic_fetch_sub(&recognizers_alive, 1);
  free(recognizer);
}

EXPORT void vosk_recognizer_set_max_alternatives(VoskRecognizer* recognizer, int count) {
  (void)recognizer;
  atomic_store(&last_alternatives, count);
}

EXPORT int vosk_recognizer_accept_waveform(VoskRecognizer* recognizer, const char* data,
                                           int length) {
  (void)data;
  if (recognizer->model->fails) return -1;
  atomic_fetch_add(&bytes_accepted, length);
  return 0;
}

EXPORT const char* vosk_recognizer_final_result(VoskRecognizer* recognizer) {
  return recognizer->model->result;
}

EXPORT void vosk_recognizer_reset(VoskRecognizer* recognizer) { (void)recognizer; }

EXPORT void vosk_set_log_level(int level) { (void)level; }

EXPORT int mavu_standin_models_alive(void) { return atomic_load(&models_alive); }
EXPORT int mavu_standin_recognizers_alive(void) { return atomic_load(&recognizers_alive); }
EXPORT long mavu_standin_bytes(void) { return atomic_load(&bytes_accepted); }
EXPORT int mavu_standin_sample_rate(void) { return atomic_load(&last_rate); }
EXPORT int mavu_standin_alternatives(void) { return atomic_load(&last_alternatives); }
