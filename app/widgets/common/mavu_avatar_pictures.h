// The avatar pictures a list delegate paints, by link: each loaded once at
// the avatar's size, the view repainted when one arrives.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QImage>

#include <memory>

class QAbstractItemView;

class MavuAvatarPictures {
 public:
  MavuAvatarPictures(QAbstractItemView* view, qreal side) : _view(view), _side(side) {}

  // Whether `link` is one a picture is loaded for.
  static bool usable(const QString& link);
  // The picture once loaded; a null image while loading or for a bad link.
  QImage picture(const QString& link) const;

 private:
  QPointer<QAbstractItemView> _view;
  qreal _side;
  // Shared with the loads under way, which may outlive the delegate.
  std::shared_ptr<QHash<QString, QImage>> _pictures = std::make_shared<QHash<QString, QImage>>();
};
