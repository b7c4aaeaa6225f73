// What may be attached to a message: the categories of the attachment sheet,
// the media types by extension, each picked file's problem, sizes as the
// review shows them and the caption's rules.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "screens/messenger/chat_upload.h"

enum class ChatAttachmentCategory { media, document, file };

struct ChatAttachmentReview {
  QString caption;
  QList<ChatPickedFile> files;
};

namespace ChatAttachmentRules {

// The text after the last "." in lower case (the whole name without one).
QString extension(const QString& name);
QString _mimeFor(const QString& extension);
// The extensions the picker of a category offers; empty for media (any).
QStringList allowedExtensions(ChatAttachmentCategory category);
std::optional<QString> _attachmentIssue(ChatAttachmentCategory category, const ChatPickedFile& file,
                                        int fileCount);
QString _attachmentSize(qint64 bytes);
// CR LF and lone CR become LF, then trimmed.
QString normalizedCaption(const QString& caption);
std::optional<QString> captionError(const QString& normalized);
// The upload kind of reviewed files.
QString kindFor(ChatAttachmentCategory category, const QList<ChatPickedFile>& files);
// Every file has no problem, the total fits and the caption is clean.
bool sendable(ChatAttachmentCategory category, const ChatAttachmentReview& review);
// What the review's 46 px tile of a picked file shows: the picture itself
// (JPEG, PNG or WebP of 1 byte to 25 MiB with a known path), else an icon.
enum class ChatPreviewTile { picture, imageIcon, filmIcon, documentIcon };
ChatPreviewTile previewTile(const ChatPickedFile& file);
// A picked file for a local path: its name, type by extension, length (-1
// when it cannot be read) and a streaming reader.
ChatPickedFile pickedFile(const QString& path);

}  // namespace ChatAttachmentRules
