/*
 * Builds the bottom sheet of profile actions out of rows that share one click path: close the
 * sheet, then run the caller's function. open() puts the rows together according to its options,
 * connects the sheet's deletion to its closing and shows it. The service rows are made for both
 * layouts; the social one tucks them behind a toggle, the other lists them directly. The functions
 * are copied into the rows, so the caller's struct need not outlive the call.
 */
#include "screens/profile/profile_options_sheet.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_sheet_row.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"

namespace {

// Returns the row so that the caller can adjust it, as the upload status row does. The sheet is
// the connection's context, so the click handler is dropped together with it.
MavuProfileSheetRow* addRow(QVBoxLayout* column, MavuBottomSheet* sheet, const char* name,
                            const QString& icon, const QString& title, const QString& subtitle,
                            std::function<void()> action, bool chevron = false) {
  auto* row = new MavuProfileSheetRow(icon, title, subtitle, chevron);
  row->setObjectName(QString::fromLatin1(name));
  QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet, action] {
    sheet->close();
    // An empty function is allowed: the row then just closes the sheet.
    if (action) action();
  });
  column->addWidget(row);
  return row;
}

}  // namespace

// The widget returned has no parent yet; the caller's layout adopts it.
QWidget* ProfileOptionsSheet::serviceRows(MavuBottomSheet* sheet, bool hasLastUpload,
                                          const ProfileOptionsActions& actions) {
  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("sheetServiceRows"));
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  addRow(column, sheet, "rowUploadFile", QStringLiteral("cloud_upload"),
         QStringLiteral("Загрузить файл на сервер"), QStringLiteral("Хранилище MAVU"),
         actions.uploadFile);
  addRow(column, sheet, "rowMyFiles", QStringLiteral("folder"),
         QStringLiteral("Мои файлы на сервере"), {}, actions.myFiles);
  // Stays visible but cannot be clicked until there is an upload to report on.
  addRow(column, sheet, "rowUploadStatus", QStringLiteral("sync"),
         QStringLiteral("Статус последней загрузки"), {}, actions.uploadStatus)
      ->setEnabled(hasLastUpload);
  addRow(column, sheet, "rowDiagnostics", QStringLiteral("settings"),
         QStringLiteral("Проверить API"), {}, actions.diagnostics);
  addRow(column, sheet, "rowLogout", QStringLiteral("logout"), QStringLiteral("Выйти из аккаунта"),
         {}, actions.logout);
  return rows;
}

MavuBottomSheet* ProfileOptionsSheet::open(QWidget* anchor, const Options& options,
                                           const ProfileOptionsActions& actions) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("profileOptions"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 4, 12, 16);
  column->setSpacing(2);
  // Made before the rows, since each of them connects its click to this sheet.
  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("profileOptionsSheet"));
  // deleteLater() waits for the event loop, so the click handler that called close() can still go
  // on to run its action.
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  if (options.social) {
    auto* heading = new QLabel(QStringLiteral("Оформление профиля"));
    heading->setObjectName(QStringLiteral("optionsHeading"));
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setBold(true);
    heading->setFont(font);
    heading->setContentsMargins(14, 8, 14, 8);
    column->addWidget(heading);
  }
  addRow(column, sheet, "rowAvatar", QStringLiteral("photo_camera"),
         QStringLiteral("Изменить фото профиля"), {}, actions.avatar);
  addRow(column, sheet, "rowCover", QStringLiteral("wallpaper"), QStringLiteral("Изменить обложку"),
         {}, actions.cover);
  if (options.singer) {
    addRow(column, sheet, "rowClips", QStringLiteral("video_collection"), QStringLiteral("Клипы"),
           QStringLiteral("Загрузка, редактирование и видеофон"), actions.clips);
  }
  // Made ahead of the branch because both layouts use it; the branches differ only in where it
  // goes and whether it starts hidden.
  QWidget* services = serviceRows(sheet, options.hasLastUpload, actions);
  if (options.social) {
    addRow(column, sheet, "rowTemplates", QStringLiteral("dashboard"),
           QStringLiteral("Шаблоны профиля"),
           QStringLiteral("Обложка, аватар и расположение элементов"), actions.templates, true);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // "Дополнительно" opens in place; it does not close the sheet.
    auto* more =
        new MavuProfileSheetRow(QStringLiteral("settings"), QStringLiteral("Дополнительно"),
                                QStringLiteral("Файлы, диагностика и выход"), true);
    more->setObjectName(QStringLiteral("rowMore"));
    // Checkable, so that each click flips the state and emits toggled(), which shows or hides the
    // rows below.
    more->setCheckable(true);
    column->addWidget(more);
    // The 16 px on the left indent the service rows under their toggle.
    services->setContentsMargins(16, 0, 0, 0);
    services->hide();
    column->addWidget(services);
    QObject::connect(more, &QAbstractButton::toggled, services, [services, content](bool open) {
      services->setVisible(open);
      // Worked out again after each toggle, as the rows that can be reached have changed.
      mavuTabInReadingOrder(content);
    });
  } else {
    column->addWidget(services);
  }
  mavuTabInReadingOrder(content);
  sheet->open();
  return sheet;
}
