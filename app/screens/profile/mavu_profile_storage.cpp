/*
 * Turns file names and storage answers into display text, with no state beyond constant tables
 * built on first use. The status text resolves a code through its table, and the dialog message
 * places that text between the upload's ID and its storage. The row subtitle skips the table and
 * shows the status as it came. Both name the storage through one helper and differ in the word for
 * a record without one.
 */
#include "screens/profile/mavu_profile_storage.h"

#include <QtCore/QHash>

#include "services/gateway/mavu_answer_readers.h"

using mavu::operations::textForm;

namespace {

// Gives `none` when the record's `storage_id` reads as empty text, so the caller supplies the
// wording.
QString storageOf(const QJsonObject& record, const QString& none) {
  const QString id = textForm(record.value(QLatin1String("storage_id")));
  return id.isEmpty() ? none : id;
}

}  // namespace

std::optional<QString> mavuStorageFileType(const QString& fileName) {
  static const QList<QPair<QString, QString>> types = {
      {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral(".png"), QStringLiteral("image/png")},
      {QStringLiteral(".webp"), QStringLiteral("image/webp")},
      {QStringLiteral(".mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral(".pdf"), QStringLiteral("application/pdf")}};
  // Only the end of the lower-cased name counts: "Photo.JPG" gives image/jpeg, while
  // "photo.jpg.txt" matches nothing.
  const QString lower = fileName.toLower();
  for (const auto& [ending, type] : types) {
    if (lower.endsWith(ending)) return type;
  }
  return std::nullopt;
}

QString mavuStorageStatusText(const QJsonObject& status) {
  static const QHash<QString, QString> texts = {
      {QStringLiteral("local"), QStringLiteral("Сохранено в хранилище MAVU")},
      {QStringLiteral("queued"), QStringLiteral("Ожидает обработки")},
      {QStringLiteral("transferring"), QStringLiteral("Передаётся в хранилище")},
      {QStringLiteral("mirror_unverified"),
       QStringLiteral("Копия отправлена, подтверждение размера не получено; локальная копия "
                      "сохранена")},
      {QStringLiteral("remote"), QStringLiteral("Файл сохранён в хранилище MAVU")}};
  const QJsonValue value = status.value(QLatin1String("status"));
  // A missing or null status stops here, before the table is consulted.
  if (value.isUndefined() || value.isNull()) return QStringLiteral("unknown");
  const QString text = textForm(value);
  // The code doubles as the fallback, so one absent from the table is shown unchanged.
  return texts.value(text, text);
}

QString mavuStorageStatusMessage(const QString& uploadId, const QJsonObject& status) {
  return QStringLiteral("ID: ") + uploadId + QLatin1Char('\n') + mavuStorageStatusText(status) +
         QLatin1Char('\n') + QStringLiteral("Хранилище: ") +
         storageOf(status, QStringLiteral("локальное"));
}

QString mavuStoredFileLine(const QJsonObject& file) {
  return textForm(file.value(QLatin1String("status"))) + QStringLiteral(" · ") +
         storageOf(file, QStringLiteral("локально"));
}
