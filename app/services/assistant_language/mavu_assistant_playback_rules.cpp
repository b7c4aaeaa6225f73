/*
 * Turns the normalised words of one utterance into a playback, navigation, small-talk or search
 * command. Four anchored patterns come first, then two exact phrase tables, then the companion's
 * intents, and last five loose patterns that take the rest of the sentence as a title. The order
 * carries the meaning, because the loose patterns would also accept many phrases that the earlier
 * steps know exactly. Patterns and tables are built on first use, stay constant afterwards and
 * match lower-case text only.
 */
#include "services/assistant_language/mavu_assistant_playback_rules.h"

#include <QHash>
#include <QRegularExpression>

#include "services/assistant_language/mavu_assistant_patterns.h"
#include "services/assistant_language/mavu_companion.h"

namespace {

using Action = MavuAssistantAction;

// Both branches are anchored at each end, so "включи следующий трек" is a skip, while "включи
// следующий поезд" passes on and can still become a play request. "на" is demanded only after the
// switching verbs, as in "переключи на следующую".
const QRegularExpression& nextTrack() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:включи|включить|поставь|поставить|давай|(?:переключи|переключись|переключить"
      "|перемотай|перейди|перейти) на) )?(?:следующ(?:ий|ую|ая)(?: (?:трек|песню|песня"
      "|композицию|композиция))?)$|^(?:скип|скипни|скип не|пропусти|пропустить)"
      "(?: (?:этот трек|эту песню|трек|песню))?$"));
  return pattern;
}

const QRegularExpression& previousTrack() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:верни|вернуть|включи|включить|поставь|поставить|давай|(?:переключи|переключись"
      "|переключить|перемотай|перейди|перейти) на) )?(?:предыдущ(?:ий|ую|ая)(?: (?:трек|песню"
      "|песня|композицию|композиция))?)$"));
  return pattern;
}

// Catches "поставь песню пока на паузу" before the play request can read it as a song called "пока
// на паузу".
const QRegularExpression& pauseTrack() {
  static const QRegularExpression pattern(
      QStringLiteral("^постав(?:ь|ить) (?:музыку|трек|песню)(?: пока)? на паузу$"));
  return pattern;
}

// Has to run ahead of the play request, which would take "эту песню по новой" for a title.
const QRegularExpression& restartColloquial() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:поставь|включи|запусти) (?:эту песню|этот трек) по (?:новой|новому|новый)$"));
  return pattern;
}

// Cuts the verb and preposition off a destination: "перейди в раздел кино" becomes "кино", "покажи
// мне чаты" becomes "чаты". The match ends in a space, so "верни меня назад" stays whole and the
// remainder can be compared with a table key directly.
const QRegularExpression& navigationLeadIn() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:(?:открой|открыть|покажи|показать)(?: мне)? |(?:перейди|перейти|зайди|зайти|верни"
      "|вернись|вернуться)(?: меня)? (?:в|на|к) |(?:в|на) )(?:(?:в )?раздел )?"));
  return pattern;
}

// The section is named first here: "в кино найди фильм рассвет" gives "рассвет". Without a title
// the group stays unset and the search carries an empty one.
const QRegularExpression& cinemaScope() {
  static const QRegularExpression pattern(QStringLiteral(
      "^в (?:кино|фильмах|сериалах) (?:найди|поищи|покажи)(?: (?:фильм|сериал|мультфильм))?"
      "(?: (.+))?$"));
  return pattern;
}

// A cinema word after the verb is what separates this from the music search and the play request,
// which share its verbs. "поищи в каталоге сериал" works by backtracking: the shorter "поищи" is
// tried first and fails at "в каталоге".
const QRegularExpression& cinemaSearch() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:найди|найти|поищи|поищи в каталоге|отыщи|открой|включи|поставь|покажи|хочу посмотреть"
      "|давай посмотрим)(?: мне)? (?:фильм|сериал|кино|мультфильм|в кино)"
      "(?: (?:под названием|с названием))?(?: (.+))?$"));
  return pattern;
}

const QRegularExpression& musicScope() {
  static const QRegularExpression pattern(QStringLiteral(
      "^в музыке (?:найди|поищи|покажи)(?: (?:песню|трек|композицию|исполнителя|группу))?"
      "(?: (.+))?$"));
  return pattern;
}

// The kind word is optional, so whatever follows "найди" counts as a music title, even "фильм
// рассвет" or "информацию о погоде". Cinema searches must therefore be tried earlier, and content
// requests decided before these rules run.
const QRegularExpression& musicSearch() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:найди|найти|поищи|отыщи|поиск)(?: мне)?(?: (?:песню|трек|музыку|исполнителя|группу"
      "|в музыке))?(?: (.+))?$"));
  return pattern;
}

// Drops the kind of thing asked for and keeps the rest: "включи песню группы рассвет" yields
// "рассвет". A verb alone also matches and gives a play command with an empty title.
const QRegularExpression& playRequest() {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:включи|включить|поставь|поставить|проиграй|воспроизведи|вруби|хочу послушать"
      "|хочу услышать|послушаем)(?: мне)?(?: (?:(?:песню|трек|композицию)(?: (?:исполнителя"
      "|группы))?|исполнителя|группу))?(?: (.+))?$"));
  return pattern;
}

using PhraseTable = QHash<QString, MavuAssistantCommand>;

// QHash::insert replaces the value of an existing key, so a phrase listed for two actions keeps
// the later one.
void addPhrases(PhraseTable& table, const MavuAssistantCommand& result,
                std::initializer_list<const char*> phrases) {
  for (const char* phrase : phrases) table.insert(QString::fromUtf8(phrase), result);
}

// The argument is the tab number as text, so the numbers must agree with the order used by whoever
// carries out openTab. Nominative and accusative are both listed because cutting the lead-in
// leaves the noun as it was: "открой ленту" becomes "ленту", while a bare request may be "лента".
const PhraseTable& tabPhrases() {
  static const PhraseTable table = [] {
    PhraseTable t;
    const auto tab = [](const char* digit) {
      return MavuAssistantCommand{Action::openTab, QString::fromLatin1(digit)};
    };
    addPhrases(t, tab("0"),
               {"лента", "ленту", "лента новостей", "ленту новостей", "новости", "главная",
                "главную", "на главную", "главную страницу"});
    addPhrases(t, tab("1"),
               {"чат", "чаты", "сообщения", "личка", "личку", "мои сообщения", "мои чаты",
                "переписку", "личные сообщения", "переписки", "мои переписки", "диалоги"});
    addPhrases(
        t, tab("2"),
        {"друзья", "друзей", "контакты", "список друзей", "список контактов", "мои контакты"});
    // Without its row, "найди что посмотреть" would become a music search for "что посмотреть".
    addPhrases(
        t, tab("3"),
        {"кино", "фильмы", "кинотеатр", "сериалы", "каталог фильмов", "каталог кино",
         "каталог сериалов", "что посмотреть", "найди что посмотреть", "что мне посмотреть"});
    addPhrases(t, tab("4"),
               {"музыка", "музыку", "плеер", "мой плеер", "музыкальный плеер", "раздел музыки"});
    addPhrases(t, tab("5"), {"профиль", "мой профиль", "мою страницу", "моя страница"});
    return t;
  }();
  return table;
}

// Whole-phrase rows whose commands carry an empty argument. Several begin with verbs that the play
// request also accepts, so a phrase removed here may turn into a song title instead of being left
// undecided.
const PhraseTable& fixedPhrases() {
  static const PhraseTable table = [] {
    PhraseTable t;
    const auto plain = [](Action action) { return MavuAssistantCommand{action, QString()}; };
    addPhrases(t, plain(Action::openSettings),
               {"настройки", "настройки приложения", "настройки mavu"});
    // "покажи мои уведомления" arrives through the lead-in, whereas "посмотри" is no lead-in verb
    // and needs a row of its own.
    addPhrases(t, plain(Action::notifications),
               {"уведомления", "мои уведомления", "посмотри мои уведомления",
                "что нового в уведомлениях"});
    addPhrases(t, plain(Action::playlists), {"плейлисты", "мои плейлисты", "список плейлистов"});
    addPhrases(t, plain(Action::downloads),
               {"загрузки", "офлайн", "офлайн треки", "офлайн музыка", "музыка без интернета",
                "музыку без интернета", "сохраненная музыка", "скачанные песни", "то что скачал",
                "скачанные треки"});
    // A bare "назад" is the back action, while "давай назад" and "трек назад" are rows of the
    // previous track; only the exact wording tells them apart.
    addPhrases(t, plain(Action::back),
               {"назад", "вернись", "вернись назад", "назад на экран", "назад по меню",
                "предыдущий экран", "верни меня назад"});
    addPhrases(t, plain(Action::tour), {"обучение", "подсказки", "как пользоваться приложением"});
    addPhrases(t, plain(Action::help),
               {"команды", "помоги", "подскажи", "подскажи команду", "список команд",
                "что ты умеешь", "какие команды", "что можно сказать"});
    addPhrases(t, plain(Action::greeting), {"привет", "здравствуй"});
    addPhrases(t, plain(Action::thanks), {"спасибо", "большое спасибо"});
    addPhrases(t, plain(Action::pause),
               {"пауза",
                "останови музыку",
                "приостанови музыку",
                "поставь паузу в музыке",
                "пауза в плеере",
                "погоди поставь на паузу",
                "пока не надо музыку",
                "останови песню пока",
                "притормози музыку",
                "отключи музыку",
                "выключи музыку",
                "выключи трек",
                "выруби музыку",
                "останови песню",
                "погоди с музыкой",
                "поставь на паузу",
                "поставь музыку на паузу",
                "поставить музыку на паузу",
                "поставь песню на паузу",
                "поставь трек на паузу",
                "поставь паузу",
                "поставить паузу",
                "пауза пока",
                "пока останови музыку",
                "пока поставь на паузу",
                "пауза музыки",
                "музыку на паузу",
                "останови воспроизведение",
                "на паузу",
                "стоп музыка",
                "стоп музыку",
                "стоп"});
    addPhrases(t, plain(Action::resume),
               {"продолжи",
                "продолжи музыку",
                "продолжи воспроизведение",
                "возобнови музыку",
                "возобнови",
                "сними с паузы",
                "сними паузу",
                "музыку можно дальше",
                "пусть музыка дальше играет",
                "сними музыку с паузы",
                "запусти музыку дальше",
                "пусть дальше играет",
                "музыку дальше",
                "верни музыку",
                "врубай музыку обратно",
                "продолжай песню",
                "пусть снова играет",
                "продолжай с паузы",
                "продолжи с того же места",
                "продолжи из того же места",
                "продолжай играть",
                "продолжай",
                "пусть играет",
                "продолжай музыку",
                "доиграй",
                "пусть играет дальше",
                "играй дальше"});
    // "дальше" alone skips a track, but "играй дальше" and "музыку дальше" resume, so a new phrase
    // with this word has to be placed by its full wording.
    addPhrases(t, plain(Action::nextTrack),
               {"давай дальше",
                "дальше",
                "переключи песню",
                "смени песню",
                "давай другую",
                "давай другую песню",
                "давай другой трек",
                "смени трек",
                "переключи трек",
                "переключись на другую песню",
                "поставь другую песню",
                "поставь другой трек",
                "пропусти эту",
                "перелистни трек",
                "скипни эту",
                "перейди к следующему треку",
                "листай дальше",
                "листать дальше",
                "следующую давай",
                "переключи на другую",
                "следующий трек давай",
                "эту можно пропустить",
                "переключи на следующую песню",
                "другую",
                "другую песню",
                "другой трек",
                "эту пропусти"});
    addPhrases(t, plain(Action::previousTrack),
               {"давай назад", "верни прошлую песню", "верни прошлый трек", "прошлую песню",
                "прошлый трек", "один трек назад", "верни на прошлый трек", "верни предыдущую",
                "давай ту что была до этого", "поставь то что было до этого", "трек назад",
                "песню назад"});
    addPhrases(
        t, plain(Action::restartTrack),
        {"начни песню сначала", "начни сначала", "повтори эту песню", "начни трек сначала",
         "повтори трек", "повтори песню", "еще раз эту песню", "сначала эту песню",
         "с начала трека", "включи еще раз эту песню", "еще раз с начала", "эту еще раз",
         "эту песню с самого начала", "запусти эту песню с начала", "перемотай трек в самое начало",
         "поставь эту песню заново", "включи эту песню заново", "перемотай песню в начало"});
    addPhrases(t, plain(Action::nowPlaying),
               {"что играет", "что сейчас играет", "что это за песня", "скажи что сейчас играет",
                "скажи название трека", "какая сейчас песня", "какая песня сейчас играет",
                "какая песня играет", "какой трек играет", "кто поет эту песню",
                "как называется песня", "что за трек", "кто сейчас поет"});
    addPhrases(t, plain(Action::volumeUp), {"звука побольше", "подбавь звук"});
    addPhrases(t, plain(Action::volumeDown),
               {"звука поменьше", "приглуши музыку", "приглуши немного", "приглуши звук"});
    addPhrases(t, plain(Action::mute), {"звук"});
    // "включи музыку" also fits the play request, with "музыку" as its title, and so does "поставь
    // что нибудь"; these rows keep such open requests from being read as song names.
    addPhrases(t, plain(Action::wave),
               {"включи музыку",
                "включить музыку",
                "поставь музыку",
                "вруби музыку",
                "хочу послушать музыку",
                "послушаем музыку",
                "включи что нибудь",
                "включи мне что нибудь",
                "поставь что нибудь послушать",
                "поставь что нибудь",
                "поставь мне что нибудь",
                "поставь мне что нибудь послушать",
                "включи мне музыку",
                "включи мою музыку",
                "поставь мне музыку",
                "давай послушаем музыку",
                "что нибудь из музыки",
                "моя волна",
                "мою волну",
                "включи мою волну"});
    return t;
  }();
  return table;
}

// The shortened text is tried first, then the full one. When no lead-in was cut the two are equal
// and the second lookup repeats the first.
std::optional<MavuAssistantCommand> lookUp(const PhraseTable& table, const QString& destination,
                                           const QString& words) {
  if (const auto it = table.constFind(destination); it != table.constEnd()) return *it;
  // "на паузу" would lose its "на " to the lead-in and never reach its row.
  if (const auto it = table.constFind(words); it != table.constEnd()) return *it;
  return std::nullopt;
}

// Clears a marker that the pattern left in its capture: "включи песню под названием рассвет"
// arrives as "под названием рассвет" and leaves as "рассвет". An empty title passes through
// unchanged.
MavuAssistantCommand search(Action action, const QString& title) {
  return MavuAssistantCommand{action, mavuAssistantWithoutFirst(title, mavuAssistantTitleMarker())};
}

}  // namespace

// The closing space belongs to the match, so the remainder starts at the title itself, and the
// anchor spares a title with "называется" further inside.
const QRegularExpression& mavuAssistantTitleMarker() {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:под названием|с названием|называется) "));
  return pattern;
}

// Expects normalised words, since no step here folds case. The first step that accepts them
// decides, and none means that every step passed them on.
std::optional<MavuAssistantCommand> mavuAssistantPlaybackRules(const QString& words) {
  if (nextTrack().match(words).hasMatch()) return MavuAssistantCommand{Action::nextTrack, {}};
  if (previousTrack().match(words).hasMatch()) {
    return MavuAssistantCommand{Action::previousTrack, {}};
  }
  if (pauseTrack().match(words).hasMatch()) return MavuAssistantCommand{Action::pause, {}};
  if (restartColloquial().match(words).hasMatch()) {
    return MavuAssistantCommand{Action::restartTrack, {}};
  }

  // Only the tables see the shortened text. The later steps get `words` whole, because "в кино
  // найди" would lose the "в " that its pattern begins with.
  const QString destination = mavuAssistantWithoutFirst(words, navigationLeadIn());
  // Both forms are tried on the tabs before the fixed phrases, so a phrase added to both tables
  // would open the tab.
  if (auto tab = lookUp(tabPhrases(), destination, words)) return tab;
  if (auto fixed = lookUp(fixedPhrases(), destination, words)) return fixed;

  // Asked before the searches, so that a recognised intent is not taken for a title. It travels on
  // as its name in the command's argument.
  if (const std::optional<MavuCompanionIntent> intent = mavuCompanionIntent(words)) {
    return MavuAssistantCommand{Action::companion, mavuCompanionIntentName(*intent)};
  }

  // Cinema precedes music because "найди фильм рассвет" also fits the music search; the play
  // request comes last because "включи фильм рассвет" would fit it too.
  for (const auto& [pattern, action] :
       {std::pair{&cinemaScope(), Action::searchCinema},
        std::pair{&cinemaSearch(), Action::searchCinema},
        std::pair{&musicScope(), Action::searchMusic},
        std::pair{&musicSearch(), Action::searchMusic}, std::pair{&playRequest(), Action::play}}) {
    const QRegularExpressionMatch m = pattern->match(words);
    // Group 1 must stay the title in all five patterns; a new capturing group ahead of it would
    // shift the number.
    if (m.hasMatch()) return search(action, m.captured(1));
  }
  return std::nullopt;
}
