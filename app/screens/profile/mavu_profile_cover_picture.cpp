/*
 * Loads a cover at a preview size derived from its owner's width, remembers the size asked for,
 * and paints the last picture that arrived.
 */
#include "screens/profile/mavu_profile_cover_picture.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "services/appearance/mavu_image_loader.h"
#include "widgets/common/mavu_cover_rect.h"

void MavuProfileCoverPicture::setLink(const QUrl& link) {
  if (link == _link) return;
  _link = link;
  _picture = QImage();
  // Makes the next request go out even when the width is unchanged.
  _side = 0;
}

void MavuProfileCoverPicture::request(QWidget* owner, std::function<void()> arrived) {
  if (!_link.isValid() || owner->width() <= 0) return;
  const int side = MavuImageLoader::previewSide(owner->width(), owner->devicePixelRatioF());
  if (side == _side) return;
  // Recorded before the answer, so repeated calls at this size do not ask again.
  _side = side;
  MavuImageRequest request;
  request.url = _link;
  request.fit = MavuImageFit::Width;
  request.pixels = side;
  const QUrl asked = _link;
  // The owner holds this object, so the answer never outlives it.
  MavuImageLoader::instance().request(
      request, owner, [this, asked, arrived = std::move(arrived)](const QImage& image) {
        // An answer for an earlier link must not replace the current one's picture.
        if (asked != _link || image.isNull()) return;
        _picture = image;
        arrived();
      });
}

void MavuProfileCoverPicture::paint(QPainter& painter, const QRectF& band) const {
  if (_picture.isNull()) return;
  painter.drawImage(mavuCoverRect(_picture.size(), band), _picture);
}
