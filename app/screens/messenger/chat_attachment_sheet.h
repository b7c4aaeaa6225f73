// The attachment widgets of the conversation: the sheet "Прикрепить" with its
// tiles, the system file picker behind the picker seam, and the review sheet
// that names each file's problem and takes the caption.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "screens/messenger/chat_attachment_rules.h"

class QDialog;

// The tiles of "Прикрепить", in the sheet's order.
enum class ChatAttachmentTile { media, music, document, file, graffiti, stickers };

class ChatAttachmentSheet {
 public:
  explicit ChatAttachmentSheet(QWidget* page) : _page(page) {}

  // The tile chosen in the sheet, none when closed. "Стикеры" is offered
  // only with `stickers` (the in-app keyboard off).
  QCoro::Task<std::optional<ChatAttachmentTile>> chooseTile(bool stickers);
  // QFileDialog (the desktop's file chooser portal where the platform uses
  // it): several photos and videos, or one file of the category's types.
  QCoro::Task<QStringList> pickFiles(ChatAttachmentCategory category);
  QCoro::Task<std::optional<ChatAttachmentReview>> review(ChatAttachmentCategory category,
                                                          QList<ChatPickedFile> files);
  // The name filter of the photos-and-videos picker: the image/* and
  // video/* globs the MIME database knows.
  static QString mediaFilter();

 private:
  QPointer<QWidget> _page;
};
