// A modal dialog on a card surface with corners 24: a title, a message or
// any content, and a row of buttons.
#pragma once

#include <QtWidgets/QDialog>

#include <QCoro/QCoroTask>

#include "widgets/common/mavu_button.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

class MavuDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MavuDialog(QString title, QWidget* parent = nullptr);

  void setMessage(const QString& message);
  // Placed between the title and the buttons; the dialog takes ownership.
  void setContent(QWidget* content);
  // A button that closes the dialog with `result` (QDialog::Accepted or
  // Rejected, or any code of the caller).
  MavuButton* addButton(const QString& text, MavuButton::Kind kind, int result);
  // A button of the caller's that does not close the dialog by itself.
  void addToButtonRow(QWidget* button);
  // A control at the end of the title's row (a sheet's close button).
  void addToTitleRow(QWidget* control);

  QString title() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QHBoxLayout* _titleRow;
  QLabel* _message;
  QVBoxLayout* _column;
  QHBoxLayout* _buttons;
};

// Opens the dialog and completes with the code it closed with, or Rejected
// when it went without closing (its window closed first, or it was deleted).
QCoro::Task<int> mavuDialogResult(QDialog* dialog);
