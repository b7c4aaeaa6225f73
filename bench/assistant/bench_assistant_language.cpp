// The command language on the UI thread: a phrase that no rule knows, so
// every rule and recogniser runs and decides none (the common case for
// questions to the AI); a spoken name against 2,000 contacts; a spoken song
// request ranked over 5,000 tracks; an utterance looked up in the command
// catalogue (found in its last row, or not at all).
#include <QJsonObject>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_assistant_matching.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_command_catalog.h"

namespace {

// First names repeat every six contacts while the last name, id and user name are unique. Contact
// 5 is "Ёлена Фамилин5" with id 100005. Among 2,000 contacts the name "Иван" occurs 334 times, so
// a search by first name faces many equal candidates.
QList<QJsonObject> contacts(int count) {
  const QStringList first = {QStringLiteral("Иван"),    QStringLiteral("Мария"),
                             QStringLiteral("Алексей"), QStringLiteral("Ольга"),
                             QStringLiteral("Дмитрий"), QStringLiteral("Ёлена")};
  QList<QJsonObject> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    const QString firstName = first.at(i % first.size());
    const QString lastName = QStringLiteral("Фамилин%1").arg(i);
    out.append(QJsonObject{{QStringLiteral("user_id"), 100000 + i},
                           {QStringLiteral("name"), firstName + QLatin1Char(' ') + lastName},
                           {QStringLiteral("user_name"), QStringLiteral("friend%1").arg(i)},
                           {QStringLiteral("user_firstname"), firstName},
                           {QStringLiteral("user_lastname"), lastName}});
  }
  return out;
}

// Titles differ only in their number and the four artists take turns, so the rows are close to one
// another. Track 42 gets artist 42 % 4 = 2, "Майкл Джексон".
QList<QJsonObject> tracks(int count) {
  const QStringList artists = {QStringLiteral("Сезон"), QStringLiteral("Sezon"),
                               QStringLiteral("Майкл Джексон"), QStringLiteral("Ночные огни")};
  QList<QJsonObject> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    out.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Белый снег %1").arg(i)},
                           {QStringLiteral("artist"), artists.at(i % artists.size())},
                           {QStringLiteral("name"), QStringLiteral("track_%1.mp3").arg(i)}});
  }
  return out;
}

void BM_UnknownPhrase(benchmark::State& state) {
  const QString phrase = QStringLiteral("Слушай, а какая завтра погода будет в Казани?");
  // The phrase is built once outside the loop; DoNotOptimize keeps the compiler from dropping a
  // parse whose result is otherwise unused.
  for (auto _ : state) benchmark::DoNotOptimize(parseMavuAssistantCommand(phrase));
}
BENCHMARK(BM_UnknownPhrase)->Unit(benchmark::kMicrosecond);

void BM_SpeechOfThreeAlternatives(benchmark::State& state) {
  // The three variants differ only in word endings, as rival hearings of one utterance do.
  const QStringList alternatives = {QStringLiteral("позвони ивану петрову"),
                                    QStringLiteral("позвони ивану петров"),
                                    QStringLiteral("позвони иван петрову")};
  for (auto _ : state) {
    // A fresh dialogue for each iteration keeps one round's state from reaching the next; its
    // construction is therefore part of the measured time.
    MavuAssistantDialogue dialogue;
    benchmark::DoNotOptimize(dialogue.resolveSpeech(alternatives, QDateTime()));
  }
}
BENCHMARK(BM_SpeechOfThreeAlternatives)->Unit(benchmark::kMicrosecond);

void BM_Contacts2000(benchmark::State& state) {
  const QList<QJsonObject> list = contacts(2000);
  for (auto _ : state) {
    // The name is spoken in the dative, a form that none of the generated names contains letter
    // for letter.
    benchmark::DoNotOptimize(mavuAssistantContactMatches(list, QStringLiteral("ивану"), true));
  }
}
BENCHMARK(BM_Contacts2000)->Unit(benchmark::kMillisecond);

void BM_Tracks5000(benchmark::State& state) {
  const QList<QJsonObject> list = tracks(5000);
  for (auto _ : state) {
    // No row pairs this exact title with this artist: track 42 belongs to another one, while
    // "Сезон" stands on rows whose index divides by four, such as 40 and 44. The ranking has to
    // weigh title against artist.
    benchmark::DoNotOptimize(
        mavuAssistantTrackMatches(list, QStringLiteral("белый снег 42 от группы сезон")));
  }
}
BENCHMARK(BM_Tracks5000)->Unit(benchmark::kMillisecond);

// The words as the parser hands them over, normalised from what was said.
void BM_CatalogLookup(benchmark::State& state) {
  // Argument 0 picks the phrase that is found, argument 1 the one that is not.
  const QString said = state.range(0) == 0 ? QStringLiteral("Отмени мою просьбу!")
                                           : QStringLiteral("Эта песня мне совсем не надоела");
  // Normalised once before the loop, so the timing covers the lookup alone.
  const QString words = mavuAssistantWords(said);
  // One untimed call first, so that any work done only on the first lookup stays out of the
  // measurement.
  benchmark::DoNotOptimize(mavuCatalogCommand(words));
  for (auto _ : state) benchmark::DoNotOptimize(mavuCatalogCommand(words));
}
// Registers two separate runs, one for each argument.
BENCHMARK(BM_CatalogLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
