/*
 * Scores contacts and tracks against what was heard. Fields are read as text by valueText and
 * normalised into words before any comparison. For contacts, forEachNameForm walks the case forms
 * of a name word, the exact and the one-edit comparisons are visitors over that walk, and only the
 * contacts with the top score are returned. For tracks, the request is compared as spoken words
 * and then as Latin letters, and all scoring tracks are returned as indices in score order.
 * mavuAssistantTrackNeedsChoice reads such indices, so it needs the same track list that produced
 * them. The tables and patterns are constant statics built on first use.
 */
#include "services/assistant_language/mavu_assistant_matching.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

#include "services/assistant_language/mavu_assistant_command.h"

namespace {

// A server value as text: ids arrive as numbers or strings.
QString valueText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Whole numbers go through qint64 because QString::number(double) by default keeps six
    // significant digits: 1234567890 would become 1.23457e+09 and fail the digit check in
    // contactId.
    if (number == static_cast<double>(static_cast<qint64>(number))) {
      return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
  }
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  // A missing field reads as empty text, so callers need no test for absent keys: contactNames
  // skips the empty name, and a track without an artist simply has an empty one.
  if (value.isNull() || value.isUndefined()) return QString();
  return value.toVariant().toString();
}

// Gives the id as text, whichever JSON type it came in, so that the number 42 and the string "42"
// lead to the same entry in mavuAssistantContactMatches. A contact without a valid id is left out
// of the matching altogether.
std::optional<QString> contactId(const QJsonObject& contact) {
  QJsonValue id = contact.value(QStringLiteral("user_id"));
  // The fallback applies only when user_id is absent or null; an empty or malformed user_id makes
  // the contact invalid even if recipient_id is good.
  if (id.isNull() || id.isUndefined()) id = contact.value(QStringLiteral("recipient_id"));
  const QString text = valueText(id).trimmed();
  // One to eleven digits, no leading zero.
  const bool valid =
      !text.isEmpty() && text.size() <= 11 && text.front() != u'0' &&
      std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  if (!valid) return std::nullopt;
  return text;
}

// Collects the distinct normalised names under which a contact can be found. Single first and last
// names are kept beside the full one, so a surname alone can still match from the first word of
// some name.
QStringList contactNames(const QJsonObject& contact) {
  QStringList names;
  const auto add = [&names](const QString& text) {
    const QString name = mavuAssistantWords(text);
    // The full name often repeats as first and last name joined.
    if (!name.isEmpty() && !names.contains(name)) names.append(name);
  };
  for (const char* key :
       {"name", "user_fullname", "name_list", "user_name", "user_firstname", "user_lastname"}) {
    add(valueText(contact.value(QLatin1String(key))));
  }
  add(valueText(contact.value(QStringLiteral("user_firstname"))) + QLatin1Char(' ') +
      valueText(contact.value(QStringLiteral("user_lastname"))));
  return names;
}

// The letters й and ь are left out on purpose: words ending in them replace the last letter, in a
// branch of their own in forEachNameForm, instead of adding an ending.
bool endsWithConsonant(QStringView word) {
  static const QString consonants = QStringLiteral("бвгджзклмнпрстфхцчшщ");
  return !word.isEmpty() && consonants.contains(word.back());
}

// Calls visit(base, ending) for each Russian case form of a name word, the word
// itself first, until visit returns true; true when one did. Forms are never
// built as strings here, so matching a long list allocates nothing per name.
template <typename Visit>
bool forEachNameForm(QStringView word, Visit&& visit) {
  // The word must be lower case, as the endings are compared with lower-case letters. The base
  // passed to visit is a view into the word, so it must not be kept longer than the word itself.
  if (word.isEmpty()) return false;
  const QStringView whole = word;
  const QStringView stem = whole.chopped(1);
  const auto each = [&visit](QStringView base, std::initializer_list<const char16_t*> endings) {
    for (const char16_t* ending : endings) {
      if (visit(base, QStringView(ending))) return true;
    }
    return false;
  };
  if (visit(whole, QStringView())) return true;
  if (whole.endsWith(u"ия") && each(stem, {u"и"})) return true;
  if (whole.endsWith(u'а')) {
    static const QString velarsAndSibilants = QStringLiteral("гкхжчшщ");
    // Russian spelling has и instead of ы after these letters: "ольга" gives "ольги", while "анна"
    // gives "анны".
    const bool softI = !stem.isEmpty() && velarsAndSibilants.contains(stem.back());
    if (each(stem, {u"е", u"ой", u"у", softI ? u"и" : u"ы"})) return true;
  }
  if (whole.endsWith(u'я') && each(stem, {u"е", u"и", u"ей", u"ю"})) return true;
  // Surnames shaped like adjectives lose two letters, not one: "каневская" becomes "каневск" plus
  // "ой".
  if ((whole.endsWith(u"ская") || whole.endsWith(u"цкая")) && each(whole.chopped(2), {u"ой"})) {
    return true;
  }
  // The last letter is replaced here: "андрей" gives "андрею", "андрея", "андреем", and "игорь"
  // gives "игорю", "игоря", "игорем".
  if ((whole.endsWith(u'й') || whole.endsWith(u'ь')) && each(stem, {u"ю", u"я", u"ем"})) {
    return true;
  }
  // Surnames take "ым" where first names take "ом". The word then falls through to the consonant
  // endings, so "иванов" yields "ивановым" and also "иванову" and "иванова".
  if ((whole.endsWith(u"ов") || whole.endsWith(u"ев") || whole.endsWith(u"ин")) &&
      each(whole, {u"ым"})) {
    return true;
  }
  return endsWithConsonant(word) && each(whole, {u"у", u"а", u"ом"});
}

// Every form is between one letter shorter and two longer than its word and,
// unless the word is one letter, keeps its first letter: most names of a long
// list are rejected at once.
bool isNameForm(QStringView word, QStringView candidate) {
  if (word.isEmpty() || candidate.isEmpty() || candidate.size() + 1 < word.size() ||
      candidate.size() > word.size() + 2 ||
      (word.size() > 1 && candidate.front() != word.front())) {
    return false;
  }
  return forEachNameForm(word, [&candidate](QStringView base, QStringView ending) {
    // The length test is needed beside the two ends: "аннушкой" starts with "анн" and ends with
    // "ой", but its 8 letters are not the 5 of "анной".
    return candidate.size() == base.size() + ending.size() && candidate.startsWith(base) &&
           candidate.endsWith(ending);
  });
}

bool nearNameForm(QStringView word, const QString& candidate, bool approximate) {
  if (!approximate) return isNameForm(word, candidate);
  // The limits are one letter wider on both sides than in isNameForm, to leave room for one edit.
  // The first letter is not compared, because it may be the misheard one.
  if (candidate.size() + 2 < word.size() || candidate.size() > word.size() + 3) return false;
  QString form;
  return forEachNameForm(word, [&](QStringView base, QStringView ending) {
    const qsizetype size = base.size() + ending.size();
    if (size == candidate.size() && candidate.startsWith(base) && candidate.endsWith(ending)) {
      return true;
    }
    // A form more than one letter longer or shorter than the candidate cannot be one edit away, so
    // it is dropped before any text is copied.
    if (!approximate || size > candidate.size() + 1 || size + 1 < candidate.size()) return false;
    // One buffer for every candidate form: resizing keeps its capacity.
    form.resize(0);
    form.append(base).append(ending);
    return mavuAssistantOneSpeechEdit(form, candidate);
  });
}

// Each row replaces a spelled-out foreign name by its Latin form; the stems let
// a title that names none of them skip the patterns.
struct MusicAlias {
  // Group 1 holds the space before the name, or nothing at the start of the text, and the
  // replacement puts it back. The space after the name is only looked at, so it stays for the next
  // match.
  QRegularExpression pattern;
  QString latin;
  // Each spelling the pattern accepts must contain at least one of these stems; otherwise
  // mavuAssistantMusicWords skips the pattern and the name stays in Cyrillic.
  QStringList stems;
};

const std::array<MusicAlias, 6>& musicAliases() {
  static const std::array<MusicAlias, 6> rows = {{
      {QRegularExpression(QStringLiteral("(^| )(?:майкл|майкла) (?:джексон|джэксон)(?:а)?(?= |$)")),
       QStringLiteral("michael jackson"),
       {QStringLiteral("джексон"), QStringLiteral("джэксон")}},
      {QRegularExpression(QStringLiteral("(^| )(?:эд|эда) (?:ширан|шиэран)(?:а)?(?= |$)")),
       QStringLiteral("ed sheeran"),
       {QStringLiteral("ширан"), QStringLiteral("шиэран")}},
      {QRegularExpression(QStringLiteral("(^| )(?:бейонсе|бийонсе)(?= |$)")),
       QStringLiteral("beyonce"),
       {QStringLiteral("онсе")}},
      {QRegularExpression(QStringLiteral("(^| )(?:битлз|битлс|битлов)(?= |$)")),
       QStringLiteral("beatles"),
       {QStringLiteral("битл")}},
      {QRegularExpression(
           QStringLiteral("(^| )(?:(?:the|зе|дзе|зэ) )?(?:уикнд|уикенд|викенд)(?= |$)")),
       QStringLiteral("the weeknd"),
       {QStringLiteral("икнд"), QStringLiteral("икенд")}},
      {QRegularExpression(QStringLiteral("(^| )(?:деспасито|деспаситто)(?= |$)")),
       QStringLiteral("despacito"),
       {QStringLiteral("деспасит")}},
  }};
  return rows;
}

// Latin letters for one lower-case Cyrillic letter; none for other characters.
std::optional<QLatin1StringView> latinOf(char16_t c) {
  // The mapping cannot be reversed: й and ы both become "y", е and э both become "e". Compare
  // transliterated text only with transliterated text.
  switch (c) {
    case u'а':
      return QLatin1StringView("a");
    case u'б':
      return QLatin1StringView("b");
    case u'в':
      return QLatin1StringView("v");
    case u'г':
      return QLatin1StringView("g");
    case u'д':
      return QLatin1StringView("d");
    case u'е':
      return QLatin1StringView("e");
    case u'ж':
      return QLatin1StringView("zh");
    case u'з':
      return QLatin1StringView("z");
    case u'и':
      return QLatin1StringView("i");
    case u'й':
      return QLatin1StringView("y");
    case u'к':
      return QLatin1StringView("k");
    case u'л':
      return QLatin1StringView("l");
    case u'м':
      return QLatin1StringView("m");
    case u'н':
      return QLatin1StringView("n");
    case u'о':
      return QLatin1StringView("o");
    case u'п':
      return QLatin1StringView("p");
    case u'р':
      return QLatin1StringView("r");
    case u'с':
      return QLatin1StringView("s");
    case u'т':
      return QLatin1StringView("t");
    case u'у':
      return QLatin1StringView("u");
    case u'ф':
      return QLatin1StringView("f");
    case u'х':
      return QLatin1StringView("kh");
    case u'ц':
      return QLatin1StringView("ts");
    case u'ч':
      return QLatin1StringView("ch");
    case u'ш':
      return QLatin1StringView("sh");
    case u'щ':
      return QLatin1StringView("shch");
    case u'ъ':
      // An empty view is a value and makes the sign disappear from the result, whereas nullopt
      // would copy the Cyrillic letter through.
      return QLatin1StringView();
    case u'ы':
      return QLatin1StringView("y");
    case u'ь':
      return QLatin1StringView();
    case u'э':
      return QLatin1StringView("e");
    case u'ю':
      return QLatin1StringView("yu");
    case u'я':
      return QLatin1StringView("ya");
    default:
      return std::nullopt;
  }
}

// Empty text gives an empty list here, not a list with one empty word as a plain split would.
QStringList wordsOf(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

// Every word is one of the space-separated words of the text; compared in
// place, since the track lists are long and the requests a few words.
bool allAmong(const QStringList& words, QStringView text) {
  // An empty word list is found in any text, so callers check for an empty request first. Repeats
  // are not counted: "ла ла" is satisfied by a single "ла".
  return std::all_of(words.begin(), words.end(), [text](const QString& word) {
    for (const QStringView token : text.tokenize(u' ')) {
      if (token == word) return true;
    }
    return false;
  });
}

}  // namespace

QSet<QString> mavuAssistantContactNameForms(const QString& word) {
  QSet<QString> forms;
  // The visitor returns false to keep the walk going through all forms; the set absorbs forms that
  // two branches both produce, such as "марии".
  forEachNameForm(word, [&forms](QStringView base, QStringView ending) {
    forms.insert(base.toString().append(ending));
    return false;
  });
  return forms;
}

bool mavuAssistantOneSpeechEdit(const QString& a, const QString& b) {
  const qsizetype difference = a.size() - b.size();
  if (difference > 1 || difference < -1) return false;
  if (difference == 0) {
    // With equal lengths only substitutions are counted, so two swapped neighbouring letters are
    // two differences and fail.
    int differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && ++differing > 1) return false;
    }
    return true;
  }
  const QString& longer = difference > 0 ? a : b;
  const QString& shorter = difference > 0 ? b : a;
  // Tries leaving out each letter of the longer word: for "анна" and "ана", dropping index 1
  // leaves "а" and "на" on both sides, which matches.
  for (qsizetype i = 0; i < longer.size(); ++i) {
    if (QStringView(longer).left(i) == QStringView(shorter).left(i) &&
        QStringView(longer).mid(i + 1) == QStringView(shorter).mid(i)) {
      return true;
    }
  }
  return false;
}

QList<QJsonObject> mavuAssistantContactMatches(const QList<QJsonObject>& contacts,
                                               const QString& spoken, bool approximate) {
  const QString t = mavuAssistantWords(spoken);
  if (t.isEmpty()) return {};
  const QStringList spokenWords = t.split(u' ');
  // The spoken words joined together recover a name that the recogniser cut in two: "алек сандру"
  // becomes "александру", a form of "александр".
  const QString compact = QString(t).remove(u' ');

  struct Best {
    int score = 0;
    QJsonObject contact;
  };
  QHash<QString, Best> best;
  QStringList order;
  for (const QJsonObject& contact : contacts) {
    const std::optional<QString> id = contactId(contact);
    if (!id) continue;
    const QStringList names = contactNames(contact);
    // The scale is 3 for a complete name, 2 for a single spoken word equal to one word of a name,
    // and 1 for a case form or a joined or misheard word. A contact keeps the best score among its
    // names.
    int score = names.contains(t) ? 3 : 0;
    for (const QString& name : names) {
      const qsizetype nameWordCount = name.count(u' ') + 1;
      if (spokenWords.size() == 1) {
        for (const QStringView word : QStringView(name).tokenize(u' ')) {
          if (word == t) score = std::max(score, 2);
        }
      }
      // Compares spoken words with the leading words of the name, in order, so "анне петровой"
      // fits "анна петрова". Further words of the name are ignored, but a name with fewer words
      // than were spoken cannot fit.
      if (nameWordCount >= spokenWords.size()) {
        bool inPlace = true;
        qsizetype position = 0;
        for (const QStringView word : QStringView(name).tokenize(u' ')) {
          if (position == spokenWords.size() || !inPlace) break;
          inPlace = isNameForm(word, spokenWords[position++]);
        }
        if (inPlace) score = std::max(score, 1);
      }
      // The last resort looks at name words in any position and is the one place where
      // `approximate` matters. Fewer than four letters are refused, since one edit in so short a
      // word would fit too many names.
      if (score == 0 && compact.size() >= 4) {
        for (const QStringView word : QStringView(name).tokenize(u' ')) {
          if (nearNameForm(word, compact, approximate)) {
            score = 1;
            break;
          }
        }
      }
    }
    if (score <= 0) continue;
    auto it = best.find(*id);
    if (it == best.end()) {
      order.append(*id);
      it = best.insert(*id, Best{});
    }
    // Records sharing an id are merged into one entry. A strictly higher score replaces the stored
    // record, so on a tie the earlier one stays; a new entry starts at 0 and is filled at once.
    if (score > it->score) {
      QJsonObject copy = contact;
      // The id is written back as text, so results that came with a number or only a recipient_id
      // look alike. The insert detaches the copy from the caller's object.
      copy.insert(QStringLiteral("user_id"), *id);
      *it = Best{score, copy};
    }
  }
  int highest = 0;
  for (const Best& b : best) highest = std::max(highest, b.score);
  QList<QJsonObject> result;
  for (const QString& id : order) {
    // Weaker tiers are dropped as soon as a better one exists: an exact "анна" hides contacts that
    // only matched by a case form. Equal scores all remain.
    if (best[id].score == highest) result.append(best[id].contact);
  }
  return result;
}

QString mavuAssistantMusicWords(const QString& text) {
  QString words = mavuAssistantWords(text);
  for (const MusicAlias& alias : musicAliases()) {
    const bool named = std::any_of(alias.stems.begin(), alias.stems.end(),
                                   [&words](const QString& stem) { return words.contains(stem); });
    // The cheap substring test decides whether to run the pattern. "песня битлов" contains "битл",
    // so it becomes "песня beatles".
    if (named) words.replace(alias.pattern, QStringLiteral("\\1") + alias.latin);
  }
  return words;
}

QString mavuAssistantMusicLatin(const QString& words) {
  QString latin;
  latin.reserve(words.size() + words.size() / 2);
  for (const QChar c : words) {
    // Characters without a mapping, such as spaces, digits and Latin letters, pass through, so
    // mixed titles stay comparable: "щука 2" becomes "shchuka 2".
    if (const std::optional<QLatin1StringView> letters = latinOf(c.unicode())) {
      latin += *letters;
    } else {
      latin += c;
    }
  }
  return latin.trimmed();
}

QList<int> mavuAssistantTrackMatches(const QList<QJsonObject>& tracks, const QString& spoken) {
  static const QRegularExpression trackCredit(
      QStringLiteral("^(.+) от (?:исполнителя |группы )?(.+)$"));
  static const QRegularExpression trackAttribution(
      QStringLiteral("^(.+) (?:исполнителя|группы) (.+)$"));
  static const QRegularExpression artistThenTitle(
      QStringLiteral("^(.+?) (?:песня|трек|композиция) (.+)$"));
  const QString s = mavuAssistantMusicWords(spoken);
  if (s.isEmpty()) return {};
  const QString latin = mavuAssistantMusicLatin(s);
  const QStringList latinWords = wordsOf(latin);
  const QStringList spokenWords = s.split(u' ');

  QString titlePart;
  QString artistPart;
  // The order matters: "группа крови от группы кино" also fits trackAttribution, which would take
  // "группа крови от" as the title. Here the split gives "группа крови" and "кино".
  if (QRegularExpressionMatch m = trackCredit.match(s); m.hasMatch()) {
    titlePart = mavuAssistantMusicLatin(m.captured(1));
    artistPart = mavuAssistantMusicLatin(m.captured(2));
  } else if (m = trackAttribution.match(s); m.hasMatch()) {
    titlePart = mavuAssistantMusicLatin(m.captured(1));
    artistPart = mavuAssistantMusicLatin(m.captured(2));
  } else if (m = artistThenTitle.match(s); m.hasMatch()) {
    artistPart = mavuAssistantMusicLatin(m.captured(1));
    titlePart = mavuAssistantMusicLatin(m.captured(2));
  }
  const QStringList titlePartWords = wordsOf(titlePart);
  const QStringList artistPartWords = wordsOf(artistPart);

  QList<std::pair<int, int>> scored;  // score, index
  for (int index = 0; index < tracks.size(); ++index) {
    const QJsonObject& track = tracks[index];
    const QString artistField = valueText(track.value(QStringLiteral("artist")));
    const QString titleField = valueText(track.value(QStringLiteral("title")));
    const QString nameField = valueText(track.value(QStringLiteral("name")));
    const QString a = mavuAssistantMusicWords(artistField);
    const QString t = mavuAssistantMusicWords(titleField.isEmpty() ? nameField : titleField);
    const QString tLatin = mavuAssistantMusicLatin(t);
    const QString aLatin = mavuAssistantMusicLatin(a);
    // The full words are made only when the closer scores fail.
    const auto full = [&] {
      // Title, artist and name are pooled, so a request may mix their words in any order, as in
      // "кино группа крови".
      return mavuAssistantMusicWords(artistField + QLatin1Char(' ') + titleField +
                                     QLatin1Char(' ') + nameField);
    };
    // Both parts are compared in Latin letters and may be incomplete: "yesterday от битлз" has the
    // artist part "beatles", which is among the words of "the beatles".
    const bool split = !titlePart.isEmpty() && !artistPart.isEmpty() &&
                       allAmong(titlePartWords, tLatin) && allAmong(artistPartWords, aLatin);
    int score = 0;
    // Branches run from closest to loosest, so the first hit is the best score. Matches on the
    // words as spoken rank above those found only after transliteration; "кино" against an artist
    // written "Kino" scores 2.
    if (t == s) {
      score = 7;
    } else if (a == s || (split && tLatin == titlePart && aLatin == artistPart)) {
      score = 6;
    } else if (split) {
      score = 5;
    } else if (const QString f = full(); allAmong(spokenWords, f)) {
      // The pooled words declared in this condition stay in scope for the branches below, which
      // lets the last one reuse them without building them again.
      score = 4;
    } else if (!latin.isEmpty() && tLatin == latin) {
      score = 3;
    } else if (!latin.isEmpty() && aLatin == latin) {
      score = 2;
    } else if (!latin.isEmpty() && allAmong(latinWords, mavuAssistantMusicLatin(f))) {
      score = 1;
    }
    if (score > 0) scored.append({score, index});
  }
  // A stable sort keeps tracks of equal score in the order of the list.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  QList<int> indices;
  indices.reserve(scored.size());
  for (const auto& [score, index] : scored) indices.append(index);
  return indices;
}

bool mavuAssistantTrackNeedsChoice(const QList<QJsonObject>& tracks, const QList<int>& matches,
                                   const QString& spoken) {
  if (matches.size() <= 1) return false;
  // The whole request is compared with the title, so a request that also names the artist normally
  // equals no title and asks for no choice.
  const QString wanted = mavuAssistantMusicLatin(mavuAssistantMusicWords(spoken));
  QSet<QString> artists;
  for (const int index : matches) {
    if (index < 0 || index >= tracks.size()) continue;
    const QJsonObject& track = tracks[index];
    QString title = valueText(track.value(QStringLiteral("title")));
    if (title.isEmpty()) title = valueText(track.value(QStringLiteral("name")));
    if (mavuAssistantMusicLatin(mavuAssistantMusicWords(title)) != wanted) continue;
    const QString artist = mavuAssistantMusicLatin(
        mavuAssistantMusicWords(valueText(track.value(QStringLiteral("artist")))));
    // Artists are collected in Latin form, so "Кино" and "Kino" count as one, and several
    // recordings by one artist need no question. A track without an artist adds nothing.
    if (!artist.isEmpty()) artists.insert(artist);
  }
  return artists.size() > 1;
}
