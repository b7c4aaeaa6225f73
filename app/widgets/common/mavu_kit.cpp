/*
 * Stateless helpers on top of Qt: a repaint hook, a cutter for the first grapheme and a
 * Return/Enter handler for buttons.
 */
#include "widgets/common/mavu_kit.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "theme/mavu_theme_controller.h"

void mavuRepaintOnThemeChange(QWidget* widget) {
  mavuOnThemeChange(widget, [widget] { widget->update(); });
}

QString mavuFirstGrapheme(const QString& text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(0);
  const qsizetype end = finder.toNextBoundary();
  // toNextBoundary() answers -1 when it finds no boundary, and the whole text is returned then.
  return text.left(end > 0 ? end : text.size());
}

bool mavuClickOnEnter(QAbstractButton* button, QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  button->click();
  return true;
}
