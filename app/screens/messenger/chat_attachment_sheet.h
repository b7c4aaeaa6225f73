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

class ChatAttachmentSheet {
 public:
  explicit ChatAttachmentSheet(QWidget* page) : _page(page) {}

  // The tile chosen in the sheet, none when closed.
  QCoro::Task<std::optional<ChatAttachmentCategory>> chooseCategory();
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
