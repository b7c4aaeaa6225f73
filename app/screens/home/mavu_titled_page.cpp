#include "screens/home/mavu_titled_page.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_page_stack.h"

MavuTitledPage::MavuTitledPage(QString title, QWidget* content, QWidget* parent)
    : QWidget(parent), _bar(new MavuAppBar(std::move(title))), _content(content) {
  setObjectName(QStringLiteral("titledPage"));
  // Takes the focus when pushed or clicked, so Esc reaches it, but is no Tab
  // stop: it has no ring of its own, its controls are the stops.
  setFocusPolicy(Qt::ClickFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar->setBackVisible(true);
  column->addWidget(_bar);
  column->addWidget(content, 1);
  connect(_bar, &MavuAppBar::back, this, &MavuTitledPage::leave);
}

void MavuTitledPage::setContent(QWidget* content) {
  // The layout hands back the old content's item; it is ours to delete.
  delete layout()->replaceWidget(_content, content);
  _content->deleteLater();
  _content = content;
}

void MavuTitledPage::leave() {
  if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
}

void MavuTitledPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuTitledPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}
