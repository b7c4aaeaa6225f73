// The own profile's share sheet: the profile link as a QR code and as text,
// and "Скопировать ссылку". Only a name the profile-link rule accepts is
// shared; anything else opens nothing.
#pragma once

#include <QtCore/QString>

class QWidget;
class MavuBottomSheet;

class ProfileShareSheet {
 public:
  // Opens the sheet over `anchor`'s window for `userName` on `webHost`; none
  // (and nothing shown) when the name gives no profile link.
  static MavuBottomSheet* open(QWidget* anchor, const QString& userName, const QString& webHost);
};
