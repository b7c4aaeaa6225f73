// The sheet behind "Редактировать профиль": the photo rows, clips for
// singers, the templates row and "Дополнительно" in the social layout, and
// the five service rows. Every row closes the sheet before it acts.
#pragma once

#include <QtCore/QObject>

#include <functional>

class MavuBottomSheet;
class QWidget;

struct ProfileOptionsActions {
  std::function<void()> avatar;
  std::function<void()> cover;
  std::function<void()> clips;
  std::function<void()> templates;
  std::function<void()> uploadFile;
  std::function<void()> myFiles;
  std::function<void()> uploadStatus;
  std::function<void()> diagnostics;
  std::function<void()> logout;
};

class ProfileOptionsSheet {
 public:
  struct Options {
    bool social = false;
    bool singer = false;
    bool hasLastUpload = false;
  };
  // Opens the sheet over `anchor`'s window; it deletes itself when closed.
  static MavuBottomSheet* open(QWidget* anchor, const Options& options,
                               const ProfileOptionsActions& actions);
  // The five service rows for a sheet: each closes `sheet` first.
  static QWidget* serviceRows(MavuBottomSheet* sheet, bool hasLastUpload,
                              const ProfileOptionsActions& actions);
};
