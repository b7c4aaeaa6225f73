// The composer's speed goals: the emoji catalogue read and decoded (< 100 ms),
// a one-letter search over it (< 2 ms), one scroll frame of the emoji grid
// with every emoji at 1280×720 offscreen (< 8 ms), and a keystroke of the
// in-app keyboard to its repaint (< 4 ms).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/preferences/mavu_preferences.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_emoji_catalog.h"
#include "widgets/composer/mavu_emoji_grid.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

// A file that cannot be opened gives empty bytes, not an error.
QByteArray catalogBytes() {
  QFile file(QStringLiteral(MAVU_EMOJI_CATALOG_FILE));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_CatalogLoad(benchmark::State& state) {
  for (auto _ : state) {
    // The file is read again in every round, so the time covers reading as well as decoding. The
    // search below is timed too; its result is handed over so that the compiler cannot drop the
    // work.
    const MavuEmojiCatalog catalog = MavuEmojiCatalog::decode(catalogBytes());
    benchmark::DoNotOptimize(catalog.search(QString()));
  }
}
BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond);

void BM_OneLetterSearch(benchmark::State& state) {
  const MavuEmojiCatalog catalog = MavuEmojiCatalog::decode(catalogBytes());
  const QStringList letters = {QStringLiteral("к"), QStringLiteral("с"), QStringLiteral("м"),
                               QStringLiteral("а")};
  int step = 0;
  qsizetype hits = 0;
  // The letters take turns, the fifth search using the first letter again, so the time is an
  // average over the four. The counter keeps the hits of the last search only.
  for (auto _ : state) hits = catalog.search(letters.at(step++ % letters.size())).size();
  state.counters["hits"] = double(hits);
}
BENCHMARK(BM_OneLetterSearch)->Unit(benchmark::kMillisecond);

void BM_EmojiGridScrollFrame(benchmark::State& state) {
  const MavuEmojiCatalog catalog = MavuEmojiCatalog::decode(catalogBytes());
  QList<MavuEmoji> all;
  for (const auto& group : catalog.groups()) all.append(group.entries);
  MavuEmojiGrid grid;
  grid.resize(1280, 720);
  grid.setEmojis(all);
  grid.show();
  // Lets the shown grid lay itself out, so that the scroll bar has its range before the loop uses
  // it.
  QApplication::processEvents();
  QScrollBar* bar = grid.verticalScrollBar();
  // The position wraps at the end: with a maximum of 1000, 980 goes on to 20. The lower bound of 1
  // avoids a division by zero when nothing scrolls.
  for (auto _ : state) {
    // One frame of a steady scroll: 40 px further, then the repaint.
    bar->setValue((bar->value() + 40) % std::max(1, bar->maximum()));
    // Paints at once, where an update would wait for the event loop and fall outside the round.
    grid.viewport()->repaint();
  }
  state.counters["emojis"] = double(all.size());
}
BENCHMARK(BM_EmojiGridScrollFrame)->Unit(benchmark::kMillisecond);

void BM_KeystrokeToRepaint(benchmark::State& state) {
  QTemporaryDir folder;
  // Set before the keyboard exists, so the bench works on a temporary settings file.
  MavuPreferences::useFileForTesting(QDir(folder.path()).filePath(QStringLiteral("prefs.ini")));
  MavuMemoryTextController text;
  QWidget window;
  window.resize(640, 700);
  MavuChatKeyboardInputs inputs;
  inputs.controller = &text;
  // The window owns the keyboard and deletes it. The text controller is declared before the
  // window, so it outlives the keyboard that points to it.
  auto* keyboard =
      new MavuChatKeyboard(std::move(inputs), MavuChatKeyboardSeams::platform(), &window);
  window.show();
  QApplication::processEvents();
  keyboard->setGeometry(0, 0, 640, keyboard->sizeHint().height());
  QApplication::processEvents();
  for (auto _ : state) {
    keyboard->state().insert(QStringLiteral("а"), true);
    // Delivers what the insertion posted before the repaint, so that work counts as part of the
    // keystroke.
    QApplication::sendPostedEvents();
    keyboard->repaint();
    // Emptied once past 200 characters, so a keystroke's cost does not grow with the number of
    // rounds.
    if (text.text().size() > 200) text.setValue(QString(), 0, 0);
  }
}
BENCHMARK(BM_KeystrokeToRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
