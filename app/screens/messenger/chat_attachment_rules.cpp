/*
 * Decides what may be attached from a file's name, size and media type, without looking at its
 * contents. pickedFile derives the type from the extension, and the later checks rely on the
 * fields it filled in. _attachmentIssue judges one file and captionError the caption, each
 * answering nullopt when there is no problem; sendable joins both with the limit on the total
 * size.
 */
#include "screens/messenger/chat_attachment_rules.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace ChatAttachmentRules {

QString extension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// The keys are lower case, so the argument should come from extension(). An unknown extension gets
// the generic type, which the media category refuses and previewTile shows as a document.
QString _mimeFor(const QString& extension) {
  static const QHash<QString, QString> table = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"mp4", "video/mp4"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"zip", "application/zip"},
      {"csv", "text/csv"},
  };
  return table.value(extension, QStringLiteral("application/octet-stream"));
}

// The empty list for media does not mean that nothing is allowed: _attachmentIssue judges media by
// type and returns before it consults this list.
QStringList allowedExtensions(ChatAttachmentCategory category) {
  static const QStringList documents = {"pdf", "doc",  "docx", "xls", "xlsx",
                                        "ppt", "pptx", "txt",  "csv"};
  switch (category) {
    case ChatAttachmentCategory::media:
      return {};
    case ChatAttachmentCategory::document:
      return documents;
    case ChatAttachmentCategory::file:
      return documents + QStringList{"zip", "jpg", "jpeg", "png", "webp", "mp4"};
  }
  return {};
}

std::optional<QString> _attachmentIssue(ChatAttachmentCategory category, const ChatPickedFile& file,
                                        int fileCount) {
  // A negative size is the mark pickedFile leaves on a file it cannot read, kept apart from a real
  // length of 0.
  if (file.size < 0) return QStringLiteral("Не удалось прочитать файл");
  if (file.size == 0) return QStringLiteral("Пустой файл");
  if (file.size > ChatUploadLimits::kFileMax) return QStringLiteral("Файл больше 25 МБ");
  if (category == ChatAttachmentCategory::media) {
    static const QStringList photos = {"image/jpeg", "image/png", "image/webp"};
    if (file.mime == QLatin1String("video/mp4")) {
      // fileCount covers the whole selection, so a video next to one photo is refused, and that
      // alone makes sendable false.
      if (fileCount > 1) return QStringLiteral("Отправьте видео отдельно");
    } else if (!photos.contains(file.mime)) {
      return QStringLiteral("Поддерживаются JPEG, PNG, WEBP и MP4");
    }
    return std::nullopt;
  }
  // Documents and files are judged by the extension in the name; their media type plays no part
  // here.
  if (!allowedExtensions(category).contains(extension(file.name))) {
    return QStringLiteral("Этот тип файла не поддерживается");
  }
  return std::nullopt;
}

// Units step at 1024 and 1048576 bytes: 1023 gives "1023 Б", 1536 gives "1.5 КБ" and 1572864 gives
// "1.5 МБ". Zero and negative sizes give an empty string.
QString _attachmentSize(qint64 bytes) {
  if (bytes < 1) return {};
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Б");
  if (bytes > 1048575) return QString::number(double(bytes) / 1048576.0, 'f', 1) + " МБ";
  return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" КБ");
}

QString normalizedCaption(const QString& caption) {
  QString text = caption;
  // The pair must go first: replacing lone CRs before it would turn one CR LF into two line
  // breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.trimmed();
}

std::optional<QString> captionError(const QString& normalized) {
  // Matches "[MAVU:" in any letter case, ":STK-" with digits and a colon, such as ":STK-12:", and
  // control characters other than tab and LF. CR is among those matched, so the caption has to
  // pass through normalizedCaption first.
  static const QRegularExpression invalid(
      QStringLiteral(R"(\[MAVU:|:STK-[0-9]+:|[\x{00}-\x{08}\x{0B}-\x{1F}\x{7F}])"),
      QRegularExpression::CaseInsensitiveOption);
  // Counts code points, not UTF-16 units: an emoji stored as a surrogate pair counts once. Exactly
  // 1000 still passes.
  if (normalized.toUcs4().size() > 1000) return QStringLiteral("Максимум 1000 символов");
  if (invalid.match(normalized).hasMatch()) {
    return QStringLiteral("Удалите служебные символы из подписи");
  }
  return std::nullopt;
}

QString kindFor(ChatAttachmentCategory category, const QList<ChatPickedFile>& files) {
  switch (category) {
    case ChatAttachmentCategory::file:
      return QStringLiteral("file");
    case ChatAttachmentCategory::document:
      return QStringLiteral("document");
    case ChatAttachmentCategory::media:
      break;
  }
  // The first file can speak for all of them because a video is only accepted alone; an empty list
  // gives "image".
  return !files.isEmpty() && files.constFirst().mime == QLatin1String("video/mp4")
             ? QStringLiteral("video")
             : QStringLiteral("image");
}

bool sendable(ChatAttachmentCategory category, const ChatAttachmentReview& review) {
  if (review.files.isEmpty() || captionError(normalizedCaption(review.caption))) return false;
  qint64 total = 0;
  for (const ChatPickedFile& file : review.files) {
    // Files that each fit their own limit can still exceed the total together, hence the separate
    // sum. An unreadable file's -1 is kept out of it.
    if (file.size > 0) total += file.size;
    if (_attachmentIssue(category, file, int(review.files.size()))) return false;
  }
  return total <= ChatUploadLimits::kTotalMax;
}

ChatPickedFile pickedFile(const QString& path) {
  const QFileInfo info(path);
  ChatPickedFile file;
  file.name = info.fileName();
  file.mime = _mimeFor(extension(file.name));
  file.path = path;
  // A directory, a missing path or an unreadable file gets -1, which _attachmentIssue later
  // reports.
  file.size = info.isFile() && info.isReadable() ? info.size() : -1;
  file.read = MavuFileSource::opener(path);
  return file;
}

ChatPreviewTile previewTile(const ChatPickedFile& file) {
  const bool picture = file.mime == QLatin1String("image/jpeg") ||
                       file.mime == QLatin1String("image/png") ||
                       file.mime == QLatin1String("image/webp");
  // ChatAttachmentPreview decodes only for this answer, so empty, unreadable and oversized
  // pictures get the icon without a decode.
  if (picture && file.size >= 1 && file.size <= ChatUploadLimits::kFileMax && !file.path.isEmpty())
    return ChatPreviewTile::picture;
  if (picture) return ChatPreviewTile::imageIcon;
  if (file.mime == QLatin1String("video/mp4")) return ChatPreviewTile::filmIcon;
  return ChatPreviewTile::documentIcon;
}

}  // namespace ChatAttachmentRules
