// The 46 px tile of a picked file in the attachment review: the picture
// decoded on a worker to fit 128 × 128 and covering the tile, or the icon of
// its kind (the image icon too when the picture cannot be decoded).
#pragma once

#include <QImage>
#include <QWidget>

#include "screens/messenger/chat_upload.h"

class ChatAttachmentPreview : public QWidget {
  Q_OBJECT

 public:
  explicit ChatAttachmentPreview(const ChatPickedFile& file, QWidget* parent = nullptr);
  // The decoded picture; null until it is there, or when it is only an icon.
  const QImage& picture() const { return _picture; }
  const QString& iconName() const { return _icon; }

 Q_SIGNALS:
  // The worker has answered (picture or not).
  void decoded();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _picture;
  QString _icon;
};
