/*
 * Turns a phase key into the Russian title, sentence and step shown to the user, and formats
 * lengths in seconds. The wording lives in one constant table, which is searched by key; a key
 * without a row gets the text for a waiting job and no step. A new phase therefore needs just a
 * row in the table.
 */
#include "services/music/mavu_song_phases.h"

#include <array>

namespace {

// Holds plain UTF-8 literals so that the table can be constexpr; the QStrings are made in of()
// when a phase is asked for.
struct PhaseRow {
  const char* key;
  const char* title;
  const char* explanation;
  int stage;  // -1: no step lit
};

// clang-format off
constexpr std::array kPhases{
    PhaseRow{"source_audio", "Готовим основу", "Mavu читает копию исходной песни для новой версии.", 0},
    PhaseRow{"separating_vocals", "Отделяем вокал", "Mavu выделяет вокальную дорожку оригинала.", 0},
    PhaseRow{"mixing_vocals", "Очищаем и сводим дорожки", "Mavu убирает лишний вокал из аранжировки и синхронизирует её с оригинальным голосом.", 2},
    PhaseRow{"preparing", "Подготовка", "Mavu принял задание и готовит модель.", 0},
    PhaseRow{"lyrics", "Пишем слова", "Создаём текст песни по вашему описанию.", 0},
    PhaseRow{"arranging", "Готовим аранжировку", "Подбираем структуру и звучание для вашего текста.", 0},
    PhaseRow{"synthesizing", "Создаём аудио", "Модель синтезирует аудио в выбранном режиме.", 1},
    PhaseRow{"synthesizing_long", "Создаём длинную песню", "Mavu создаёт аудио с выбранной длительностью.", 1},
    PhaseRow{"synthesizing_cpu", "Синтез в резервном режиме", "Mavu продолжает генерацию с выбранной длительностью. Понадобится больше времени.", 1},
    PhaseRow{"checking_audio", "Мастеринг аудио", "Mavu контролирует пики и кодирует стерео MP3 48 кГц.", 2},
    PhaseRow{"uploading", "Загружаем в Mavu", "Передаём готовый MP3 в библиотеку Mavu.", 2},
    PhaseRow{"saving", "Сохраняем в «Моих треках»", "Mavu проверяет файл и добавляет его в библиотеку.", 3},
    PhaseRow{"reconnecting", "Повторное подключение", "Mavu возобновит обработку задания после подключения.", -1},
};
// clang-format on

const PhaseRow* rowOf(const std::optional<QString>& key) {
  if (!key) return nullptr;
  for (const PhaseRow& row : kPhases) {
    // The match is exact and case-sensitive. QLatin1String is enough because the keys are ASCII,
    // unlike the titles.
    if (*key == QLatin1String(row.key)) return &row;
  }
  return nullptr;
}

}  // namespace

MavuSongPhase MavuSongPhase::of(const std::optional<QString>& key) {
  const PhaseRow* row = rowOf(key);
  if (!row) {
    return {QStringLiteral("В очереди"), QStringLiteral("Задание принято и ждёт обработки в Mavu."),
            std::nullopt};
  }
  // The Cyrillic texts must be decoded as UTF-8. Stage 0 is a real step, so only a negative number
  // becomes none, as for "reconnecting".
  return {QString::fromUtf8(row->title), QString::fromUtf8(row->explanation),
          row->stage < 0 ? std::nullopt : std::optional<int>(row->stage)};
}

std::optional<int> MavuSongPhase::stageOf(const std::optional<QString>& key) {
  return of(key).stage;
}

QString mavuSongTimeLabel(int seconds) {
  // Floor division, so a negative length still gives a rest within 0..59.
  int minutes = seconds / 60;
  int rest = seconds % 60;
  // C++ division truncates toward zero, so -30 first gives 0 minutes and -30 seconds; the
  // correction makes that -1 and 30.
  if (rest < 0) {
    rest += 60;
    minutes -= 1;
  }
  // Tested before the rest, so 0 reads "0 с" and not "0 мин"; 120 goes on to the next line and
  // reads "2 мин".
  if (minutes == 0) return QStringLiteral("%1 с").arg(rest);
  if (rest == 0) return QStringLiteral("%1 мин").arg(minutes);
  return QStringLiteral("%1 мин %2 с").arg(minutes).arg(rest);
}
