/*
 * Draws the strip that reports how many messages are selected and offers to delete them. The owner
 * passes the whole state to show() on each change; apart from what the labels and the button
 * display, nothing is remembered here. A click on the button only emits deleteRequested, so the
 * deletion and its counters belong to whoever listens.
 */
#include "screens/messenger/chat_selection_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

ChatSelectionBar::ChatSelectionBar(QWidget* parent)
    : QWidget(parent),
      _count(new QLabel),
      _progress(new QLabel),
      _delete(new QPushButton(QStringLiteral("Удалить"))) {
  setObjectName(QStringLiteral("selectionBar"));
  _count->setObjectName(QStringLiteral("selectionCount"));
  _progress->setObjectName(QStringLiteral("deletionProgress"));
  _delete->setObjectName(QStringLiteral("deleteSelected"));
  _count->setTextFormat(Qt::PlainText);
  _progress->setTextFormat(Qt::PlainText);
  QFont bold = _count->font();
  bold.setBold(true);
  _count->setFont(bold);
  // Made without a parent, like the other widgets: once row is installed on the bar, the layouts
  // hand them to it and the bar deletes them.
  auto* icon = new QLabel;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(_count);
  texts->addWidget(_progress);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->addWidget(icon);
  row->addLayout(texts, 1);
  row->addWidget(_delete);
  mavuOnThemeChange(this, [this, icon] {
    icon->setPixmap(mavuIcon(QStringLiteral("checklist"), MavuColors::secondary()).pixmap(22, 22));
    _progress->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(MavuColors::muted().name()));
    _delete->setIcon(mavuIcon(QStringLiteral("delete"), Qt::white));
    // The transparent 2-pixel border keeps the button's size unchanged when focus colours it.
    _delete->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: #D32F2F; color: white; border: 2px solid transparent; "
            "border-radius: 18px; padding: 6px 16px; }"
            "QPushButton:disabled { background: rgba(211,47,47,0.45); }"
            "QPushButton:focus { border-color: %1; }")
            .arg(MavuColors::primary().name()));
  });
  connect(_delete, &QPushButton::clicked, this, &ChatSelectionBar::deleteRequested);
}

// show(3, true, 2, 5) reads "3 выбрано" and "Удаление 2 из 5" with the button disabled. With
// deleting false, done and total are ignored. The name hides QWidget::show().
void ChatSelectionBar::show(int selected, bool deleting, int done, int total) {
  _count->setText(QString::number(selected) + QStringLiteral(" выбрано"));
  _progress->setVisible(deleting);
  if (deleting) {
    _progress->setText(QStringLiteral("Удаление %1 из %2").arg(done).arg(total));
  }
  _delete->setEnabled(selected > 0 && !deleting);
  setVisible(true);
}

void ChatSelectionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
  // Painted after the card fill, which would otherwise cover this one-pixel top edge.
  painter.fillRect(QRect(0, 0, width(), 1), MavuColors::outline());
}
