/*
 * Builds a page as a bar above a padded body column and paints its background. The bar's back
 * signal and the Escape key both end in the same request to the enclosing page stack, so they
 * behave alike.
 */
#include "screens/profile/mavu_profile_page.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_page_stack.h"

MavuProfilePage::MavuProfilePage(QString title, QWidget* parent)
    : QWidget(parent), _bar(new MavuAppBar(std::move(title))), _body(new QVBoxLayout) {
  // Lets the page itself take focus, so Escape works without a focused child.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar->setBackVisible(true);
  column->addWidget(_bar);
  _body->setContentsMargins(18, 12, 18, 18);
  _body->setSpacing(12);
  column->addLayout(_body, 1);
  connect(_bar, &MavuAppBar::back, this, &MavuProfilePage::leave);
}

void MavuProfilePage::leave() {
  // Without an enclosing stack the request does nothing.
  if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
}

void MavuProfilePage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuProfilePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}
