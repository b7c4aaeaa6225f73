/*
 * Builds the plain-text labels and the scrolling page body that the friends pages are laid out in.
 */
#include "screens/people/mavu_people_widgets.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

QLabel* mavuPeopleLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QVBoxLayout* mavuPeopleScrollColumn(QWidget* page) {
  auto* scroll = new QScrollArea(page);
  // Lets the body follow the viewport's width; otherwise it would stay at the size of its own
  // hint.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  return new QVBoxLayout(body);
}
