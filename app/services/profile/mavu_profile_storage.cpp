/*
 * Maps file names to MIME types and turns the server's storage records into structs with ready
 * texts. Each read() takes one JSON object and fills the fields by key, and line(), text() and
 * message() build their texts from those fields without asking the server again. An empty storage
 * id means local storage in all of these texts.
 */
#include "services/profile/mavu_profile_storage.h"

#include <QtCore/QHash>

#include "services/gateway/mavu_answer_readers.h"

using mavu::operations::textForm;

namespace {

// Callers pass their own word for local storage, because the row and the dialog need different
// Russian forms.
QString storageOf(const QString& id, const QString& none) { return id.isEmpty() ? none : id; }

}  // namespace

// Looks at the name alone, not the content: "Photo.JPG" gives image/jpeg, "a.jpg.txt" gives none.
std::optional<QString> mavuStorageFileType(const QString& fileName) {
  static const QList<QPair<QString, QString>> types = {
      {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".png"), QStringLiteral("image/png")},
      {QStringLiteral(".webp"), QStringLiteral("image/webp")},
      {QStringLiteral(".mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral(".pdf"), QStringLiteral("application/pdf")}};
  const QString lower = fileName.toLower();
  for (const auto& [ending, type] : types) {
    if (lower.endsWith(ending)) return type;
  }
  return std::nullopt;
}

MavuStorageTarget MavuStorageTarget::read(const QJsonObject& record) {
  // Filled by position, so the order must follow the fields in the struct.
  return {textForm(record.value(QLatin1String("id"))),
          textForm(record.value(QLatin1String("label"))),
          textForm(record.value(QLatin1String("protocol")))};
}

MavuStoredFile MavuStoredFile::read(const QJsonObject& record) {
  return {textForm(record.value(QLatin1String("id"))),
          textForm(record.value(QLatin1String("name"))),
          textForm(record.value(QLatin1String("status"))),
          textForm(record.value(QLatin1String("storage_id")))};
}

// Shows the raw status, unlike MavuStorageStatus::text(): "queued" with no storage gives "queued ·
// локально".
QString MavuStoredFile::line() const {
  return status + QStringLiteral(" · ") + storageOf(storageId, QStringLiteral("локально"));
}

MavuStorageStatus MavuStorageStatus::read(const QJsonObject& answer) {
  MavuStorageStatus read;
  const QJsonValue value = answer.value(QLatin1String("status"));
  // Keeps a missing status apart from an empty one: text() shows "unknown" for the first and an
  // empty line for the second.
  if (!value.isUndefined() && !value.isNull()) read.status = textForm(value);
  read.storageId = textForm(answer.value(QLatin1String("storage_id")));
  return read;
}

QString MavuStorageStatus::text() const {
  static const QHash<QString, QString> texts = {
      {QStringLiteral("local"), QStringLiteral("Сохранено в хранилище MAVU")},
      {QStringLiteral("queued"), QStringLiteral("Ожидает обработки")},
      {QStringLiteral("transferring"), QStringLiteral("Передаётся в хранилище")},
      {QStringLiteral("mirror_unverified"),
       QStringLiteral("Копия отправлена, подтверждение размера не получено; локальная копия "
                      "сохранена")},
      {QStringLiteral("remote"), QStringLiteral("Файл сохранён в хранилище MAVU")}};
  if (!status) return QStringLiteral("unknown");
  // The status is its own fallback, so a value outside the table is shown unchanged.
  return texts.value(*status, *status);
}

// Builds three lines; upload 42, queued, without a storage gives "ID: 42", "Ожидает обработки",
// "Хранилище: локальное".
QString MavuStorageStatus::message(const QString& uploadId) const {
  return QStringLiteral("ID: ") + uploadId + QLatin1Char('\n') + text() + QLatin1Char('\n') +
         QStringLiteral("Хранилище: ") + storageOf(storageId, QStringLiteral("локальное"));
}
