// The command language end to end: normalisation, the parser's rule order,
// wake phrases, the dialogue, the text-request classifiers and the catalogue.
#include <gtest/gtest.h>

#include <QStringList>

#include "playback_phrase_rows.h"
#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_assistant_parser.h"
#include "services/assistant_language/mavu_assistant_requests.h"
#include "services/assistant_language/mavu_assistant_wake.h"
#include "services/assistant_language/mavu_command_catalog.h"

#include "assistant_test_text.h"

namespace {

using A = MavuAssistantAction;

// Phrases go into the language functions and the answers are compared with fixed ones; the tests
// share no state and can run in any order. The parser takes text as it was said and is checked
// through `describe` and `expected`, where an empty `action` stands for "not a command". Catalogue
// lookups take words that `mavuAssistantWords` has already normalised, so those checks call it
// first. The wake, barge-in and request checks work on raw text and show which phrases are cut
// down, refused or told apart from commands.
struct ParseCase {
  const char* text;
  std::optional<A> action;
  const char* argument;
};

}  // namespace

// Letters are lowered, `ё` becomes `е`, and a run of other characters shrinks to one space, with
// none left at the ends. A decimal comma is lost as well: `12,5%` turns into the two words `12 5`.
TEST(AssistantWords, NormalisesCaseLettersAndSeparators) {
  EXPECT_EQ(mavuAssistantWords(u("  Ёлка, ЁЖИК!  Привет ")), u("елка ежик привет"));
  EXPECT_EQ(mavuAssistantWords(u("12,5%")), u("12 5"));
  // Qt treats null and empty strings as equal, so either one passes for text made of separators
  // alone.
  EXPECT_EQ(mavuAssistantWords(u("—")), QString());
  EXPECT_EQ(mavuAssistantWords(u("«Белый»\nснег")), u("белый снег"));
  // The whole Cyrillic block: other alphabets' capitals lowered, its signs separate.
  EXPECT_EQ(mavuAssistantWords(u("ЉУБА ЃОРЃИ Џ\u0482Ђ ӁӐ")), u("љуба ѓорѓи џ ђ ӂӑ"));
  EXPECT_EQ(mavuAssistantWords(u("Anna-МАРИЯ_2")), u("anna мария 2"));
  // Characters outside the basic plane: a symbol separates, a letter stays.
  EXPECT_EQ(mavuAssistantWords(u("привет😀мир")), u("привет мир"));
  // This letter takes two QChar units. Testing each unit by itself would find no letter and split
  // the word.
  EXPECT_EQ(mavuAssistantWords(u("a𝐀b 42")), u("a𝐀b 42"));
}

// A combining mark is not a letter, so splitting first would cut `елка` after its first letter.
// Composed first, `е` with its two dots becomes `ё` and then `е`, while `и` with its breve becomes
// `й` and stays so.
TEST(AssistantWords, ComposesCombiningMarksBeforeSplittingWords) {
  // "й" and "ё" sent as a base letter and a combining mark.
  const QString decomposedShort = u("сыгра") + QStringLiteral("и\u0306");
  const QString decomposedYo = QStringLiteral("е\u0308лка");
  EXPECT_EQ(mavuAssistantWords(decomposedShort), u("сыграй"));
  EXPECT_EQ(mavuAssistantWords(decomposedYo), u("елка"));
  EXPECT_EQ(mavuAssistantWords(QStringLiteral("Е\u0308ЛКА")), u("елка"));
}

// A drawn-out sound is dropped from the front of a phrase, but a single `м` is kept as a word.
// Empty text is not a hesitation either, so silence and "эээ" can be told apart.
TEST(AssistantWords, Hesitation) {
  EXPECT_EQ(mavuAssistantWithoutHesitation(u("эмм включи музыку")), u("включи музыку"));
  EXPECT_EQ(mavuAssistantWithoutHesitation(u("м включи")), u("м включи"));
  EXPECT_TRUE(mavuAssistantIsHesitation(u("Эээ... мм!")));
  EXPECT_FALSE(mavuAssistantIsHesitation(QString()));
  EXPECT_FALSE(mavuAssistantIsHesitation(u("м")));
}

TEST(AssistantWords, QuestionsOnlyForTheSixActionsWithArguments) {
  EXPECT_EQ(mavuAssistantQuestion(A::openChat), u("Кому написать?"));
  EXPECT_EQ(mavuAssistantQuestion(A::audioCall), u("Кому позвонить?"));
  EXPECT_EQ(mavuAssistantQuestion(A::videoCall), u("Кому позвонить по видео?"));
  EXPECT_EQ(mavuAssistantQuestion(A::play), u("Какую песню или исполнителя включить?"));
  EXPECT_EQ(mavuAssistantQuestion(A::searchMusic), u("Какую песню или исполнителя найти?"));
  EXPECT_EQ(mavuAssistantQuestion(A::searchCinema), u("Какой фильм или сериал найти?"));
  int asking = 0;
  // Walking the whole index range catches an action that starts asking without being listed above.
  // It needs the enum's values to run from 0 without gaps.
  for (int i = 0; i < kMavuAssistantActionCount; ++i) {
    if (mavuAssistantQuestion(static_cast<A>(i))) ++asking;
  }
  EXPECT_EQ(asking, 6);
  EXPECT_FALSE(mavuAssistantQuestion(A::pause));
}

// The count guards the actions not named here: a seventh control, or a lost one, fails even though
// only two are checked by name.
TEST(AssistantWords, PlaybackControls) {
  int controls = 0;
  for (int i = 0; i < kMavuAssistantActionCount; ++i) {
    if (mavuAssistantIsPlaybackControl(static_cast<A>(i))) ++controls;
  }
  EXPECT_EQ(controls, 6);
  EXPECT_TRUE(mavuAssistantIsPlaybackControl(A::nowPlaying));
  EXPECT_FALSE(mavuAssistantIsPlaybackControl(A::wave));
}

// The fixed numbers pin the order: an action inserted in the middle shifts those after it and
// fails here. The loop then takes each action to its text and back.
TEST(AssistantWords, ActionNamesKeepTheirIndexOrder) {
  EXPECT_EQ(static_cast<int>(A::openTab), 0);
  EXPECT_EQ(static_cast<int>(A::cancel), 12);
  EXPECT_EQ(static_cast<int>(A::volumeUp), 22);
  EXPECT_EQ(static_cast<int>(A::openChat), 29);
  EXPECT_EQ(static_cast<int>(A::createMusic), 35);
  EXPECT_EQ(mavuAssistantActionText(A::nowPlaying), u("MavuAssistantAction.nowPlaying"));
  for (int i = 0; i < kMavuAssistantActionCount; ++i) {
    const A action = static_cast<A>(i);
    // An optional without a value never equals an action, so a name that is not recognised fails
    // here too.
    EXPECT_EQ(mavuAssistantActionFromName(mavuAssistantActionText(action)), action);
  }
  EXPECT_FALSE(mavuAssistantActionFromName(u("jump")));
}

TEST(AssistantWords, VolumeLevels) {
  // `raw` is the text as said and `phrase` its normalised words; both are needed because
  // normalising loses signs and commas. A `level` without a value means the volume is refused.
  struct Case {
    const char* raw;
    const char* phrase;
    std::optional<const char*> level;
  };
  // For "громкость 12,5" the words hold only `12 5`, and the raw text gives 12.5. For "громкость
  // −5" the words hold a plain 5, and the raw minus has it refused. Rows with an empty `raw` test
  // number words: 20 and 5 add up to 25, while "сто пять" makes 105 and is past the limit of 100.
  const Case cases[] = {
      {"35%", "35", "35"},
      {"громкость 12,5", "12 5", "12.5"},
      {"громкость −5", "5", std::nullopt},
      {"громкость 150", "150", std::nullopt},
      {"0", "0", "0"},
      {"100", "100", "100"},
      {"", "половину", "50"},
      {"", "максимум", "100"},
      {"", "минимума", "0"},
      {"", "тридцати пяти", "35"},
      {"", "одиннадцати", "11"},
      {"", "девяноста девяти", "99"},
      {"", "двадцать пять", "25"},
      {"", "сорок", "40"},
      {"", "сто", "100"},
      {"", "двести", std::nullopt},
      {"", "сто пять", std::nullopt},
      {"", "пятьдесят процентов", "50"},
      {"", "процентов на двадцать", "20"},
      {"", "много", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QString> level = mavuAssistantCommandVolume(u(c.raw), u(c.phrase));
    if (c.level) {
      EXPECT_EQ(level, u(*c.level)) << c.raw << " / " << c.phrase;
    } else {
      // The message is built only when the check fails, that is when `level` holds a value, so
      // reading it there is valid.
      EXPECT_FALSE(level) << c.raw << " / " << c.phrase << " gave " << level->toStdString();
    }
  }
}

// Many rows would fit more than one rule, and the expected action shows which comes first.
// "Громкость телефона 35 процентов" goes to the phone's volume and not to `setVolume`, and "открой
// настройки телефона" does not stop at `openSettings`. "Нет не звони" cancels, yet "позвони не
// Ивану а Петру" still calls, with `петру` as the one to reach. Moving a rule in the parser can
// therefore change rows that seem unrelated to it.
TEST(AssistantParser, RulesDecideInOrder) {
  // Arguments come out normalised, so "Олегу" is expected as `олегу`, and tabs are given by number
  // as text. An empty argument means the action is known but its object is not, as for "позвони
  // маме и папе", where two people are named. Punctuation counts: with a comma the closing name is
  // dropped and the wave starts, without it "музыку маву" becomes the thing to play. "Убавь на 10"
  // is a step of 10, but "убавь звук до 20" sets the level to 20.
  const ParseCase cases[] = {
      {"нет не звони", A::cancel, ""},
      {"нет спасибо", A::cancel, ""},
      {"звонить не надо", A::cancel, ""},
      {"сделай короче", std::nullopt, ""},
      {"включи фонарик", A::phoneTorch, "on"},
      {"включи «фонарик»", std::nullopt, ""},
      {"громкость телефона 35 процентов", A::phoneVolume, "35"},
      {"громкость телефона много", std::nullopt, ""},
      {"напиши письмо", std::nullopt, ""},
      {"напиши Олегу", A::openChat, "олегу"},
      {"напиши мне", A::openChat, ""},
      {"напиши сообщение Олегу", A::openChat, "олегу"},
      {"отправь", std::nullopt, ""},
      {"позвони по видео маме", A::videoCall, "маме"},
      {"позвони маме по видео", A::videoCall, "маме"},
      {"позвони по видео маме голосом", std::nullopt, ""},
      {"позвони маме и папе", A::audioCall, ""},
      {"видеозвонок Ивану", A::videoCall, "ивану"},
      {"позвони не Ивану а Петру", A::audioCall, "петру"},
      {"сделай погромче", A::volumeUp, ""},
      {"убавь на 10", A::volumeDown, "10"},
      {"сделай на 5 громче на 10", std::nullopt, ""},
      {"прибавь на много", std::nullopt, ""},
      {"громкость 40", A::setVolume, "40"},
      {"поставь на 40 громкость", A::setVolume, "40"},
      {"громкость 140", std::nullopt, ""},
      {"громкость", std::nullopt, ""},
      {"убавь звук до двадцати", A::setVolume, "20"},
      {"убавь звук до 20", A::setVolume, "20"},
      {"выключи звук", A::mute, "off"},
      {"звук", A::mute, ""},
      {"включи музыку, маву!", A::wave, ""},
      {"включи музыку маву", A::play, "музыку маву"},
      {"ну пожалуйста включи музыку будь добр", A::wave, ""},
      {"Маву, включи музыку", A::wave, ""},
      // Playback, navigation and search.
      {"следующий трек", A::nextTrack, ""},
      {"скип", A::nextTrack, ""},
      {"переключи на предыдущую песню", A::previousTrack, ""},
      {"поставь музыку пока на паузу", A::pause, ""},
      {"включи эту песню по новой", A::restartTrack, ""},
      {"открой ленту", A::openTab, "0"},
      {"перейди на главную", A::openTab, "0"},
      {"новости", A::openTab, "0"},
      {"перейди в раздел друзья", A::openTab, "2"},
      {"покажи раздел музыки", std::nullopt, ""},
      {"раздел музыки", A::openTab, "4"},
      {"открой на главную", A::openTab, "0"},
      {"открой настройки", A::openSettings, ""},
      {"открой настройки телефона", A::phoneSettings, ""},
      {"стоп", A::pause, ""},
      {"дальше", A::nextTrack, ""},
      {"продолжи", A::resume, ""},
      {"найди фильм под названием Зимний сад", A::searchCinema, "зимний сад"},
      {"в кино найди", A::searchCinema, ""},
      {"найди песню о лете", A::searchMusic, "о лете"},
      {"найди", A::searchMusic, ""},
      {"включи песню про море", A::play, "про море"},
      {"включи песню", A::play, ""},
      {"включи музыку", A::wave, ""},
      {"какая погода", std::nullopt, ""},
      {"кто ты", A::companion, "identity"},
      {"кто ты такой", std::nullopt, ""},
      {"", std::nullopt, ""},
      // Creation requests come before the catalogue and the calls.
      {"нарисуй кота в космосе", A::createPhoto, "кота в космосе"},
      {"что на этом фото", A::analyzePhoto, "что на этом фото"},
      {"Маву, сочини грустную песню о дожде", A::createMusic, "грустную о дожде"},
      {"покажи фото Эйфелевой башни", std::nullopt, ""},
      {"Эта песня надоела!", A::nextTrack, ""},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(describe(parseMavuAssistantCommand(u(c.text))), expected(c.action, c.argument))
        << c.text;
  }
}

// The rows live in their own header. A phrase added there that an earlier parser rule claims first
// shows up here, with the phrase in the message.
TEST(AssistantParser, EveryTablePhraseReachesItsRow) {
  for (const PhraseRow& row : kPlaybackPhraseRows) {
    for (const char* phrase : row.phrases) {
      EXPECT_EQ(describe(parseMavuAssistantCommand(u(phrase))), expected(row.action, row.argument))
          << phrase;
    }
  }
}

TEST(AssistantParser, EverySetPhraseReachesItsCommand) {
  // Several of these contain a word for calling, as in "не спеши звонить", and must cancel instead
  // of starting a call.
  for (const char* phrase :
       {"отмена",     "отмени",           "не надо",        "не нужно",   "не стоит",
        "не звони",   "не надо звонить",  "не сейчас",      "передумал",  "передумала",
        "забей",      "отмени команду",   "отмени звонок",  "отбой",      "отбой звонку",
        "без звонка", "не спеши звонить", "не эту команду", "все отмена", "забудь"}) {
    EXPECT_EQ(describe(parseMavuAssistantCommand(u(phrase))), expected(A::cancel, "")) << phrase;
  }
  // These begin like a request to play something. If the general rule took them, the words after
  // "включи" would become a search argument for `play`.
  for (const char* phrase : {"включи скачанную музыку", "включи скачанные песни",
                             "включи скачанные треки", "включи музыку без интернета"}) {
    EXPECT_EQ(describe(parseMavuAssistantCommand(u(phrase))), expected(A::playDownloads, ""))
        << phrase;
  }
  // Naming the phone moves a command from the program to the device: "сделай погромче" is
  // `volumeUp`, "сделай телефон погромче" is `phoneVolume` with `up`. For `mute` the argument is
  // the state of the sound and not of the muting, so `off` silences and `on` brings the sound
  // back.
  const ParseCase fixed[] = {
      {"открой настройки телефона", A::phoneSettings, ""},
      {"открой настройки андроид", A::phoneSettings, ""},
      {"покажи настройки телефона", A::phoneSettings, ""},
      {"зажги фонарик", A::phoneTorch, "on"},
      {"выключи фонарик", A::phoneTorch, "off"},
      {"погаси фонарик", A::phoneTorch, "off"},
      {"отключи фонарик", A::phoneTorch, "off"},
      {"сделай телефон громче", A::phoneVolume, "up"},
      {"сделай телефон погромче", A::phoneVolume, "up"},
      {"прибавь громкость телефона", A::phoneVolume, "up"},
      {"увеличь громкость телефона", A::phoneVolume, "up"},
      {"сделай телефон тише", A::phoneVolume, "down"},
      {"сделай телефон потише", A::phoneVolume, "down"},
      {"убавь громкость телефона", A::phoneVolume, "down"},
      {"уменьши громкость телефона", A::phoneVolume, "down"},
      {"отключи звук", A::mute, "off"},
      {"отключи аудио", A::mute, "off"},
      {"без звука", A::mute, "off"},
      {"убери звук", A::mute, "off"},
      {"убери звук совсем", A::mute, "off"},
      {"звук выключи", A::mute, "off"},
      {"включи звук", A::mute, "on"},
      {"верни звук", A::mute, "on"},
      {"включи звук обратно", A::mute, "on"},
      {"включи обратно звук", A::mute, "on"},
      {"включи аудио", A::mute, "on"},
      {"сними беззвучный режим", A::mute, "on"},
      {"звук включи", A::mute, "on"},
  };
  for (const ParseCase& c : fixed) {
    EXPECT_EQ(describe(parseMavuAssistantCommand(u(c.text))), expected(c.action, c.argument))
        << c.text;
  }
  // A verb by itself gives no amount, so the argument stays empty; "убавь на 10" would carry `10`.
  for (const char* down :
       {"убавь", "уменьши", "понизь", "снизь", "убавить", "уменьшить", "снизить"}) {
    EXPECT_EQ(describe(parseMavuAssistantCommand(u(down))), expected(A::volumeDown, "")) << down;
  }
  EXPECT_EQ(describe(parseMavuAssistantCommand(u("потише"))), expected(A::volumeDown, ""));
  EXPECT_EQ(describe(parseMavuAssistantCommand(u("прибавь"))), expected(A::volumeUp, ""));
}

// Separates a command with a bad argument from text that is no command. The parser gives nothing
// for all three phrases, but only the first two have the shape of a volume or call command.
TEST(AssistantParser, RequiresValidArgumentsForCallAndVolumeShapes) {
  EXPECT_TRUE(mavuAssistantRequiresValidArguments(u("громкость 140")));
  EXPECT_TRUE(mavuAssistantRequiresValidArguments(u("позвони по видео маме голосом")));
  EXPECT_FALSE(mavuAssistantRequiresValidArguments(u("какая погода")));
}

TEST(AssistantCatalogue, HasItsRowsAndEveryExampleGivesItsCommand) {
  const QList<MavuCommandExample>& catalog = mavuCommandCatalog();
  // The sizes here and at the end are exact, so adding a row or an example means changing these
  // numbers as well.
  ASSERT_EQ(catalog.size(), 33);
  int examples = 0;
  for (const MavuCommandExample& row : catalog) {
    const std::optional<MavuAssistantCommand> canonical = parseMavuAssistantCommand(row.command);
    // ASSERT ends the test at once, which keeps the loop below from reading an action out of an
    // empty optional.
    ASSERT_TRUE(canonical) << row.command.toStdString();
    // A lookup must end at its result. If a canonical command were also an example, one lookup
    // could lead to another row.
    EXPECT_FALSE(mavuCatalogCommand(mavuAssistantWords(row.command)))
        << "a canonical command is itself an example: " << row.command.toStdString();
    for (const QString& example : row.examples) {
      ++examples;
      EXPECT_EQ(mavuCatalogCommand(mavuAssistantWords(example)), row.command)
          << example.toStdString();
      // The lookup alone does not prove that the parser gets there, since an earlier rule may
      // claim the example. Only the actions are compared, not the arguments.
      const std::optional<MavuAssistantCommand> parsed = parseMavuAssistantCommand(example);
      ASSERT_TRUE(parsed) << example.toStdString();
      EXPECT_EQ(parsed->action, canonical->action) << example.toStdString();
    }
  }
  EXPECT_EQ(examples, 114);
  EXPECT_EQ(catalog[5].command, u("Следующий трек"));
  EXPECT_EQ(mavuCatalogCommand(mavuAssistantWords(u("ЭТА ПЕСНЯ НАДОЕЛА!"))), u("Следующий трек"));
  EXPECT_EQ(mavuCatalogCommand(mavuAssistantWords(u("Давай немного уберём громкость"))),
            u("Сделай тише"));
  // The whole phrase has to match: one extra word in front or behind is enough to miss.
  EXPECT_FALSE(mavuCatalogCommand(mavuAssistantWords(u("ну эта песня надоела"))));
  EXPECT_FALSE(mavuCatalogCommand(mavuAssistantWords(u("эта песня надоела совсем"))));
  EXPECT_EQ(mavuCatalogCommand(mavuAssistantWords(u("Покажи как пользоваться Mavu"))),
            u("Обучение"));
}

// Up to three lead-in words may stand before the name: "ну привет слушай" passes, and a fourth,
// "окей", does not. A repeated name is skipped, and the split form "мья у ву" counts as the name,
// but the longer word "мавуша" does not. A name at the end wakes nothing.
TEST(AssistantWake, WakeCommands) {
  struct Case {
    const char* text;
    // Empty text and no value differ: "эм маву" is a wake with no command after it, while no value
    // means no wake at all.
    std::optional<const char*> command;
  };
  const Case cases[] = {
      {"Маву, включи музыку", "включи музыку"},
      {"эй маву маву пауза", "пауза"},
      {"эм маву", ""},
      {"ну привет слушай маву стоп", "стоп"},
      {"ну привет слушай окей маву стоп", std::nullopt},
      {"Мья у ву дальше", "дальше"},
      {"мавуша включи", std::nullopt},
      {"включи музыку маву", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QString> command = mavuAssistantWakeCommand(u(c.text));
    if (c.command) {
      EXPECT_EQ(command, u(*c.command)) << c.text;
    } else {
      EXPECT_FALSE(command) << c.text;
    }
  }
}

TEST(AssistantWake, EmbeddedMentionsAndBargeIn) {
  // Only a name with words before it counts as embedded; a leading one belongs to
  // `mavuAssistantWakeCommand`. The result runs from the name to the end and keeps the original
  // capitals and commas.
  EXPECT_EQ(mavuAssistantEmbeddedWakePhrase(u("включи музыку маву")), u("маву"));
  EXPECT_FALSE(mavuAssistantEmbeddedWakePhrase(u("маву стоп")));
  EXPECT_EQ(mavuAssistantEmbeddedWakePhrase(u("скажи, Маву, что играет")), u("Маву, что играет"));
  EXPECT_TRUE(mavuAssistantMentionsWakeName(u("Привет! Я Маву.")));
  EXPECT_FALSE(mavuAssistantMentionsWakeName(u("мавуша")));

  // Stands for what the assistant itself is saying, whose words the microphone may pick up along
  // with the user's.
  const QString reply = u("сейчас играет новая песня");
  EXPECT_EQ(mavuAssistantBargeInPhrase(u("и маву пауза"), reply), u("маву пауза"));
  // "Новая" is part of the reply and drops out, which leaves the name and "пауза". Without a
  // playback control after the name, as in the next line, just the name remains.
  EXPECT_EQ(mavuAssistantBargeInPhrase(u("песня маву новая пауза"), reply), u("Маву пауза"));
  EXPECT_EQ(mavuAssistantBargeInPhrase(u("песня маву давай поговорим"), reply), u("Маву"));
  EXPECT_EQ(mavuAssistantBargeInPhrase(u("маву пауза"), reply), u("маву пауза"));
  EXPECT_FALSE(mavuAssistantBargeInPhrase(u("просто песня"), reply));

  // Agreement is about the action, not the wording: "стоп" also parses to `pause`. A single
  // variant is not enough if it is no playback control, and an empty list agrees on nothing.
  EXPECT_TRUE(mavuAssistantAgreesOnPlaybackControl({u("пауза"), u("пауза"), u("стоп")}));
  EXPECT_FALSE(mavuAssistantAgreesOnPlaybackControl({u("пауза"), u("дальше")}));
  EXPECT_FALSE(mavuAssistantAgreesOnPlaybackControl({u("включи музыку")}));
  EXPECT_FALSE(mavuAssistantAgreesOnPlaybackControl({}));
}

// These requests are about the assistant's answers and must stay apart from commands that sound
// alike. "Сделай покороче" revises an answer while "сделай громче" is about volume, and "давай
// дальше" continues while "продолжай музыку" does not.
TEST(AssistantRequests, ClassifiesTextRequests) {
  EXPECT_TRUE(mavuAssistantRevisesAnswer(u("Маву, сделай покороче пожалуйста")));
  EXPECT_TRUE(mavuAssistantRevisesAnswer(u("а теперь таблицей")));
  EXPECT_FALSE(mavuAssistantRevisesAnswer(u("сделай громче")));
  EXPECT_EQ(mavuAssistantCodeLanguage(u("а теперь на питоне")), u("Python"));
  EXPECT_EQ(mavuAssistantCodeLanguage(u("на go")), u("Go"));
  EXPECT_EQ(mavuAssistantCodeLanguage(u("тот же пример на плюсах")), u("C++"));
  // An unknown language fails both checks, so "тот же пример" is not enough by itself to make a
  // revision.
  EXPECT_FALSE(mavuAssistantRevisesAnswer(u("тот же пример на паскале")));
  EXPECT_FALSE(mavuAssistantCodeLanguage(u("тот же пример на паскале")));
  EXPECT_FALSE(mavuAssistantRevisesAnswer(u("перепиши это на питоне")));
  EXPECT_TRUE(mavuAssistantShortContinuation(u("давай дальше")));
  EXPECT_TRUE(mavuAssistantShortContinuation(u("ну продолжай пожалуйста")));
  EXPECT_FALSE(mavuAssistantShortContinuation(u("продолжай музыку")));
  // The target is the bare adjective, without "язык". It is given when the phrase means the
  // previous answer or names no text; "переведи привет" brings its own text and gives no target.
  EXPECT_EQ(mavuAssistantPreviousTranslationTarget(u("переведи ответ на английский язык")),
            u("английский"));
  EXPECT_EQ(mavuAssistantPreviousTranslationTarget(u("переведи на немецкий")), u("немецкий"));
  EXPECT_FALSE(mavuAssistantPreviousTranslationTarget(u("переведи привет на английский")));
  // The phrase contains a complete torch command, but the request to explain comes first and makes
  // it a question. Without that opening, the last line is not a request for text.
  EXPECT_TRUE(mavuAssistantRequestsText(u("объясни как включить фонарик")));
  EXPECT_TRUE(mavuAssistantRequestsText(u("что значит плейлист")));
  EXPECT_TRUE(mavuAssistantRequestsText(u("как настроить звук")));
  EXPECT_FALSE(mavuAssistantRequestsText(u("включи фонарик")));
}

TEST(AssistantRequests, SuggestionsFollowTheFirstMatchingTopic) {
  // Both the phone and a call are mentioned here, and the phone's suggestions win, so the order of
  // topics decides.
  EXPECT_EQ(mavuAssistantSuggestions(u("телефон не звонит")).first(), u("Включи фонарик"));
  const QStringList fallback = {u("Включи музыку"), u("Открой чаты"), u("Покажи команды")};
  EXPECT_EQ(mavuAssistantSuggestions(u("пропусти")), fallback);
  // Empty text gets the general suggestions too, so there is something to offer before a topic is
  // known.
  EXPECT_EQ(mavuAssistantSuggestions(QString()), fallback);
  // A topic may offer fewer suggestions than the three of the fallback, so callers cannot count on
  // a fixed number.
  EXPECT_EQ(mavuAssistantSuggestions(u("сериал")).size(), 2);
}
