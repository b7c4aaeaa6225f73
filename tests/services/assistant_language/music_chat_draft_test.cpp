// The song request the studio opens with: field lines, lyrics, and what the
// description says of vocals, voice, language, length and versions.
#include <gtest/gtest.h>

#include <optional>

#include "services/assistant_language/mavu_music_chat_draft.h"

#include "assistant_test_text.h"

namespace {

// A request text and what each getter of the draft must return for it. "auto" stands for a
// language or voice that the text does not mention, and none for a length or number of versions
// that is not set.
struct DraftCase {
  const char* text;
  const char* description;
  const char* title;
  const char* style;
  const char* lyrics;
  // True when the description asks for no vocals in Russian or English. The words stay in the
  // description, which loses only field lines and lyrics.
  bool instrumental;
  const char* language;
  const char* voice;
  // Seconds, kept between 30 and 420 in steps of ten: 10 seconds become 30, and 8 minutes (480)
  // become 420. Halves go up, so 2:45 is 165 and becomes 170, and 1.25 minutes is 75 and becomes
  // 80.
  std::optional<int> duration;
  // True only when the length asked for had to be changed. 3:00 is exactly 180 and leaves it
  // false; 45 seconds become 50 and set it.
  bool durationAdjusted;
  // One or two versions are taken as asked. Five is not reduced to two but leaves the field unset,
  // unlike a length, which is moved to the nearest limit.
  std::optional<int> variants;
};

constexpr std::nullopt_t none = std::nullopt;

// Most rows aim at one rule and leave the other fields at their defaults, so a change in one rule
// should show in few rows. Near misses belong here too: "3 минутки" is not a known unit and sets
// no length.
const DraftCase kDrafts[] = {
    // Fields and lyrics: the description's "без вокала" does not count once
    // there are lyrics.
    {"Название: Ветер\nЖанр: рок\nПесня о дороге без вокала\nТекст:\nЕду я домой\nПо ночной Москве",
     "Песня о дороге без вокала", "Ветер", "рок", "Еду я домой\nПо ночной Москве", false, "auto",
     "auto", none, false, none},
    {"спокойная песня без вокала", "спокойная песня без вокала", "", "", "", true, "auto", "auto",
     none, false, none},
    {"Инструментал\nбыстрый бит", "Инструментал\nбыстрый бит", "", "", "", true, "auto", "auto",
     none, false, none},
    {"lofi, instrumental", "lofi, instrumental", "", "", "", true, "auto", "auto", none, false,
     none},
    // The last title wins; styles and genres are joined in order; the style is
    // searched too, the title is not.
    {"название: Первое\nСтиль: джаз\nНАЗВАНИЕ:  Второе  \nжанр: соул, женский вокал\nо лете",
     "о лете", "Второе", "джаз; соул, женский вокал", "", false, "auto", "female", none, false,
     none},
    {"Название: без слов\nмелодия", "мелодия", "без слов", "", "", false, "auto", "auto", none,
     false, none},
    // A section tag starts the lyrics and stays in them.
    {"грустная баллада\n[Куплет 1]\nДождь идёт", "грустная баллада", "", "",
     "[Куплет 1]\nДождь идёт", false, "auto", "auto", none, false, none},
    {"Мой текст песни: раз два", "", "", "", "раз два", false, "auto", "auto", none, false, none},
    // Field lines leave no more than one empty line behind.
    {"начало\n\nСтиль: поп\n\n\nконец", "начало\n\nконец", "", "поп", "", false, "auto", "auto",
     none, false, none},
    {"мужской голос, по-английски", "мужской голос, по-английски", "", "", "", false, "en", "male",
     none, false, none},
    {"female vocals in russian", "female vocals in russian", "", "", "", false, "ru", "female",
     none, false, none},
    {"на русском, male voice", "на русском, male voice", "", "", "", false, "ru", "male", none,
     false, none},
    // Lengths.
    {"песня на 2:45", "песня на 2:45", "", "", "", false, "auto", "auto", 170, true, none},
    {"длительностью 3:00", "длительностью 3:00", "", "", "", false, "auto", "auto", 180, false,
     none},
    {"10 секунд", "10 секунд", "", "", "", false, "auto", "auto", 30, true, none},
    {"8 минут", "8 минут", "", "", "", false, "auto", "auto", 420, true, none},
    {"полторы минуты", "полторы минуты", "", "", "", false, "auto", "auto", 90, false, none},
    {"2,5 минуты", "2,5 минуты", "", "", "", false, "auto", "auto", 150, false, none},
    {"1.25 min", "1.25 min", "", "", "", false, "auto", "auto", 80, true, none},
    {"2 мин 30 сек", "2 мин 30 сек", "", "", "", false, "auto", "auto", 150, false, none},
    {"45 seconds", "45 seconds", "", "", "", false, "auto", "auto", 50, true, none},
    {"3 минутки", "3 минутки", "", "", "", false, "auto", "auto", none, false, none},
    // Versions.
    {"два варианта", "два варианта", "", "", "", false, "auto", "auto", none, false, 2},
    {"сделай 2 versions.", "сделай 2 versions.", "", "", "", false, "auto", "auto", none, false, 2},
    {"один вариант", "один вариант", "", "", "", false, "auto", "auto", none, false, 1},
    {"пять вариантов", "пять вариантов", "", "", "", false, "auto", "auto", none, false, none},
    {"", "", "", "", "", false, "auto", "auto", none, false, none},
};

}  // namespace

TEST(MusicChatDraft, TheRequestsFields) {
  for (const DraftCase& c : kDrafts) {
    // The rows share one test body, so the trace adds the request text to each failure message.
    // The checks do not stop at the first mismatch, which lets one run show all wrong fields of a
    // row.
    SCOPED_TRACE(c.text);
    const MavuMusicChatDraft draft(u(c.text));
    EXPECT_EQ(draft.description(), u(c.description));
    EXPECT_EQ(draft.title(), u(c.title));
    EXPECT_EQ(draft.style(), u(c.style));
    EXPECT_EQ(draft.lyrics(), u(c.lyrics));
    EXPECT_EQ(draft.instrumental(), c.instrumental);
    EXPECT_EQ(draft.language(), u(c.language));
    EXPECT_EQ(draft.voice(), u(c.voice));
    EXPECT_EQ(draft.duration(), c.duration);
    EXPECT_EQ(draft.durationAdjusted(), c.durationAdjusted);
    EXPECT_EQ(draft.variants(), c.variants);
  }
}
