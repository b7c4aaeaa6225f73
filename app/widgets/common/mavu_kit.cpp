#include "widgets/common/mavu_kit.h"

#include <QtCore/QTextBoundaryFinder>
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
  return text.left(end > 0 ? end : text.size());
}
