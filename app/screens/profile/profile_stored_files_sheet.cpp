/*
 * Builds a titled sheet that holds either a centred notice or a scrolling column with a row per
 * file, in the order given. Clicking a row closes the sheet and then passes the file's id to the
 * callback; closing the sheet without a click on a row calls nothing.
 */
#include "screens/profile/profile_stored_files_sheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_sheet_row.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"

MavuBottomSheet* ProfileStoredFilesSheet::open(QWidget* anchor, const QList<MavuStoredFile>& files,
                                               std::function<void(const QString&)> chosen) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("storedFiles"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 4, 12, 16);
  auto* title = new QLabel(QStringLiteral("Мои загрузки"));
  QFont font = title->font();
  font.setPixelSize(20);
  font.setBold(true);
  title->setFont(font);
  title->setContentsMargins(14, 4, 14, 8);
  column->addWidget(title);
  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("storedFilesSheet"));
  sheet->setHeightFraction(0.65);
  // Deferred deletion keeps the sheet and its rows alive while a row's click handler goes on after
  // close().
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  if (files.isEmpty()) {
    auto* empty = new QLabel(QStringLiteral("Файлов пока нет"));
    empty->setObjectName(QStringLiteral("storedFilesEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty, 1);
  } else {
    auto* scroll = new QScrollArea;
    // The scroll area stays out of the tab order, so the keyboard moves straight between the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const MavuStoredFile& file : files) {
      // Copied for the click handler, since `file` refers to the caller's list, which may be gone
      // by then.
      const QString id = file.id;
      // Server texts: the row paints them as plain text.
      auto* row =
          new MavuProfileSheetRow(QStringLiteral("insert_drive_file"), file.name, file.line());
      row->setObjectName(QStringLiteral("file-") + id);
      QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet, chosen, id] {
        sheet->close();
        // Calling an empty std::function would throw, so a caller may pass none.
        if (chosen) chosen(id);
      });
      rows->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top with its rows unstretched.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The sheet's own background shows through (setWidget turns the list's
    // fill on).
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
  }
  mavuTabInReadingOrder(content);
  sheet->open();
  return sheet;
}
