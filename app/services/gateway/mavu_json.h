#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// A text that is not valid JSON (or, for answers, not valid UTF-8).
class MavuFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Texts of at least this many UTF-16 units are decoded on a worker thread.
inline constexpr qsizetype kMavuJsonWorkerThreshold = 65536;

// Decodes a JSON text of any top-level kind (object, array, string, number,
// boolean, null). A number written with a fraction or an exponent keeps that
// through the decoding: Qt would turn "12.0" into the integer 12, so such a
// whole value is held as the next real above it (12.000000000000002), which
// reads as 12 wherever a real is wanted and never as a whole number. Beyond
// 2^52 a real has no fraction left to carry this, and the value reads whole. Long texts are decoded
// off the calling thread; the value comes back to the caller's thread. Fails with
// MavuFormatException.
QCoro::Task<QJsonValue> decodeMavuJson(QString text);

// The same decoding, synchronous; what both paths of decodeMavuJson run.
QJsonValue decodeMavuJsonNow(const QString& text);

// A value as text: texts as they are, integers in decimal, other numbers in
// shortest form, booleans as true/false, lists and objects as compact JSON,
// null and absent as the empty text.
QString mavuValueText(const QJsonValue& value);

// The text of a record's field (as mavuValueText), none when the field is
// absent or null.
std::optional<QString> mavuPresentValueText(const QJsonObject& record, QLatin1String key);

// A whole number as the server or a stored text wrote it: a JSON integer, or a
// text of decimal digits with an optional sign. A number written with a
// fraction or an exponent ("12.0", "1e2") is not whole, whatever its value.
std::optional<qint64> mavuJsonWhole(const QJsonValue& value);
// A JSON integer as written; texts and numbers written as reals are not.
std::optional<qint64> mavuJsonInteger(const QJsonValue& value);
// The same reading of a text: an optional sign and decimal digits only.
std::optional<qint64> mavuWholeText(const QString& text);

// The text of a string token (quotes included) of a document the parser has
// accepted, spelt as the parser spells it in its keys and values; never fails.
QString mavuJsonStringText(QByteArrayView token);

// Compact JSON of any value, also outside an object or list.
QByteArray mavuEncodeJsonValue(const QJsonValue& value);

// The objects of a list, in order; anything that is not a list gives none.
QList<QJsonObject> asRecords(const QJsonValue& value);

// The name to show for a user record, "Пользователь" when it has none.
QString displayName(const QJsonObject& record);

// A JSON object that keeps its keys in insertion order (QJsonObject sorts
// them), for bodies whose key order the server documents.
class MavuOrderedObject {
 public:
  MavuOrderedObject() = default;
  MavuOrderedObject(std::initializer_list<QPair<QString, QJsonValue>> members);
  // The object's keys in QJsonObject's (sorted) order: for queries and bodies
  // whose key order the server does not document.
  MavuOrderedObject(const QJsonObject& object);  // NOLINT: implicit on purpose

  // Appends a key, or replaces the value of an existing one in place.
  MavuOrderedObject& insert(const QString& key, const QJsonValue& value);
  // A nested object that keeps its own key order on the wire.
  MavuOrderedObject& insert(const QString& key, const MavuOrderedObject& value);
  MavuOrderedObject& insert(const QString& key, const QJsonObject& value) {
    return insert(key, QJsonValue(value));
  }
  // A number the server reads as a real: written with a fraction (1.0, not 1).
  MavuOrderedObject& insertReal(const QString& key, double value);
  bool contains(const QString& key) const;
  QJsonValue value(const QString& key) const;
  const QList<QPair<QString, QJsonValue>>& members() const { return _members; }
  bool isEmpty() const { return _members.isEmpty(); }

  // Compact JSON text with the keys in order.
  QByteArray toJson() const;
  QJsonObject toObject() const;
  static MavuOrderedObject fromObject(const QJsonObject& object);
  // Reads a JSON object text keeping the key order of every object in it, so
  // that writing it back gives the same order. None for a text that is not a
  // valid JSON object.
  static std::optional<MavuOrderedObject> fromJson(QByteArrayView text);
  // A member that is an object, with its key order as read or inserted; an
  // empty object for anything else.
  MavuOrderedObject object(const QString& key) const;
  // The objects of a member that is a list, each with its key order as read;
  // items that are not objects are left out.
  QList<MavuOrderedObject> objects(const QString& key) const;

  // A member written as `wire`, its JSON text (as read, or made by the
  // caller), which keeps the key order of the objects in it; `value` must be
  // the same text parsed.
  MavuOrderedObject& insertWire(const QString& key, const QJsonValue& value, QByteArray wire);
  // The same without the parsed form, for writers of large members: value()
  // and toObject() parse the text when asked.
  MavuOrderedObject& insertWire(const QString& key, QByteArray wire);

 private:
  QList<QPair<QString, QJsonValue>> _members;
  QSet<QString> _reals;
  // Wire text of nested ordered objects, by key; `_members` holds their value.
  QHash<QString, QByteArray> _nestedJson;
};
