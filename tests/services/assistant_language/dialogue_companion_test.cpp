// The dialogue's answers, corrections and speech alternatives; the companion's
// memory on a stepped clock; contact and track matching; creation requests.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_assistant_matching.h"
#include "services/assistant_language/mavu_companion.h"
#include "services/assistant_language/mavu_creation_requests.h"

#include "assistant_test_text.h"

namespace {

using A = MavuAssistantAction;

// Fixed instant that the dialogue and companion tests offset with addSecs and pass in, so expiry
// is checked without waiting on a real clock.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1800000000000LL, Qt::UTC);

// One reply to a question that is still open. The expected action and argument are turned to text
// by expected() and compared with describe() of the resolved command.
struct AnswerCase {
  A pending;
  const char* reply;
  // Empty when the reply gives no command. That alone does not say whether the question survives:
  // "хорошо" keeps it open, while a new question about the microphone closes it.
  std::optional<A> action;
  const char* argument;
  bool stillWaiting;
};

}  // namespace

// A reply normally fills in the argument of the pending action, lower-cased and without helper
// words such as "песню" or quotation marks. It may also change the action: "по видео Ивану" turns
// an audio call into a video call, "Петру голосом" does the reverse, and "включи музыку" replaces
// a cinema search with wave. An answer without a usable name, such as "не знаю", still returns the
// pending action, with an empty argument.
TEST(AssistantDialogue, AnswersToAPendingQuestion) {
  const AnswerCase cases[] = {
      {A::audioCall, "Ивану", A::audioCall, "ивану", false},
      {A::audioCall, "по видео Ивану", A::videoCall, "ивану", false},
      {A::audioCall, "не знаю", A::audioCall, "", false},
      {A::audioCall, "нет", A::cancel, "", false},
      {A::audioCall, "хорошо", std::nullopt, "", true},
      {A::audioCall, "а как настроить микрофон?", std::nullopt, "", false},
      {A::videoCall, "Петру", A::videoCall, "петру", false},
      {A::videoCall, "Петру голосом", A::audioCall, "петру", false},
      {A::play, "да", A::play, "", false},
      {A::play, "«Белый снег»", A::play, "белый снег", false},
      {A::play, "песню Белый снег", A::play, "белый снег", false},
      {A::play, "на", A::play, "", false},
      {A::searchCinema, "фильм Зимний сад", A::searchCinema, "зимний сад", false},
      {A::searchCinema, "включи музыку", A::wave, "", false},
      {A::openChat, "Олегу сообщение", A::openChat, "олегу", false},
  };
  // Each row gets a new dialogue, so a question left open by one row cannot affect the next.
  for (const AnswerCase& c : cases) {
    MavuAssistantDialogue dialogue;
    dialogue.expect(c.pending, kStart);
    const QDateTime now = kStart.addSecs(5);
    EXPECT_EQ(describe(dialogue.resolve(u(c.reply), now)), expected(c.action, c.argument))
        << c.reply;
    // Asked at the same moment as the reply, well before expiry, so a false here means that the
    // reply closed the question and not that time ran out.
    EXPECT_EQ(dialogue.isWaiting(now), c.stillWaiting) << c.reply;
  }
}

TEST(AssistantDialogue, AnExpiredQuestionIsIgnored) {
  MavuAssistantDialogue dialogue;
  dialogue.expect(A::audioCall, kStart);
  // The question is open at 44 seconds and gone at 46. The limit lies between the two, and the
  // exact second is left unpinned.
  EXPECT_TRUE(dialogue.isWaiting(kStart.addSecs(44)));
  // The same bare name gives an audio call while the question is open. Once it has expired, a name
  // alone is no command.
  EXPECT_EQ(describe(dialogue.resolve(u("Ивану"), kStart.addSecs(46))), expected(std::nullopt));
}

// What follows the correction replaces only what it names: "ой нет, Петру" keeps the call and
// swaps the person, and "нет лучше до 50" turns a step up into setVolume with 50. A correction
// with nothing after it cancels. Inside quotation marks the same words are message text, so the
// «ой нет, всё» row stays an openChat request, with the comma dropped and "ё" written as "е".
TEST(AssistantDialogue, SpokenCorrectionsInsideOneUtterance) {
  const std::pair<const char*, std::string> cases[] = {
      {"позвони Ивану, ой нет, Петру", expected(A::audioCall, "петру")},
      {"позвони Ивану, ой нет", expected(A::cancel)},
      {"включи музыку, нет", expected(A::cancel)},
      {"сделай громче, нет лучше до 50", expected(A::setVolume, "50")},
      {"сделай громче, точнее на 5", expected(A::volumeUp, "5")},
      {"сделай громче, нет, до 50", expected(std::nullopt)},
      {"напиши «ой нет, всё» Ивану", expected(A::openChat, "ой нет все ивану")},
  };
  for (const auto& [text, result] : cases) {
    // Called without a dialogue object, so no row depends on an open question or on the time.
    EXPECT_EQ(describe(MavuAssistantDialogue::resolveText(u(text), std::nullopt)), result) << text;
  }
}

// The alternatives are different hearings of one utterance. Two different people to call are
// ambiguous, and so is a call beside a phrase that is no command, whereas "пауза" beside the same
// phrase still runs. When only the amount differs, as in "громче" and "громче на 10", the plain
// step is taken without an argument. A single hearing can be ambiguous too, and an empty list is
// neither a command nor ambiguous.
TEST(AssistantDialogue, SpeechAlternatives) {
  struct Case {
    QStringList alternatives;
    std::string command;
    bool ambiguous;
  };
  const Case cases[] = {
      {{u("позвони Ивану"), u("позвони Ивану")}, expected(A::audioCall, "ивану"), false},
      {{u("позвони Ивану"), u("позвони Ивановой")}, expected(std::nullopt), true},
      {{u("пауза"), u("пауза")}, expected(A::pause), false},
      {{u("какая погода"), u("позвони Ивану")}, expected(std::nullopt), true},
      {{u("позвони поведе")}, expected(std::nullopt), true},
      {{u("громче"), u("громче на 10")}, expected(A::volumeUp), false},
      {{u("какая погода"), u("пауза")}, expected(A::pause), false},
      {{}, expected(std::nullopt), false},
  };
  for (const Case& c : cases) {
    MavuAssistantDialogue dialogue;
    const MavuAssistantSpeechResolution r = dialogue.resolveSpeech(c.alternatives, kStart);
    EXPECT_EQ(describe(r.command), c.command) << c.alternatives.join(u'|').toStdString();
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.alternatives.join(u'|').toStdString();
  }
}

// Both calls pass the same words at the same time, and only the last argument differs. "Хорошо"
// must not count as a mood in ordinary talk, so the caller has to say that the companion asked.
TEST(AssistantDialogue, MoodAnswerOnlyAfterTheCompanionAsked) {
  MavuAssistantDialogue dialogue;
  EXPECT_EQ(describe(dialogue.resolve(u("ну хорошо спасибо"), kStart, true)),
            expected(A::companion, "goodMood"));
  EXPECT_EQ(describe(dialogue.resolve(u("ну хорошо спасибо"), kStart, false)),
            expected(std::nullopt));
}

TEST(Companion, RecognisesIntentsAndMoods) {
  EXPECT_EQ(mavuCompanionIntent(u("как дела")), MavuCompanionIntent::checkIn);
  EXPECT_FALSE(mavuCompanionIntent(u("кто ты такой")));
  // The mood word is found among fillers such as "да у меня" and "спасибо". A reply without one
  // gives no value, as "зеленый" shows.
  EXPECT_EQ(mavuCompanionMoodAnswer(u("да у меня хорошо спасибо")), MavuCompanionIntent::goodMood);
  EXPECT_EQ(mavuCompanionMoodAnswer(u("ну так себе")), MavuCompanionIntent::lowMood);
  EXPECT_FALSE(mavuCompanionMoodAnswer(u("зеленый")));
  EXPECT_EQ(mavuCompanionIntentText(MavuCompanionIntent::repeat), u("MavuCompanionIntent.repeat"));
}

// One companion goes through the whole test, and the times passed in are not in order: some later
// calls use an earlier moment than the ones before them. Moving a call can therefore change what
// the companion remembers when the next one runs.
TEST(Companion, MoodWaitAndMemoryExpire) {
  MavuCompanion companion;
  EXPECT_EQ(companion.respond(MavuCompanionIntent::checkIn, kStart).text,
            u("У меня всё отлично! А как у тебя дела?"));
  // The wait for a mood lasts 35 seconds with the end excluded: second 34 still counts, second 35
  // does not.
  EXPECT_TRUE(companion.awaitsMood(kStart.addSecs(34)));
  EXPECT_FALSE(companion.awaitsMood(kStart.addSecs(35)));
  EXPECT_EQ(companion.respond(MavuCompanionIntent::goodMood, kStart.addSecs(3)).text,
            u("Здорово! Рад за тебя."));
  // Second 4 is still inside the 35-second window, so it is the mood answer that ended the wait.
  EXPECT_FALSE(companion.awaitsMood(kStart.addSecs(4)));

  // A check-in alone gives no topic.
  EXPECT_EQ(companion.respond(MavuCompanionIntent::suggest, kStart).clip, u("welcome"));
  const MavuCompanionReply music{QString(), MavuCompanionExpression::neutral, {}, u("Играет")};
  companion.remember(music, kStart, MavuCompanionTopic::music);
  // The topic steers suggestions for 120 seconds, end excluded. At 119 the clip is still about
  // music; at 120 it is the same "welcome" as with no topic at all.
  EXPECT_EQ(companion.respond(MavuCompanionIntent::suggest, kStart.addSecs(119)).clip,
            u("companion_music"));
  EXPECT_EQ(companion.respond(MavuCompanionIntent::suggest, kStart.addSecs(120)).clip,
            u("welcome"));
  // Asked for second 1 after the suggestions at 119 and 120. The remembered reply is still there,
  // so neither the suggestions nor a lookup past the time limit may overwrite or erase it.
  const MavuCompanionReply again =
      companion.respond(MavuCompanionIntent::repeat, kStart.addSecs(1));
  EXPECT_EQ(again.text, u("Играет"));
  EXPECT_EQ(again.clip, u("companion_speech"));
  EXPECT_EQ(companion.respond(MavuCompanionIntent::repeat, kStart.addSecs(121)).text,
            u("Пока нечего повторять. Спроси меня о чём-нибудь."));
  // Repeating at the very moment of remembering rules out expiry, so only clear() can explain the
  // empty memory.
  companion.remember(music, kStart, std::nullopt);
  companion.clear();
  EXPECT_EQ(companion.respond(MavuCompanionIntent::repeat, kStart).text,
            u("Пока нечего повторять. Спроси меня о чём-нибудь."));
  // Only the opening is compared, so the rest of the answer can change without breaking the test.
  EXPECT_TRUE(companion.respond(MavuCompanionIntent::creators, kStart)
                  .text.startsWith(u("Меня разработала команда Mavu. Основатели проекта — ")));
}

TEST(ContactMatching, NameForms) {
  // Checks that the listed forms are present and accepts others beside them, so new endings can be
  // added without touching these rows.
  const auto has = [](const char* word, std::initializer_list<const char*> forms) {
    const QSet<QString> all = mavuAssistantContactNameForms(u(word));
    for (const char* form : forms) EXPECT_TRUE(all.contains(u(form))) << word << " " << form;
  };
  has("ирина", {"ирина", "ирине", "ириной", "ирину", "ирины"});
  // After "г" the ending is "и", where "ирина" takes "ы", so the ending depends on the letter
  // before it.
  has("ольга", {"ольги"});
  has("мария", {"марии"});
  has("андрей", {"андрею", "андрея", "андреем"});
  // A surname in "-ов" takes "-ым" in the instrumental, and one in "-ская" declines like an
  // adjective. Neither follows the pattern of the first names above.
  has("иванов", {"ивановым", "иванову", "иванова"});
  has("петровская", {"петровской"});
  EXPECT_TRUE(mavuAssistantContactNameForms(QString()).isEmpty());
  // Equal words pass, as do one replaced, one added and one missing letter. "иванова" needs two
  // additions, and "нави" has the same letters but differs in all four places.
  EXPECT_TRUE(mavuAssistantOneSpeechEdit(u("иван"), u("иван")));
  EXPECT_TRUE(mavuAssistantOneSpeechEdit(u("иван"), u("ивак")));
  EXPECT_TRUE(mavuAssistantOneSpeechEdit(u("иван"), u("ивана")));
  EXPECT_TRUE(mavuAssistantOneSpeechEdit(u("иван"), u("ван")));
  EXPECT_FALSE(mavuAssistantOneSpeechEdit(u("иван"), u("иванова")));
  EXPECT_FALSE(mavuAssistantOneSpeechEdit(u("иван"), u("нави")));
}

TEST(ContactMatching, ScoresKeepOnlyTheBest) {
  const QJsonObject ivan{{"user_id", 7}, {"name", u("Иван Петров")}};
  struct Case {
    const char* spoken;
    bool approximate;
    bool found;
  };
  // Case forms of the first name and surname match without the approximate flag. "ивна" is the
  // form "ивана" with one letter missing and needs the flag; the pet name "ваня" is not found even
  // with it.
  for (const Case& c : {Case{"иван петров", false, true}, Case{"ивану петрову", false, true},
                        Case{"петрову", false, true}, Case{"ваня", true, false},
                        Case{"ивна", false, false}, Case{"ивна", true, true}}) {
    EXPECT_EQ(mavuAssistantContactMatches({ivan}, u(c.spoken), c.approximate).size(),
              c.found ? 1 : 0)
        << c.spoken;
  }
  // Exact (3) beats word (2) beats form (1).
  const QJsonObject ivanExact{{"user_id", u("8")}, {"name", u("Иван")}};
  // The id sits under another key and has spaces around it. It must come back as "9" under
  // user_id, which the check on words[1] reads.
  const QJsonObject ivanSidorov{{"recipient_id", u(" 9 ")}, {"name", u("Иван Сидоров")}};
  const QList<QJsonObject> found =
      mavuAssistantContactMatches({ivan, ivanExact, ivanSidorov}, u("Иван"));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].value("user_id").toString(), u("8"));
  // Without the exact match, the two contacts tie on the word score, so both are returned in the
  // order given.
  const QList<QJsonObject> words = mavuAssistantContactMatches({ivan, ivanSidorov}, u("иван"));
  ASSERT_EQ(words.size(), 2);
  EXPECT_EQ(words[1].value("user_id").toString(), u("9"));
  // A first name equal to the spoken word makes that contact the only best one.
  QJsonObject ivanFirst = ivan;
  ivanFirst.insert("user_firstname", u("Иван"));
  // The winner is listed second here, so it cannot win by its position.
  const QList<QJsonObject> first = mavuAssistantContactMatches({ivanSidorov, ivanFirst}, u("иван"));
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(first[0].value("user_id").toString(), u("7"));
  // A one-letter name still has its case forms.
  EXPECT_EQ(
      mavuAssistantContactMatches({QJsonObject{{"user_id", 5}, {"name", u("Я Ли")}}}, u("е ли"))
          .size(),
      1);
  // A contact listed twice is returned once.
  EXPECT_EQ(mavuAssistantContactMatches({ivan, ivan}, u("иван петров")).size(), 1);
  // The name matches exactly in each row, so only the id can reject the contact. Refused are empty
  // text, zero, twelve digits, leading zeros, a letter, a digit outside ASCII, a negative number
  // and a fraction.
  for (const QJsonValue& badId :
       {QJsonValue(u("")), QJsonValue(0), QJsonValue(u("123456789012")), QJsonValue(u("007")),
        QJsonValue(u("12a")), QJsonValue(u("٣")), QJsonValue(-5), QJsonValue(1.5)}) {
    EXPECT_TRUE(mavuAssistantContactMatches({QJsonObject{{"user_id", badId}, {"name", u("Иван")}}},
                                            u("иван"))
                    .isEmpty())
        << badId.toVariant().toString().toStdString();
  }
  // Eleven digits are still accepted; the twelve-digit id above is one too long.
  EXPECT_EQ(mavuAssistantContactMatches(
                {QJsonObject{{"user_id", u("12345678901")}, {"name", u("Иван")}}}, u("иван"))
                .size(),
            1);
}

TEST(TrackMatching, RanksTitlesArtistsAndTransliterations) {
  const QList<QJsonObject> tracks = {
      QJsonObject{{"title", u("Dorogi")}, {"artist", u("Sezon")}},
      QJsonObject{{"title", u("Белый снег")}, {"artist", u("Сезон")}},
      QJsonObject{{"title", u("Belyy sneg")}, {"artist", u("Sezon")}},
      QJsonObject{{"title", u("Белый снег")}, {"artist", u("Другие")}},
  };
  // Exact titles (7) in list order, then the Latin title through transliteration (3).
  const QList<int> exact = mavuAssistantTrackMatches(tracks, u("белый снег"));
  EXPECT_EQ(exact, (QList<int>{1, 3, 2}));
  // The two exact titles belong to different artists, so the user has to be asked. Two entries
  // with the same title and artist, as in the list "twice" below, need no question.
  EXPECT_TRUE(mavuAssistantTrackNeedsChoice(tracks, exact, u("белый снег")));
  const QList<int> credited = mavuAssistantTrackMatches(tracks, u("белый снег от группы сезон"));
  // Both spellings of the credited song by that artist, none by another.
  EXPECT_EQ(credited, (QList<int>{1, 2}));
  // The artist in the spelling that was asked for comes first, then the transliterated ones in
  // list order.
  EXPECT_EQ(mavuAssistantTrackMatches(tracks, u("сезон")), (QList<int>{1, 0, 2}));
  EXPECT_EQ(mavuAssistantMusicLatin(u("белый снег")), u("belyy sneg"));
  // Known foreign names go to their usual Latin spelling even from a Russian case form, which
  // letter-by-letter transliteration would not give.
  EXPECT_EQ(mavuAssistantMusicWords(u("Майкла Джексона")), u("michael jackson"));
  const QList<QJsonObject> twice = {QJsonObject{{"title", u("A")}, {"artist", u("B")}},
                                    QJsonObject{{"title", u("A")}, {"artist", u("B")}}};
  EXPECT_FALSE(mavuAssistantTrackNeedsChoice(twice, {0, 1}, u("a")));
  // A query without letters has no words to compare and must match nothing instead of everything.
  EXPECT_TRUE(mavuAssistantTrackMatches(tracks, u("—")).isEmpty());
}

TEST(CreationRequests, Recognisers) {
  // The recognisers return an optional with three meanings: no value when the text is not a
  // creation request, an empty string when the studio should open without a prompt, and otherwise
  // the prompt. Here the address, the verb and "песню" are cut out and the rest is joined.
  EXPECT_EQ(mavuMusicCreationPrompt(u("Маву, сочини грустную песню о дожде")),
            u("грустную о дожде"));
  EXPECT_EQ(mavuMusicCreationPrompt(u("создай бит")), u("Инструментал"));
  // Cyrillic capitals match without Unicode properties.
  EXPECT_EQ(mavuMusicCreationPrompt(u("СОЧИНИ ГРУСТНУЮ ПЕСНЮ")), u("ГРУСТНУЮ"));
  // "Инструментал" gets a line of its own above the details. MavuMusicChatDraft reads such a first
  // line as a request without vocals.
  EXPECT_EQ(mavuMusicCreationPrompt(u("создай бит: быстрый, 120 bpm")),
            u("Инструментал\nбыстрый, 120 bpm"));
  EXPECT_EQ(mavuMusicCreationPrompt(u("напиши песню\nНазвание: Ветер")), u("Название: Ветер"));
  // The verb and the noun fit a creation request, but "потише" makes this a volume command.
  EXPECT_FALSE(mavuMusicCreationPrompt(u("сделай музыку потише")));
  EXPECT_FALSE(mavuMusicCreationPrompt(u("напиши пост про песню")));
  EXPECT_EQ(mavuMusicCreationPrompt(u("открой студию музыки")), QString());
  EXPECT_FALSE(mavuMusicCreationPrompt(u("открой музыку")));
  EXPECT_EQ(mavuMusicCreationPrompt(u("пожалуйста, создай песню")), QString());
  EXPECT_FALSE(mavuPhotoCreationPrompt(u("пожалуйста, нарисуй кота")));
  EXPECT_EQ(mavuPhotoCreationPrompt(u("можешь ли ты нарисовать кота")), u("кота"));
  EXPECT_EQ(mavuPhotoCreationPrompt(u("нарисуй кота в космосе")), u("кота в космосе"));
  EXPECT_EQ(mavuPhotoCreationPrompt(u("создай фото")), QString());
  EXPECT_EQ(mavuPhotoCreationPrompt(u("открой фотостудию")), QString());
  // "Как" asks for instructions and is refused, while "можешь ли ты" with the same infinitive
  // counts as a request.
  EXPECT_FALSE(mavuPhotoCreationPrompt(u("как нарисовать кота")));
  EXPECT_TRUE(mavuPhotoNeedsAttachment(u("распознай текст")));
  EXPECT_TRUE(mavuPhotoNeedsAttachment(u("что на этом фото")));
  EXPECT_FALSE(mavuPhotoNeedsAttachment(u("как сделать фото")));
  // The next check uses the same sentence: a wish to see pictures of something calls for
  // illustrations, not for a photo from the user.
  EXPECT_FALSE(mavuPhotoNeedsAttachment(u("покажи фото Эйфелевой башни")));
  EXPECT_TRUE(mavuPhotoWantsIllustrations(u("покажи фото Эйфелевой башни")));
  EXPECT_TRUE(mavuPhotoWantsIllustrations(u("расскажи про Париж с фотографиями")));
  EXPECT_FALSE(mavuPhotoWantsIllustrations(u("посмотри это фото")));
}
