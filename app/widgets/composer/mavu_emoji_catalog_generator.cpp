// Build-time program: writes the emoji catalogue (assets/emoji/catalog.json)
// from Unicode's emoji-test.txt and CLDR's Russian annotations, so the
// catalogue is never typed by hand.
//   mavu_emoji_catalog_generator <emoji-test.txt> <annotations/ru.xml>
//                                <annotationsDerived/ru.xml> <annotations/en.xml>
//                                <annotationsDerived/en.xml> <output.json>
// Groups and order are those of emoji-test.txt (fully-qualified forms only);
// skin-tone forms are nested under their base; emojis without a Russian
// name in CLDR take the English one, those CLDR does not name at all take
// the name emoji-test.txt gives them, and only those without any are left
// out and counted.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtCore/QXmlStreamReader>

#include <cstdio>

namespace {

struct Annotation {
  QString name;
  QString keywords;
};

QString withoutVariationSelector(QString text) { return text.remove(QChar(0xFE0F)); }

bool isSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// A line's comment is "<emoji> E<version> <name>": the name follows the
// version; empty when the comment carries none.
QString nameInComment(const QString& comment) {
  const QStringList words = comment.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words.at(i);
    if (word.size() > 1 && word.front() == QLatin1Char('E') && word.at(1).isDigit()) {
      return words.mid(i + 1).join(QLatin1Char(' '));
    }
  }
  return {};
}

bool readAnnotations(const QString& path, QHash<QString, Annotation>& into) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement ||
        xml.name() != QStringLiteral("annotation"))
      continue;
    const QString cp = xml.attributes().value(QStringLiteral("cp")).toString();
    const bool tts = xml.attributes().value(QStringLiteral("type")) == QStringLiteral("tts");
    const QString text = xml.readElementText().trimmed();
    Annotation& entry = into[cp];
    if (tts) {
      entry.name = text;
    } else {
      QStringList words = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
      for (QString& word : words) word = word.trimmed();
      entry.keywords = words.join(QLatin1Char(' '));
    }
  }
  return !xml.hasError();
}

struct Entry {
  QString emoji;
  QString name;
  QString keywords;
  QList<Entry> variants;

  QJsonArray json() const {
    QJsonArray array{emoji, name, keywords};
    if (!variants.isEmpty()) {
      QJsonArray nested;
      for (const Entry& variant : variants) nested.append(variant.json());
      array.append(nested);
    }
    return array;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 7) {
    std::fprintf(stderr,
                 "usage: %s emoji-test.txt annotations.xml derived.xml english.xml "
                 "english-derived.xml output.json\n",
                 argv[0]);
    return 2;
  }
  QHash<QString, Annotation> annotations;
  QHash<QString, Annotation> english;
  if (!readAnnotations(args[2], annotations) || !readAnnotations(args[3], annotations) ||
      !readAnnotations(args[4], english) || !readAnnotations(args[5], english)) {
    std::fprintf(stderr, "cannot read the CLDR annotations\n");
    return 1;
  }
  const auto find = [](const QHash<QString, Annotation>& table,
                       const QString& emoji) -> const Annotation* {
    for (const QString& key : {emoji, withoutVariationSelector(emoji)}) {
      auto found = table.constFind(key);
      if (found != table.constEnd() && !found->name.isEmpty()) return &*found;
    }
    return nullptr;
  };
  // The newest emojis have no Russian names yet: they keep the English ones,
  // so they are offered and found by those.
  // Emojis newer than the CLDR release have no annotations at all; the
  // Unicode name in emoji-test.txt's comment is their English name then.
  int inEnglish = 0;
  Annotation unicodeName;
  auto annotationOf = [&](const QString& emoji, const QString& comment) -> const Annotation* {
    if (const Annotation* russian = find(annotations, emoji)) return russian;
    const Annotation* fallback = find(english, emoji);
    if (!fallback) {
      unicodeName = {nameInComment(comment), {}};
      if (!unicodeName.name.isEmpty()) fallback = &unicodeName;
    }
    if (fallback) ++inEnglish;
    return fallback;
  };

  QFile test(args[1]);
  if (!test.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QString version;
  QList<std::pair<QString, QList<Entry>>> groups;
  // Base (without U+FE0F) → index into the current group's entries.
  QHash<QString, qsizetype> bases;
  int missing = 0;
  QTextStream in(&test);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QStringLiteral("# Version:"))) {
      version = line.mid(10).trimmed();
      continue;
    }
    if (line.startsWith(QStringLiteral("# group:"))) {
      groups.append({line.mid(8).trimmed(), {}});
      bases.clear();
      continue;
    }
    if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty()) continue;
    const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
    if (semicolon < 0 || groups.isEmpty()) continue;
    if (!line.mid(semicolon + 1).trimmed().startsWith(QStringLiteral("fully-qualified"))) {
      continue;
    }
    QString emoji;
    QString base;
    bool toned = false;
    for (const QString& hex : line.left(semicolon).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const char32_t c = hex.toUInt(nullptr, 16);
      const QString unit = QString::fromUcs4(&c, 1);
      emoji += unit;
      if (isSkinTone(c)) {
        toned = true;
      } else if (c != 0xFE0F) {
        base += unit;
      }
    }
    const qsizetype hash = line.indexOf(QLatin1Char('#'), semicolon);
    const Annotation* annotation = annotationOf(emoji, hash < 0 ? QString() : line.mid(hash + 1));
    if (!annotation) {
      ++missing;
      continue;
    }
    Entry entry{emoji,
                annotation->name,
                (annotation->name + QLatin1Char(' ') + annotation->keywords).trimmed(),
                {}};
    QList<Entry>& entries = groups.last().second;
    if (toned && !base.isEmpty() && bases.contains(base)) {
      entries[bases.value(base)].variants.append(entry);
      continue;
    }
    if (!toned) bases.insert(withoutVariationSelector(emoji), entries.size());
    entries.append(entry);
  }

  QJsonArray groupArray;
  int count = 0;
  for (const auto& [id, entries] : groups) {
    QJsonArray list;
    for (const Entry& entry : entries) {
      list.append(entry.json());
      count += 1 + int(entry.variants.size());
    }
    groupArray.append(QJsonArray{id, list});
  }
  const QJsonObject root{{QStringLiteral("version"), version},
                         {QStringLiteral("groups"), groupArray}};
  QDir().mkpath(QFileInfo(args[6]).absolutePath());
  QSaveFile out(args[6]);
  if (!out.open(QIODevice::WriteOnly)) return 1;
  out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
  if (!out.commit()) return 1;
  std::printf(
      "emoji catalogue: %d emojis in %lld groups, %d named in English only, %d without a name "
      "left out\n",
      count, static_cast<long long>(groups.size()), inEnglish, missing);
  return 0;
}
