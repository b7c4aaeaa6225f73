/*
 * Looks a link up in a shared table during painting and starts a preview load the first time it is
 * asked for. The arriving image replaces the table's entry and repaints the viewport, whose next
 * paint then finds it.
 */
#include "widgets/common/mavu_avatar_pictures.h"

#include <QtWidgets/QAbstractItemView>

#include "services/appearance/mavu_image_loader.h"

bool MavuAvatarPictures::usable(const QString& link) {
  return !link.isEmpty() && MavuImageLoader::isUsableLink(QUrl(link, QUrl::StrictMode));
}

QImage MavuAvatarPictures::picture(const QString& link) const {
  if (!_view || !usable(link)) return {};
  const auto found = _pictures->constFind(link);
  if (found != _pictures->constEnd()) return *found;
  // The null entry marks the load as started, so repaints in the meantime do not start another.
  _pictures->insert(link, QImage());
  QPointer<QAbstractItemView> view = _view;
  std::weak_ptr<QHash<QString, QImage>> pictures = _pictures;
  mavuPreviewImage(_view, QUrl(link, QUrl::StrictMode), _side, _view->devicePixelRatioF(),
                   [pictures, link, view](const QImage& image) {
                     const auto held = pictures.lock();
                     if (!view || !held) return;
                     held->insert(link, image);
                     view->viewport()->update();
                   });
  return {};
}
