/*
 * Sets the style-sheet property and input behaviour once, then offers each key press to
 * mavuClickOnEnter, and passes it on to QPushButton only when that returns false.
 */
#include "widgets/common/mavu_button.h"

#include <QtGui/QKeyEvent>

#include "widgets/common/mavu_kit.h"

MavuButton::MavuButton(QString text, Kind kind, QWidget* parent)
    : QPushButton(std::move(text), parent), _kind(kind) {
  setProperty("mavuRole",
              kind == Kind::Filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAutoDefault(false);
}

void MavuButton::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QPushButton::keyPressEvent(event);
}
