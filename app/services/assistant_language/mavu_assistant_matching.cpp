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
    if (number == static_cast<double>(static_cast<qint64>(number))) {
      return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
  }
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isNull() || value.isUndefined()) return QString();
  return value.toVariant().toString();
}

std::optional<QString> contactId(const QJsonObject& contact) {
  static const QRegularExpression validId(QStringLiteral("^[1-9][0-9]{0,10}$"));
  QJsonValue id = contact.value(QStringLiteral("user_id"));
  if (id.isNull() || id.isUndefined()) id = contact.value(QStringLiteral("recipient_id"));
  const QString text = valueText(id).trimmed();
  if (!validId.match(text).hasMatch()) return std::nullopt;
  return text;
}

QStringList contactNames(const QJsonObject& contact) {
  QStringList names;
  const auto add = [&names](const QString& text) {
    const QString name = mavuAssistantWords(text);
    if (!name.isEmpty()) names.append(name);
  };
  for (const char* key :
       {"name", "user_fullname", "name_list", "user_name", "user_firstname", "user_lastname"}) {
    add(valueText(contact.value(QLatin1String(key))));
  }
  add(valueText(contact.value(QStringLiteral("user_firstname"))) + QLatin1Char(' ') +
      valueText(contact.value(QStringLiteral("user_lastname"))));
  return names;
}

bool endsWithConsonant(const QString& word) {
  static const QString consonants = QStringLiteral("бвгджзклмнпрстфхцчшщ");
  return !word.isEmpty() && consonants.contains(word.back());
}

// Each row replaces a spelled-out foreign name by its Latin form; the stems let
// a title that names none of them skip the patterns.
struct MusicAlias {
  QRegularExpression pattern;
  QString latin;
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

QString latinOf(char32_t c) {
  switch (c) {
    case U'а':
      return QStringLiteral("a");
    case U'б':
      return QStringLiteral("b");
    case U'в':
      return QStringLiteral("v");
    case U'г':
      return QStringLiteral("g");
    case U'д':
      return QStringLiteral("d");
    case U'е':
      return QStringLiteral("e");
    case U'ж':
      return QStringLiteral("zh");
    case U'з':
      return QStringLiteral("z");
    case U'и':
      return QStringLiteral("i");
    case U'й':
      return QStringLiteral("y");
    case U'к':
      return QStringLiteral("k");
    case U'л':
      return QStringLiteral("l");
    case U'м':
      return QStringLiteral("m");
    case U'н':
      return QStringLiteral("n");
    case U'о':
      return QStringLiteral("o");
    case U'п':
      return QStringLiteral("p");
    case U'р':
      return QStringLiteral("r");
    case U'с':
      return QStringLiteral("s");
    case U'т':
      return QStringLiteral("t");
    case U'у':
      return QStringLiteral("u");
    case U'ф':
      return QStringLiteral("f");
    case U'х':
      return QStringLiteral("kh");
    case U'ц':
      return QStringLiteral("ts");
    case U'ч':
      return QStringLiteral("ch");
    case U'ш':
      return QStringLiteral("sh");
    case U'щ':
      return QStringLiteral("shch");
    case U'ъ':
      return QString();
    case U'ы':
      return QStringLiteral("y");
    case U'ь':
      return QString();
    case U'э':
      return QStringLiteral("e");
    case U'ю':
      return QStringLiteral("yu");
    case U'я':
      return QStringLiteral("ya");
    default:
      return QString::fromUcs4(&c, 1);
  }
}

QStringList wordsOf(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

bool allAmong(const QStringList& words, const QSet<QString>& pool) {
  return std::all_of(words.begin(), words.end(),
                     [&pool](const QString& w) { return pool.contains(w); });
}

QSet<QString> setOf(const QString& text) {
  const QStringList words = text.split(u' ');
  return QSet<QString>(words.begin(), words.end());
}

}  // namespace

QSet<QString> mavuAssistantContactNameForms(const QString& word) {
  QSet<QString> forms;
  if (word.isEmpty()) return forms;
  forms.insert(word);
  const QString stem = word.chopped(1);
  if (word.endsWith(QStringLiteral("ия"))) forms.insert(stem + QStringLiteral("и"));
  if (word.endsWith(u'а')) {
    forms.insert(stem + QStringLiteral("е"));
    forms.insert(stem + QStringLiteral("ой"));
    forms.insert(stem + QStringLiteral("у"));
    static const QString velarsAndSibilants = QStringLiteral("гкхжчшщ");
    const bool softI = !stem.isEmpty() && velarsAndSibilants.contains(stem.back());
    forms.insert(stem + (softI ? QStringLiteral("и") : QStringLiteral("ы")));
  }
  if (word.endsWith(u'я')) {
    for (const char* ending : {"е", "и", "ей", "ю"}) forms.insert(stem + QString::fromUtf8(ending));
  }
  if (word.endsWith(QStringLiteral("ская")) || word.endsWith(QStringLiteral("цкая"))) {
    forms.insert(word.chopped(2) + QStringLiteral("ой"));
  }
  if (word.endsWith(u'й') || word.endsWith(u'ь')) {
    for (const char* ending : {"ю", "я", "ем"}) forms.insert(stem + QString::fromUtf8(ending));
  }
  if (word.endsWith(QStringLiteral("ов")) || word.endsWith(QStringLiteral("ев")) ||
      word.endsWith(QStringLiteral("ин"))) {
    forms.insert(word + QStringLiteral("ым"));
  }
  if (endsWithConsonant(word)) {
    for (const char* ending : {"у", "а", "ом"}) forms.insert(word + QString::fromUtf8(ending));
  }
  return forms;
}

bool mavuAssistantOneSpeechEdit(const QString& a, const QString& b) {
  const qsizetype difference = a.size() - b.size();
  if (difference > 1 || difference < -1) return false;
  if (difference == 0) {
    int differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && ++differing > 1) return false;
    }
    return true;
  }
  const QString& longer = difference > 0 ? a : b;
  const QString& shorter = difference > 0 ? b : a;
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
    int score = names.contains(t) ? 3 : 0;
    for (const QString& name : names) {
      const QStringList nameWords = name.split(u' ');
      if (spokenWords.size() == 1 && nameWords.contains(t)) score = std::max(score, 2);
      if (nameWords.size() >= spokenWords.size()) {
        bool inPlace = true;
        for (qsizetype i = 0; i < spokenWords.size() && inPlace; ++i) {
          inPlace = mavuAssistantContactNameForms(nameWords[i]).contains(spokenWords[i]);
        }
        if (inPlace) score = std::max(score, 1);
      }
      if (score == 0 && compact.size() >= 4) {
        for (const QString& word : nameWords) {
          for (const QString& form : mavuAssistantContactNameForms(word)) {
            if (form == compact || (approximate && mavuAssistantOneSpeechEdit(form, compact))) {
              score = 1;
              break;
            }
          }
          if (score) break;
        }
      }
    }
    if (score <= 0) continue;
    auto it = best.find(*id);
    if (it == best.end()) {
      order.append(*id);
      it = best.insert(*id, Best{});
    }
    if (score > it->score) {
      QJsonObject copy = contact;
      copy.insert(QStringLiteral("user_id"), *id);
      *it = Best{score, copy};
    }
  }
  int highest = 0;
  for (const Best& b : best) highest = std::max(highest, b.score);
  QList<QJsonObject> result;
  for (const QString& id : order) {
    if (best[id].score == highest) result.append(best[id].contact);
  }
  return result;
}

QString mavuAssistantMusicWords(const QString& text) {
  QString words = mavuAssistantWords(text);
  for (const MusicAlias& alias : musicAliases()) {
    const bool named = std::any_of(alias.stems.begin(), alias.stems.end(),
                                   [&words](const QString& stem) { return words.contains(stem); });
    if (named) words.replace(alias.pattern, QStringLiteral("\\1") + alias.latin);
  }
  return words;
}

QString mavuAssistantMusicLatin(const QString& words) {
  QString latin;
  latin.reserve(words.size() + words.size() / 2);
  for (const char32_t c : words.toUcs4()) latin += latinOf(c);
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
    const QString f = mavuAssistantMusicWords(artistField + QLatin1Char(' ') + titleField +
                                              QLatin1Char(' ') + nameField);
    const QString tLatin = mavuAssistantMusicLatin(t);
    const QString aLatin = mavuAssistantMusicLatin(a);
    const bool split = !titlePart.isEmpty() && !artistPart.isEmpty() &&
                       allAmong(titlePartWords, setOf(tLatin)) &&
                       allAmong(artistPartWords, setOf(aLatin));
    int score = 0;
    if (t == s) {
      score = 7;
    } else if (a == s || (split && tLatin == titlePart && aLatin == artistPart)) {
      score = 6;
    } else if (split) {
      score = 5;
    } else if (allAmong(spokenWords, setOf(f))) {
      score = 4;
    } else if (!latin.isEmpty() && tLatin == latin) {
      score = 3;
    } else if (!latin.isEmpty() && aLatin == latin) {
      score = 2;
    } else if (!latin.isEmpty() && allAmong(latinWords, setOf(mavuAssistantMusicLatin(f)))) {
      score = 1;
    }
    if (score > 0) scored.append({score, index});
  }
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
    if (!artist.isEmpty()) artists.insert(artist);
  }
  return artists.size() > 1;
}
