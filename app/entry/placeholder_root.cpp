/*
 * Builds a column with a double-size title above a read-only list of the arguments, one per line.
 * The root has no parent, so the caller has to own it; the widgets inside are its children and go
 * with it.
 */
#include "entry/placeholder_root.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

QWidget* createPlaceholderRoot(const QStringList& arguments,
                               mavu::engine::BinaryMessenger* messenger) {
  Q_UNUSED(messenger);
  auto* root = new QWidget();
  auto* layout = new QVBoxLayout(root);
  auto* title = new QLabel(QStringLiteral("Mavu"), root);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 2);
  title->setFont(font);
  layout->addWidget(title);
  // Scrolls instead of widening the window for a long argument.
  auto* list = new QPlainTextEdit(root);
  list->setReadOnly(true);
  list->setPlainText(arguments.isEmpty() ? QStringLiteral("Без аргументов")
                                         : arguments.join(QLatin1Char('\n')));
  // Stretch 1 gives the list the height the title leaves.
  layout->addWidget(list, 1);
  return root;
}
