// The pet screen's filled button (also the spark game's): the icon before the
// label on the button's colour, dark text, at least 48 high, a focus ring.
#pragma once

#include <QtWidgets/QPushButton>

class MavuCareButton : public QPushButton {
  Q_OBJECT

 public:
  MavuCareButton(const QString& label, const QString& icon, const QColor& color,
                 QWidget* parent = nullptr);
};
