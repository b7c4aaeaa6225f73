// What the server answers when a new profile picture or cover is set.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

struct MavuProfilePhoto {
  // The new picture's link, only when it is an https link; else empty.
  QString url;

  static MavuProfilePhoto read(const QJsonObject& data);
};
