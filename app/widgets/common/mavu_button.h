// A text button in one of the two themed looks: outlined (the default) or
// filled with the action colour. The look comes from the application style
// sheet through the property mavuRole.
#pragma once

#include <QtWidgets/QPushButton>

class MavuButton : public QPushButton {
  Q_OBJECT

 public:
  enum class Kind { Outlined, Filled };

  explicit MavuButton(QString text = {}, Kind kind = Kind::Outlined, QWidget* parent = nullptr);
  Kind kind() const { return _kind; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Kind _kind;
};
