/*
 * Builds a heading and a column of rows, and reports a clicked row by its index in the given list.
 * An event filter on the rows turns the arrow keys into focus moves. The opening function puts the
 * widget in a bottom sheet and ties three endings to one waiter: a click, the sheet closing, and
 * the chooser being destroyed.
 */
#include "screens/assistant/mavu_assistant_chooser.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/assistant/mavu_assistant_row.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"

MavuAssistantChooser::MavuAssistantChooser(const QString& heading,
                                           const QList<MavuAssistantChoice>& choices,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("assistantChooser"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 16);
  column->setSpacing(2);
  auto* title = new QLabel(heading);
  title->setObjectName(QStringLiteral("assistantChooserHeading"));
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPixelSize(17);
  font.setBold(true);
  title->setFont(font);
  title->setContentsMargins(8, 0, 8, 8);
  column->addWidget(title);
  for (int i = 0; i < choices.size(); ++i) {
    const MavuAssistantChoice& choice = choices.at(i);
    auto* row = new MavuAssistantRow(choice.icon, choice.title, choice.subtitle);
    row->setObjectName(QStringLiteral("assistantChoice%1").arg(i));
    // Key presses go to the focused row, not to this widget, so they are caught on their way
    // there.
    row->installEventFilter(this);
    connect(row, &QAbstractButton::clicked, this, [this, i] { Q_EMIT chosen(i); });
    column->addWidget(row);
    // addWidget has already made both rows children of this widget; setTabOrder needs them in the
    // same window.
    if (!_rows.isEmpty()) setTabOrder(_rows.last(), row);
    _rows << row;
  }
}

bool MavuAssistantChooser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // An object that is not a row gives -1 and falls through to the base class.
    const int at = _rows.indexOf(qobject_cast<MavuAssistantRow*>(watched));
    if (at >= 0 && (key == Qt::Key_Down || key == Qt::Key_Up)) {
      const int next = key == Qt::Key_Down ? at + 1 : at - 1;
      // Focus stops at the ends without wrapping: with three rows, Down on row 2 asks for 3 and
      // nothing moves. The key is consumed all the same.
      if (next >= 0 && next < _rows.size()) _rows.at(next)->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MavuAssistantChooser::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
}

MavuBottomSheet* openMavuAssistantChooser(QWidget* anchor, const QString& heading,
                                          const QList<MavuAssistantChoice>& choices,
                                          std::shared_ptr<MavuWaiter<int>> result) {
  auto* chooser = new MavuAssistantChooser(heading, choices);
  auto* sheet = new MavuBottomSheet(chooser, anchor);
  sheet->setObjectName(QStringLiteral("assistantChooserSheet"));
  // The index is delivered before close(), because the handler for closing completes the same
  // waiter with -1.
  QObject::connect(chooser, &MavuAssistantChooser::chosen, sheet, [sheet, result](int index) {
    result->complete(index);
    sheet->close();
  });
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, [sheet, result] {
    result->complete(-1);
    sheet->deleteLater();
  });
  // A sheet taken away with its window leaves no wait behind.
  QObject::connect(chooser, &QObject::destroyed, [result] { result->complete(-1); });
  // Opens after the handlers are connected, so an early close is reported too.
  sheet->open();
  // Focus on the first row makes the arrow keys work straight away; an empty list has no first row
  // to take it.
  if (!chooser->rows().isEmpty()) chooser->rows().first()->setFocus(Qt::OtherFocusReason);
  return sheet;
}
