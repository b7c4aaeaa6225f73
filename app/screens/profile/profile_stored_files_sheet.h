// "Мои загрузки": the stored files in the server's order, each row with its
// storage status; choosing one closes the sheet and hands its id back.
#pragma once

#include <QtCore/QList>

#include <functional>

#include "services/profile/mavu_profile_storage.h"

class MavuBottomSheet;
class QWidget;

class ProfileStoredFilesSheet {
 public:
  // Opens over `anchor`'s window, 65 % of its height; deletes itself when
  // closed. `chosen` gets the file's id in text form after the sheet closed.
  static MavuBottomSheet* open(QWidget* anchor, const QList<MavuStoredFile>& files,
                               std::function<void(const QString&)> chosen);
};
