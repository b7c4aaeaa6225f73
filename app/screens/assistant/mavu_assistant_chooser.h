// The assistant's choice among found contacts or tracks: a heading and one
// row per entry in a bottom sheet. Up and Down move between the rows, Enter
// or a tap chooses, Escape or closing the sheet otherwise chooses nothing.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <memory>

#include "services/tour/mavu_waiter.h"

class MavuAssistantRow;
class MavuBottomSheet;

struct MavuAssistantChoice {
  QString icon;
  QString title;
  QString subtitle;
};

class MavuAssistantChooser : public QWidget {
  Q_OBJECT

 public:
  MavuAssistantChooser(const QString& heading, const QList<MavuAssistantChoice>& choices,
                       QWidget* parent = nullptr);

  const QList<MavuAssistantRow*>& rows() const { return _rows; }

 Q_SIGNALS:
  void chosen(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<MavuAssistantRow*> _rows;
};

// Opens the chooser in a sheet over `anchor`'s window; `result` gets the
// chosen index, or -1 once the sheet closed without a choice.
MavuBottomSheet* openMavuAssistantChooser(QWidget* anchor, const QString& heading,
                                          const QList<MavuAssistantChoice>& choices,
                                          std::shared_ptr<MavuWaiter<int>> result);
