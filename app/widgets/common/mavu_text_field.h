// A filled input field: a label that floats when focused or filled, a hint,
// an error line below. The field has no resting line; focus draws a 1.5 wide
// line in the primary colour, an error one in the error colour.
#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;

class MavuTextField : public QWidget {
  Q_OBJECT

 public:
  explicit MavuTextField(QString label = {}, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setHint(const QString& hint);
  // An empty text clears the error.
  void setErrorText(const QString& error);
  // A Material icon painted at the field's leading edge; label and text move
  // aside for it. An empty name removes it.
  void setLeadingIcon(const QString& materialName);
  const QString& errorText() const { return _error; }
  QString text() const;
  void setText(const QString& text);
  QLineEdit* lineEdit() const { return _edit; }
  // True when the label is shown small above the text.
  bool labelFloats() const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void textChanged(const QString& text);
  void submitted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void place();
  QRectF boxRect() const;
  // Where label and text start, measured from the leading edge.
  qreal contentStart() const;

  QString _label;
  QString _hint;
  QString _error;
  QString _leadingIcon;
  QLineEdit* _edit;
};
