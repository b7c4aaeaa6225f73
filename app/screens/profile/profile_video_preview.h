// One publication with video on the own profile's video tab (social
// layout): a card with the thumbnail, the text cut at two lines and "Открыть
// видео"; a tap, Enter or Space opens the publication's page.
#pragma once

#include <functional>

#include "screens/profile/mavu_profile_widgets.h"

class MavuFeedPost;
class QLabel;

class ProfileVideoPreview : public MavuProfileTapCard {
  Q_OBJECT

 public:
  ProfileVideoPreview(const MavuFeedPost& post, std::function<void()> open,
                      QWidget* parent = nullptr);

  // The thumbnail's link, "" when the post has none that may be loaded.
  const QString& thumbnailLink() const { return _thumbnailLink; }
  bool hasThumbnail() const;

 private:
  class Thumbnail;
  void restyle();

  QString _thumbnailLink;
  Thumbnail* _picture;
  QLabel* _title;
  QLabel* _open;
};
