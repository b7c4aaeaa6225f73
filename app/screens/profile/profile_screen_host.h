// What the profile's flows ask of the screen, with real dialogs: the file
// picker, the image editor page on the screen's page stack, the storage
// target and status dialogs and the snack bar. Every dialog is window-modal
// and opened, not exec'd, so the event loop keeps running; a dialog that goes
// with its screen counts as closed without a choice.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QWidget>

#include "screens/profile/profile_panel_state.h"

class QDialog;

// One existing file from the file dialog (the same on every system, no
// platform helper), starting in `folder`; none when nothing was chosen or
// `parent` went.
QCoro::Task<std::optional<QString>> mavuPickOneFile(QWidget* parent, QString objectName,
                                                    QStandardPaths::StandardLocation folder,
                                                    QStringList nameFilters);

class ProfileScreenHost : public MavuProfileFlowHost {
 public:
  explicit ProfileScreenHost(QWidget* screen);

  QCoro::Task<std::optional<QString>> pickFile(bool imagesOnly) override;
  QCoro::Task<std::optional<QByteArray>> editImage(QImage picture, bool cover,
                                                   double aspectRatio) override;
  QCoro::Task<std::optional<QString>> chooseTarget(QList<MavuStorageTarget> targets) override;
  QCoro::Task<bool> showStatus(QString text) override;
  void showMessage(const QString& text) override;

 private:
  QPointer<QWidget> _screen;
};
