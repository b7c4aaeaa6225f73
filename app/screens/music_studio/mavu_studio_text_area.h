// A labelled text field of the studio form: one line or several, a hint, a
// visible counter, input cut at the limit. `edited` reports the user's own
// changes only; setText from the state does not.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class MavuStudioTextArea : public QWidget {
  Q_OBJECT

 public:
  MavuStudioTextArea(const QString& label, int limit, const QString& hint, int lines = 1,
                     QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void setLabel(const QString& label);
  void setHint(const QString& hint);
  QWidget* editor() const;

 Q_SIGNALS:
  void edited(const QString& text);

 private:
  void count();

  int _limit;
  QLabel* _label;
  QLabel* _counter;
  QLineEdit* _line = nullptr;
  QPlainTextEdit* _area = nullptr;
  bool _setting = false;
};
