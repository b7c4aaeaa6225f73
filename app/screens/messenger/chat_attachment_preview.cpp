/*
 * Draws a fixed-size tile whose look is chosen once, in the constructor. Only a picture tile
 * starts work: decodeFitted runs on a pool thread, and the finished handler stores its image,
 * repaints and emits decoded(). Until then, or when the decode yields a null image, paintEvent
 * falls back to the icon.
 */
#include "screens/messenger/chat_attachment_preview.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

#include "screens/messenger/chat_attachment_rules.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"

using ChatAttachmentRules::ChatPreviewTile;

namespace {

QImage decodeFitted(QString path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The size has to be set before read() so that the reader yields the small image: 4000 × 3000
  // becomes 128 × 96. When the format does not report a size, the picture is read at full size.
  if (size.isValid()) reader.setScaledSize(size.scaled(128, 128, Qt::KeepAspectRatio));
  return reader.read();
}

}  // namespace

ChatAttachmentPreview::ChatAttachmentPreview(const ChatPickedFile& file, QWidget* parent)
    : QWidget(parent) {
  setFixedSize(46, 46);
  setObjectName(QStringLiteral("attachmentPreview"));
  switch (ChatAttachmentRules::previewTile(file)) {
    case ChatPreviewTile::picture: {
      _icon = QStringLiteral("image");
      // The watcher is a child of the tile, so destroying the tile early also drops the handler;
      // the worker holds only its own copy of the path. The connection is made before setFuture so
      // that a quick finish is not missed.
      auto* watcher = new QFutureWatcher<QImage>(this);
      connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        _picture = watcher->result();
        watcher->deleteLater();
        update();
        Q_EMIT decoded();
      });
      watcher->setFuture(QtConcurrent::run(decodeFitted, file.path));
      break;
    }
    case ChatPreviewTile::imageIcon:
      _icon = QStringLiteral("image");
      break;
    case ChatPreviewTile::filmIcon:
      _icon = QStringLiteral("movie");
      break;
    case ChatPreviewTile::documentIcon:
      _icon = QStringLiteral("description");
      break;
  }
}

void ChatAttachmentPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(tile, MavuColors::card2());
  if (!_picture.isNull()) {
    // A picture that covers the square can reach past it, so the clip keeps the rounded corners.
    painter.setClipPath(tile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(mavuCoverRect(_picture.size(), QRectF(rect())), _picture);
    return;
  }
  mavuPaintIcon(painter, QRectF(11, 11, 24, 24), _icon, MavuColors::secondary());
}
