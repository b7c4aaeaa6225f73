/*
 * Cuts a long text into parts that can be translated one by one, and keeps finished translations
 * for reuse. The splitter holds what is left of the text and takes one part off its front at each
 * call. The cache is a list in order of use: reading or writing an entry moves it to the end, and
 * entries beyond the capacity leave from the front. The text must be trimmed before it reaches the
 * splitter, since a cut relies on the remainder starting with a visible character.
 */
#include "services/translation/mavu_translation_parts.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

bool MavuTranslationSplitter::isTrimSpace(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

QString MavuTranslationSplitter::trim(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimSpace(text.at(begin))) ++begin;
  while (end > begin && isTrimSpace(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

std::optional<MavuTranslationPart> MavuTranslationSplitter::next() {
  if (_remaining.isEmpty()) return std::nullopt;
  if (_remaining.size() <= kMaxUnits) {
    MavuTranslationPart last{_remaining, QString()};
    _remaining.clear();
    return last;
  }
  // Positions are indices of the cut character; "at or before 1360".
  qsizetype cut = _remaining.lastIndexOf(QLatin1Char('\n'), kMaxUnits);
  // A line feed in the first half is passed over to avoid short parts: with one at 300 and a space
  // at 1350, the cut falls at 1350.
  if (cut < kMaxUnits / 2) {
    cut = _remaining.lastIndexOf(QLatin1Char(' '), kMaxUnits);
    if (cut <= 0) {
      // If unit 1359 is the first half of a surrogate pair, the cut moves before it and the part
      // has 1359 units.
      cut = _remaining.at(kMaxUnits - 1).isHighSurrogate() ? kMaxUnits - 1 : kMaxUnits;
    }
  }
  // The whole whitespace run around the cut becomes the separator. With letters up to 1349, a
  // space at 1350 and a line feed at 1351, the part has 1350 units, the separator is both
  // characters and the rest starts at 1352.
  qsizetype end = cut;
  while (end > 0 && isTrimSpace(_remaining.at(end - 1))) --end;
  MavuTranslationPart part{_remaining.left(end), QString()};
  qsizetype restStart = end;
  while (restStart < _remaining.size() && isTrimSpace(_remaining.at(restStart))) ++restStart;
  part.separator = _remaining.mid(end, restStart - end);
  _remaining = _remaining.mid(restStart);
  return part;
}

QList<MavuTranslationPart> MavuTranslationSplitter::all(const QString& trimmedText) {
  QList<MavuTranslationPart> parts;
  MavuTranslationSplitter splitter(trimmedText);
  while (auto part = splitter.next()) parts.append(*part);
  return parts;
}

std::optional<QString> MavuTranslationCache::take(const QString& key) {
  for (qsizetype i = 0; i < _entries.size(); ++i) {
    if (_entries.at(i).first == key) {
      auto entry = _entries.takeAt(i);
      _entries.append(entry);
      return entry.second;
    }
  }
  return std::nullopt;
}

// Unlike take, this leaves the order of use as it is.
bool MavuTranslationCache::contains(const QString& key) const {
  for (const auto& entry : _entries) {
    if (entry.first == key) return true;
  }
  return false;
}

void MavuTranslationCache::put(const QString& key, const QString& value) {
  // The old entry goes first, so rewriting a key neither duplicates it nor pushes out another
  // entry.
  for (qsizetype i = 0; i < _entries.size(); ++i) {
    if (_entries.at(i).first == key) {
      _entries.removeAt(i);
      break;
    }
  }
  _entries.append({key, value});
  while (_entries.size() > _capacity) _entries.removeFirst();
}

QString MavuTranslationCache::keyFor(const std::optional<QString>& token, const QString& language,
                                     const QString& trimmedText) {
  // The array keeps the fields apart, so "ab" with "c" and "a" with "bc" get different keys, and
  // no token differs from an empty one.
  const QJsonArray parts{token ? QJsonValue(*token) : QJsonValue(QJsonValue::Null), language,
                         trimmedText};
  const QByteArray json = QJsonDocument(parts).toJson(QJsonDocument::Compact);
  return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}
