/* A stand-in for libvosk.so with the same functions, for the recogniser's
 * suites: a model is a folder; its file "result.json" is what every final
 * result says, and a file "fail" makes the recogniser refuse audio. Its file
 * "script", when there, scripts the answers chunk by chunk, one line each:
 * "P <json>" a partial result (status 0), "F <json>" the end of an utterance
 * (status 1, <json> is the result), "H" hangs, "X" crashes; past the last
 * line every chunk is a partial with nothing heard. What it was given can be
 * read back through the mavu_standin_* functions. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

#define SCRIPT_LINES 64
#define LINE_SIZE 4096

typedef struct VoskModel {
  char result[4096];
  int fails;
  char script[SCRIPT_LINES][LINE_SIZE];
  int lines;
} VoskModel;

typedef struct VoskRecognizer {
  VoskModel* model;
  int next;
  char partial[LINE_SIZE];
  char final[LINE_SIZE];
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
  snprintf(file, sizeof file, "%s/script", path);
  f = fopen(file, "rb");
  if (f) {
    while (model->lines < SCRIPT_LINES && fgets(model->script[model->lines], LINE_SIZE, f)) {
      char* line = model->script[model->lines];
      size_t n = strlen(line);
      while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
      if (n) ++model->lines;
    }
    fclose(f);
  }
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
  strcpy(recognizer->partial, "{\"partial\": \"\"}");
  strcpy(recognizer->final, model->result);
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
  VoskModel* model = recognizer->model;
  if (model->fails) return -1;
  atomic_fetch_add(&bytes_accepted, length);
  if (recognizer->next >= model->lines) {
    strcpy(recognizer->partial, "{\"partial\": \"\"}");
    return 0;
  }
  const char* line = model->script[recognizer->next++];
  switch (line[0]) {
    case 'H':
      for (;;) pause();
    case 'X':
      abort();
    case 'F':
      snprintf(recognizer->final, LINE_SIZE, "%s", line[1] ? line + 2 : "");
      return 1;
    default:
      snprintf(recognizer->partial, LINE_SIZE, "%s", line[1] ? line + 2 : "");
      return 0;
  }
}

EXPORT const char* vosk_recognizer_result(VoskRecognizer* recognizer) {
  return recognizer->final;
}

EXPORT const char* vosk_recognizer_partial_result(VoskRecognizer* recognizer) {
  return recognizer->partial;
}

EXPORT const char* vosk_recognizer_final_result(VoskRecognizer* recognizer) {
  return recognizer->model->result;
}

static atomic_int resets;

EXPORT void vosk_recognizer_reset(VoskRecognizer* recognizer) {
  (void)recognizer;
  atomic_fetch_add(&resets, 1);
}

EXPORT void vosk_set_log_level(int level) { (void)level; }

EXPORT int mavu_standin_models_alive(void) { return atomic_load(&models_alive); }
EXPORT int mavu_standin_recognizers_alive(void) { return atomic_load(&recognizers_alive); }
EXPORT long mavu_standin_bytes(void) { return atomic_load(&bytes_accepted); }
EXPORT int mavu_standin_sample_rate(void) { return atomic_load(&last_rate); }
EXPORT int mavu_standin_alternatives(void) { return atomic_load(&last_alternatives); }
EXPORT int mavu_standin_resets(void) { return atomic_load(&resets); }
